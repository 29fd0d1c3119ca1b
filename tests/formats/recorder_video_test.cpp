// Video, recorder and disc navigation files: ffmpeg's DV streams of both
// systems and dvdauthor's navigation files carve to their exact length; the
// DV final size keeps only whole sound frames; a second header inside a
// stream being carved is remembered, not started; header rules by table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

int header_check_dv(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_ifo(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_bvr(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_dad(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_gi(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_idx(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_dvr(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int block_check_idx(const unsigned char*, uint32_t, file_recovery*);

namespace {

std::vector<format_enable_t> video_list() { return kit_enable_list({&format_axp, &format_bdm, &format_bvr, &format_cpi, &format_dad, &format_dv, &format_dvr,
                          &format_fcp, &format_gi, &format_idx, &format_ifo, &format_tif}); }

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/audioapps/" + name, &file)) << name;
  return file;
}

std::vector<uint8_t> Padded(const std::vector<uint8_t>& file, uint32_t bs) {
  std::vector<uint8_t> image = file;
  image.resize((file.size() + bs - 1) / bs * bs + 2 * bs, 0);
  return image;
}

file_recovery Accepted(header_check_fn check, const std::vector<uint8_t>& block, uint32_t bs = 512) {
  file_recovery next;
  file_recovery_clear(&next);
  EXPECT_NE(kit_header_check(check, block, bs, &next), 0);
  return next;
}

// The representative files through every start, trailer and alignment.
TEST(RecorderVideoTest, RealFilesCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {{"ffmpeg_pal.dv.gz", "dv"},  {"dvdauthor_vmg.ifo.gz", "ifo"}, {"dvdauthor_vts.ifo.gz", "ifo"},
              {"layout.bvr.gz", "bvr"},     {"layout.dad.gz", "dad"},        {"layout.gi.gz", "gi"},
              {"layout.axp.gz", "axp"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> file = Fixture(r.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// The 525-line stream at the three block sizes, followed by zeros.
TEST(RecorderVideoTest, Dv525LineStreamCarvesWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> file = Fixture("ffmpeg_ntsc.dv.gz");
  ASSERT_EQ(file.size(), 3u * 120000);
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), Padded(file, bs), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "dv");
    EXPECT_EQ(c.final_size, file.size());
    EXPECT_TRUE(c.bytes == file);
  }
}

// Five and a half 625-line frames: the half frame goes; a frame holding a
// DIF block of another sequence nibble ends the file before it.
TEST(RecorderVideoTest, DvFinalSizeKeepsWholeSoundFrames) {
  const std::vector<uint8_t> three = Fixture("ffmpeg_pal.dv.gz");
  ASSERT_EQ(three.size(), 3u * 144000);
  std::vector<uint8_t> stream = three;
  stream.insert(stream.end(), three.begin(), three.begin() + 2 * 144000 + 72000);  // 5.5 frames
  const file_recovery fr = Accepted(header_check_dv, stream);
  EXPECT_STREQ(fr.ext, "dv");
  EXPECT_EQ(kit_final_size(fr, stream), 5u * 144000);

  std::vector<uint8_t> fifth_bad = stream;
  fifth_bad[4 * 144000 + 80 * 700 + 1] ^= 0x01;  // a DIF block of the fifth frame
  EXPECT_EQ(kit_final_size(fr, fifth_bad), 4u * 144000);

  // The first of those two frames is read too: damage there ends the file
  // before it.
  std::vector<uint8_t> fourth_bad = stream;
  fourth_bad[3 * 144000 + 80 * 300 + 1] ^= 0x01;
  EXPECT_EQ(kit_final_size(fr, fourth_bad), 3u * 144000);

  // Only the last two whole frames are read: damage further back stays.
  std::vector<uint8_t> second_bad = stream;
  second_bad[1 * 144000 + 80 * 5 + 1] ^= 0x01;
  EXPECT_EQ(kit_final_size(fr, second_bad), 5u * 144000);

  // A single frame is read from the start.
  const std::vector<uint8_t> one(three.begin(), three.begin() + 144000);
  EXPECT_EQ(kit_final_size(fr, one), 144000u);
  std::vector<uint8_t> one_bad = one;
  one_bad[80 * 1000 + 1] ^= 0x01;
  EXPECT_EQ(kit_final_size(fr, one_bad), 0u);

  // Less than a frame.
  const std::vector<uint8_t> part(three.begin(), three.begin() + 100000);
  EXPECT_EQ(kit_final_size(fr, part), 0u);
}

// A frame whose header block is damaged ends the stream before it while the
// frames are followed block by block.
TEST(RecorderVideoTest, DvDamagedFrameHeaderEndsTheStream) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  std::vector<uint8_t> file = Fixture("ffmpeg_pal.dv.gz");
  file[2 * 144000 + 5] = 0x79;
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    // Random bytes after it: only the frame walk can end the file.
    const std::vector<uint8_t> r = kit_random_bytes(3 * 144000, 7);
    image.insert(image.end(), r.begin(), r.end());
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.last_block_result, 2);
    EXPECT_EQ(c.final_size, 2u * 144000);
  }
}

TEST(RecorderVideoTest, DvHeaderRules) {
  const std::vector<uint8_t> pal = Fixture("ffmpeg_pal.dv.gz");
  std::vector<uint8_t> head(pal.begin(), pal.begin() + 4096);
  format_tally_t dv_tally = {0, 0, &format_dv};
  std::vector<uint8_t> other_ids = head;
  other_ids[6] = 0x79;
  std::vector<uint8_t> other_start = head;
  other_start[2] = 0x01;
  const struct {
    const char* name;
    const std::vector<uint8_t>* block;
    bool accepted;
  } rows[] = {
      {"frame", &head, true},
      {"application id 1", &other_ids, false},
      {"byte 2 not 0", &other_start, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(header_check_dv, *r.block, 512, &next);
    EXPECT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_STREQ(next.ext, "dv");
      EXPECT_NE(next.block_check, nullptr);
      EXPECT_NE(next.file_check, nullptr);
    }
  }
  // Every frame opens like the stream: a frame met on a block inside a
  // stream in progress is the stream's where the frame walk expects the
  // next frame, and nothing of it elsewhere (frames declare no length).
  file_recovery stream = kit_blank_record(512);
  ASSERT_NE(kit_header_check(header_check_dv, head, 512, &stream), 0);
  ASSERT_NE(stream.holds, nullptr);
  stream.tally = &dv_tally;
  stream.size = 4 * 144000 - 512 * 100;
  for (const uint64_t due : {uint64_t{4 * 144000}, uint64_t{3 * 144000}}) {
    stream.expected_size = due;
    EXPECT_EQ(stream.holds(&stream, 4 * 144000, &format_dv, head.data(), static_cast<uint32_t>(head.size())),
              due == 4 * 144000 ? HOLD_PROOF : HOLD_NONE)
        << "next frame due at " << due;
  }
  EXPECT_EQ(stream.holds(&stream, 3 * 144000, &format_dv, other_ids.data(), 512), HOLD_NONE)
      << "no frame where one is due";
}

TEST(RecorderVideoTest, IfoDeclaredSize) {
  const struct {
    const char* magic;
    uint32_t last_sector;
    uint64_t expected;
  } rows[] = {
      {"DVDVIDEO-VMG", 9, 20480},
      {"DVDVIDEO-VTS", 0, 2048},
      // The product needs 64 bits.
      {"DVDVIDEO-VTS", 0xFFFFFFFFu, 0x100000000ull * 2048},
      {"DVDVIDEO-VMG", 0x00200000u, 0x200001ull * 2048},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.last_sector);
    std::vector<uint8_t> block(512, 0);
    memcpy(block.data(), r.magic, 12);
    put_be32(block, 28, r.last_sector);
    const file_recovery fr = Accepted(header_check_ifo, block);
    EXPECT_STREQ(fr.ext, "ifo");
    EXPECT_EQ(fr.expected_size, r.expected);
  }
}

// A navigation file cut short by the next header keeps what was carved.
TEST(RecorderVideoTest, IfoCutShortKeepsTheCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> file = Fixture("dvdauthor_vts.ifo.gz");
  std::vector<uint8_t> image(file.begin(), file.begin() + 4096);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(512, 0);
  image.insert(image.end(), next.begin(), next.end());
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 4096u);
}

// Files that carry no total length run to the next recognised header.
TEST(RecorderVideoTest, OpenEndedFilesRunToTheNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {{"avchd_index.bdm.gz", "bdm"}, {"avchd_movieobj.bdm.gz", "bdm"}, {"avchd_clip.cpi.gz", "cpi"},
              {"layout.dvr.gz", "dvr"},       {"layout.fcp.gz", "fcp"}};
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(r.file) + " " + std::to_string(bs));
      const std::vector<uint8_t> file = Fixture(r.file);
      ASSERT_FALSE(file.empty());
      std::vector<uint8_t> image = file;
      image.resize((file.size() + bs - 1) / bs * bs, 0);
      const size_t next_at = image.size();
      std::vector<uint8_t> next = kit_tiff_header();
      next.resize(bs, 0);
      image.insert(image.end(), next.begin(), next.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, r.ext);
      EXPECT_EQ(c.final_size, next_at);
      ASSERT_GE(c.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    }
}

// Index files keep the block in which their records stop (they have no
// final-size check).
TEST(RecorderVideoTest, IdxEndsWithTheBlockWhereTheRecordsStop) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> file = Fixture("layout.idx.gz");
  ASSERT_EQ(file.size() % 48, 0u);
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), Padded(file, bs), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "idx");
    EXPECT_EQ(c.last_block_result, 2);
    EXPECT_EQ(c.final_size, (file.size() + bs - 1) / bs * bs);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
  }
}

