// Windows bitmaps and PCX pictures: real files from ImageMagick, ffmpeg and
// GraphicsMagick carve to their exact lengths; crafted headers pin the field
// tests, the declared sizes, truncation, and the run-length walk that ends a
// PCX file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_bmp.h"
#include "formats/file_pcx.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> picture_list() {
  return kit_enable_list({&format_bmp, &format_gif, &format_icns, &format_ico, &format_pcx, &format_png});
}

const char* const kBmpFixtures[] = {
    "im_v3_1bit.bmp.gz",  "im_v3_4bit.bmp.gz",    "im_v3_8bit.bmp.gz",         "im_v3_rle8.bmp.gz",
    "im_v3_24bit.bmp.gz", "im_os2_24bit.bmp.gz", "im_v5_24bit.bmp.gz",        "im_v5_32bit_alpha.bmp.gz",
    "im_v3_24bit_big.bmp.gz",
};
const char* const kPcxFixtures[] = {
    "im_rgb24.pcx.gz", "im_pal8.pcx.gz", "ffmpeg_mono.pcx.gz", "ffmpeg_gray.pcx.gz", "ffmpeg_pal8.pcx.gz",
    // Three planes, and a palette block after them all the same.
    "gm_rgb24_palette.pcx.gz",
};

// Test that every real bitmap and PCX picture carves to its exact length
// and bytes at every block size; one of each also at every start, trailer
// and alignment.
TEST(BmpPcxFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  for (const char* name : kBmpFixtures) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    const bool everywhere = strcmp(name, "im_v3_rle8.bmp.gz") == 0;
    const std::vector<std::string> fails = everywhere ? kit_carve_everywhere(list.data(), file, "bmp", kit_png_header())
                                                      : kit_carve_block_sizes(list.data(), file, "bmp", kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
  for (const char* name : kPcxFixtures) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    const bool everywhere = strcmp(name, "ffmpeg_pal8.pcx.gz") == 0;
    const std::vector<std::string> fails = everywhere ? kit_carve_everywhere(list.data(), file, "pcx", kit_png_header())
                                                      : kit_carve_block_sizes(list.data(), file, "pcx", kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
}

// A bitmap file header with a 40-byte info header.
std::vector<uint8_t> bmp_header(uint32_t file_size, uint32_t data_offset = 54, uint32_t dib = 40) {
  std::vector<uint8_t> b(64, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 2, file_size);
  put_le32(b, 10, data_offset);
  put_le32(b, 14, dib);
  return b;
}

// Test the bitmap header's fields: the DIB header sizes, the reserved
// bytes, the data offset and the smallest file size.
TEST(BmpHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    uint64_t expected;  // 0: refused
  };
  std::vector<Case> cases;
  for (uint32_t dib : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) cases.push_back({"DIB size", bmp_header(5000, 54, dib), 5000});
  for (uint32_t dib : {0u, 16u, 41u, 100u, 128u, 40u + 256u, 40u + 0x1000000u}) cases.push_back({"bad DIB size", bmp_header(5000, 54, dib), 0});
  cases.push_back({"file size 64", bmp_header(64, 54), 0});
  cases.push_back({"file size 65", bmp_header(65, 54), 65});
  cases.push_back({"data offset at the end", bmp_header(5000, 5000), 0});
  cases.push_back({"data offset beyond", bmp_header(5000, 0xFFFFFFFF), 0});
  cases.push_back({"data offset just inside", bmp_header(5000, 4999), 5000});
  cases.push_back({"4 GiB - 1", bmp_header(0xFFFFFFFF, 54), 0xFFFFFFFF});
  std::vector<uint8_t> reserved = bmp_header(5000);
  reserved[8] = 1;
  cases.push_back({"reserved byte set", reserved, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(byte_view(c.header.data(), c.header.size()).le32(14)));
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_bmp, c.header, 512, &next);
    ASSERT_EQ(r != 0, c.expected != 0);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "bmp");
    EXPECT_EQ(next.min_size, 65u);
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.block_check, block_check_expected);
    EXPECT_EQ(next.file_check, file_check_expected);
  }
}

// Test truncated bitmaps: a disk that ends, or another file's header,
// inside the pixels keeps what was carved, never more than was carved.
TEST(BmpCarveTest, Truncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(kit_read_fixture("formats/im_v3_24bit_big.bmp.gz", &bmp));
  ASSERT_GT(bmp.size(), 3u * 4096);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> by_disk(bmp.begin(), bmp.begin() + 2 * bs + 100);
    kit_carve_t r = kit_carve(list.data(), by_disk, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, 3u * bs);  // the last block, zero-filled, is what the disk held
    EXPECT_LE(r.final_size, r.carved);
    std::vector<uint8_t> by_header(bmp.begin(), bmp.begin() + 2 * bs);
    const std::vector<uint8_t> next = kit_png_header();
    by_header.insert(by_header.end(), next.begin(), next.end());
    by_header.resize(by_header.size() + bs, 0);
    r = kit_carve(list.data(), by_header, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, 2u * bs);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), bmp.begin()));
  }
}

// A PCX header: version 5, run-length, bits per pixel, a w x h window,
// planes and bytes per line.
std::vector<uint8_t> pcx_header(uint8_t bits, uint16_t w, uint16_t h, uint8_t planes, uint16_t bpl) {
  std::vector<uint8_t> b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  put_le16(b, 8, static_cast<uint16_t>(w - 1));
  put_le16(b, 10, static_cast<uint16_t>(h - 1));
  b[65] = planes;
  put_le16(b, 66, bpl);
  return b;
}

