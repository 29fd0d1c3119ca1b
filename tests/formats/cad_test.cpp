// CAD, 3D and embroidery files: the files whose end their structure gives
// (DXF drawings at their end-of-file group) carve to their exact length at
// every block size; the files known only by their header run to the next
// recognised header; header rules by table; damaged and cut files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

// A TIFF header: another format's file starting right after ours.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/cad/" + name, &file)) << name;
  return file;
}

std::vector<format_enable_t> cad_list() {
  return kit_enable_list({&format_3dm, &format_amd, &format_asm, &format_binvox, &format_blend, &format_catdrawing,
                          &format_cdt, &format_che, &format_drw, &format_dst, &format_dwg, &format_dxf, &format_frm,
                          &format_hm, &format_tif});
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct SizedFile {
  const char* file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one otherwise
};

const SizedFile kSizedFiles[] = {
    {"ezdxf_r2000.dxf.gz", "dxf", true},
    {"ezdxf_r12.dxf.gz", "dxf", false},
    {"ezdxf_r2000_crlf.dxf.gz", "dxf", false},
    {"ezdxf_dxflib_comment.dxf.gz", "dxf", false},
    {"layout_le32.blend.gz", "blend", true},
    {"layout_le64.blend.gz", "blend", false},
    {"layout_be32.blend.gz", "blend", false},
    {"layout_be64.blend.gz", "blend", false},
    {"layout_flower.dst.gz", "dst", true},
    {"layout_small.dst.gz", "dst", false},
    {"layout_large.dst.gz", "dst", false},
    {"layout_assembly.asm.gz", "asm", true},
    {"layout_drawing.drw.gz", "drw", false},
    {"layout_form.frm.gz", "frm", false},
    {"layout_design.che.gz", "che", true},
};

class CadSizedFileTest : public ::testing::TestWithParam<SizedFile> {};

// Test that each file whose end its structure gives carves to its exact
// length and bytes at 512, 4096 and 65536-byte blocks.
TEST_P(CadSizedFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const SizedFile& r = GetParam();
  const std::vector<uint8_t> file = Fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = cad_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, CadSizedFileTest, ::testing::ValuesIn(kSizedFiles),
                         [](const ::testing::TestParamInfo<SizedFile>& info) { return kit_test_name(info.param.file); });

// Carves image from 0 at blocksize with the CAD list.
kit_carve_t carve(const std::vector<uint8_t>& image, uint32_t blocksize) {
  const std::vector<format_enable_t> list = cad_list();
  return kit_carve(list.data(), image, 0, blocksize);
}

// Pads file to whole blocks and puts a TIFF header block after it.
std::vector<uint8_t> followed_by_header(std::vector<uint8_t> image, uint32_t bs) {
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  return image;
}

// Test that files whose end no field gives are recognised under their
// extension and kept whole up to the next header.
TEST(CadTest, HeaderOnlyFilesRunToTheNextHeader) {
  ScopedLogMute mute;
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {
      {"odl_r2000.dwg.gz", "dwg"},
      {"odl_r2004.dwg.gz", "dwg"},
      {"layout_v5.3dm.gz", "3dm"},
      {"layout_drawing.amd.gz", "amd"},
      {"layout_template.atd.gz", "atd"},
      {"layout_tool.amt.gz", "amt"},
      {"layout_tool_template.att.gz", "att"},
      {"layout_8.binvox.gz", "binvox"},
      {"layout.catdrawing.gz", "catdrawing"},
      {"layout.cdl.gz", "cdl"},
      {"layout.cdd.gz", "cdd"},
      {"layout.cdt.gz", "cdt"},
      {"layout_model.hm.gz", "hm"},
  };
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(r.file) + " " + std::to_string(bs));
      const std::vector<uint8_t> file = Fixture(r.file);
      const std::vector<uint8_t> image = followed_by_header(file, bs);
      const kit_carve_t c = carve(image, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, r.ext);
      EXPECT_EQ(c.final_size, image.size() - bs);
      ASSERT_GE(c.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    }
}

