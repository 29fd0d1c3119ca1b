// Drawings, CAD and 3D models, font sources, presets and other files of
// the Other group that are recognised by a signature and a few fixed
// fields: files built in the test from each format's header layout carve
// to their exact lengths where the header or a footer gives one, run to
// the next header where nothing does, and lose their nomination when any
// confirming field is broken.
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

const format_descriptor_t* const kFormats[] = {
    &format_qkt, &format_wpb, &format_wnk,    &format_psf, &format_tpl, &format_max, &format_vfb,
    &format_skp, &format_skd, &format_mcd,    &format_z2d, &format_lxo, &format_mb,  &format_mk5,
    &format_pzf, &format_zpr, &format_zcode,  &format_studio, &format_plt, &format_pcb, &format_xfi,
    &format_prt, &format_mfg, &format_tph,    &format_pzh, &format_png,
};

std::vector<format_enable_t> model_list() {
  std::vector<format_enable_t> list;
  for (const format_descriptor_t* d : kFormats) list.push_back({d, 1});
  list.push_back({nullptr, 0});
  return list;
}

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }
std::vector<uint8_t> be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

struct Field {
  uint64_t off;
  std::vector<uint8_t> bytes;
};

// A file of size bytes: seeded random filler with the fields laid over it.
std::vector<uint8_t> build(const std::vector<Field>& fields, size_t size, uint32_t seed) {
  std::vector<uint8_t> b = kit_random_bytes(size, seed);
  for (const Field& f : fields) {
    if (b.size() < f.off + f.bytes.size()) b.resize(f.off + f.bytes.size());
    std::copy(f.bytes.begin(), f.bytes.end(), b.begin() + static_cast<long>(f.off));
  }
  return b;
}

std::vector<uint8_t> skp_magic() {
  std::vector<uint8_t> m = {0xFF, 0xFE, 0xFF, 0x0E};
  for (char c : std::string("SketchUp Model")) {
    m.push_back(static_cast<uint8_t>(c));
    m.push_back(0);
  }
  return m;
}

