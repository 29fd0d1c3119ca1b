// Other picture formats: ImageMagick's DPX pictures, DPX pictures built in
// both byte orders and BPG pictures built with and without extension data,
// in YCbCr and RGB, carve to their exact sizes at 512, 4096 and 65536-byte
// blocks; the DPX size is read in the order the magic gives and its
// creation time dates the file; the BPG size counts the extension data
// when its flag is set; an XV thumbnail, which declares no size, ends at
// the next header.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/common/log.h"
#include "formats/file_bpg.h"
#include "formats/file_dpx.h"
#include "formats/file_xv.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> picture_list() { return kit_enable_list({&format_dpx, &format_bpg, &format_xv, &format_tif}); }

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/pictures/" + name); }

struct RealFile {
  const char* file;
  const char* ext;
  bool everywhere;
};

const RealFile kRealFiles[] = {
    {"im_rgb8.dpx.gz", "dpx", true},         {"im_gray8.dpx.gz", "dpx", false},
    {"layout_be.dpx.gz", "dpx", false},      {"layout_le.dpx.gz", "dpx", true},
    {"layout_plain.bpg.gz", "bpg", true},    {"layout_extension.bpg.gz", "bpg", false},
    {"layout_rgb.bpg.gz", "bpg", true},      {"layout_rgb_extension.bpg.gz", "bpg", false},
};

class DpxBpgXvRealFileTest : public ::testing::TestWithParam<RealFile> {};

// Test that every picture carves to its exact length and bytes whatever
// follows it.
TEST_P(DpxBpgXvRealFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const RealFile& r = GetParam();
  const std::vector<uint8_t> file = fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = picture_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, DpxBpgXvRealFileTest, ::testing::ValuesIn(kRealFiles),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           return kit_test_name(std::to_string(info.index) + "_" + info.param.file);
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
TEST(DpxBpgXvTest, DpxHeaderCheck) {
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
    EXPECT_EQ(kit_header_check(header_check_dpx, r.block, 512, &next), r.accepted) << r.name;
    if (!r.accepted) continue;
    EXPECT_STREQ(next.ext, "dpx") << r.name;
    EXPECT_EQ(next.expected_size, r.expected) << r.name;
    EXPECT_EQ(next.file_time, date19_to_time("2024:05:06:07:08:09")) << r.name;
    EXPECT_NE(next.file_time, 0u) << r.name;
  }
}

// Test that a DPX cut short by another file's header keeps the bytes
// carved before it.
TEST(DpxBpgXvTest, TruncatedDpxKeepsItsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("im_rgb8.dpx.gz");
  ASSERT_GT(file.size(), 4096u);
  std::vector<uint8_t> image(file.begin(), file.begin() + 4096);
  const std::vector<uint8_t> t = kit_tiff_header();
  image.insert(image.end(), t.begin(), t.end());
  image.resize(image.size() + 2048, 0);
  const std::vector<format_enable_t> list = picture_list();
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 4096u);
  EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.begin()));
}

std::vector<uint8_t> ue7(uint32_t v) {
  std::vector<uint8_t> groups;
  do {
    groups.insert(groups.begin(), static_cast<uint8_t>(v & 0x7F));
    v >>= 7;
  } while (v != 0);
  for (size_t i = 0; i + 1 < groups.size(); i++) groups[i] |= 0x80;
  return groups;
}

std::vector<uint8_t> bpg_head(uint8_t flags, std::initializer_list<uint32_t> numbers) {
  std::vector<uint8_t> b = {'B', 'P', 'G', 0xFB, 0, flags};
  for (uint32_t n : numbers) {
    const std::vector<uint8_t> e = ue7(n);
    b.insert(b.end(), e.begin(), e.end());
  }
  b.resize(512, 0);
  return b;
}

