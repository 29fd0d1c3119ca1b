// MPEG audio: files written by lame, ffmpeg, id3v2 and mutagen (CBR behind
// an ID3v2 tag, VBR with a Xing frame and an ID3v1 tag, MPEG-2 and 2.5
// layer III, layer II behind an ID3v2 tag and raw, from twolame too, APEv2
// tags at the end) carve to their exact lengths; crafted streams pin the
// frame lengths, the two-frame rule, the ID3v2 size, the trailing tags
// (ID3v1, APEv2, Lyrics3, Brava) and where a damaged or truncated stream
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_mp3.h"
#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> mp3_list() { return kit_enable_list({&format_tif, &format_mp3}); }

// An ID3v2 tag of another file, to follow a file on the next block.
std::vector<uint8_t> next_id3_header() {
  std::vector<uint8_t> h(64, 0);
  const uint8_t b[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x20};
  memcpy(h.data(), b, sizeof(b));
  return h;
}

struct FixtureCase {
  const char* file;
  const char* how;
};

const FixtureCase kFixtures[] = {
    {"lame_cbr128_id3v2.mp3.gz", "ID3v2, Info frame, MPEG-1 layer III CBR"},
    {"lame_vbr_xing_id3v1.mp3.gz", "Xing frame first, VBR, ID3v1 at the end"},
    {"ffmpeg_mpeg2_22k.mp3.gz", "raw MPEG-2 layer III"},
    {"ffmpeg_mpeg25_8k.mp3.gz", "raw MPEG-2.5 layer III"},
    {"id3v2_layer2.mp3.gz", "ID3v2 then MPEG-1 layer II"},
    {"id3v2_tagged_mpeg2.mp3.gz", "ID3v2.3 and ID3v1 around MPEG-2 layer III"},
    {"mutagen_id3v1_apev2.mp3.gz", "VBR, ID3v1 then an APEv2 tag"},
    {"mutagen_apev2.mp3.gz", "raw MPEG-2 layer III then an APEv2 tag"},
    {"ffmpeg_audio_at_4096.mp3.gz", "ID3v2.3 ending on a 4096-byte boundary, LAME's Info frame right there"},
    {"mid3v2_cover_at_4096.mp3.gz", "ID3v2.4 with a cover on a 4096-byte boundary"},
};

// Test that every real file carves to its exact bytes at block sizes 512,
// 4096 and 65536, every start and trailer.
TEST(Mp3FixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mp3_list();
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(std::string(fc.file) + ": " + fc.how);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "mp3", next_id3_header())) ADD_FAILURE() << f;
  }
}

// Test that raw layer II streams (MP2 files with no tag in front, from
// ffmpeg and twolame) start a file on their first frame and carve to their
// exact bytes at every block size, start and trailer, named "mp2".
TEST(Mp3FixtureTest, RawLayer2ComesBackWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mp3_list();
  for (const char* name : {"ffmpeg_layer2_raw.mp2.gz", "twolame_crc_48k.mp2.gz", "twolame_mpeg2_24k_mono.mp2.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    ASSERT_EQ(file[0], 0xFF);
    ASSERT_TRUE((file[1] & 0xFE) == 0xFC || (file[1] & 0xFE) == 0xF4);
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "mp2", next_id3_header())) ADD_FAILURE() << f;
  }
}

// A frame header: version code (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer code
// (1 III, 2 II, 3 I), bit-rate and sample-rate index, padding.
std::vector<uint8_t> frame_header(unsigned version, unsigned layer, unsigned rate, unsigned sample, unsigned pad) {
  return {0xFF, static_cast<uint8_t>(0xE0 | (version << 3) | (layer << 1) | 1),
          static_cast<uint8_t>((rate << 4) | (sample << 2) | (pad << 1)), 0xC4};
}

// A whole frame (header then filler) of the header's length.
std::vector<uint8_t> frame(unsigned version, unsigned layer, unsigned rate, unsigned sample, unsigned pad) {
  std::vector<uint8_t> f = frame_header(version, layer, rate, sample, pad);
  const uint32_t len = mp3_frame_length(byte_view(f.data(), f.size()));
  // An invalid header still gets a body, as a damaged stream would.
  f.resize(len != 0 ? len : 416, 0x55);
  return f;
}