// Inside an index file an "RT60" block stays part of it, unless it is a
// video file's start ("XVID" at 8), which ends the index file there.
TEST(RecorderVideoTest, Rt60BlocksInsideAnIndexFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> idx = Fixture("layout.idx.gz");
  ASSERT_GE(idx.size(), 96u * 48 + 48);
  // Record 32 starts at 1536, a 512-byte block boundary.
  std::vector<uint8_t> with_video = idx;
  memcpy(with_video.data() + 1536 + 8, "XVID", 4);
  const kit_carve_t plain = kit_carve(list.data(), Padded(idx, 512), 0, 512);
  ASSERT_TRUE(plain.recognised);
  EXPECT_EQ(plain.final_size, (idx.size() + 511) / 512 * 512) << "the aligned records stay in the index file";
  const kit_carve_t split = kit_carve(list.data(), Padded(with_video, 512), 0, 512);
  ASSERT_TRUE(split.recognised);
  EXPECT_EQ(split.ext, "idx");
  EXPECT_EQ(split.final_size, 1536u) << "the video file's start ends the index file";
  const std::vector<uint8_t> rest(with_video.begin() + 1536, with_video.end());
  file_recovery next = Accepted(header_check_dvr, rest);
  EXPECT_STREQ(next.ext, "dvr");
  EXPECT_EQ(next.min_size, 16u);

  // The header checks themselves: "RT60" is an index file unless "XVID"
  // follows at 8; inside an index file in progress a record is that file's
  // own (it holds it), while a video's start is none of its.
  file_recovery video_start;
  file_recovery_clear(&video_start);
  EXPECT_EQ(kit_header_check(header_check_idx, rest, 512, &video_start), 0);
  std::vector<uint8_t> record = rest;
  memcpy(record.data() + 8, "\x20\x00\x00\x00", 4);
  const file_recovery outside = Accepted(header_check_idx, record);
  EXPECT_STREQ(outside.ext, "idx");
  EXPECT_EQ(outside.min_size, 48u);
  EXPECT_EQ(outside.file_check, nullptr);
  file_recovery inside = Accepted(header_check_idx, record);
  format_tally_t idx_tally = {0, 0, &format_idx};
  inside.tally = &idx_tally;
  inside.size = 512;
  ASSERT_NE(inside.holds, nullptr);
  file_recovery again = kit_blank_record(512);
  EXPECT_EQ(kit_header_check(header_check_idx, record, 512, &again), 1);
  EXPECT_EQ(inside.holds(&inside, inside.size, &format_idx, record.data(), 512), HOLD_PROOF);
  file_recovery video = kit_blank_record(512);
  EXPECT_EQ(kit_header_check(header_check_dvr, rest, 512, &video), 1);
  EXPECT_EQ(inside.holds(&inside, inside.size, &format_dvr, rest.data(), 512), HOLD_NONE);
  std::vector<uint8_t> no_codec = rest;
  no_codec[8] = 'Y';
  file_recovery refused = kit_blank_record(512);
  EXPECT_EQ(kit_header_check(header_check_dvr, no_codec, 512, &refused), 0);
}

