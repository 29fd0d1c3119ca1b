// Macintosh PICT pictures: ImageMagick's pictures (direct and palette
// pixels, byte and word row counts, short unpacked rows), whose size word
// always says 0x0200, carve to their exact length at 512, 4096 and
// 65536-byte blocks because the opcodes are followed to the end of the
// picture. A crafted picture pins the opcode lengths of shapes, text,
// comments and QuickTime data; the size word is used only when the
// opcodes cannot be followed and the size it gives ends on the
// end-of-picture opcode.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/file_pct.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> pict_list() { return kit_enable_list({&format_pct, &format_tif}); }

std::vector<uint8_t> fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/other_pictures/" + name, &file)) << name;
  return file;
}

struct RealFile {
  const char* file;
  bool everywhere;  // the full driver; the lighter one otherwise
};

const RealFile kRealFiles[] = {
    {"im_direct.pct.gz", true},          {"im_palette4.pct.gz", true},
    {"im_palette_rows220.pct.gz", false}, {"im_palette_rows260.pct.gz", false},
    {"im_mono_short_rows.pct.gz", false}, {"im_direct_large.pct.gz", false},
};

class PictRealFileTest : public ::testing::TestWithParam<RealFile> {};

// Test that every ImageMagick picture carves to its exact length and bytes
// whatever follows it, although its size word says 0x0200.
TEST_P(PictRealFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const RealFile& r = GetParam();
  const std::vector<uint8_t> file = fixture(r.file);
  ASSERT_GT(file.size(), 600u);
  EXPECT_EQ(file[512], 0x02);
  EXPECT_EQ(file[513], 0x00);
  const std::vector<format_enable_t> list = pict_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, "pct", kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, "pct", kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, PictRealFileTest, ::testing::ValuesIn(kRealFiles),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           return kit_test_name(std::to_string(info.index) + "_" + info.param.file);
                         });

// Preamble, size word, frame (0, 0, 30, 40), version 2 and its header with
// the source rectangle (0, 0, 30, 40).
std::vector<uint8_t> pict_head(uint16_t size_word) {
  std::vector<uint8_t> b(512, 0);
  append_be16(b, size_word);
  for (uint16_t w : {0, 0, 30, 40}) append_be16(b, w);
  for (uint16_t w : {0x0011, 0x02FF, 0x0C00, 0xFFFE, 0}) append_be16(b, w);
  append_be32(b, 0x00480000);
  append_be32(b, 0x00480000);
  for (uint16_t w : {0, 0, 30, 40}) append_be16(b, w);
  append_be32(b, 0);
  return b;
}

