// Music files sized by their headers: sox's AIFF, AIFC and Sun audio files
// and abc2midi's MIDI files carve to their exact length; a Sun audio stream
// of unknown size and ffmpeg's RealMedia file run on to the next header;
// header rules by table; a MIDI file whose last track is cut off is dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/log.h"
#include "formats/file_music.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> music_list() {
  return kit_enable_list(
      {&format_aif, &format_au, &format_mid, &format_ra, &format_rm, &format_rns, &format_rx2, &format_tif});
}

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/" + name, &file)) << name;
  return file;
}

TEST(MusicTest, RealFilesCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = music_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {
      {"sox_mono16.aiff.gz", "aif"}, {"sox_stereo.aifc.gz", "aif"},  {"sox_ulaw.au.gz", "au"},
      {"abc_format0.mid.gz", "mid"}, {"abc_format1.mid.gz", "mid"},
      // 1536 bytes: with 512-byte blocks the next header follows its last
      // byte, so the carved bytes end exactly where the tracks do.
      {"abc_whole_blocks.mid.gz", "mid"},
      // RealMedia by ffmpeg: its chunks walked, the data chunk by its
      // packets, and ffmpeg's eight-byte end header kept.
      {"ffmpeg_ac3.rm.gz", "rm"},    {"ffmpeg_rv10_ac3.rm.gz", "rm"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> file = Fixture(r.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Files whose length no header gives are kept up to the next header.
TEST(MusicTest, FilesOfUnknownLengthRunToTheNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = music_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {{"sox_stream.au.gz", "au"}};
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.file) + " " + std::to_string(bs));
      std::vector<uint8_t> image = Fixture(r.file);
      const size_t length = image.size();
      image.resize((length + bs - 1) / bs * bs, 0);
      std::vector<uint8_t> next = kit_tiff_header();
      next.resize(bs, 0);
      image.insert(image.end(), next.begin(), next.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, r.ext);
      EXPECT_EQ(c.final_size, image.size() - bs);
      ASSERT_GE(c.bytes.size(), length);
      EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.begin() + length, image.begin()));
    }
}

// Test that a RealMedia file cut inside a chunk keeps every carved byte,
// and that one whose data chunk's packets cannot be walked ends where the
// chunk's declared size does.
TEST(MusicTest, RealMediaCutOrDamaged) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = Fixture("ffmpeg_rv10_ac3.rm.gz");
  ASSERT_GT(file.size(), 4096u);
  file_recovery next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(kit_check_of(&format_rm), file, 512, &next), 1);
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
  // The data chunk, found by its id; its first packet's version made 7.
  size_t data = 0;
  while (data + 4 < file.size() && memcmp(file.data() + data, "DATA", 4) != 0) data++;
  ASSERT_LT(data + 20, file.size());
  const uint64_t declared = (uint64_t{file[data + 4]} << 24) | (file[data + 5] << 16) | (file[data + 6] << 8) | file[data + 7];
  std::vector<uint8_t> damaged = file;
  damaged[data + 19] = 7;
  damaged.resize(data + declared + 4096, 0);
  EXPECT_EQ(kit_final_size(next, damaged), data + declared + 8);
}

std::vector<uint8_t> Bytes(const char* text, size_t size) {
  std::vector<uint8_t> b(size, 0);
  memcpy(b.data(), text, strlen(text));
  return b;
}