// Recorder streams whose records break end before the broken record.
TEST(RecorderVideoTest, DamagedRecorderStreams) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  // Micae records: 600, 1500, 2200, 40, 900, 3000 bytes; the fourth record's
  // length becomes 15.
  std::vector<uint8_t> dad = Fixture("layout.dad.gz");
  const size_t fourth = 600 + 1500 + 2200;
  ASSERT_EQ(memcmp(dad.data() + fourth, "DHAV", 4), 0);
  put_le32(dad, fourth + 12, 15);
  // Blue Iris records: 32 + 480, 32 + 1000, 32 + 3000, ...; the third loses
  // its mark.
  std::vector<uint8_t> bvr = Fixture("layout.bvr.gz");
  const size_t third = 32 + 480 + 32 + 1000;
  ASSERT_EQ(memcmp(bvr.data() + third, "BLUE", 4), 0);
  bvr[third] = 'b';
  const struct {
    const char* name;
    const std::vector<uint8_t>* file;
    uint64_t size;
  } rows[] = {{"micae", &dad, fourth}, {"blue iris", &bvr, third}};
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(bs));
      std::vector<uint8_t> image = *r.file;
      const std::vector<uint8_t> rnd = kit_random_bytes(3 * bs, 5);
      image.insert(image.end(), rnd.begin(), rnd.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, r.size);
    }
}