// Test the frame lengths of the standard's tables.
TEST(Mp3FrameTest, Lengths) {
  struct Case {
    const char* label;
    unsigned version, layer, rate, sample, pad;
    uint32_t length;
  } cases[] = {
      {"MPEG-1 III 128k 44100", 3, 1, 9, 0, 0, 417},
      {"MPEG-1 III 128k 44100 padded", 3, 1, 9, 0, 1, 418},
      {"MPEG-1 III 320k 32000", 3, 1, 14, 2, 0, 1440},
      {"MPEG-1 III 32k 48000", 3, 1, 1, 1, 0, 96},
      {"MPEG-1 II 384k 32000", 3, 2, 14, 2, 0, 1728},
      {"MPEG-1 II 96k 44100", 3, 2, 6, 0, 0, 313},
      {"MPEG-2 III 64k 22050", 2, 1, 8, 0, 0, 208},
      {"MPEG-2 III 160k 16000", 2, 1, 14, 2, 0, 720},
      {"MPEG-2 II 160k 16000", 2, 2, 14, 2, 0, 1440},
      {"MPEG-2.5 III 8k 8000", 0, 1, 1, 2, 0, 72},
      {"MPEG-2.5 III 16k 11025 padded", 0, 1, 2, 0, 1, 105},
      {"layer I", 3, 3, 9, 0, 0, 0},
      {"reserved layer", 3, 0, 9, 0, 0, 0},
      {"reserved version", 1, 1, 9, 0, 0, 0},
      {"free bit rate", 3, 1, 0, 0, 0, 0},
      {"bad bit rate", 3, 1, 15, 0, 0, 0},
      {"reserved sample rate", 3, 1, 9, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> h = frame_header(c.version, c.layer, c.rate, c.sample, c.pad);
    EXPECT_EQ(mp3_frame_length(byte_view(h.data(), h.size())), c.length);
  }
  const uint8_t no_sync[4] = {0xFF, 0x1B, 0x90, 0};
  EXPECT_EQ(mp3_frame_length(byte_view(no_sync, sizeof(no_sync))), 0u);
  // A header cut short by the end of the bytes is no frame.
  const std::vector<uint8_t> h = frame_header(3, 1, 9, 0, 0);
  EXPECT_EQ(mp3_frame_length(byte_view(h.data(), 4)), 417u);
  EXPECT_EQ(mp3_frame_length(byte_view(h.data(), 3)), 0u);
  EXPECT_EQ(mp3_frame_length(byte_view()), 0u);
}

std::vector<uint8_t> frames(int n, unsigned version = 3, unsigned rate = 9, unsigned sample = 0) {
  std::vector<uint8_t> out;
  for (int i = 0; i < n; i++) {
    const std::vector<uint8_t> f = frame(version, 1, rate, sample, 0);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Test the two-frame rule of the frame-header check: frames are walked
// while they start in the first 2048 bytes, every one must be valid and at
// least two are needed; the walked length is the expected size. A layer I
// start is refused, a layer II start names the file "mp2"; below a block
// size of 16 the file has an open end.
TEST(Mp3HeaderTest, TwoFrames) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    uint32_t blocksize;
    int result;
    uint64_t expected;
  } cases[] = {
      {"one frame then garbage", cat({frames(1), text("garbage!")}), 512, 0, 0},
      {"two long frames", cat({frame(3, 1, 14, 2, 0), frame(3, 1, 14, 2, 0)}), 512, 1, 2880},
      {"one long frame then garbage", cat({frame(3, 1, 14, 2, 0), text("garbage!")}), 512, 0, 0},
      {"frames past 2048", frames(8), 512, 1, 417 * 5},
      {"bad third frame", cat({frames(2), frame(3, 3, 9, 0, 0), frames(5)}), 512, 0, 0},
      {"two frames then zeros", frames(2), 512, 0, 0},
      {"MPEG-2.5 frames", frames(30, 0, 1, 2), 512, 1, 72 * 29},
      {"layer I start", cat({frame(3, 3, 9, 0, 0), frames(8)}), 512, 0, 0},
      {"layer II start", cat({frame(3, 2, 9, 0, 0), frames(8)}), 512, 1, 522 + 417 * 4},
      {"small blocks", frames(8), 8, 1, 417 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    file_recovery next = kit_blank_record(c.blocksize);
    EXPECT_EQ(kit_header_check(header_check_mp3, c.bytes, c.blocksize, &next), c.result);
    if (c.result == 0) continue;
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_STREQ(next.ext, (c.bytes[1] & 0x06) == 0x04 ? "mp2" : "mp3");
    EXPECT_EQ(next.min_size, 287u);
    if (c.blocksize >= 16) {
      EXPECT_EQ(next.block_check, block_check_mp3);
      EXPECT_EQ(next.file_check, file_check_expected);
    } else {
      EXPECT_EQ(next.block_check, nullptr);
      EXPECT_EQ(next.file_check, nullptr);
    }
  }
}

// Test that the frame-header check decides on the bytes alone: frames are
// accepted whatever file is in progress (an MP3, a Matroska file, a TIFF
// picture: the file in progress answers for them with its holds), and a
// header repeated three bytes behind itself, which no frame could be (a
// run of three-byte pixels in a picture), is refused, also with nothing in
// progress.
TEST(Mp3HeaderTest, InsideOtherFiles) {
  const std::vector<uint8_t> two = frames(8);
  std::vector<uint8_t> repeated = {0xFF, 0xFB, 0x90, 0xFF, 0xFB, 0x90};
  repeated.resize(2048, 0xFF);
  format_tally_t mp3{0, 0, &format_mp3}, mkv{0, 0, &format_mkv}, tiff{0, 0, &format_tif};
  for (format_tally_t* t : {&mp3, &mkv, &tiff, static_cast<format_tally_t*>(nullptr)}) {
    SCOPED_TRACE(t != nullptr ? t->descriptor->ext : "nothing in progress");
    file_recovery cur = kit_blank_record(512);
    cur.tally = t;
    file_recovery next = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(header_check_mp3, two, 512, &next), 1);
    next = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(header_check_mp3, repeated, 512, &next), 0);
  }
  // Five bytes, the last right before a guard page: the repeat test needs
  // six and reads none past the end.
  GuardedBuffer g(0, 5);
  memcpy(g.data(), repeated.data(), 5);
  file_recovery next = kit_blank_record(512);
  EXPECT_EQ(header_check_mp3(g.data(), 5, 0, &next), 0);
}

