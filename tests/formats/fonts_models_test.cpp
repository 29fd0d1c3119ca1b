// TrueType and WOFF fonts, binary STL models, Windows metafiles and Netpbm
// pictures: real files (fonttools subsets of DejaVu, sfnt2woff, GIMP)
// and files built from the published layouts carve to their exact lengths;
// crafted headers pin the field tests, the declared sizes and truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> font_model_list() {
  // The text module takes the text STL models that the binary check refuses.
  return kit_enable_list({&format_ttf, &format_woff, &format_stl, &format_wmf, &format_pnm, &format_png,
                          &format_text_header});
}

// The header check a descriptor registered with the given first bytes.
header_check_fn check_for(const format_descriptor_t* d, const std::vector<uint8_t>& magic) {
  for (const kit_signature_t& s : kit_signatures_of(d)) {
    if (s.magic == magic) return s.check;
  }
  return nullptr;
}

struct FixtureRow {
  const char* name;
  const char* ext;
  bool everywhere;  // also every start, trailer and alignment
};

const FixtureRow kFixtures[] = {  // fonts
    {"fonttools_dejavusans.ttf.gz", "ttf", true},
    {"fonttools_dejavuserif_bold.ttf.gz", "ttf", false},
    {"fonttools_dejavumono_ascii.ttf.gz", "ttf", false},
    {"sfnt2woff_dejavusans.woff.gz", "woff", true},
    {"sfnt2woff_dejavumono_ascii.woff.gz", "woff", false},
};

const FixtureRow kModelFixtures[] = {
    {"py_cube12.stl.gz", "stl", true},
    {"py_mesh700.stl.gz", "stl", false},
    {"py_small.wmf.gz", "wmf", true},
    {"py_lines.wmf.gz", "wmf", false},
};

const FixtureRow kPnmFixtures[] = {
    {"gimp_raw.pbm.gz", "pbm", false},
    {"gimp_raw.pgm.gz", "pgm", false},
    {"gimp_raw.ppm.gz", "ppm", true},
    {"gimp_plain.pbm.gz", "pbm", false},
    {"gimp_plain.pgm.gz", "pgm", true},
    {"gimp_plain.ppm.gz", "ppm", false},
    // ImageMagick ends every line of samples with a blank before the line end.
    {"im_plain.pbm.gz", "pbm", false},
    {"im_plain.pgm.gz", "pgm", false},
    {"im_plain.ppm.gz", "ppm", true},
};

// Test that every real or built file carves to its exact length and bytes
// at every block size; one of each kind also at every start, trailer and
// alignment.
void carve_rows(const FixtureRow* rows, size_t n) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = font_model_list();
  for (const FixtureRow& row : std::vector<FixtureRow>(rows, rows + n)) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/pictures/") + row.name, &file));
    const std::vector<std::string> fails = row.everywhere ? kit_carve_everywhere(list.data(), file, row.ext, kit_png_header())
                                                          : kit_carve_block_sizes(list.data(), file, row.ext, kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
}

TEST(FontModelFixtureTest, FontsCarveToExactSize) { carve_rows(kFixtures, sizeof kFixtures / sizeof kFixtures[0]); }

// Test the same for the binary STL models and the plain metafiles.
TEST(FontModelFixtureTest, ModelsCarveToExactSize) {
  carve_rows(kModelFixtures, sizeof kModelFixtures / sizeof kModelFixtures[0]);
}

// Test that GIMP's Netpbm pictures, text and raw, and ImageMagick's text
// ones carve to their exact lengths the same way.
TEST(PnmFixtureTest, CarvesToExactSize) { carve_rows(kPnmFixtures, sizeof kPnmFixtures / sizeof kPnmFixtures[0]); }