// Test which version 2 headers are taken and what the record gets.
TEST(PictTest, HeaderCheck) {
  struct Row {
    const char* name;
    size_t offset;
    uint16_t value;
    bool accepted;
  };
  const Row rows[] = {
      {"as written", 0, 0, true},
      {"frame top not 0", 514, 3, false},
      {"frame left not 0", 516, 3, false},
      {"empty frame", 518, 0, true},
      {"source left not 0", 542, 1, false},
      {"source rectangle upside down", 544, 0, true},  // 0 >= 0 and 40 >= 0
      {"source right below left", 546, 0, true},       // second form: 30 >= 0, 0 >= 0
      {"version word not 02FF", 524, 0x01FF, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> b = pict_head(1234);
    if (r.offset != 0) put_be16(b, r.offset, r.value);
    file_recovery next;
    file_recovery_clear(&next);
    EXPECT_EQ(kit_header_check(header_check_pct, b, 4096, &next) != 0, r.accepted);
    if (r.accepted) {
      EXPECT_STREQ(next.ext, "pct");
      EXPECT_EQ(next.min_size, 1234u);
      EXPECT_EQ(next.file_check, final_size_pct);
    }
  }
  // A header too short to hold the version 2 header is refused.
  const std::vector<uint8_t> b = pict_head(0);
  file_recovery next;
  file_recovery_clear(&next);
  EXPECT_EQ(header_check_pct(b.data(), 540, 0, &next), 0);
}

// Test the opcode lengths the walk knows: a picture of a clip region, a
// long comment, text at odd lengths (the next opcode waits for an even
// offset), shapes, a polygon, a pattern, QuickTime data and a reserved
// opcode, ended by the end-of-picture opcode and followed by bytes that
// hold further 00 FF words.
TEST(PictTest, OpcodeWalkEndsOnTheEndOfPicture) {
  std::vector<uint8_t> f = pict_head(0x0200);
  append_be16(f, 0x0001);  // clip: a 10-byte region
  append_be16(f, 10);
  for (uint16_t w : {0, 0, 30, 40}) append_be16(f, w);
  append_be16(f, 0x00A1);  // long comment: kind, 5 bytes
  append_be16(f, 100);
  append_be16(f, 5);
  for (uint8_t c : {0, 0xFF, 0, 0xFF, 1}) f.push_back(c);
  f.push_back(0);           // pad
  append_be16(f, 0x0028);  // long text: point, count 3
  append_be32(f, 0x000A000A);
  f.push_back(3);
  for (uint8_t c : {'a', 'b', 'c'}) f.push_back(c);
  append_be16(f, 0x002B);  // dh dv text: 2 offsets, count 2 -> odd, pad
  f.push_back(1);
  f.push_back(1);
  f.push_back(2);
  f.push_back(0xFF);
  f.push_back(0);
  f.push_back(0);           // pad
  append_be16(f, 0x0031);  // paint rect
  for (uint16_t w : {0, 0, 5, 5}) append_be16(f, w);
  append_be16(f, 0x0038);  // same rect: no data
  append_be16(f, 0x0060);  // arc: rect and two angles
  for (uint16_t w : {0, 0, 5, 5, 0, 90}) append_be16(f, w);
  append_be16(f, 0x0071);  // paint poly: 14-byte polygon
  append_be16(f, 14);
  for (uint16_t w : {0, 0, 5, 5, 0, 0}) append_be16(f, w);
  append_be16(f, 0x0009);  // pen pattern
  for (int i = 0; i < 4; i++) append_be16(f, 0x00FF);
  append_be16(f, 0x001A);  // RGB foreground
  for (int i = 0; i < 3; i++) append_be16(f, 0x00FF);
  append_be16(f, 0x0012);  // background pixel pattern: dither, RGB
  append_be16(f, 2);
  for (int i = 0; i < 4; i++) append_be16(f, 0x00FF);
  for (int i = 0; i < 3; i++) append_be16(f, 0x00FF);
  append_be16(f, 0x8200);  // compressed QuickTime: 6 bytes
  append_be32(f, 6);
  for (int i = 0; i < 3; i++) append_be16(f, 0x00FF);
  append_be16(f, 0x0200);  // reserved: 4 bytes
  append_be32(f, 0x00FF00FF);
  append_be16(f, 0x00FF);  // end of picture
  const size_t end = f.size();
  for (int i = 0; i < 40; i++) append_be16(f, 0x00FF);
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.min_size = 0x0200;
  fr.file_check = final_size_pct;
  EXPECT_EQ(kit_final_size(fr, f), end);
}

// Test the row counts of packed bits: rows of 201 to 250 bytes carry a
// byte count in the format's rule and a word count in ImageMagick's; both
// are followed to the end of the picture, as are rows of more than 250
// bytes (word counts) and short rows (unpacked by the format's rule,
// packed by ImageMagick's).
TEST(PictTest, PackedRowCounts) {
  struct Row {
    const char* name;
    uint16_t row_bytes;
    unsigned count_bytes;  // 0: rows unpacked
  };
  const Row rows[] = {
      {"byte counts, 220-byte rows", 220, 1},
      {"word counts, 220-byte rows", 220, 2},
      {"byte counts, 40-byte rows", 40, 1},
      {"word counts, 300-byte rows", 300, 2},
      {"unpacked 6-byte rows", 6, 0},
      {"packed 6-byte rows", 6, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> f = pict_head(0x0200);
    append_be16(f, 0x0098);  // packed bits, a 1-bit bitmap of 3 rows
    append_be16(f, r.row_bytes);
    for (uint16_t w : {0, 0, 3, 40}) append_be16(f, w);
    for (int rect = 0; rect < 2; rect++)
      for (uint16_t w : {0, 0, 3, 40}) append_be16(f, w);
    append_be16(f, 0);  // transfer mode
    for (int row = 0; row < 3; row++) {
      if (r.count_bytes == 0) {
        for (int i = 0; i < r.row_bytes; i++) f.push_back(0xFF);
        continue;
      }
      append_be(f, 3, r.count_bytes);
      for (uint8_t c : {0x00, 0xFF, 0x00}) f.push_back(c);  // no end opcode at an even offset
    }
    if (f.size() & 1) f.push_back(0);
    append_be16(f, 0x00FF);
    const size_t end = f.size();
    f.resize(end + 300, 0x11);
    file_recovery fr;
    file_recovery_clear(&fr);
    fr.min_size = 0x0200;
    fr.file_check = final_size_pct;
    EXPECT_EQ(kit_final_size(fr, f), end);
  }
}

// A picture the walk cannot follow (a clip region shorter than its own
// length word), size word 1000, carved to n bytes of which the two before
// end_pic (when nonzero) hold the end-of-picture opcode.
std::vector<uint8_t> unwalkable(size_t n, size_t end_pic) {
  std::vector<uint8_t> f = pict_head(1000);
  append_be16(f, 0x0001);
  append_be16(f, 1);
  f.resize(n, 0x11);
  if (end_pic != 0) put_be16(f, end_pic - 2, 0x00FF);
  return f;
}

// Test the size word as the last resort: the largest length not above the
// carved bytes that keeps the word's low 16 bits, only when it ends on the
// end-of-picture opcode; otherwise the carved bytes stay; a picture
// shorter than its header or its size word is rejected.
TEST(PictTest, SizeWordWhenTheOpcodesCannotBeFollowed) {
  struct Row {
    const char* name;
    size_t carved;
    size_t end_pic;
    uint64_t size;
  };
  const Row rows[] = {
      {"size word confirmed", 70000, 66536, 66536},
      {"size word confirmed below 64 KiB", 4096, 1000, 1000},
      {"size word not on the end opcode", 70000, 0, 70000},
      {"shorter than the size word", 900, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery fr;
    file_recovery_clear(&fr);
    fr.min_size = 1000;
    fr.file_check = final_size_pct;
    EXPECT_EQ(kit_final_size(fr, unwalkable(r.carved, r.end_pic)), r.size);
  }
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.file_check = final_size_pct;
  EXPECT_EQ(kit_final_size(fr, std::vector<uint8_t>(527, 0)), 0u);
}

// Test that an ImageMagick picture cut short (its pixel rows run past the
// carved bytes, and its size word 0x0200 points into the preamble) keeps
// the carved bytes instead of being cut to 512.
TEST(PictTest, TruncatedPictureKeepsItsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("im_direct_large.pct.gz");
  ASSERT_GT(file.size(), 8192u);
  const std::vector<format_enable_t> list = pict_list();
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image(file.begin(), file.begin() + 8192);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "pct");
    EXPECT_EQ(c.final_size, 8192u);
  }
}

}  // namespace