const std::vector<uint8_t> kVfbFooter = {0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
std::vector<uint8_t> pzf_footer() {
  std::vector<uint8_t> f(15, 0xFF);
  f.push_back(0x01);
  f.push_back(0x40);
  return f;
}

enum SizeKind { OPEN, SIZED, FOOTER };

struct Row {
  const char* name;
  const format_descriptor_t* format;
  std::vector<Field> fields;  // header fields; a footer, when any, ends the file
  size_t size;                // total length of the built file
  const char* ext;
  SizeKind kind;
  uint64_t min_size;
};

// Every format with a header that passes its checks. SIZED rows declare
// their size in the header; FOOTER rows end with their footer.
std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({"qkt", &format_qkt, {{0, {'q', 'k', 't', 'k', 0, 0, 0, 8}}}, 3000, "qkt", OPEN, 0});
  r.push_back({"wpb", &format_wpb, {{0, {'W', 'P', 'B', '2', 0, 0, 0, 0}}}, 3000, "wpb", OPEN, 0});
  r.push_back({"wnk", &format_wnk, {{0, {'R', 'P', 'K', 'W', 'I', 2}}}, 3000, "wnk", OPEN, 0});
  r.push_back({"tpl", &format_tpl, {{0, {'8', 'B', 'T', 'P', 0, 0, 0}}}, 3000, "tpl", OPEN, 0});
  r.push_back({"max", &format_max, {{0, text("ViGFk")}}, 3000, "max", OPEN, 0});
  r.push_back({"skp", &format_skp, {{0, skp_magic()}}, 3000, "skp", OPEN, 0});
  r.push_back({"skd", &format_skd, {{0, text("AutoSketch drawing database\r\n")}}, 3000, "skd", OPEN, 0});
  r.push_back({"zcode", &format_zcode, {{0, {'Z', 'C', 'o', 'd', 'e', 0, 0, 0}}}, 3000, "zcode", OPEN, 0});
  r.push_back({"plt", &format_plt, {{2, text("Gerber Scientific Products GRAPHIX ADVANTAGE")}}, 3000, "plt", OPEN, 0});
  r.push_back({"xfi", &format_xfi, {{16, text(", Fuel Air Spark Technologies   ")}}, 3000, "xfi", OPEN, 0});
  r.push_back({"mcd", &format_mcd, {{0, {0, 0}}, {14, text("VectorWorks")}}, 3000, "mcd", OPEN, 0});
  r.push_back({"z2d",
               &format_z2d,
               {{40, {0xC3, 0x40}}, {48, {0xC3, 0x40}}, {56, {0xBF, 0x40}}, {64, {0xBF, 0x40}}, {72, {0xB7, 0x40}}},
               3000,
               "z2d",
               OPEN,
               0});
  r.push_back({"mk5", &format_mk5, {{0, {0x36, 0xFF, 0xFF, 0xFF}}, {28, le32(0x461C4000)}}, 3000, "mk5", OPEN, 0});
  r.push_back({"zpr", &format_zpr, {{0, text("ZBrush File.")}, {76, text("RPZ")}}, 3000, "zpr", OPEN, 0});
  r.push_back({"pcb", &format_pcb, {{0, {'D', 's', 'g', 0, 0x0A, 0x64, 0x0A, 0}}}, 3000, "pcb", OPEN, 8});
  r.push_back({"mp", &format_mb, {{0, text("FOR4")}, {4, be32(5000)}, {8, text("MPLEFOR4")}}, 3000, "mp", OPEN, 16});
  r.push_back({"pzh",
               &format_pzh,
               {{2500, {0x00, 0x00, 0x01, 0x38, 0x2E, 0x30, 0x00, 0x02, 0x05, 0x03}}, {2510, text("Garden plan")}},
               5000,
               "pzh",
               OPEN,
               2510});
  r.push_back({"psf", &format_psf, {{12, text("PSD5RDOC")}, {28, be32(7000 - 272)}}, 7000, "psf", SIZED, 0});
  r.push_back({"lxo", &format_lxo, {{0, text("FORM")}, {4, be32(5000 - 8)}, {8, text("LXOBITEM")}}, 5000, "lxo",
               SIZED, 0});
  r.push_back({"lwo", &format_lxo, {{0, text("FORM")}, {4, be32(5000 - 8)}, {8, text("LWO2")}}, 5000, "lwo", SIZED,
               0});
  r.push_back({"mb", &format_mb, {{0, text("FOR4")}, {4, be32(6000 - 8)}, {8, text("MayaFOR4")}}, 6000, "mb",
               SIZED, 16});
  r.push_back({"MAYA", &format_mb, {{0, text("FOR4")}, {4, be32(600 - 8)}, {8, text("MAYAFOR4")}}, 600, "mb", SIZED,
               16});
  r.push_back({"studio", &format_studio, {{0, text("silhouette04;")}, {14, le32(6000 - 77)}}, 6000, "studio", SIZED,
               65});
  r.push_back({"vfb", &format_vfb, {{0, {0x1A, 'W', 'L', 'F', '1', '0', 3, 0}}, {5000 - 9, kVfbFooter}}, 5000, "vfb",
               FOOTER, 0});
  r.push_back({"pzf", &format_pzf, {{0, text("PCFFGRA4")}, {7000 - 17, pzf_footer()}}, 7000, "pzf", FOOTER, 0});
  r.push_back({"prt", &format_prt, {{0, text("#UGC:2 PART 1234 ")}, {4000 - 12, text("#END_OF_UGC\n")}}, 4000, "prt",
               FOOTER, 0});
  r.push_back({"mfg", &format_mfg, {{0, text("#UGC:2 MFG_ASSEM 1 ")}, {3000 - 12, text("#END_OF_UGC\n")}}, 3000,
               "mfg", FOOTER, 0});
  r.push_back({"tph", &format_tph, {{0, text("#UGC:2 MFG_TOOL_PATH 1 2")}, {5000 - 12, text("#END_OF_UGC\n")}},
               5000, "tph", FOOTER, 0});
  return r;
}

// The check registered for the row's format whose bytes the file holds.
header_check_fn check_of(const Row& row, const std::vector<uint8_t>& file) {
  for (const kit_signature_t& s : kit_signatures_of(row.format)) {
    if (file.size() >= s.offset + s.magic.size() &&
        std::equal(s.magic.begin(), s.magic.end(), file.begin() + static_cast<long>(s.offset))) {
      return s.check;
    }
  }
  return nullptr;
}

