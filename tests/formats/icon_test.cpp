// Windows and Apple icon files: real files from ImageMagick and png2icns
// carve to their exact lengths; crafted directories pin the entry tests
// and the size taken from the entry that ends last; a cursor is not taken
// for an icon.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_icns.h"
#include "formats/file_ico.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> picture_list() {
  return kit_enable_list({&format_bmp, &format_gif, &format_icns, &format_ico, &format_pcx, &format_png});
}

// Test that the real icons carve to their exact lengths and bytes at every
// block size.
TEST(IconFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  struct Case {
    const char* file;
    const char* ext;
    bool everywhere;  // also every start, trailer and alignment
  } cases[] = {
      {"im_4sizes_png256.ico.gz", "ico", false},
      {"im_2sizes_pal.ico.gz", "ico", true},
      {"icotool_raw_png256.ico.gz", "ico", true},
      // Ten sizes, six of them not the usual ones; one 30 x 32 picture; the
      // control, three usual sizes from the same source.
      {"im_10sizes.ico.gz", "ico", false},
      {"im_30x32.ico.gz", "ico", true},
      {"im_3sizes_square.ico.gz", "ico", false},
      {"png2icns_5sizes.icns.gz", "icns", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + c.file, &file));
    const std::vector<std::string> fails = c.everywhere ? kit_carve_everywhere(list.data(), file, c.ext, kit_png_header())
                                                        : kit_carve_block_sizes(list.data(), file, c.ext, kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
}

// Test that a cursor (type 2, hot spot where an icon keeps planes and bit
// count) is not carved as an icon: only icons are registered.
TEST(IconFixtureTest, CursorIsNotAnIcon) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> cur;
  ASSERT_TRUE(kit_read_fixture("formats/icotool_2sizes.cur.gz", &cur));
  ASSERT_EQ(cur[2], 2);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    EXPECT_FALSE(kit_carve(list.data(), cur, 0, bs).recognised);
  }
}

// An icon directory of n entries, each 32 x 32, 32 bits, 1 plane, data of
// 100 bytes laid one after the other past the directory.
std::vector<uint8_t> ico_directory(uint16_t n) {
  std::vector<uint8_t> b(6 + 16 * static_cast<size_t>(n), 0);
  put_le16(b, 2, 1);
  put_le16(b, 4, n);
  for (uint16_t i = 0; i < n; i++) {
    const size_t e = 6 + 16 * static_cast<size_t>(i);
    b[e] = 32;
    b[e + 1] = 32;
    put_le16(b, e + 4, 1);
    put_le16(b, e + 6, 32);
    put_le32(b, e + 8, 100);
    put_le32(b, e + 12, static_cast<uint32_t>(6 + 16 * n + 100 * i));
  }
  return b;
}