// One header-check case: the block, and the extension taken (null:
// refused).
struct HeaderRow {
  const char* name;
  std::vector<uint8_t> block;
  const char* ext;
};

std::vector<uint8_t> with(std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> bytes) {
  if (b.size() < at + bytes.size()) b.resize(at + bytes.size(), 0);
  for (uint8_t x : bytes) b[at++] = x;
  return b;
}

std::vector<uint8_t> text_at(std::vector<uint8_t> b, size_t at, const char* text) {
  if (b.size() < at + strlen(text)) b.resize(at + strlen(text), 0);
  memcpy(&b[at], text, strlen(text));
  return b;
}

// Test the header rules of each format against the first block the
// signature nominates.
TEST(CadTest, HeaderRules) {
  ScopedLogMute mute;
  const std::vector<uint8_t> dwg = Fixture("odl_r2000.dwg.gz");
  const std::vector<uint8_t> dxf = Fixture("ezdxf_r12.dxf.gz");
  const std::vector<uint8_t> blend = Fixture("layout_le32.blend.gz");
  const std::vector<uint8_t> dst = Fixture("layout_small.dst.gz");
  const std::vector<uint8_t> rhino = Fixture("layout_v5.3dm.gz");
  const std::vector<uint8_t> amd = Fixture("layout_drawing.amd.gz");
  const std::vector<uint8_t> amt = Fixture("layout_tool.amt.gz");
  const std::vector<uint8_t> assembly = Fixture("layout_assembly.asm.gz");
  const std::vector<uint8_t> drawing = Fixture("layout_drawing.drw.gz");
  const std::vector<uint8_t> form = Fixture("layout_form.frm.gz");
  const std::vector<uint8_t> cdt = Fixture("layout.cdt.gz");
  const std::vector<uint8_t> hm = Fixture("layout_model.hm.gz");
  std::vector<uint8_t> rhino_blank(kit_header_buf_size(512), ' ');
  memcpy(rhino_blank.data(), rhino.data(), 24);
  const std::vector<HeaderRow> rows = {
      {"3dm", rhino, "3dm"},
      {"3dm two blanks then 5", text_at(bytes_of("3D Geometry File Format "), 24, "  5"), "3dm"},
      {"3dm digit right after", text_at(rhino, 24, "4       "), "3dm"},
      {"3dm letter after blanks", text_at(rhino, 24, "       x"), nullptr},
      {"3dm blanks to the end of the buffer", rhino_blank, nullptr},
      {"amd", amd, "amd"},
      {"amd version 1.19", text_at(amd, 16, "1.19"), "atd"},
      {"amd version 1.18", text_at(amd, 16, "1.18"), "amd"},
      {"amt", amt, "amt"},
      {"amt version 1.08", text_at(amt, 21, "1.08"), "att"},
      {"amt version 1.09", text_at(amt, 21, "1.09"), "amt"},
      {"asm", assembly, "asm"},
      {"asm tab after signature", with(assembly, 17, {0x09}), nullptr},
      {"asm high byte after signature", with(assembly, 19, {0xC3}), nullptr},
      {"drw", drawing, "drw"},
      {"drw zero after signature", with(drawing, 14, {0}), nullptr},
      {"drw line end after signature", with(drawing, 17, {0x0A}), nullptr},
      {"frm", form, "frm"},
      {"frm DEL after signature", with(form, 16, {0x7F}), nullptr},
      {"binvox", bytes_of("#binvox 1\ndim 32 32 32\n"), "binvox"},
      {"binvox version 2", bytes_of("#binvox 2\ndim 32 32 32\n"), nullptr},
      {"catdrawing", with(bytes_of("V5_CFV2"), 7, {0, 0, 1}), "catdrawing"},
      {"catdrawing without zeros", bytes_of("V5_CFV2  "), nullptr},
      {"cdt", cdt, "cdt"},
      {"cdt kind EE", with(cdt, 0, {0xEE}), "cdl"},
      {"cdt kind EF", with(cdt, 0, {0xEF}), "cdd"},
      {"cdt kind F0", with(cdt, 0, {0xF0}), "cdt"},
      {"cdt moved", text_at(cdt, 12, "CONCEPt"), nullptr},
      {"hm", hm, "hm"},
      {"hm other OS code", with(hm, 21, {0x03}), nullptr},
      {"che", bytes_of("Compucon EOS Design File\x01"), "che"},
      {"blend 4-byte pointers", blend, "blend"},
      {"blend 8-byte pointers", with(blend, 7, {'-'}), "blend"},
      {"blend other pointer size", with(blend, 7, {'1'}), nullptr},
      {"dst", dst, "dst"},
      {"dst without LA:", text_at(dst, 0, "LB:"), nullptr},
      {"dst without CR before CO:", with(dst, 30, {' '}), nullptr},
      {"dst without CO:", text_at(dst, 31, "CX:"), nullptr},
      {"dst blank count", text_at(dst, 23, "       "), "dst"},
      {"dst count with plus", text_at(dst, 23, "   +12 "), "dst"},
      {"dst zero byte before the count", with(text_at(dst, 23, "  "), 25, {0}), nullptr},
      {"dwg 2000", dwg, "dwg"},
      {"dwg R13", text_at(dwg, 0, "AC1012"), "dwg"},
      {"dwg 2013", text_at(dwg, 0, "AC1027"), "dwg"},
      {"dwg R12 (no such header)", text_at(dwg, 0, "AC1009"), nullptr},
      {"dwg 2018 (not listed)", text_at(dwg, 0, "AC1032"), nullptr},
      {"dwg without the zero bytes", with(dwg, 10, {1}), nullptr},
      {"dxf", dxf, "dxf"},
      {"dxf CR LF", bytes_of("  0\r\nSECTION\r\n  2\r\nHEADER\r\n"), "dxf"},
      {"dxflib comment", bytes_of("999\ndxflib 3.26.4.0\n  0\nSECTION\n"), "dxf"},
      {"dxflib comment CR LF", bytes_of("999\r\ndxflib 3.26.4.0\r\n"), "dxf"},
      {"dxf other comment", bytes_of("999\nezdxf\n  0\nSECTION\n"), nullptr},
      {"dxf one-space group code", bytes_of(" 0\nSECTION\n"), nullptr},
  };
  const std::vector<format_enable_t> list = cad_list();
  for (const HeaderRow& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> image = r.block;
    image.resize((image.size() + 511) / 512 * 512 + 512, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    if (r.ext == nullptr) {
      EXPECT_FALSE(c.recognised);
    } else {
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, r.ext);
    }
  }
}