// A TrueType offset table of n tables, with correct search fields, and
// table records (offset, length) from the given list.
std::vector<uint8_t> ttf_header(uint16_t n, const std::vector<std::pair<uint32_t, uint32_t>>& tables) {
  std::vector<uint8_t> b = {0, 1, 0, 0};
  uint16_t sel = 0;
  while ((2u << sel) <= n) sel++;
  put_be16(b, 4, n);
  put_be16(b, 6, static_cast<uint16_t>(16u << sel));
  put_be16(b, 8, sel);
  put_be16(b, 10, static_cast<uint16_t>(16u * n - (16u << sel)));
  for (size_t i = 0; i < tables.size(); i++) {
    put_be32(b, 12 + 16 * i + 8, tables[i].first);
    put_be32(b, 12 + 16 * i + 12, tables[i].second);
  }
  b.resize(12 + 16 * n, 0);
  return b;
}

// Test the offset table's three equalities and the size from the furthest
// table, rounded up to four bytes.
TEST(TtfHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    int accepted;       // 0 refused, 1 accepted
    uint64_t expected;  // the expected size when accepted
  };
  std::vector<Case> cases;
  cases.push_back({"largest table ends at 10237", ttf_header(3, {{28 + 48, 100}, {10000, 237}, {400, 16}}), 1, 10240});
  cases.push_back({"ends on a multiple of 4", ttf_header(2, {{100, 400}, {500, 12}}), 1, 512});
  cases.push_back({"one table", ttf_header(1, {{28, 1}}), 1, 32});
  cases.push_back({"u32 offset and length add in 64 bits", ttf_header(1, {{0xFFFFFFF0u, 0xFFFFFFF0u}}), 1,
                   0x1FFFFFFE0ULL});
  std::vector<uint8_t> b = ttf_header(3, {{100, 100}});
  put_be16(b, 8, 2);  // selector not log2(3)
  cases.push_back({"bad selector", b, 0, 0});
  b = ttf_header(3, {{100, 100}});
  put_be16(b, 6, 48);
  cases.push_back({"bad search range", b, 0, 0});
  b = ttf_header(3, {{100, 100}});
  put_be16(b, 10, 0);
  cases.push_back({"bad range shift", b, 0, 0});
  b = ttf_header(3, {{100, 100}});
  put_be16(b, 8, 0xFFFF);
  cases.push_back({"huge selector", b, 0, 0});
  cases.push_back({"no tables", ttf_header(0, {}), 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check_for(&format_ttf, {0, 1, 0, 0, 0}), c.header, 512, &next);
    ASSERT_EQ(r != 0, c.accepted != 0);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "ttf");
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.block_check, block_check_expected);
    EXPECT_EQ(next.file_check, file_check_expected);
  }
}

// Test the largest directory a valid header can declare: 4095 tables (a
// search range for 4096 does not fit its u16 field), 65532 bytes, which
// always lies inside the bytes a header check is handed, so every valid
// header gets its size.
TEST(TtfHeaderTest, LargestDirectory) {
  file_recovery next = kit_blank_record();
  std::vector<uint8_t> b = ttf_header(4095, {{100, 100}});
  ASSERT_EQ(b.size(), 65532u);
  ASSERT_NE(kit_header_check(check_for(&format_ttf, {0, 1, 0, 0, 0}), b, 512, &next), 0);
  EXPECT_EQ(next.expected_size, 200u);
}

std::vector<uint8_t> woff_header(uint32_t length, uint32_t meta_off, uint32_t meta_len, uint32_t priv_off,
                                 uint32_t priv_len) {
  std::vector<uint8_t> b = {'w', 'O', 'F', 'F', 0, 1, 0, 0};
  put_be32(b, 8, length);
  put_be16(b, 12, 5);
  put_be32(b, 24, meta_off);
  put_be32(b, 28, meta_len);
  put_be32(b, 36, priv_off);
  put_be32(b, 40, priv_len);
  b.resize(44, 0);
  return b;
}