// Test what each header check sets: the extension, the minimum size, and
// the declared size or footer check.
TEST(DrawingModelHeaderTest, Accepts) {
  uint32_t seed = 1;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = build(row.fields, row.size, seed++);
    const header_check_fn check = check_of(row, file);
    ASSERT_NE(check, nullptr);
    file_recovery next = kit_blank_record();
    ASSERT_NE(kit_header_check(check, file, 512, &next), 0);
    EXPECT_STREQ(next.ext, row.ext);
    EXPECT_EQ(next.min_size, row.min_size);
    if (row.kind == SIZED) {
      EXPECT_EQ(next.expected_size, row.size);
      EXPECT_EQ(next.block_check, block_check_expected);
      EXPECT_EQ(next.file_check, file_check_expected);
    } else {
      EXPECT_EQ(next.expected_size, 0u);
      EXPECT_EQ(next.block_check, nullptr);
      EXPECT_EQ(next.file_check != nullptr, row.kind == FOOTER);
    }
  }
}

// Test that the files with a declared size or a footer carve to their
// exact length and bytes at every block size.
TEST(DrawingModelCarveTest, ExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = model_list();
  uint32_t seed = 1;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = build(row.fields, row.size, seed++);
    if (row.kind != OPEN) {
      const bool everywhere = strcmp(row.name, "lxo") == 0;
      const std::vector<std::string> fails = everywhere ? kit_carve_everywhere(list.data(), file, row.ext, kit_png_header())
                                                        : kit_carve_block_sizes(list.data(), file, row.ext, kit_png_header());
      for (const std::string& f : fails) ADD_FAILURE() << f;
    }
  }
}

// Test that the files without a length run to the next header at every
// block size.
TEST(DrawingModelCarveTest, ToNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = model_list();
  uint32_t seed = 1;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = build(row.fields, row.size, seed++);
    if (row.kind != OPEN) continue;
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(bs);
      std::vector<uint8_t> image = file;
      const size_t padded = (file.size() + bs - 1) / bs * bs;
      image.resize(padded, 0);
      const std::vector<uint8_t> png = kit_png_header();
      image.insert(image.end(), png.begin(), png.end());
      image.resize(image.size() + bs, 0);
      const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, row.ext);
      EXPECT_EQ(r.final_size, padded);
      EXPECT_TRUE(std::equal(file.begin(), file.end(), r.bytes.begin()));
    }
  }
}

// Test that every confirming field is required: one broken byte per row.
TEST(DrawingModelHeaderTest, RefusesBrokenFields) {
  struct Case {
    const char* row;
    uint64_t off;
    uint8_t value;
  } cases[] = {
      {"mcd", 0, 1},    {"mcd", 1, 1},    {"z2d", 48, 0},   {"z2d", 57, 0},  {"z2d", 64, 0},  {"z2d", 72, 0},
      {"z2d", 73, 0},   {"mk5", 28, 1},   {"mk5", 31, 0},   {"zpr", 76, 'r'}, {"zpr", 78, 0}, {"mp", 0, 'X'},
      {"mb", 3, '5'},   {"lxo", 10, 'X'}, {"lwo", 10, 'X'},  {"tph", 20, 0x01}, {"tph", 23, 0x80},
  };
  const std::vector<Row> all = rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " byte " + std::to_string(c.off));
    const Row* row = nullptr;
    for (const Row& r : all) {
      if (strcmp(r.name, c.row) == 0) row = &r;
    }
    ASSERT_NE(row, nullptr);
    std::vector<uint8_t> file = build(row->fields, row->size, 99);
    const header_check_fn check = check_of(*row, file);
    ASSERT_NE(check, nullptr);
    file[c.off] = c.value;
    file_recovery next = kit_blank_record();
    EXPECT_EQ(kit_header_check(check, file, 512, &next), 0);
  }
}