TEST(MusicTest, HeaderRules) {
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> block;
    bool accepted;
    const char* ext;
    uint64_t expected;  // expected_size, 0 when none
  };
  std::vector<Row> rows;
  auto form = [](const char* type, uint32_t size) {
    std::vector<uint8_t> b = Bytes("FORM", 64);
    put_be32(b, 4, size);
    memcpy(b.data() + 8, type, strlen(type));
    return b;
  };
  rows.push_back({"AIFF 1000", header_check_aif, form("AIFFCOMM", 1000), true, "aif", 1008});
  rows.push_back({"AIFC", header_check_aif, form("AIFCFVER", 50), true, "aif", 58});
  rows.push_back({"ILBM picture", header_check_aif, form("ILBMBMHD", 500), true, "iff", 508});
  rows.push_back({"ILBM without BMHD first", header_check_aif, form("ILBMCMAP", 500), false, nullptr, 0});
  rows.push_back({"other form", header_check_aif, form("8SVXVHDR", 500), false, nullptr, 0});
  rows.push_back({"form size 3", header_check_aif, form("AIFFCOMM", 3), false, nullptr, 0});
  auto au = [](uint32_t offset, uint32_t size, uint32_t encoding, uint32_t channels) {
    std::vector<uint8_t> b = Bytes(".snd", 64);
    put_be32(b, 4, offset);
    put_be32(b, 8, size);
    put_be32(b, 12, encoding);
    put_be32(b, 16, 8000);
    put_be32(b, 20, channels);
    return b;
  };
  rows.push_back({"au 24+86", header_check_au, au(24, 86, 1, 1), false, nullptr, 0});
  rows.push_back({"au 24+87", header_check_au, au(24, 87, 1, 1), true, "au", 111});
  rows.push_back({"au offset 23", header_check_au, au(23, 1000, 1, 1), false, nullptr, 0});
  rows.push_back({"au encoding 28", header_check_au, au(24, 1000, 28, 1), false, nullptr, 0});
  rows.push_back({"au 257 channels", header_check_au, au(24, 1000, 2, 257), false, nullptr, 0});
  rows.push_back({"au unknown size", header_check_au, au(24, 0xFFFFFFFF, 2, 2), true, "au", 0});
  auto ra = [](uint8_t version, const char* tag) {
    std::vector<uint8_t> b(64, 0);
    const uint8_t m[4] = {0x2E, 0x72, 0x61, 0xFD};
    memcpy(b.data(), m, 4);
    b[5] = version;
    if (tag) memcpy(b.data() + 8, tag, 4);
    return b;
  };
  std::vector<uint8_t> ra3 = ra(3, nullptr);
  put_be16(ra3, 6, 0x40);
  put_be32(ra3, 18, 1000);
  rows.push_back({"ra v3", header_check_ra, ra3, true, "ra", 1072});
  std::vector<uint8_t> ra4 = ra(4, ".ra4");
  put_be32(ra4, 12, 5000);
  put_be16(ra4, 18, 0x30);
  rows.push_back({"ra v4", header_check_ra, ra4, true, "ra", 40 + 5000 + 0x30});
  rows.push_back({"ra v4 without tag", header_check_ra, ra(4, "xxxx"), false, nullptr, 0});
  rows.push_back({"ra v5", header_check_ra, ra(5, nullptr), false, nullptr, 0});
  std::vector<uint8_t> ra_bad = ra(3, nullptr);
  ra_bad[4] = 1;
  rows.push_back({"ra byte 4 set", header_check_ra, ra_bad, false, nullptr, 0});
  auto rm = [](uint32_t headers) {
    std::vector<uint8_t> b(64, 0);
    const uint8_t m[9] = {'.', 'R', 'M', 'F', 0, 0, 0, 0x12, 0};
    memcpy(b.data(), m, 9);
    put_be32(b, 14, headers);
    return b;
  };
  rows.push_back({"rm 3 headers", header_check_rm, rm(3), true, "rm", 0});
  rows.push_back({"rm 2 headers", header_check_rm, rm(2), false, nullptr, 0});
  std::vector<uint8_t> rx2 = Bytes("CAT ", 64);
  put_be32(rx2, 4, 2000);
  memcpy(rx2.data() + 8, "REX2HEAD", 8);
  rows.push_back({"rx2", header_check_rx2, rx2, true, "rx2", 2008});
  std::vector<uint8_t> cat = Bytes("CAT ", 64);
  put_be32(cat, 4, 2000);
  memcpy(cat.data() + 8, "AIFFFORM", 8);
  rows.push_back({"CAT of another kind", header_check_rx2, cat, false, nullptr, 0});
  rows.push_back({"reason", kit_check_of(&format_rns), Bytes("Propellerheads Reason Song File", 64), true, "rns", 0});
  std::vector<uint8_t> mid = Bytes("MThd", 64);
  mid[7] = 6;
  put_be16(mid, 8, 1);
  put_be16(mid, 10, 3);
  rows.push_back({"midi format 1", header_check_mid, mid, true, "mid", 14});
  std::vector<uint8_t> mid3 = mid;
  put_be16(mid3, 8, 3);
  rows.push_back({"midi format 3", header_check_mid, mid3, false, nullptr, 0});
  std::vector<uint8_t> mid0 = mid;
  put_be16(mid0, 10, 0);
  rows.push_back({"midi no tracks", header_check_mid, mid0, false, nullptr, 0});

  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(r.check, r.block, 512, &next);
    ASSERT_EQ(got != 0, r.accepted);
    if (!got) continue;
    EXPECT_STREQ(next.ext, r.ext);
    EXPECT_EQ(next.expected_size, r.expected);
    if (r.check == header_check_au) {
      EXPECT_EQ(next.min_size, 111u);
    }
  }
}

// Format 1 with three tracks: cutting the file inside the third track
// (another header follows) drops it; the whole file is kept.
TEST(MusicTest, MidiWithItsLastTrackCutOffIsDropped) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = music_list();
  const std::vector<uint8_t> file = Fixture("abc_format1.mid.gz");
  ASSERT_GT(file.size(), 40u);
  // Find the third track's start.
  size_t at = 14;
  for (int t = 0; t < 2; t++) at += 8 + (uint32_t{file[at + 4]} << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7]);
  ASSERT_LT(at + 8, file.size());
  const uint32_t third_end = static_cast<uint32_t>(at + 8 + (uint32_t{file[at + 4]} << 24 | file[at + 5] << 16 |
                                                            file[at + 6] << 8 | file[at + 7]));
  ASSERT_EQ(third_end, file.size());
  // A block size that ends the first block inside the third track's data:
  // the next block holds another file's header.
  uint32_t bs = 0;
  for (uint32_t b : {64u, 128u, 256u, 512u})
    if (b >= at + 12 && b < third_end) bs = b;
  ASSERT_NE(bs, 0u) << "third track at " << at << " ends at " << third_end;
  std::vector<uint8_t> image(file.begin(), file.begin() + bs);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  kit_carve_t c = kit_carve(list.data(), image, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.carved, bs);
  EXPECT_EQ(c.final_size, 0u);
  // The whole file at the same block size is kept exactly.
  image.assign(file.begin(), file.end());
  image.resize((file.size() + bs - 1) / bs * bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  c = kit_carve(list.data(), image, 0, bs);
  EXPECT_EQ(c.final_size, file.size());
}

}  // namespace
