// Speech streams and music application files: sox's AMR files (with and
// without the comfort-noise frames of discontinuous transmission) and GSM
// streams carve to their exact length; frame walks end where the frames end;
// header rules of the project files by table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

#include "engine/carve/date_text.h"
#include "engine/carve/shared_checks.h"

int header_check_amr(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_gsm(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_it(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_als(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_ds2(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_dss(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_exs(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_flp(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_gp5(const unsigned char*, uint32_t, uint32_t, file_recovery*);
int header_check_gpx(const unsigned char*, uint32_t, uint32_t, file_recovery*);

namespace {

std::vector<format_enable_t> audio_apps_list() {
  return kit_enable_list({&format_all, &format_als, &format_amr, &format_ds2, &format_dss, &format_exs, &format_flp,
                          &format_gp5, &format_gpx, &format_gsm, &format_it, &format_logic, &format_tif});
}

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/audioapps/" + name, &file)) << name;
  return file;
}

// Image of file followed by zeros up to a few blocks past its end.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& file, uint32_t bs) {
  std::vector<uint8_t> image = file;
  image.resize((file.size() + bs - 1) / bs * bs + 2 * bs, 0);
  return image;
}

TEST(AudioAppsTest, RealSpeechFilesCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {{"sox_mr122.amr.gz", "amr"}, {"sox_dtx.amr.gz", "amr"}, {"sox.gsm.gz", "gsm"}, {"ffmpeg.gsm.gz", "gsm"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> file = Fixture(r.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// The recording with silences really holds comfort-noise (type 8) and empty
// (type 15) frames, the ones a 3-bit frame type would mis-size.
TEST(AudioAppsTest, DtxRecordingHoldsComfortNoiseFrames) {
  const std::vector<uint8_t> file = Fixture("sox_dtx.amr.gz");
  // Frame lengths by type from 3GPP TS 26.101 (0 = not in this recording).
  const uint32_t length[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
  uint32_t count[16] = {};
  size_t at = 6;
  while (at < file.size()) {
    const uint32_t type = (file[at] >> 3) & 0x0F;
    ASSERT_NE(length[type], 0u) << "frame type " << type << " at " << at;
    count[type]++;
    at += length[type];
  }
  EXPECT_EQ(at, file.size());
  EXPECT_GT(count[8], 0u);
  EXPECT_GT(count[15], 0u);
}

// Builds an AMR file from frame header bytes: each frame its header, then
// filler bytes (0x55, never a frame end) up to the frame's length.
std::vector<uint8_t> AmrFrames(const std::vector<std::pair<uint8_t, uint32_t>>& frames) {
  std::vector<uint8_t> b = {'#', '!', 'A', 'M', 'R', 0x0A};
  for (const auto& f : frames) {
    b.push_back(f.first);
    b.insert(b.end(), f.second - 1, 0x55);
  }
  return b;
}

TEST(AudioAppsTest, AmrFramesEndTheFileWhereTheyStop) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  // Header bytes: type << 3, quality bit 0x04.
  const std::vector<std::pair<uint8_t, uint32_t>> speech = {
      {0x3C, 32}, {0x04, 13}, {0x0C, 14}, {0x14, 16}, {0x1C, 18}, {0x24, 20}, {0x2C, 21}, {0x34, 27}};
  const std::vector<std::pair<uint8_t, uint32_t>> silence = {{0x44, 6}, {0x7C, 1}, {0x7C, 1}, {0x78, 1}, {0x44, 6}};
  struct Row {
    const char* name;
    std::vector<uint8_t> file;  // the frames that belong to the file
    std::vector<uint8_t> after; // bytes that follow it in the image
  };
  std::vector<Row> rows;
  std::vector<uint8_t> all = AmrFrames(speech);
  std::vector<uint8_t> tail = AmrFrames(silence);
  all.insert(all.end(), tail.begin() + 6, tail.end());
  rows.push_back({"every speech type, then silence, then zeros", all, {}});
  rows.push_back({"then a byte with bit 7 set", all, {0x80, 0x3C, 0x55, 0x55}});
  rows.push_back({"then a padding bit", all, {0x3D, 0x55, 0x55, 0x55}});
  for (uint8_t type = 9; type <= 14; type++)
    rows.push_back({"then an unused frame type", all, {static_cast<uint8_t>(type << 3), 0x55, 0x55, 0x55}});
  for (Row& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(bs));
      std::vector<uint8_t> image = r.file;
      image.insert(image.end(), r.after.begin(), r.after.end());
      image = Padded(image, bs);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "amr");
      EXPECT_EQ(c.final_size, r.file.size());
    }
}

// A long recording: the frames run across many blocks and a damaged frame
// header in the middle ends the file right before it.
TEST(AudioAppsTest, AmrDamagedFrameEndsTheFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  std::vector<uint8_t> file = Fixture("sox_mr122.amr.gz");
  ASSERT_GT(file.size(), 6u + 40 * 32);
  const size_t cut = 6 + 40 * 32;  // a frame boundary: every frame is 32 bytes
  ASSERT_EQ(file[cut] & 0x83, 0);
  file[cut] |= 0x80;
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), Padded(file, bs), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, cut);
  }
}

TEST(AudioAppsTest, AmrHeaderRules) {
  const struct {
    const char* name;
    std::vector<uint8_t> first;  // bytes from offset 6
    bool accepted;
  } rows[] = {
      {"12.2 frame", {0x3C, 0x12, 0x34, 0x56}, true},
      {"comfort noise", {0x44, 0x01, 0x02, 0x03}, true},
      {"empty frame", {0x7C, 0x7C, 0x7C, 0x7C}, true},
      {"type 0 with content", {0x00, 0x00, 0x00, 0x01}, true},
      {"four zero bytes", {0x00, 0x00, 0x00, 0x00}, false},
      {"bit 7 set", {0xBC, 0x12, 0x34, 0x56}, false},
      {"padding bit 0", {0x3D, 0x12, 0x34, 0x56}, false},
      {"padding bit 1", {0x3E, 0x12, 0x34, 0x56}, false},
      {"type 9", {0x4C, 0x12, 0x34, 0x56}, false},
      {"type 14", {0x74, 0x12, 0x34, 0x56}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> block(512, 0x55);
    memcpy(block.data(), "#!AMR\n", 6);
    std::copy(r.first.begin(), r.first.end(), block.begin() + 6);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(header_check_amr, block, 512, &next);
    ASSERT_EQ(got != 0, r.accepted);
    if (!got) continue;
    EXPECT_STREQ(next.ext, "amr");
    EXPECT_EQ(next.expected_size, 6u);
  }
}

// GSM: the frames run until one does not start with the D nibble; a block
// with fewer than three frame starts below the block size is no start.
TEST(AudioAppsTest, GsmFramesEndTheFileWhereTheyStop) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  std::vector<uint8_t> file = Fixture("ffmpeg.gsm.gz");
  ASSERT_EQ(file.size() % 33, 0u);
  ASSERT_GT(file.size(), 33u * 2150);
  // Past the largest block: the first block's frames must all be sound for
  // the stream to be taken at all.
  const size_t cut = 33 * 2100;
  ASSERT_EQ(file[cut] & 0xF0, 0xD0);
  file[cut] = 0x20;
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), Padded(file, bs), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "gsm");
    EXPECT_EQ(c.final_size, cut);
  }
}

TEST(AudioAppsTest, GsmHeaderRules) {
  const std::vector<uint8_t> stream = Fixture("sox.gsm.gz");
  ASSERT_GE(stream.size(), 512u);
  format_tally_t gsm_tally = {0, 0, &format_gsm};
  std::vector<uint8_t> broken = stream;
  broken[33 * 5] = 0xC5;
  const struct {
    const char* name;
    const std::vector<uint8_t>* block;
    uint32_t blocksize;
    bool accepted;
  } rows[] = {
      {"stream at 512", &stream, 512, true},
      {"stream at 67 (three frames)", &stream, 67, true},
      {"stream at 66 (two frames)", &stream, 66, false},
      {"a sixth frame without its mark", &broken, 512, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    const std::vector<uint8_t> block(r.block->begin(), r.block->begin() + 512);
    const int got = kit_header_check(header_check_gsm, block, r.blocksize, &next);
    EXPECT_EQ(got != 0, r.accepted);
    if (!got) continue;
    EXPECT_STREQ(next.ext, "gsm");
    EXPECT_EQ(next.min_size, 33u);
    EXPECT_EQ(next.expected_size, 0u);
  }
  // Every block of a stream looks like a stream's start, also one that
  // starts inside a frame: a stream in progress holds the block at 8192
  // (inside the frame at 8184) where the marks of its own frame grid hold
  // from the frame the walk waits at through the whole block, and nothing
  // of it when they do not or when the walk is off the grid.
  ASSERT_GT(stream.size(), 8192u + 4096u);
  file_recovery carving = kit_blank_record(512);
  ASSERT_NE(kit_header_check(header_check_gsm, stream, 512, &carving), 0);
  ASSERT_NE(carving.holds, nullptr);
  carving.tally = &gsm_tally;
  carving.size = 8192;
  std::vector<uint8_t> mark_broken = stream;
  mark_broken[8184 + 33 * 10] = 0x15;
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
    uint64_t expected_size;
    hold_t hold;
  } holds[] = {
      {"the frame grid holds through the block", &stream, 8184, HOLD_PROOF},
      {"a mark of the grid broken in the block", &mark_broken, 8184, HOLD_NONE},
      {"the walk off the stream's grid", &stream, 8185, HOLD_NONE},
      {"the walk a whole frame behind", &stream, 8184 - 33, HOLD_NONE},
  };
  for (const auto& h : holds) {
    SCOPED_TRACE(h.name);
    carving.expected_size = h.expected_size;
    // The block at 8192 with the stream's bytes in front of it.
    EXPECT_EQ(carving.holds(&carving, 8192, &format_gsm, h.bytes->data() + 8192,
                            static_cast<uint32_t>(h.bytes->size() - 8192)),
              h.hold);
  }
}

// Project files sized by a declared length or by their closing record.
TEST(AudioAppsTest, SizedProjectFilesCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {{"layout.flp.gz", "flp"}, {"layout.als.gz", "als"}, {"layout_v5.gp5.gz", "gp5"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> file = Fixture(r.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Files that carry no total length run to the next recognised header; the
// dictation files take their time stamp from the recording time digits.
TEST(AudioAppsTest, OpenEndedFilesRunToTheNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  const uint64_t recorded = date12_to_time("141214153000");
  ASSERT_NE(recorded, 0u);
  const struct {
    const char* file;
    const char* ext;
    uint64_t time;
  } rows[] = {
      {"layout.it.gz", "it", 0},       {"layout.all.gz", "all", 0},        {"layout.logic.gz", "logic", 0},
      {"layout.exs.gz", "exs", 0},     {"layout.gpx.gz", "gpx", 0},        {"layout_v4.gp4.gz", "gp4", 0},
      {"layout.dss.gz", "dss", recorded}, {"layout.ds2.gz", "ds2", recorded},
  };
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
      EXPECT_EQ(c.file_time, r.time);
      ASSERT_GE(c.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    }
}

// A project whose closing record was lost is dropped; a declared length
// past the carved bytes keeps what was carved.
TEST(AudioAppsTest, DamagedProjectFiles) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_apps_list();
  for (const char* name : {"layout.als.gz", "layout_v5.gp5.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = Fixture(name);
    ASSERT_GT(file.size(), 1024u);
    file.resize(1024);  // the closing record is gone
    const kit_carve_t c = kit_carve(list.data(), Padded(file, 512), 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
  const std::vector<uint8_t> flp = Fixture("layout.flp.gz");
  ASSERT_GT(flp.size(), 600u);
  std::vector<uint8_t> image(flp.begin(), flp.begin() + 512);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(512, 0);
  image.insert(image.end(), next.begin(), next.end());
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 512u);
}

TEST(AudioAppsTest, ProjectHeaderRules) {
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> block;
    bool accepted;
    const char* ext;
    uint64_t expected;  // expected_size
    uint64_t min_size;
    bool sized_at_end;  // a final-size check installed
  };
  std::vector<Row> rows;
  auto gp = [](const char* version) {
    std::vector<uint8_t> b(512, 0);
    const std::string t = std::string("FICHIER GUITAR PRO v") + version;
    b[0] = 0x18;
    memcpy(b.data() + 1, t.data(), t.size());
    return b;
  };
  rows.push_back({"guitar pro 5", header_check_gp5, gp("5.10"), true, "gp5", 0, 0, true});
  rows.push_back({"guitar pro 4", header_check_gp5, gp("4.06"), true, "gp4", 0, 0, false});
  rows.push_back({"guitar pro 3", header_check_gp5, gp("3.00"), false, nullptr, 0, 0, false});
  rows.push_back({"guitar pro 5 without dot", header_check_gp5, gp("5-10"), false, nullptr, 0, 0, false});
  auto flp = [](uint32_t length) {
    std::vector<uint8_t> b = {'F', 'L', 'h', 'd', 6, 0, 0, 0, 0, 0, 8, 0, 96, 0, 'F', 'L', 'd', 't'};
    put_le32(b, 18, length);
    b.resize(512, 0x11);
    return b;
  };
  rows.push_back({"fl studio 1000", header_check_flp, flp(1000), true, "flp", 1022, 0, true});
  rows.push_back({"fl studio 0", header_check_flp, flp(0), false, nullptr, 0, 0, false});
  rows.push_back({"fl studio 4 GiB", header_check_flp, flp(0xFFFFFFFFu), true, "flp", 0xFFFFFFFFull + 22, 0, true});
  std::vector<uint8_t> flp_other = flp(1000);
  flp_other[17] = 'T';
  rows.push_back({"fl studio without FLdt", header_check_flp, flp_other, false, nullptr, 0, 0, false});
  const std::vector<uint8_t> dss = Fixture("layout.dss.gz");
  const std::vector<uint8_t> ds2 = Fixture("layout.ds2.gz");
  rows.push_back({"dss", header_check_dss, dss, true, "dss", 0, 898, false});
  rows.push_back({"ds2", header_check_ds2, ds2, true, "ds2", 0, 512, false});
  std::vector<uint8_t> dss_space = dss;
  dss_space[38 + 20] = ' ';
  rows.push_back({"dss with a space in the digits", header_check_dss, dss_space, false, nullptr, 0, 0, false});
  std::vector<uint8_t> ds2_letter = ds2;
  ds2_letter[38] = 'A';
  rows.push_back({"ds2 with a letter in the digits", header_check_ds2, ds2_letter, false, nullptr, 0, 0, false});
  const std::vector<uint8_t> als = Fixture("layout.als.gz");
  rows.push_back({"ableton", header_check_als, als, true, "als", 0, 0, true});
  std::vector<uint8_t> als_other = als;
  als_other[11] = 0x0B;
  rows.push_back({"ableton of another class", header_check_als, als_other, false, nullptr, 0, 0, false});
  const std::vector<uint8_t> exs = Fixture("layout.exs.gz");
  rows.push_back({"exs24", header_check_exs, exs, true, "exs", 0, 0, false});
  std::vector<uint8_t> exs_other = exs;
  exs_other[16] = 'X';
  rows.push_back({"exs24 without TBOS", header_check_exs, exs_other, false, nullptr, 0, 0, false});
  const std::vector<uint8_t> gpx = Fixture("layout.gpx.gz");
  rows.push_back({"guitar pro 6", header_check_gpx, gpx, true, "gpx", 0, 0, false});
  std::vector<uint8_t> gpx_other = gpx;
  gpx_other[15] = 0x81;
  rows.push_back({"guitar pro 6 other bytes", header_check_gpx, gpx_other, false, nullptr, 0, 0, false});
  rows.push_back({"cubase", kit_check_of(&format_all), Fixture("layout.all.gz"), true, "all", 0, 122, false});
  rows.push_back({"logic", kit_check_of(&format_logic), Fixture("layout.logic.gz"), true, "logic", 0, 0, false});

  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(r.check, r.block, 512, &next);
    ASSERT_EQ(got != 0, r.accepted);
    if (!got) continue;
    EXPECT_STREQ(next.ext, r.ext);
    EXPECT_EQ(next.expected_size, r.expected);
    EXPECT_EQ(next.min_size, r.min_size);
    EXPECT_EQ(next.file_check != nullptr, r.sized_at_end);
  }
}

TEST(AudioAppsTest, ItHeaderRules) {
  const std::vector<uint8_t> file = Fixture("layout.it.gz");
  ASSERT_GT(file.size(), 192u);
  std::vector<uint8_t> message_far = file;
  message_far[0x3A] = 1;  // message offset past 64 KiB
  std::vector<uint8_t> reserved_low = file;
  reserved_low[0x3D] = 1;  // byte 61: the reserved word's second byte
  std::vector<uint8_t> reserved_high = file;
  reserved_high[0x3E] = 1;  // byte 62 lies past the bytes tested
  const struct {
    const char* name;
    const std::vector<uint8_t>* block;
    bool accepted;
  } rows[] = {
      {"module", &file, true},
      {"message offset high half set", &message_far, false},
      {"reserved byte 61 set", &reserved_low, false},
      {"reserved byte 62 set", &reserved_high, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(header_check_it, *r.block, 512, &next);
    ASSERT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_STREQ(next.ext, "it");
    }
  }
}

// Test that the EXS24 renamer reads the kept file by its path: renamers run
// after the file is closed, with no stream in the record. The instrument
// gets its own extension whatever its temporary name was.
TEST(AudioAppsTest, ExsRenamerOpensTheKeptFile) {
  ScopedLogMute mute;
  const std::vector<uint8_t> exs = Fixture("layout.exs.gz");
  file_recovery next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(header_check_exs, exs, 512, &next), 1);
  ASSERT_NE(next.renamer, nullptr);
  ASSERT_EQ(next.stream, nullptr);
  TempDir dir;
  const std::string kept = dir.file("f0000007.bin");
  ASSERT_TRUE(write_file(kept, exs));
  snprintf(next.path, sizeof(next.path), "%s", kept.c_str());
  EXPECT_EQ(next.renamer(&next), 0);
  EXPECT_EQ(std::string(next.path), dir.file("f0000007.exs"));
  FILE* f = fopen(next.path, "rb");
  EXPECT_NE(f, nullptr) << next.path << " is not there";
  if (f != nullptr) fclose(f);
}

}  // namespace