// Test the WOFF length and the metadata and private blocks inside it.
TEST(WoffHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    uint64_t expected;  // 0: refused
  };
  std::vector<Case> cases = {
      {"plain", woff_header(5000, 0, 0, 0, 0), 5000},
      {"length 44", woff_header(44, 0, 0, 0, 0), 44},
      {"length 43", woff_header(43, 0, 0, 0, 0), 0},
      {"metadata inside", woff_header(5000, 4000, 1000, 0, 0), 5000},
      {"metadata past the length", woff_header(5000, 4000, 1001, 0, 0), 0},
      {"metadata in the header", woff_header(5000, 43, 10, 0, 0), 0},
      {"metadata wraps in 32 bits", woff_header(5000, 100, 0xFFFFFFF0u, 0, 0), 0},
      {"private inside", woff_header(5000, 0, 0, 44, 4956), 5000},
      {"private past the length", woff_header(5000, 0, 0, 4990, 11), 0},
      {"private wraps in 32 bits", woff_header(5000, 0, 0, 0xFFFFFF00u, 0x200), 0},
  };
  std::vector<uint8_t> reserved = woff_header(5000, 0, 0, 0, 0);
  reserved[15] = 1;
  cases.push_back({"reserved set", reserved, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check_for(&format_woff, {'w', 'O', 'F', 'F'}), c.header, 512, &next);
    ASSERT_EQ(r != 0, c.expected != 0);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "woff");
    EXPECT_EQ(next.expected_size, c.expected);
  }
}

// A binary STL header: "solid " and a name, the NUL at nul, blanks after.
std::vector<uint8_t> stl_header(size_t nul, uint32_t triangles) {
  std::vector<uint8_t> b(84, ' ');
  memcpy(b.data(), "solid ", 6);
  for (size_t i = 6; i < nul; i++) b[i] = 'x';
  if (nul < 80) b[nul] = 0;
  put_le32(b, 80, triangles);
  return b;
}

// Test the binary STL header: where its NUL may lie, the blanks after it,
// and the size from the triangle count.
TEST(StlHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    uint64_t expected;  // 0: refused
  };
  std::vector<Case> cases = {
      {"12 triangles", stl_header(10, 12), 684},
      {"NUL at 64", stl_header(64, 1), 134},
      {"NUL at 65", stl_header(65, 1), 0},
      {"no NUL (a text header)", stl_header(80, 1), 0},
      {"u32 count in 64 bits", stl_header(10, 0xFFFFFFFFu), 84 + 50 * 0xFFFFFFFFULL},
  };
  std::vector<uint8_t> b = stl_header(10, 12);
  b[79] = 0;
  cases.push_back({"NUL padding after the name", b, 0});
  b = stl_header(10, 12);
  b[40] = 'y';
  cases.push_back({"text after the NUL", b, 0});
  // A text model is refused here: the text module measures it.
  const char text[] = "solid cube\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                      "   vertex 0 1 0\n  endloop\n endfacet\nendsolid cube\n";
  cases.push_back({"text STL", std::vector<uint8_t>(text, text + sizeof text - 1), 0});
  const char words[] = "solid but then only words, no facets, for more than eighty bytes of header text here";
  cases.push_back({"text without a facet", std::vector<uint8_t>(words, words + sizeof words - 1), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check_for(&format_stl, {'s', 'o', 'l', 'i', 'd', ' '}), c.header, 512, &next);
    ASSERT_EQ(r != 0, c.expected != 0);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "stl");
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.file_check, file_check_expected);
  }
}

// Test that a text STL file written by admesh carves to its exact length
// everywhere (through the text module, as text), that one cut before its
// "endsolid" line keeps what is there, and that a binary model cut short
// keeps only what was carved.
TEST(StlCarveTest, TextAndTruncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = font_model_list();
  std::vector<uint8_t> text;
  ASSERT_TRUE(kit_read_fixture("formats/pictures/admesh_text.stl.gz", &text));
  for (const std::string& f : kit_carve_everywhere(list.data(), text, "stl", kit_png_header())) ADD_FAILURE() << f;
  std::vector<uint8_t> open(text.begin(), text.end() - 40);
  ASSERT_EQ(std::string(open.end() - 10, open.end()).find("endsolid"), std::string::npos);
  const size_t open_size = open.size();
  open.resize(open_size + 4096, 0);
  kit_carve_t r = kit_carve(list.data(), open, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_STREQ(r.ext.c_str(), "stl");
  EXPECT_EQ(r.final_size, open_size);
  std::vector<uint8_t> mesh;
  ASSERT_TRUE(kit_read_fixture("formats/pictures/py_mesh700.stl.gz", &mesh));
  ASSERT_EQ(mesh.size(), 84u + 50u * 700);
  std::vector<uint8_t> cut(mesh.begin(), mesh.begin() + 3 * 4096);
  r = kit_carve(list.data(), cut, 0, 4096);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, 3u * 4096);
  EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), mesh.begin()));
}