// Test the ID3v2 header: versions 2-4 with revision 0, the syncsafe size
// plus 10, and 10 more for a version 4 footer.
TEST(Mp3HeaderTest, Id3Sizes) {
  struct Case {
    uint8_t version, revision, flags;
    uint8_t size[4];
    uint64_t expected;  // 0: refused
  } cases[] = {
      {4, 0, 0x10, {0, 0, 0x0A, 0}, 1300}, {4, 0, 0x00, {0, 0, 0x0A, 0}, 1290}, {3, 0, 0x10, {0, 0, 0x0A, 0}, 1290},
      {2, 0, 0, {0, 0, 0, 0x7F}, 137},     {3, 0, 0, {0x7F, 0x7F, 0x7F, 0x7F}, 268435465},
      {5, 0, 0, {0, 0, 1, 0}, 0},          {3, 1, 0, {0, 0, 1, 0}, 0},         {1, 0, 0, {0, 0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " flags " + std::to_string(c.flags));
    const std::vector<uint8_t> b = {'I', 'D', '3', c.version, c.revision, c.flags, c.size[0], c.size[1], c.size[2], c.size[3]};
    file_recovery next = kit_blank_record(512);
    const int r = kit_header_check(header_check_id3, b, 512, &next);
    EXPECT_EQ(r, c.expected != 0 ? 1 : 0);
    if (r == 0) continue;
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.block_check, block_check_id3);
    EXPECT_EQ(next.file_check, file_check_expected);
    EXPECT_EQ(next.min_size, 287u);
  }
}