// Test every header field test, one fault per row.
TEST(PcxHeaderTest, Fields) {
  struct Case {
    const char* name;
    size_t off;
    uint8_t value;
    bool accepted;
  } cases[] = {
      {"as made", 0, 0x0A, true},          {"version 0", 1, 0, true},          {"version 1", 1, 1, false},
      {"version 2", 1, 2, true},           {"version 6", 1, 6, false},         {"raw", 2, 0, true},
      {"encoding 2", 2, 2, false},         {"1 bit", 3, 1, true},              {"2 bits", 3, 2, false},
      {"4 bits", 3, 4, true},              {"24 bits", 3, 24, true},           {"16 bits", 3, 16, false},
      {"x min above x max", 4, 200, false}, {"y min above y max", 6, 200, false}, {"reserved byte", 64, 1, false},
      {"no planes", 65, 0, false},         {"byte 72", 72, 1, false},          {"byte 73", 73, 1, false},
      {"byte 126", 126, 1, false},         {"byte 127", 127, 1, false},
      // The 16-colour palette (16 to 63) may hold anything, byte 62 too.
      {"palette byte 62", 62, 0xC2, true}, {"palette byte 16", 16, 0xFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = pcx_header(8, 100, 50, 1, 100);
    b[c.off] = c.value;
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_pcx, b, 512, &next);
    EXPECT_EQ(r != 0, c.accepted);
    if (r != 0) {
      EXPECT_STREQ(next.ext, "pcx");
    }
  }
}

// Run-length data for n bytes: runs of up to 63 (count byte, value).
std::vector<uint8_t> rle_runs(uint64_t n, uint8_t value) {
  std::vector<uint8_t> out;
  while (n > 0) {
    const uint8_t len = static_cast<uint8_t>(n > 63 ? 63 : n);
    out.push_back(static_cast<uint8_t>(0xC0 | len));
    out.push_back(value);
    n -= len;
  }
  return out;
}

// Test where crafted PCX files end: after the declared pixel data, after
// the 256-colour palette when it follows, at the data's end when an 8-bit
// picture has no palette, with literal bytes, runs across scan lines, a
// last run longer than needed, zero-length runs and raw data; and a header
// without bytes per line, which has an open end.
TEST(PcxCarveTest, EndsAfterDataOrPalette) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> f = pcx_header(8, 640, 40, 1, 640);
    std::vector<uint8_t> d = rle_runs(640 * 40, 0x21);
    for (size_t i = 0; i < d.size(); i += 50) d[i + 1] = 0x0C;  // palette markers inside runs mean nothing
    f.insert(f.end(), d.begin(), d.end());
    f.push_back(0x0C);
    f.insert(f.end(), 768, 0x80);
    cases.push_back({"8-bit with palette", f});
  }
  {
    std::vector<uint8_t> f = pcx_header(8, 640, 40, 1, 640);
    const std::vector<uint8_t> d = rle_runs(640 * 40, 0x21);
    f.insert(f.end(), d.begin(), d.end());
    cases.push_back({"8-bit without palette", f});
  }
  {
    std::vector<uint8_t> f = pcx_header(8, 100, 27, 3, 100);
    for (int i = 0; i < 100 * 27 * 3; i++) f.push_back(static_cast<uint8_t>(i % 0xC0));  // literals only
    cases.push_back({"24-bit literals", f});
  }
  {
    // 1 bit, 8 bytes a line, 99 lines: runs of 63 cross the lines, and the
    // last run is longer than what is left. A palette marker after the data
    // of a 1-bit picture is not a palette.
    std::vector<uint8_t> f = pcx_header(1, 64, 99, 1, 8);
    const std::vector<uint8_t> d = rle_runs(63 * 13, 0xFF);  // 792 bytes are declared
    f.insert(f.end(), d.begin(), d.end());
    cases.push_back({"1-bit runs across lines", f});
  }
  {
    std::vector<uint8_t> f = pcx_header(8, 10, 10, 1, 10);
    f.push_back(0xC0);  // a run of nothing
    f.push_back(0x55);
    const std::vector<uint8_t> d = rle_runs(100, 0x01);
    f.insert(f.end(), d.begin(), d.end());
    f.push_back(0x0C);
    f.insert(f.end(), 768, 0x7F);
    cases.push_back({"zero-length run, then palette", f});
  }
  {
    std::vector<uint8_t> f = pcx_header(8, 120, 50, 1, 120);
    f[2] = 0;
    f.insert(f.end(), 120 * 50, 0xC7);
    f.push_back(0x0C);
    f.insert(f.end(), 768, 0x7F);
    cases.push_back({"raw with palette", f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One goes through every start, trailer and alignment.
    const bool everywhere = c.name == cases[0].name;
    const std::vector<std::string> fails = everywhere ? kit_carve_everywhere(list.data(), c.file, "pcx", kit_png_header())
                                                      : kit_carve_block_sizes(list.data(), c.file, "pcx", kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
  // No bytes per line: no size is known, and the file grows until the next
  // header.
  std::vector<uint8_t> open = pcx_header(8, 100, 100, 1, 0);
  open.resize(3000, 0x41);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = open;
    image.resize(3 * bs, 0x41);
    const std::vector<uint8_t> next = kit_png_header();
    image.insert(image.end(), next.begin(), next.end());
    image.resize(image.size() + bs, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, 3u * bs);
  }
}

// Test a PCX whose data stops before the declared size: the disk's end or
// another header ends it, and what was carved is kept.
TEST(PcxCarveTest, Truncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> pcx;
  ASSERT_TRUE(kit_read_fixture("formats/im_rgb24.pcx.gz", &pcx));
  const uint32_t bs = 512;
  std::vector<uint8_t> image(pcx.begin(), pcx.begin() + 4 * bs);
  const std::vector<uint8_t> next = kit_png_header();
  image.insert(image.end(), next.begin(), next.end());
  const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, 4u * bs);
  EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), pcx.begin()));
}

}  // namespace