// A plain metafile header: size in words, objects, largest record.
std::vector<uint8_t> wmf_header(uint32_t words, uint16_t objects, uint32_t max_record) {
  std::vector<uint8_t> b = {1, 0, 9, 0, 0, 3};
  put_le32(b, 6, words);
  put_le16(b, 10, objects);
  put_le32(b, 12, max_record);
  b.resize(18, 0);
  return b;
}

// Test the plain metafile's object and record tests, and the size taken
// in 64 bits from the u32 word count.
TEST(WmfHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    uint64_t expected;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"plain", wmf_header(1000, 2, 8), 2000},
      {"no objects", wmf_header(1000, 0, 8), 0},
      {"record as long as the file", wmf_header(1000, 2, 1000), 0},
      {"largest that fits", wmf_header(1000, 2, 999), 2000},
      {"one word more", wmf_header(1000, 3, 999), 0},
      {"word count 2^31: 4 GiB", wmf_header(0x80000000u, 2, 8), 0x100000000ULL},
      {"word count 2^32-1", wmf_header(0xFFFFFFFFu, 2, 0x7FFFFFFFu), 0x1FFFFFFFEULL},
      {"a 4 GiB record that doubles to 0 in 32 bits", wmf_header(10, 2, 0x80000000u), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check_for(&format_wmf, {1, 0, 9, 0, 0, 3}), c.header, 512, &next);
    ASSERT_EQ(r != 0, c.expected != 0);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "wmf");
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.block_check, block_check_expected);
  }
}

// Test that a placeable metafile is recognised with an open end (it runs
// to the next header), and refused when bytes 16-17 are not zero.
TEST(WmfHeaderTest, Placeable) {
  ScopedLogMute mute;
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/pictures/py_placeable.wmf.gz", &file));
  const header_check_fn check = check_for(&format_wmf, {0xD7, 0xCD, 0xC6, 0x9A, 0, 0});
  file_recovery next = kit_blank_record();
  ASSERT_NE(kit_header_check(check, file, 512, &next), 0);
  EXPECT_STREQ(next.ext, "wmf");
  EXPECT_EQ(next.block_check, nullptr);
  std::vector<uint8_t> bad = file;
  bad[17] = 1;
  next = kit_blank_record();
  EXPECT_EQ(kit_header_check(check, bad, 512, &next), 0);
  bad = file;
  bad[16] = 1;
  EXPECT_EQ(kit_header_check(check, bad, 512, &next), 0);
  // Carved from a disk: the blocks up to the next header.
  const std::vector<format_enable_t> list = font_model_list();
  std::vector<uint8_t> image = file;
  image.resize((file.size() + 511) / 512 * 512, 0);
  const std::vector<uint8_t> png = kit_png_header();
  image.insert(image.end(), png.begin(), png.end());
  image.resize(image.size() + 512, 0);
  const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, (file.size() + 511) / 512 * 512);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), r.bytes.begin()));
}