// A drawing whose "\nEOF" footer starts footer_at bytes into the file,
// padded with comment text; LF or CR LF line ends.
std::vector<uint8_t> dxf_with_footer_at(size_t footer_at, bool crlf) {
  const std::string nl = crlf ? "\r\n" : "\n";
  std::string s = "  0" + nl + "SECTION" + nl + "  2" + nl + "ENTITIES" + nl + "  0" + nl + "ENDSEC" + nl + "999" + nl;
  // Pad so that the footer's 0A lands at footer_at ("  0" then the line
  // end then "EOF": the 0A is the line end's last byte).
  const std::string tail = nl + "  0" + nl;
  while (s.size() + tail.size() - 1 < footer_at) s += 'x';
  s += tail;
  s.pop_back();  // the tail's 0A is the footer's first byte
  s += "\nEOF" + nl;
  return bytes_of(s);
}

// Test that a footer spanning two blocks completes the file in the block
// that holds its end, at every split of its four bytes, and that the line
// end after it is kept: one byte for LF, both for CR LF.
TEST(CadTest, DxfFooterAcrossABlockBoundary) {
  ScopedLogMute mute;
  for (bool crlf : {false, true})
    for (size_t split = 1; split <= 4; split++) {
      SCOPED_TRACE(std::string(crlf ? "CR LF" : "LF") + " split " + std::to_string(split));
      const uint32_t bs = 512;
      const std::vector<uint8_t> file = dxf_with_footer_at(2 * bs - 4 + split, crlf);
      ASSERT_EQ(file[2 * bs - 4 + split], 0x0A);
      const std::vector<uint8_t> image = followed_by_header(file, bs);
      std::vector<uint8_t> noisy = image;
      // Other bytes after the file up to the next header, with no footer.
      for (size_t i = file.size(); i + bs < noisy.size(); i++) noisy[i] = 'z';
      const std::vector<uint8_t>* images[] = {&image, &noisy};
      for (const std::vector<uint8_t>* img : images) {
        const kit_carve_t c = carve(*img, bs);
        ASSERT_TRUE(c.recognised);
        EXPECT_EQ(c.final_size, file.size());
        EXPECT_EQ(c.last_block_result, BLOCK_COMPLETE);
        // The block holding the footer's last byte is the last one carved.
        EXPECT_EQ(c.carved, (2 * bs - 4 + split + 3) / bs * bs + bs);
      }
    }
}