// An ID3v2.3 tag of body bytes (zero padded).
std::vector<uint8_t> id3_tag(uint32_t body) {
  std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((body >> 21) & 0x7F),
                            static_cast<uint8_t>((body >> 14) & 0x7F), static_cast<uint8_t>((body >> 7) & 0x7F),
                            static_cast<uint8_t>(body & 0x7F)};
  std::vector<uint8_t> frame_bytes = text("TIT2");
  frame_bytes.insert(frame_bytes.end(), {0, 0, 0, 6, 0, 0, 0});
  for (char c : std::string("Torva")) frame_bytes.push_back(static_cast<uint8_t>(c));
  frame_bytes.resize(body, 0);
  t.insert(t.end(), frame_bytes.begin(), frame_bytes.end());
  return t;
}

std::vector<uint8_t> id3v1() {
  std::vector<uint8_t> t = text("TAG");
  t.resize(128, ' ');
  return t;
}

// An APEv2 tag: header, one item, footer; the size counts item and footer.
std::vector<uint8_t> ape_tag() {
  std::vector<uint8_t> item = {5, 0, 0, 0, 0, 0, 0, 0};
  for (char c : std::string("Title")) item.push_back(static_cast<uint8_t>(c));
  item.push_back(0);
  for (char c : std::string("Torva")) item.push_back(static_cast<uint8_t>(c));
  const uint32_t size = static_cast<uint32_t>(item.size()) + 32;
  auto head = [&](bool header) {
    std::vector<uint8_t> h = text("APETAGEX");
    const uint32_t fields[] = {2000, size, 1, header ? 0xA0000000u : 0x80000000u};
    for (uint32_t f : fields)
      for (int i = 0; i < 4; i++) h.push_back(static_cast<uint8_t>(f >> (8 * i)));
    h.resize(32, 0);
    return h;
  };
  return cat({head(true), item, head(false)});
}

// A Lyrics3 version 2 tag.
std::vector<uint8_t> lyrics3(size_t body) {
  std::string s = "LYRICSBEGININD0000210EAL00005Torva";
  s += std::string(body, 'l');
  s += "000123LYRICS200";
  return text(s);
}

// The carve of an image holding bytes followed by zeros.
kit_carve_t carve(const std::vector<uint8_t>& bytes, uint32_t blocksize, size_t extra = 3) {
  const std::vector<format_enable_t> list = mp3_list();
  std::vector<uint8_t> image = bytes;
  image.resize(image.size() + extra * blocksize + (blocksize - image.size() % blocksize), 0);
  return kit_carve(list.data(), image, 0, blocksize);
}

// Test where streams end: after an ID3v1 tag of 128 bytes, before zeros,
// over APEv2 and Lyrics3 tags, at a layer I frame, and over the zero
// padding behind an ID3v2 tag.
TEST(Mp3BlockTest, StreamEnds) {
  ScopedLogMute mute;
  const std::vector<uint8_t> body = frames(40);
  const std::vector<uint8_t> tagged = cat({body, id3v1()});
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    uint64_t size;
  } cases[] = {
      {"frames then ID3v1", tagged, tagged.size()},
      {"frames then zeros", body, body.size()},
      {"ID3v2 padding then frames", cat({id3_tag(100), std::vector<uint8_t>(200, 0), frames(30)}), 310 + 30 * 417},
      {"APEv2 then ID3v1", cat({body, ape_tag(), id3v1()}), body.size() + ape_tag().size() + 128},
      {"Lyrics3 then ID3v1", cat({body, lyrics3(200), id3v1()}), body.size() + lyrics3(200).size() + 128},
      {"layer I frame inside", cat({frames(20), frame(3, 3, 9, 0, 0), frames(20)}), 20 * 417},
      {"frames then text", cat({body, text("not audio at all")}), body.size()},
  };
  for (const Case& c : cases) {
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(c.label) + ", block size " + std::to_string(bs));
      const kit_carve_t r = carve(c.bytes, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.final_size, c.size);
      EXPECT_EQ(r.last_block_result, BLOCK_COMPLETE);
      EXPECT_EQ(r.bytes, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + c.size));
    }
  }
}