// Test the Netpbm nominations: each magic with its extension, the
// printable bytes after the comment mark, and files without a comment.
TEST(PnmHeaderTest, Kinds) {
  struct Case {
    const char* text;
    const char* ext;     // null: refused
    uint64_t expected;   // expected size of a raw picture, 0 for text ones
  } cases[] = {
      {"P1\n# ccc\n3 2\n1 0 1 0 1 0\n", "pbm", 0},
      {"P4\n# ccc\n9 2\n", "pbm", 13 + 4},
      {"P2\n# ccc\n3 2\n255\n1 2 3 4 5 6\n", "pgm", 0},
      {"P5\n# ccc\n3 2\n255\n", "pgm", 17 + 6},
      {"P5\n# ccc\n3 2\n256\n", "pgm", 17 + 12},
      {"P3\n# ccc\n1 1\n9\n1 2 3\n", "ppm", 0},
      {"P3\n# c\n1 1\n9\n1 2 3\n", nullptr, 0},  // byte 7 is the line end
      {"P6\n# made\n# twice\n4 2 255 ", "ppm", 26 + 24},
      {"P6\n# ccc\n2147483647 2147483647 65535\n", "ppm", UINT64_MAX},  // saturates, never wraps
      {"P6\n# \x01\x02\x03", nullptr, 0},
      {"P6\n# a\x7F", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> b(c.text, c.text + strlen(c.text));
    const std::vector<uint8_t> magic(b.begin(), b.begin() + 5);
    const header_check_fn check = check_for(&format_pnm, magic);
    ASSERT_NE(check, nullptr);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check, b, 512, &next);
    ASSERT_EQ(r != 0, c.ext != nullptr);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected);
  }
  // netpbm's own raw pixmap has no comment after its magic: not nominated.
  std::vector<uint8_t> plain;
  ASSERT_TRUE(kit_read_fixture("formats/pictures/netpbm_nocomment.ppm.gz", &plain));
  const std::vector<format_enable_t> list = font_model_list();
  plain.resize(8192, 0);
  EXPECT_FALSE(kit_carve(list.data(), plain, 0, 512).recognised);
}

// Test headers that do not parse: recognised with an open end.
TEST(PnmHeaderTest, UnparsedHeaderOpenEnd) {
  const char* const texts[] = {"P6\n# ccc\n0 2 255\n", "P5\n# ccc\n3 2 70000\n", "P6\n# ccc\n3 x 255\n",
                               "P6\n# ccc\n99999999999 2 255\n", "P6\n# ccc\n3 2 255"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::vector<uint8_t> b(t, t + strlen(t));
    file_recovery next = kit_blank_record();
    ASSERT_NE(kit_header_check(check_for(&format_pnm, std::vector<uint8_t>(b.begin(), b.begin() + 5)), b, 512, &next),
              0);
    EXPECT_EQ(next.expected_size, 0u);
    EXPECT_EQ(next.block_check, nullptr);
    EXPECT_EQ(next.file_check, nullptr);
  }
}

// Test the sample count of text pictures: the file ends after its last
// sample, the blanks after it on its line and one line end, whatever text
// follows; a picture whose text stops early keeps its whole samples.
TEST(PnmFinalSizeTest, TextPictures) {
  struct Case {
    const char* text;
    uint64_t expected;
  } cases[] = {
      {"P1\n# ccc\n3 2\n101\n010\nmore text\n", 21},
      {"P1\n# ccc\n3 2\n1 0 1 0 1 0\r\nmore", 26},
      {"P2\n# ccc\n3 1\n255\n10 20 30\rnext", 26},
      {"P2\n# ccc\n3 1\n255\n10 20 30", 25},
      {"P3\n# ccc\n1 2\n9\n1 2 3 4 5 6\n\n\n", 27},
      {"P2\n# ccc\n3 1\n255\n10 20 30 \n", 27},  // a blank before the line end, as ImageMagick writes
      {"P2\n# ccc\n3 1\n255\n10 20 30 \t \r\nnext", 30},
      {"P1\n# ccc\n3 2\n101\n010 \r", 22},
      {"P2\n# ccc\n3 1\n255\n10 20 30  next\n", 25},  // blanks before other text are not kept
      {"P2\n# ccc\n3 1\n255\n10 20 30  ", 25},        // nor blanks without a line end
      {"P2\n# ccc\n3 1\n255\n10 20", 22},     // cut short: keeps its whole samples
      {"P2\n# ccc\n3 1\n255\n10 2\x01 30", 21},  // text broken: ends before the bad byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> b(c.text, c.text + strlen(c.text));
    file_recovery next = kit_blank_record();
    ASSERT_NE(kit_header_check(check_for(&format_pnm, std::vector<uint8_t>(b.begin(), b.begin() + 5)), b, 512, &next),
              0);
    ASSERT_NE(next.file_check, nullptr);
    EXPECT_EQ(kit_final_size(next, b), c.expected);
  }
}

}  // namespace