// Test each entry field, one fault per row, in the second of two entries.
TEST(IcoHeaderTest, EntryFields) {
  struct Case {
    const char* name;
    size_t off;   // inside the entry
    uint32_t value;
    int width;    // 1, 2 or 4 bytes
    bool accepted;
  } cases[] = {
      {"as made", 0, 32, 1, true},          {"20 x 20", 0, 20, 1, false},       {"width 20 only", 0, 20, 1, false},
      {"256 as 0", 0, 0, 1, true},          {"128", 0, 128, 1, true},           {"24", 0, 24, 1, true},
      {"reserved 255", 3, 255, 1, true},    {"reserved 1", 3, 1, 1, false},     {"no planes", 4, 0, 2, true},
      {"2 planes", 4, 2, 2, false},         {"0 bits", 6, 0, 2, true},          {"16 bits", 6, 16, 2, true},
      {"2 bits", 6, 2, 2, false},           {"64 bits", 6, 64, 2, false},       {"no data", 8, 0, 4, false},
      {"data in the directory", 12, 37, 4, false}, {"data right after it", 12, 38, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = ico_directory(2);
    const size_t e = 6 + 16 + c.off;
    if (c.width == 1) {
      b[e] = static_cast<uint8_t>(c.value);
      // Width and height change together unless the row says otherwise.
      if (c.off == 0 && strcmp(c.name, "width 20 only") != 0) b[e + 1] = static_cast<uint8_t>(c.value);
    } else if (c.width == 2) {
      put_le16(b, e, static_cast<uint16_t>(c.value));
    } else {
      put_le32(b, e, c.value);
    }
    file_recovery next = kit_blank_record();
    EXPECT_EQ(kit_header_check(header_check_ico, b, 512, &next) != 0, c.accepted);
  }
}

// Test the size: the largest end of any entry (offsets 38 and 1000, sizes
// 962 and 500 give 1500), in 64 bits; and the directory's own fields.
TEST(IcoHeaderTest, SizeFromLastEnd) {
  struct Case {
    const char* name;
    uint32_t off1, size1, off2, size2;
    uint64_t expected;
  } cases[] = {
      {"second ends last", 38, 962, 1000, 500, 1500},
      {"first ends last", 5000, 10, 38, 100, 5010},
      {"beyond 4 GiB", 0xFFFFFF00u, 0x200, 38, 1, 0x100000100ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = ico_directory(2);
    put_le32(b, 6 + 8, c.size1);
    put_le32(b, 6 + 12, c.off1);
    put_le32(b, 22 + 8, c.size2);
    put_le32(b, 22 + 12, c.off2);
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_ico, b, 512, &next), 1);
    EXPECT_STREQ(next.ext, "ico");
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.block_check, block_check_expected);
    EXPECT_EQ(next.file_check, file_check_expected);
  }
  std::vector<uint8_t> b = ico_directory(1);
  b[0] = 1;
  file_recovery next = kit_blank_record();
  EXPECT_EQ(kit_header_check(header_check_ico, b, 512, &next), 0);
  b = ico_directory(1);
  b[2] = 2;
  EXPECT_EQ(kit_header_check(header_check_ico, b, 512, &next), 0);
  b = ico_directory(1);
  b[4] = 0;
  EXPECT_EQ(kit_header_check(header_check_ico, b, 512, &next), 0);
  // Nine entries, the most a signature names, all read.
  b = ico_directory(9);
  ASSERT_EQ(kit_header_check(header_check_ico, b, 512, &next), 1);
  EXPECT_EQ(next.expected_size, 6u + 16 * 9 + 900);
  b[6 + 16 * 8] = 20;
  EXPECT_EQ(kit_header_check(header_check_ico, b, 512, &next), 0);
}

// A one-entry icon of the given sides whose data (at 22, size bytes long)
// starts with a bitmap header of bmp_width x 2 * side, 32 bits, or with
// the PNG signature when bmp_width is 0.
std::vector<uint8_t> ico_with_picture(uint8_t width, uint8_t height, uint32_t size, int32_t bmp_width) {
  std::vector<uint8_t> b = ico_directory(1);
  b[6] = width;
  b[7] = height;
  put_le32(b, 6 + 8, size);
  b.resize(22 + 64, 0);
  if (bmp_width == 0) {
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    memcpy(b.data() + 22, png, sizeof png);
  } else {
    put_le32(b, 22, 40);
    put_le32(b, 22 + 4, static_cast<uint32_t>(bmp_width));
    put_le32(b, 22 + 8, 2u * height);
    put_le16(b, 22 + 12, 1);
    put_le16(b, 22 + 14, 32);
  }
  return b;
}

// Test that an entry of sides other than the usual square ones is taken
// when its picture is what the entry says, and that a bitmap entry is sized
// from its header when the directory leaves out its mask.
TEST(IcoHeaderTest, PicturesConfirmOtherSizes) {
  struct Case {
    const char* name;
    uint8_t width, height;
    uint32_t size;
    int32_t bmp_width;  // 0: a PNG
    uint64_t expected;  // 0: refused
  } cases[] = {
      {"20 x 20 bitmap", 20, 20, 40 + 1600 + 80, 20, 22 + 1720},
      {"30 x 32 bitmap", 30, 32, 40 + 3840 + 128, 30, 22 + 4008},
      {"20 x 20 PNG", 20, 20, 900, 0, 22 + 900},
      {"bitmap of another width", 20, 20, 1720, 21, 0},
      // 16 x 16 at 32 bits: 1024 bytes of colour and 64 of mask.
      {"mask left out of the size", 16, 16, 40 + 1024, 16, 22 + 1128},
      {"size with the mask", 16, 16, 40 + 1024 + 64, 16, 22 + 1128},
      {"size beyond the mask", 16, 16, 2000, 16, 22 + 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> b = ico_with_picture(c.width, c.height, c.size, c.bmp_width);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_ico, b, 512, &next);
    ASSERT_EQ(r != 0, c.expected != 0);
    if (r != 0) {
      EXPECT_EQ(next.expected_size, c.expected);
    }
  }
  // More entries than nine are read: ten usual ones.
  std::vector<uint8_t> b = ico_directory(10);
  file_recovery next = kit_blank_record();
  ASSERT_EQ(kit_header_check(header_check_ico, b, 512, &next), 1);
  EXPECT_EQ(next.expected_size, 6u + 16 * 10 + 1000);
}