// Test a Lyrics3 tag longer than the two-block window of small blocks: the
// file ends where the tag starts (its audio kept) instead of growing
// without end while waiting for a window that never holds the tag; with
// 4096-byte and larger blocks the whole tag and the ID3v1 tag behind it
// are kept.
TEST(Mp3BlockTest, LyricsLongerThanWindow) {
  ScopedLogMute mute;
  const std::vector<uint8_t> body = frames(40);
  const std::vector<uint8_t> lyr = lyrics3(3000);
  const std::vector<uint8_t> file = cat({body, lyr, id3v1()});
  const kit_carve_t small = carve(file, 512, 40);
  EXPECT_EQ(small.last_block_result, BLOCK_COMPLETE);
  EXPECT_EQ(small.final_size, body.size());
  EXPECT_LT(small.carved, file.size() + 3 * 512) << "the file grew past the tag";
  for (uint32_t bs : {4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t big = carve(file, bs);
    EXPECT_EQ(big.final_size, file.size());
  }
}

// Test that trailing tags in view are kept when the next block holds
// another file's header (which closes the stream before any later block):
// a Lyrics3 tag and the ID3v1 tag behind it, at the end of a file laid
// right before another.
TEST(Mp3BlockTest, TrailingTagsBeforeTheNextFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mp3_list();
  const std::vector<uint8_t> body = frames(40);
  const std::vector<uint8_t> file = cat({body, lyrics3(200), id3v1()});
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    image.resize((image.size() + bs - 1) / bs * bs, 0);
    const std::vector<uint8_t> next = kit_tiff_header();
    image.insert(image.end(), next.begin(), next.end());
    image.resize(image.size() + bs, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, file.size());
  }
}

// Test that a stream ending inside a block, before zeros, ends with that
// block: the next block's first frame is another file's (two MP3 files
// without tags laid one after another), which an MP3 in progress would
// take for its own frames if it waited a block to decide.
TEST(Mp3BlockTest, EndsWithTheBlockHoldingItsEnd) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mp3_list();
  const std::vector<uint8_t> first = frames(30);
  const std::vector<uint8_t> second = frames(30);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = first;
    image.resize((image.size() + bs - 1) / bs * bs, 0);
    const uint64_t blocks_of_first = image.size();
    image.insert(image.end(), second.begin(), second.end());
    image.resize(image.size() + bs, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, first.size());
    EXPECT_EQ(r.last_block_result, BLOCK_COMPLETE);
    EXPECT_EQ(r.carved, blocks_of_first) << "the next file's first block was carved into this one";
  }
}

// Test that two MP3 files laid one right after the other, the first ending
// exactly on a block boundary, come apart at the second's first frame when
// that is an encoder's summary frame (LAME's "Xing"), which never stands
// inside a stream: the first keeps its own frames only.
TEST(Mp3BlockTest, SummaryFrameStartsTheNextFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mp3_list();
  std::vector<uint8_t> lame;
  ASSERT_TRUE(kit_read_fixture("formats/lame_vbr_xing_id3v1.mp3.gz", &lame));
  // 2 frames of 417 bytes and 47 of 418 (padded): 20480 bytes, a whole
  // number of blocks of 512 and 4096.
  std::vector<uint8_t> first = frames(2);
  for (int i = 0; i < 47; i++) first = cat({first, frame(3, 1, 9, 0, 1)});
  ASSERT_EQ(first.size(), 20480u);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = cat({first, lame});
    image.resize(image.size() + 2 * bs, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, first.size());
    const kit_carve_t second = kit_carve(list.data(), image, first.size(), bs);
    ASSERT_TRUE(second.recognised);
    EXPECT_EQ(second.final_size, lame.size());
  }
}