// Test the BPG numbers: one to five bytes, the fifth ending the number.
TEST(DpxBpgXvTest, BpgNumbers) {
  struct Row {
    std::vector<uint8_t> bytes;
    uint32_t value;
    uint64_t end;
  };
  const Row rows[] = {
      {{0x05}, 5, 1},
      {{0x81, 0x00}, 128, 2},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80}, 0x10000000, 5},  // stops after the fifth
      {{0x81, 0x82}, (1 << 7) | 2, 2},                        // runs off the buffer
  };
  for (const Row& r : rows) {
    uint64_t pos = 0;
    EXPECT_EQ(bpg_read_ue7(byte_view(r.bytes.data(), r.bytes.size()), &pos), r.value);
    EXPECT_EQ(pos, r.end);
  }
}

// Test which BPG headers are taken and their sizes.
TEST(DpxBpgXvTest, BpgHeaderCheck) {
  struct Row {
    const char* name;
    std::vector<uint8_t> block;
    int accepted;
    uint64_t expected;
  };
  const Row rows[] = {
      {"640 x 480, 3000 bytes", bpg_head(0, {640, 480, 3000}), 1, 6 + 2 + 2 + 2 + 3000},
      {"width 0", bpg_head(0, {0, 480, 3000}), 0, 0},
      {"height 0", bpg_head(0, {640, 0, 3000}), 0, 0},
      {"data length 0 runs to the size limit", bpg_head(0, {640, 480, 0}), 1, 0x800000},
      // The extension data lies between the header and the picture data.
      // Byte 5 is the colour space (high four bits), then the extension
      // flag (0x08), alpha2, limited range and animation.
      {"extension of 500 bytes", bpg_head(0x08, {640, 480, 3000, 500}), 1, 6 + 2 + 2 + 2 + 2 + 500 + 3000},
      {"extension flag clear", bpg_head(0x00, {640, 480, 3000, 500}), 1, 6 + 2 + 2 + 2 + 3000},
      {"RGB colour space, no extension", bpg_head(0x10, {640, 480, 3000, 500}), 1, 6 + 2 + 2 + 2 + 3000},
      {"RGB with an extension", bpg_head(0x18, {640, 480, 3000, 500}), 1, 6 + 2 + 2 + 2 + 2 + 500 + 3000},
      {"alpha2, limited range and animation flags", bpg_head(0x07, {640, 480, 3000, 500}), 1,
       6 + 2 + 2 + 2 + 3000},
  };
  for (const Row& r : rows) {
    file_recovery next;
    file_recovery_clear(&next);
    EXPECT_EQ(kit_header_check(header_check_bpg, r.block, 512, &next), r.accepted) << r.name;
    if (!r.accepted) continue;
    EXPECT_STREQ(next.ext, "bpg") << r.name;
    EXPECT_EQ(next.expected_size, r.expected) << r.name;
  }
}

// Test that an XV thumbnail, which declares no size, carves to its bytes
// and the zeros up to the block end when another header follows, and that
// a signature followed by non-text is refused.
TEST(DpxBpgXvTest, XvThumbnail) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("layout_thumb.xv.gz");
  ASSERT_GT(file.size(), 4096u);
  const std::vector<format_enable_t> list = picture_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    image.resize((image.size() + bs - 1) / bs * bs, 0);
    const std::vector<uint8_t> want = image;
    const std::vector<uint8_t> t = kit_tiff_header();
    image.insert(image.end(), t.begin(), t.end());
    image.resize(image.size() + 2 * static_cast<size_t>(bs), 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "xv");
    EXPECT_EQ(c.final_size, want.size());
    EXPECT_TRUE(c.bytes == want);
  }
  std::vector<uint8_t> binary = {'P', '7', ' ', '3', '3', '2', '\n', '#', 0x01, 'X'};
  binary.resize(512, 0);
  file_recovery next;
  file_recovery_clear(&next);
  EXPECT_EQ(kit_header_check(header_check_xv, binary, 512, &next), 0);
}

}  // namespace