// An Apple icon header: file size, then the first element's type and size.
std::vector<uint8_t> icns_header(uint32_t file_size, const char* type, uint32_t first_size) {
  std::vector<uint8_t> b(16, 0);
  memcpy(b.data(), "icns", 4);
  put_be32(b, 4, file_size);
  memcpy(b.data() + 8, type, 4);
  put_be32(b, 12, first_size);
  return b;
}

// Test the Apple icon header: the first element's type must be known, and
// its size between 8 and the file size - 8.
TEST(IcnsHeaderTest, Fields) {
  struct Case {
    const char* name;
    uint32_t file_size;
    const char* type;
    uint32_t first_size;
    bool accepted;
  } cases[] = {
      {"TOC", 5000, "TOC ", 40, true},        {"it32", 5000, "it32", 4000, true}, {"ic09", 5000, "ic09", 4992, true},
      {"icnV", 5000, "icnV", 12, true},       {"t8mk", 5000, "t8mk", 8, true},    {"unknown type", 5000, "ic99", 40, false},
      {"lower-case toc", 5000, "toc ", 40, false}, {"first too small", 5000, "ic08", 7, false},
      {"first too big", 5000, "ic08", 4993, false}, {"file size 7", 7, "ic08", 8, false},
      {"file size 8", 8, "ic08", 8, false},    {"file size 16", 16, "ic08", 8, true},
      {"4 GiB - 1", 0xFFFFFFFF, "ic10", 0xFFFFFFF7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> b = icns_header(c.file_size, c.type, c.first_size);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_icns, b, 512, &next);
    ASSERT_EQ(r != 0, c.accepted);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "icns");
    EXPECT_EQ(next.expected_size, c.file_size);
    EXPECT_EQ(next.block_check, block_check_expected);
    EXPECT_EQ(next.file_check, file_check_expected);
  }
  int known = 0;
  for (const char* t : {"TOC ", "ICN#", "ich#", "icm#", "ics#", "ic10", "ic11", "ic12", "ih32", "il32", "is32", "it32",
                        "ic13", "ic14", "ich4", "icl4", "icm4", "icp4", "ics4", "icp5", "icp6", "ic07", "ic08", "ich8",
                        "icl8", "icm8", "ics8", "ic09", "ICON", "icnV", "h8mk", "l8mk", "s8mk", "t8mk"}) {
    known += icns_type_is_known(byte_view(t, 4)) ? 1 : 0;
  }
  EXPECT_EQ(known, 34);
  EXPECT_FALSE(icns_type_is_known(byte_view("info", 4)));
  // A type cut short by the end of the bytes is not known.
  EXPECT_FALSE(icns_type_is_known(byte_view("TOC ", 3)));
  EXPECT_FALSE(icns_type_is_known(byte_view()));
}

// Test truncated icons: when the disk ends, or another file's header
// comes, before the declared end, the carved bytes are kept and never more
// (the carved blocks hold the start of the icon unchanged).
TEST(IconCarveTest, Truncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  struct Case {
    const char* file;
    uint32_t blocksize;
    uint32_t blocks_kept;
    bool by_header;  // false: the disk ends
  } cases[] = {
      {"im_4sizes_png256.ico.gz", 512, 5, false},  {"im_4sizes_png256.ico.gz", 4096, 2, true},
      {"png2icns_5sizes.icns.gz", 4096, 5, false}, {"png2icns_5sizes.icns.gz", 512, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.blocksize) + (c.by_header ? ", header" : ", disk end"));
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + c.file, &file));
    const size_t keep = static_cast<size_t>(c.blocksize) * c.blocks_kept;
    ASSERT_LT(keep, file.size());
    std::vector<uint8_t> image;
    if (c.by_header) {
      image.assign(file.begin(), file.begin() + keep);
      const std::vector<uint8_t> next = kit_png_header();
      image.insert(image.end(), next.begin(), next.end());
      image.resize(image.size() + c.blocksize, 0);
    } else {
      image.assign(file.begin(), file.begin() + keep - 100);  // the last block is zero-filled by the disk
    }
    const kit_carve_t r = kit_carve(list.data(), image, 0, c.blocksize);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, keep);
    EXPECT_LE(r.final_size, r.carved);
    const size_t same = c.by_header ? keep : keep - 100;
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.begin() + same, file.begin()));
  }
}

}  // namespace