// Test that a drawing cut before its end-of-file group is rejected, and
// that one whose footer is the last carved byte keeps no line end it does
// not have.
TEST(CadTest, DxfCutOrBare) {
  ScopedLogMute mute;
  const std::vector<uint8_t> dxf = Fixture("ezdxf_r2000.dxf.gz");
  ASSERT_GT(dxf.size(), 3000u);
  // Cut in the middle: no footer anywhere, the file runs into the next
  // header and is rejected.
  std::vector<uint8_t> cut(dxf.begin(), dxf.begin() + 3000);
  const kit_carve_t c = carve(followed_by_header(cut, 512), 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 0u);
  // Footer without its line end, followed by other bytes up to the block
  // end.
  std::vector<uint8_t> bare = dxf;
  bare.pop_back();
  ASSERT_EQ(bare.back(), 'F');
  std::vector<uint8_t> image(512 - bare.size() % 512, 'x');
  image.insert(image.begin(), bare.begin(), bare.end());
  // Only the footer itself is kept.
  const kit_carve_t b = carve(followed_by_header(image, 512), 512);
  ASSERT_TRUE(b.recognised);
  EXPECT_EQ(b.final_size, bare.size());
}

// Blender file of the given variant: header, n_blocks blocks of the given
// data lengths, "ENDB".
std::vector<uint8_t> blend_file(bool wide, bool little, std::initializer_list<uint32_t> lengths) {
  std::vector<uint8_t> b = bytes_of(std::string("BLENDER") + (wide ? "-" : "_") + (little ? "v" : "V") + "279");
  const size_t head = wide ? 24 : 20;
  auto put_head = [&](const char* code, uint32_t length) {
    std::vector<uint8_t> h(head, 0);
    memcpy(h.data(), code, 4);
    for (int k = 0; k < 4; k++) h[4 + (little ? k : 3 - k)] = static_cast<uint8_t>(length >> (8 * k));
    b.insert(b.end(), h.begin(), h.end());
  };
  for (uint32_t length : lengths) {
    put_head("DATA", length);
    b.resize(b.size() + length, 0x5A);
  }
  put_head("ENDB", 0);
  return b;
}

// Test that each of the four variants follows its own head size and byte
// order to the end of its "ENDB" head, whatever comes after it, and that a
// block size below a head's size leaves the file open-ended.
TEST(CadTest, BlendEndsAfterItsEndBlock) {
  ScopedLogMute mute;
  for (bool wide : {false, true})
    for (bool little : {false, true})
      for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(std::string(wide ? "-" : "_") + (little ? "v " : "V ") + std::to_string(bs));
        const std::vector<uint8_t> file = blend_file(wide, little, {0, 7, 600, 5000, 100});
        std::vector<uint8_t> image = file;
        const std::vector<uint8_t> after = kit_random_bytes(3 * bs, 77);
        image.insert(image.end(), after.begin(), after.end());
        const kit_carve_t c = carve(image, bs);
        ASSERT_TRUE(c.recognised);
        EXPECT_EQ(c.ext, "blend");
        EXPECT_EQ(c.final_size, file.size());
        EXPECT_EQ(c.last_block_result, BLOCK_COMPLETE);
        // Read in the other byte order, the lengths would run the walk past
        // the carved bytes: the size found is only the right one.
        EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
      }
}