TEST(RecorderVideoTest, RecorderHeaderRules) {
  const std::vector<uint8_t> dad = Fixture("layout.dad.gz");
  std::vector<uint8_t> dad15 = dad;
  put_le32(dad15, 12, 15);
  std::vector<uint8_t> dad16 = dad;
  put_le32(dad16, 12, 16);
  const std::vector<uint8_t> bvr = Fixture("layout.bvr.gz");
  format_tally_t bvr_tally = {0, 0, &format_bvr};
  const struct {
    const char* name;
    header_check_fn check;
    const std::vector<uint8_t>* block;
    bool accepted;
    uint64_t min_size;
  } rows[] = {
      // The check says only whether a record starts there; what a stream
      // in progress says of it is its holds' answer (below).
      {"micae", header_check_dad, &dad, true, 600},
      {"micae length 15", header_check_dad, &dad15, false, 0},
      {"micae length 16", header_check_dad, &dad16, true, 16},
      {"blue iris", header_check_bvr, &bvr, true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(r.check, *r.block, 512, &next);
    EXPECT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_EQ(next.min_size, r.min_size);
      EXPECT_NE(next.block_check, nullptr);
    }
  }
  // Each record opens like the recording: one met on a block inside a
  // recording in progress is the recording's where the record walk
  // expects the next record, claimed inside a record (its length is
  // declared), and nothing of it beyond.
  file_recovery recording = kit_blank_record(512);
  ASSERT_NE(kit_header_check(header_check_bvr, bvr, 512, &recording), 0);
  ASSERT_NE(recording.holds, nullptr);
  recording.tally = &bvr_tally;
  recording.size = 4096;
  for (const auto& h : {std::make_pair(uint64_t{4096}, HOLD_PROOF), std::make_pair(uint64_t{5000}, HOLD_CLAIM),
                        std::make_pair(uint64_t{4000}, HOLD_NONE)}) {
    recording.expected_size = h.first;
    EXPECT_EQ(recording.holds(&recording, 4096, &format_bvr, bvr.data(), static_cast<uint32_t>(bvr.size())),
              h.second)
        << "next record due at " << h.first;
  }
  // Below a 16-byte block size the records are not followed.
  file_recovery small;
  file_recovery_clear(&small);
  ASSERT_NE(kit_header_check(header_check_dad, dad, 8, &small), 0);
  EXPECT_EQ(small.block_check, nullptr);
  EXPECT_EQ(small.file_check, nullptr);
  EXPECT_EQ(small.holds, nullptr);
}