// Test that MP3 files joined end to end with cat, each with its ID3v2 tag
// (an audio book's chapters, a recorded stream's tracks), come back as one
// whole file: the second file's tag inside the stream is stepped over.
TEST(Mp3BlockTest, JoinedFilesWithTheirTags) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mp3_list();
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(kit_read_fixture("formats/lame_cbr128_id3v2.mp3.gz", &first));
  ASSERT_TRUE(kit_read_fixture("formats/id3v2_tagged_mpeg2.mp3.gz", &second));
  const std::vector<uint8_t> joined = cat({first, second});
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    // The second tag is not on a block boundary, where it would start a
    // file of its own.
    ASSERT_NE(first.size() % bs, 0u);
    std::vector<uint8_t> image = joined;
    image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, joined.size());
  }
}

// Test a stream cut inside a frame: the last frame's length is trusted, so
// the kept file reaches that frame's end (zeros from the disk after the cut).
TEST(Mp3BlockTest, TruncatedInsideFrame) {
  ScopedLogMute mute;
  std::vector<uint8_t> file = frames(40);
  file.resize(file.size() - 200);
  const kit_carve_t r = carve(file, 512);
  EXPECT_EQ(r.final_size, 40u * 417);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), r.bytes.begin()));
}

// Test the minimum size: a small ID3v2 tag and two 72-byte frames make a
// file too small to keep.
TEST(Mp3BlockTest, TooSmallIsRejected) {
  ScopedLogMute mute;
  const kit_carve_t r = carve(cat({id3_tag(20), frames(2, 0, 1, 2)}), 512);
  EXPECT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, 0u);
}

// A Brava Software tag: header, picture block, marker, metadata of
// meta_len bytes, then the footer (or an ID3v1 tag).
std::vector<uint8_t> brava_tag(uint32_t meta_len, bool footer, bool with_header = true) {
  std::vector<uint8_t> t;
  if (with_header) {
    t = text("18273645");
    t.resize(256, 0);
  }
  std::vector<uint8_t> pic = text("jpg ");
  pic.insert(pic.end(), {10, 0, 0, 0});
  pic.resize(pic.size() + 10, 0x77);
  t.insert(t.end(), pic.begin(), pic.end());
  const size_t marker = t.size();
  t.insert(t.end(), {0, 0, 0, 0});
  for (char c : std::string("18273645")) t.push_back(static_cast<uint8_t>(c));
  t.insert(t.end(), {0, 0});
  t.resize(marker + 280, 0x20);
  t.resize(t.size() + meta_len, 0x41);
  if (footer) {
    std::vector<uint8_t> f = text("Brava Software Inc.");
    f.resize(48, 0);
    t.insert(t.end(), f.begin(), f.end());
  } else {
    const std::vector<uint8_t> v1 = id3v1();
    t.insert(t.end(), v1.begin(), v1.end());
  }
  return t;
}