// Test that a Blender file whose chain is cut (its last block head lies
// beyond the carved bytes) is kept only up to the bytes carved, never
// beyond, and that a header at a tiny block size leaves an open end.
TEST(CadTest, BlendCutOrTinyBlocks) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = Fixture("layout_le64.blend.gz");
  std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
  const kit_carve_t c = carve(followed_by_header(cut, 512), 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_LE(c.final_size, c.carved);
  EXPECT_EQ(c.last_block_result, BLOCK_CONTINUE);

  file_recovery next;
  file_recovery_clear(&next);
  std::vector<uint8_t> block(file.begin(), file.begin() + 512);
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_blend);
  ASSERT_EQ(sigs.size(), 1u);
  ASSERT_NE(kit_header_check(sigs[0].check, block, 16, &next), 0);
  EXPECT_EQ(next.block_check, nullptr) << "block size 16 cannot hold a block head";
  EXPECT_EQ(next.expected_size, 0u);
  file_recovery_clear(&next);
  ASSERT_NE(kit_header_check(sigs[0].check, block, 20, &next), 0);
  EXPECT_NE(next.block_check, nullptr);
  EXPECT_EQ(next.expected_size, 12u);
}

// Header of a Tajima design with the given stitch-count field text.
std::vector<uint8_t> dst_header(const char* count_field) {
  std::vector<uint8_t> h = bytes_of("LA:design          \rST:");
  EXPECT_EQ(h.size(), 23u);
  const std::string count = count_field;
  h.insert(h.end(), count.begin(), count.end());
  const std::vector<uint8_t> rest = bytes_of("\rCO:  0\r+X:  100\r");
  h.insert(h.end(), rest.begin(), rest.end());
  h.resize(512, ' ');
  return h;
}

// Test the size each stitch-count field declares: N x 3 + 512, a field
// without digits (blank, or a sign alone or before blanks) counting 0.
TEST(CadTest, DstDeclaredSize) {
  const struct {
    const char* field;
    uint64_t size;
  } rows[] = {
      {"   1000", 3512},
      {"1000   ", 3512},
      {"      0", 512},
      {"       ", 512},
      {"     +7", 512 + 21},
      {"+     7", 512},
      {"   -12 ", 512},
      {"9999999", 9999999ull * 3 + 512},
  };
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_dst);
  ASSERT_EQ(sigs.size(), 1u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.field);
    ASSERT_EQ(strlen(r.field), 7u);
    file_recovery next;
    file_recovery_clear(&next);
    ASSERT_NE(kit_header_check(sigs[0].check, dst_header(r.field), 512, &next), 0);
    EXPECT_EQ(next.expected_size, r.size);
  }
}

// Test that a design cut before its declared end keeps only what was
// carved up to the next header, and that a count past the carved bytes
// never sizes the file beyond them.
TEST(CadTest, DstCut) {
  ScopedLogMute mute;
  const std::vector<uint8_t> dst = Fixture("layout_flower.dst.gz");
  std::vector<uint8_t> cut(dst.begin(), dst.begin() + 1500);
  const std::vector<uint8_t> image = followed_by_header(cut, 512);
  const kit_carve_t c = carve(image, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, image.size() - 512);
}

// A Compucon design: the title, one byte, then records (name, data
// length).
// Data is written for records up to kCheDataWritten bytes long only.
constexpr uint32_t kCheDataWritten = 1 << 20;