// Test what a Micae stream in progress says of a header at the start of a
// block: the record its walk expects there is its own; inside the last
// record's length a header is only claimed (carved on its own as well);
// past it, or another format where a record is due, ends the stream.
TEST(RecorderVideoTest, MicaeStreamHoldsTheRecordItsWalkPlaces) {
  const std::vector<uint8_t> dad = Fixture("layout.dad.gz");
  file_recovery stream;
  file_recovery_clear(&stream);
  stream.blocksize = 512;
  ASSERT_NE(kit_header_check(header_check_dad, dad, 512, &stream), 0);
  ASSERT_NE(stream.holds, nullptr);
  std::vector<uint8_t> not_a_record = dad;
  put_le32(not_a_record, 0, 0);
  const struct {
    const char* name;
    uint64_t expected;  // where the walk expects the next record
    uint64_t off;
    const format_descriptor_t* inner;
    const std::vector<uint8_t>* block;
    hold_t hold;
  } rows[] = {
      {"the record due there", 4096, 4096, &format_dad, &dad, HOLD_PROOF},
      {"inside the last record", 5000, 4096, &format_dad, &dad, HOLD_CLAIM},
      {"a picture inside the last record", 5000, 4096, &format_jpg, &dad, HOLD_CLAIM},
      {"past where a record was due", 4000, 4096, &format_dad, &dad, HOLD_NONE},
      {"a picture where a record is due", 4096, 4096, &format_jpg, &not_a_record, HOLD_NONE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    stream.expected_size = r.expected;
    stream.size = r.off;
    EXPECT_EQ(stream.holds(&stream, r.off, r.inner, r.block->data(), 512), r.hold);
  }
  // Asked again once the stream is complete (no block then): a header
  // inside a record stays claimed.
  stream.expected_size = 5000;
  EXPECT_EQ(stream.holds(&stream, 4096, &format_dad, nullptr, 0), HOLD_CLAIM);
}

// The declared length plus the 20-byte header; a length that would wrap
// the sum is refused.
TEST(RecorderVideoTest, GiDeclaredSize) {
  const std::vector<uint8_t> gi = Fixture("layout.gi.gz");
  const struct {
    uint64_t length;
    bool accepted;
    uint64_t expected;
  } rows[] = {
      {3000, true, 3020},
      {0, true, 20},
      {UINT64_MAX - 20, true, UINT64_MAX},
      {UINT64_MAX - 19, false, 0},
      {UINT64_MAX, false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.length);
    std::vector<uint8_t> block = gi;
    put_le64(block, 12, r.length);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(header_check_gi, block, 512, &next);
    ASSERT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_EQ(next.expected_size, r.expected);
    }
  }
}

// The closing tag found wherever it falls against the block boundaries:
// before, across, and right at the end of a block.
TEST(RecorderVideoTest, AxpClosingTagAcrossBlocks) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> axp = Fixture("layout.axp.gz");
  ASSERT_GT(axp.size(), 34u);
  const std::vector<uint8_t> tail(axp.end() - 34, axp.end());
  const std::vector<uint8_t> body(axp.begin(), axp.end() - 34);
  for (uint32_t bs : {512u, 4096u}) {
    const size_t boundary = (body.size() / bs + 1) * bs;
    for (int shift : {-36, -34, -2, 0, 2, 18, 32, 34, 36}) {
      SCOPED_TRACE(std::to_string(bs) + " end at boundary " + std::to_string(shift));
      // Spaces (UTF-16LE) put the file's end at boundary + shift.
      std::vector<uint8_t> file = body;
      const size_t end = boundary + shift;
      ASSERT_GT(end, body.size() + 34);
      const size_t spaces = (end - 34 - body.size()) / 2;
      for (size_t i = 0; i < spaces; i++) {
        file.push_back(' ');
        file.push_back(0);
      }
      file.insert(file.end(), tail.begin(), tail.end());
      ASSERT_EQ(file.size(), end);
      std::vector<uint8_t> image = file;
      const std::vector<uint8_t> rnd = kit_random_bytes(3 * bs, 9);
      image.insert(image.end(), rnd.begin(), rnd.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "axp");
      EXPECT_EQ(c.final_size, file.size());
    }
  }
}

}  // namespace