// Test what an MP3 in progress says of a header met on a block inside it:
// while its ID3v2 tag runs, the tag's size claims the block; past the tag
// and its zero padding, the MPEG or FLAC audio starting there is its own,
// anything else is not; while its frames are followed, the next frame where
// the last one's length ends is its own, an encoder's summary frame there
// is the next file's, and a frame the header check's walk already passed is
// its own when its frames lead exactly to where the walk stands; inside a
// tag appended within the stream, that tag's size claims the block.
TEST(Mp3HoldsTest, WhatTheWalkPutsThere) {
  std::vector<uint8_t> lame;
  ASSERT_TRUE(kit_read_fixture("formats/lame_vbr_xing_id3v1.mp3.gz", &lame));
  const std::vector<uint8_t> audio = frames(8);
  const std::vector<uint8_t> flac = {'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22};
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  file_recovery tag = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(header_check_id3, id3_tag(1000), 512, &tag), 1);
  ASSERT_EQ(tag.holds, &holds_mp3);
  file_recovery stream = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(header_check_mp3, audio, 512, &stream), 1);
  ASSERT_EQ(stream.holds, &holds_mp3);
  struct Row {
    const char* name;
    file_recovery* fr;
    uint64_t expected_size;
    uint64_t extra;
    const format_descriptor_t* inner;
    std::vector<uint8_t> bytes;  // the block at 8192
    bool dirty_padding;          // a nonzero byte right in front of the block
    hold_t hold;
  };
  const Row rows[] = {
      {"inside the tag", &tag, 9000, 0, &format_jpg, jpeg, false, HOLD_CLAIM},
      {"MPEG audio right after the tag's padding", &tag, 8190, 0, &format_mp3, audio, false, HOLD_PROOF},
      {"summary frame right after the tag", &tag, 8192, 0, &format_mp3, lame, false, HOLD_PROOF},
      {"FLAC right after the tag's padding", &tag, 8190, 0, &format_flac, flac, false, HOLD_PROOF},
      {"a picture right after the tag", &tag, 8192, 0, &format_jpg, jpeg, false, HOLD_NONE},
      {"MPEG audio after other bytes than padding", &tag, 8190, 0, &format_mp3, audio, true, HOLD_NONE},
      {"the next frame", &stream, 8192, 0, &format_mp3, audio, false, HOLD_PROOF},
      {"a summary frame where the next frame is due", &stream, 8192, 0, &format_mp3, lame, false, HOLD_NONE},
      {"a tag where the next frame is due", &stream, 8192, 0, &format_mp3, next_id3_header(), false, HOLD_NONE},
      {"a picture where the next frame is due", &stream, 8192, 0, &format_jpg, jpeg, false, HOLD_NONE},
      {"frames leading to where the walk stands", &stream, 8192 + 3 * 417, 0, &format_mp3, audio, false,
       HOLD_PROOF},
      {"frames not leading to where the walk stands", &stream, 8192 + 3 * 417 + 1, 0, &format_mp3, audio, false,
       HOLD_NONE},
      {"inside a tag within the stream", &stream, 9500, 9000, &format_jpg, jpeg, false, HOLD_CLAIM},
      {"inside a frame", &stream, 8300, 0, &format_jpg, jpeg, false, HOLD_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The block with the one in front of it, as the header lookup has them.
    std::vector<uint8_t> window(512, 0);
    if (r.dirty_padding) window[510] = 0x55;
    window.insert(window.end(), r.bytes.begin(), r.bytes.end());
    window.resize(512 + 4096, 0);
    r.fr->size = 8192;
    r.fr->expected_size = r.expected_size;
    r.fr->extra = r.extra;
    EXPECT_EQ(holds_mp3(r.fr, 8192, r.inner, window.data() + 512, 4096), r.hold);
  }
}

// Test what a kept MP3 proves of the headers its ID3v2 tag claimed: the
// cover picture of an attached picture frame and the frame headers its walk
// reaches, in an ID3v2.3 tag written by ffmpeg (Latin-1 texts) and an
// ID3v2.4 tag written by mid3v2 (UTF-16 description, syncsafe frame sizes);
// any other offset stays claimed. An unsynchronised tag proves nothing.
TEST(Mp3HoldsTest, KeptTagPlacesItsFramesAndCover) {
  for (const char* name : {"ffmpeg_cover_at_4096.mp3.gz", "mid3v2_cover_at_4096.mp3.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    const uint8_t jfif[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    ASSERT_TRUE(std::equal(jfif, jfif + 4, file.begin() + 4096));
    for (bool unsync : {false, true}) {
      std::vector<uint8_t> bytes = file;
      if (unsync) bytes[5] |= 0x80;
      file_recovery kept = kit_blank_record(4096);
      kept.holds = holds_mp3;
      kept.stream = scratch_file();
      ASSERT_NE(kept.stream, nullptr);
      ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), kept.stream), bytes.size());
      fflush(kept.stream);
      kept.size = bytes.size();
      const hold_t cover = unsync ? HOLD_CLAIM : HOLD_PROOF;
      EXPECT_EQ(holds_mp3(&kept, 4096, &format_jpg, nullptr, 0), cover);
      EXPECT_EQ(holds_mp3(&kept, 10, &format_mp3, nullptr, 0), cover) << "the tag's first frame";
      EXPECT_EQ(holds_mp3(&kept, 4095, &format_jpg, nullptr, 0), HOLD_CLAIM);
      EXPECT_EQ(holds_mp3(&kept, 4097, &format_jpg, nullptr, 0), HOLD_CLAIM);
      fclose(kept.stream);
    }
  }
}