std::vector<uint8_t> che_file(const std::vector<std::pair<std::string, uint32_t>>& records) {
  std::vector<uint8_t> b = bytes_of("Compucon EOS Design File");
  b.push_back(1);
  for (const auto& r : records) {
    std::vector<uint8_t> head(28, 0);
    memcpy(head.data(), r.first.data(), r.first.size());
    for (int k = 0; k < 4; k++) head[16 + k] = static_cast<uint8_t>(r.second >> (8 * k));
    b.insert(b.end(), head.begin(), head.end());
    if (r.second <= kCheDataWritten) b.resize(b.size() + r.second, 0x33);
  }
  return b;
}

// Runs the Compucon final-size check on bytes.
uint64_t che_final_size(const std::vector<uint8_t>& bytes) {
  file_recovery next;
  file_recovery_clear(&next);
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_che);
  EXPECT_EQ(sigs.size(), 1u);
  if (sigs.empty()) return 0;
  std::vector<uint8_t> block = bytes;
  block.resize(512, 0);
  EXPECT_NE(kit_header_check(sigs[0].check, block, 512, &next), 0);
  EXPECT_EQ(next.min_size, 25u);
  return kit_final_size(next, bytes);
}

// Test the Compucon record walk: it ends after the "ConnectionInfo"
// record's data, at the start of a record of length 0, at the start of a
// record whose data runs past the kept bytes, at the start of a head cut
// short, and, for a "ConnectionInfo" record whose data was not all carved,
// at the end of the kept bytes (never beyond them).
TEST(CadTest, CheRecordWalk) {
  ScopedLogMute mute;
  const std::vector<uint8_t> three = che_file({{"DesignInfo", 40}, {"StitchData", 700}, {"ConnectionInfo", 100}});
  const uint64_t end = 25 + 28 + 40 + 28 + 700 + 28 + 100;
  ASSERT_EQ(three.size(), end);
  std::vector<uint8_t> padded = three;
  padded.resize(4096, 0x44);
  EXPECT_EQ(che_final_size(padded), end) << "ends after ConnectionInfo";

  std::vector<uint8_t> zero = che_file({{"DesignInfo", 40}, {"Empty", 0}, {"ConnectionInfo", 100}});
  zero.resize(2048, 0x44);
  EXPECT_EQ(che_final_size(zero), 25u + 28 + 40) << "a zero length ends the file at that record";

  std::vector<uint8_t> long_one = che_file({{"DesignInfo", 40}, {"StitchData", 100000}});
  long_one.resize(3000);
  EXPECT_EQ(che_final_size(long_one), 25u + 28 + 40) << "data past the kept bytes";

  std::vector<uint8_t> cut_head(three.begin(), three.begin() + 25 + 28 + 40 + 10);
  EXPECT_EQ(che_final_size(cut_head), 25u + 28 + 40) << "a head cut short";

  std::vector<uint8_t> cut_last(three.begin(), three.end() - 30);
  EXPECT_EQ(che_final_size(cut_last), cut_last.size()) << "ConnectionInfo data cut: the kept bytes";

  std::vector<uint8_t> huge = che_file({{"ConnectionInfo", 0xFFFFFFFFu}});
  huge.resize(1000, 0);
  EXPECT_EQ(che_final_size(huge), 1000u) << "a length near 2^32 stays within the kept bytes";

  const std::vector<uint8_t> title_cut(three.begin(), three.begin() + 20);
  EXPECT_EQ(che_final_size(title_cut), 20u) << "kept bytes shorter than the title";

  // Carved as the engine does: the file ends at the next header and is cut
  // back to its last record.
  const std::vector<uint8_t> image = followed_by_header(three, 512);
  const kit_carve_t c = carve(image, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, end);
}

// Test that a Pro/ENGINEER file cut before its "#END_OF_UGC" line is
// rejected.
TEST(CadTest, UgcWithoutFooterIsRejected) {
  ScopedLogMute mute;
  for (const char* name : {"layout_assembly.asm.gz", "layout_drawing.drw.gz", "layout_form.frm.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Fixture(name);
    std::vector<uint8_t> cut(file.begin(), file.end() - 20);
    const kit_carve_t c = carve(followed_by_header(cut, 512), 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

}  // namespace