// Test the Maya and LightWave sizes at their edges: a Maya group smaller
// than its head is refused, its size adds in 64 bits; an IFF FORM whose
// total wraps in 32 bits or stays within 10 bytes is refused.
TEST(DrawingModelHeaderTest, SizeEdges) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    uint64_t expected;  // 0: refused
  } cases[] = {
      {"mb size 7", {{0, text("FOR4")}, {4, be32(7)}, {8, text("MayaFOR4")}}, 0},
      {"mb size 8", {{0, text("FOR4")}, {4, be32(8)}, {8, text("MayaFOR4")}}, 16},
      {"mb size 2^32-1", {{0, text("FOR4")}, {4, be32(0xFFFFFFFF)}, {8, text("MayaFOR4")}}, 0x100000007ULL},
      {"lxo size 2", {{0, text("FORM")}, {4, be32(2)}, {8, text("LXOB")}}, 0},
      {"lxo size 3", {{0, text("FORM")}, {4, be32(3)}, {8, text("LXOB")}}, 11},
      {"lxo size wraps", {{0, text("FORM")}, {4, be32(0xFFFFFFFB)}, {8, text("LXOB")}}, 0},
      {"lxo largest", {{0, text("FORM")}, {4, be32(0xFFFFFFF7)}, {8, text("LXOB")}}, 0xFFFFFFFFULL},
      {"studio u32 adds in 64 bits", {{0, text("silhouette04;")}, {14, le32(0xFFFFFFFF)}}, 0x10000004CULL},
      {"psf u32 adds in 64 bits", {{12, text("PSD5RDOC")}, {28, be32(0xFFFFFFFF)}}, 0x10000010FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = build(c.fields, 200, 5);
    header_check_fn check = nullptr;
    for (const format_descriptor_t* d : {&format_mb, &format_lxo, &format_studio, &format_psf}) {
      Row probe{"", d, {}, 0, "", OPEN, 0};
      if (check == nullptr) check = check_of(probe, file);
    }
    ASSERT_NE(check, nullptr);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check, file, 512, &next);
    ASSERT_EQ(r != 0, c.expected != 0);
    if (r != 0) {
      EXPECT_EQ(next.expected_size, c.expected);
    }
  }
}

// Test truncation and missing footers: a model cut short by the disk keeps
// what was carved; an engineering model without its closing footer line,
// and font and drawing files without their end record, are rejected.
TEST(DrawingModelCarveTest, TruncatedAndFooterless) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = model_list();
  const std::vector<Row> all = rows();
  for (const Row& row : all) {
    if (row.kind == OPEN || row.size <= 2048) continue;
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = build(row.fields, row.size, 7);
    std::vector<uint8_t> cut(file.begin(), file.begin() + 2048);
    const kit_carve_t r = kit_carve(list.data(), cut, 0, 512);
    ASSERT_TRUE(r.recognised);
    if (row.kind == SIZED) {
      EXPECT_EQ(r.final_size, 2048u);
      EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), file.begin()));
    } else {
      EXPECT_EQ(r.final_size, 0u);
    }
  }
}

// Test a Print Shop header met inside another Print Shop file, within the
// length the first declares: nothing of the first file's structure known
// here places it, so the declared length only claims it. The first file
// goes on to its declared length, holding the header as a claim (the
// engine carves it as a file of its own as well), and the second, carved
// from its header, comes back at its own declared length.
TEST(PsfHeaderTest, InsideAnotherPsf) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = model_list();
  std::vector<uint8_t> image = build({{12, text("PSD5RDOC")}, {28, be32(6000 - 272)}}, 6000, 11);
  const std::vector<uint8_t> second = build({{12, text("PSD5RDOC")}, {28, be32(1500 - 272)}}, 1500, 12);
  std::copy(second.begin(), second.end(), image.begin() + 2048);
  image.resize(image.size() + 1024, 0);
  kit_carve_t r = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, 6000u);
  ASSERT_EQ(r.held.size(), 1u);
  EXPECT_EQ(r.held[0].first, 2048u);
  EXPECT_EQ(r.held[0].second, HOLD_CLAIM);
  r = kit_carve(list.data(), image, 2048, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.ext, "psf");
  EXPECT_EQ(r.final_size, 1500u);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), r.bytes.begin()));
}

}  // namespace