// Test the Brava tag's measure for each metadata length, with a footer or
// an ID3v1 tag, with and without its header; too little data or a broken
// marker gives 0.
TEST(Mp3BravaTest, Measure) {
  for (uint32_t meta : {7868u, 7936u, 8004u, 8132u}) {
    for (bool footer : {true, false}) {
      for (bool header : {true, false}) {
        SCOPED_TRACE(std::to_string(meta) + (footer ? " footer" : " id3v1") + (header ? " header" : ""));
        std::vector<uint8_t> t = brava_tag(meta, footer, header);
        const uint32_t want = static_cast<uint32_t>(t.size());
        if (!header) {
          t[0] = 'j';  // the picture type opens the tag: "jpg "
        }
        // The measure wants 8133 bytes behind the marker block whatever the
        // metadata's length.
        t.resize(t.size() + 400, 0);
        std::vector<uint8_t> buf = cat({std::vector<uint8_t>(100, 0x33), t});
        EXPECT_EQ(mp3_measure_brava_tag(byte_view(buf.data(), buf.size()), 100), want);
      }
    }
  }
  std::vector<uint8_t> t = brava_tag(7868, true);
  EXPECT_EQ(mp3_measure_brava_tag(byte_view(t.data(), 8000), 0), 0u) << "too short";
  EXPECT_EQ(mp3_measure_brava_tag(byte_view(t.data(), t.size()), t.size() - 9), 0u) << "offset near the end";
  EXPECT_EQ(mp3_measure_brava_tag(byte_view(t.data(), t.size()), t.size() + 1), 0u) << "offset past the end";
  t[256 + 18 + 5] = 'X';
  EXPECT_EQ(mp3_measure_brava_tag(byte_view(t.data(), t.size()), 0), 0u) << "broken marker";
  const std::vector<uint8_t> other = text("something else entirely");
  EXPECT_EQ(mp3_measure_brava_tag(byte_view(other.data(), other.size()), 0), 0u);
}

// Test that a Brava tag behind the frames is kept with large blocks, also
// when it starts too near the end of the window to be measured there (it
// is measured again once its block is the previous one).
TEST(Mp3BravaTest, KeptBehindFrames) {
  ScopedLogMute mute;
  for (int n : {40, 301}) {
    SCOPED_TRACE(std::to_string(n) + " frames");
    const std::vector<uint8_t> file = cat({frames(n), brava_tag(8004, true)});
    const kit_carve_t r = carve(file, 65536);
    EXPECT_EQ(r.final_size, file.size());
  }
}

// Test mp3_find_text: the offset past the first match inside the window.
TEST(Mp3FindTextTest, Table) {
  const std::string s = "xxLYRICS200yyLYRICS200";
  EXPECT_EQ(mp3_find_text(byte_view(s.data(), s.size()), "LYRICS200"), 11u);
  EXPECT_EQ(mp3_find_text(byte_view(s.data(), 11), "LYRICS200"), 11u);
  EXPECT_EQ(mp3_find_text(byte_view(s.data(), 10), "LYRICS200"), 0u);
  EXPECT_EQ(mp3_find_text(byte_view(s.data(), 8), "xxLYRICS2"), 0u);
  EXPECT_EQ(mp3_find_text(byte_view(s.data(), 9), "xxLYRICS2"), 9u);
  EXPECT_EQ(mp3_find_text(byte_view(s.data() + 2, 20), "LYRICS200"), 9u);
  EXPECT_EQ(mp3_find_text(byte_view(), "LYRICS200"), 0u);
}

}  // namespace
