// Other picture formats: ImageMagick's DPX pictures and DPX pictures built
// in both byte orders carve to their exact sizes at 512, 4096 and
// 65536-byte blocks; the size is read in the order the magic gives; the
// creation time dates the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/common/log.h"
#include "formats/file_dpx.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> picture_list() { return kit_enable_list({&format_dpx, &format_tif}); }

std::vector<uint8_t> tiff_header() {
  std::vector<uint8_t> t(64, 0);
  const uint8_t h[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 1, 0};
  memcpy(t.data(), h, sizeof(h));
  return t;
}

std::vector<uint8_t> fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/pictures/" + name, &file)) << name;
  return file;
}

struct RealFile {
  const char* file;
  bool everywhere;
};

const RealFile kRealFiles[] = {
    {"im_rgb8.dpx.gz", true},
    {"im_gray8.dpx.gz", false},
    {"layout_be.dpx.gz", false},
    {"layout_le.dpx.gz", true},
};

class OtherPictureRealFileTest : public ::testing::TestWithParam<RealFile> {};

// Test that every picture carves to its exact length and bytes whatever
// follows it.
TEST_P(OtherPictureRealFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const RealFile& r = GetParam();
  const std::vector<uint8_t> file = fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = picture_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, "dpx", tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, "dpx", tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, OtherPictureRealFileTest, ::testing::ValuesIn(kRealFiles),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.file;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

std::vector<uint8_t> dpx_head(bool little_endian, const char* version, uint32_t size) {
  std::vector<uint8_t> b(2048, 0);
  memcpy(b.data(), little_endian ? "XPDS" : "SDPX", 4);
  memcpy(b.data() + 8, version, strlen(version));
  if (little_endian)
    put_le32(b, 16, size);
  else
    put_be32(b, 16, size);
  memcpy(b.data() + 136, "2024:05:06:07:08:09", 19);
  return b;
}

// Test which DPX headers are taken, the size read in the magic's byte
// order, and the date.
TEST(OtherPictureTest, DpxHeaderCheck) {
  struct Row {
    const char* name;
    std::vector<uint8_t> block;
    int accepted;
    uint64_t expected;
  };
  std::vector<uint8_t> stray = dpx_head(false, "V1.0", 5000);
  stray[15] = 'X';
  const Row rows[] = {
      {"big-endian V1.0", dpx_head(false, "V1.0", 0x12345), 1, 0x12345},
      {"little-endian V1.0", dpx_head(true, "V1.0", 0x12345), 1, 0x12345},
      {"little-endian V2.0", dpx_head(true, "V2.0", 70000), 1, 70000},
      {"size 18", dpx_head(false, "V1.0", 18), 0, 0},
      {"size 19", dpx_head(false, "V1.0", 19), 1, 19},
      {"version V3.0", dpx_head(false, "V3.0", 5000), 0, 0},
      {"version with a stray byte", stray, 0, 0},
  };
  for (const Row& r : rows) {
    file_recovery next;
    file_recovery_clear(&next);
    EXPECT_EQ(kit_header_check(header_check_dpx, r.block, 512, nullptr, &next), r.accepted) << r.name;
    if (!r.accepted) continue;
    EXPECT_STREQ(next.ext, "dpx") << r.name;
    EXPECT_EQ(next.expected_size, r.expected) << r.name;
    EXPECT_EQ(next.file_time, date19_to_time("2024:05:06:07:08:09")) << r.name;
    EXPECT_NE(next.file_time, 0u) << r.name;
  }
}

// Test that a DPX cut short by another file's header keeps the bytes
// carved before it.
TEST(OtherPictureTest, TruncatedDpxKeepsItsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("im_rgb8.dpx.gz");
  ASSERT_GT(file.size(), 4096u);
  std::vector<uint8_t> image(file.begin(), file.begin() + 4096);
  const std::vector<uint8_t> t = tiff_header();
  image.insert(image.end(), t.begin(), t.end());
  image.resize(image.size() + 2048, 0);
  const std::vector<format_enable_t> list = picture_list();
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 4096u);
  EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.begin()));
}

}  // namespace
