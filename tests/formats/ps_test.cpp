// PostScript and EPS: Ghostscript's and enscript's PostScript carves to its
// exact length (Ghostscript's holds "(%%EOF)" inside its procedures, which
// must not end the file); EPS files run to the next header, less the
// zeros after their last %%EOF line; crafted files
// pin the first %%EOF line and its line end at every place in a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_ps.h"
#include "formats/formats.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> ps_list() { return kit_enable_list({&format_doc, &format_pdf, &format_ps}); }

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> pdf_header() { return bytes_of("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"); }

// Test that real PostScript files carve to their exact length and bytes.
TEST(PsFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = ps_list();
  for (const char* name : {"gs_ps2write.ps.gz", "enscript_text.ps.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "ps", pdf_header())) ADD_FAILURE() << f;
  }
}

// Test that Ghostscript's and cairo's EPS are named "eps" and run up to the
// block where the next header starts, less the zeros after their last
// %%EOF line; bytes other than zeros there (a preview, its writer's data)
// stay with the file.
TEST(PsFixtureTest, EpsRunsToNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = ps_list();
  for (const char* name : {"gs_eps2write.eps.gz", "cairo_rsvg.eps.gz"}) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    for (bool trailing : {false, true}) {
      for (uint32_t bs : {512u, 4096u, 65536u}) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(bs) + (trailing ? " with trailing data" : ""));
        std::vector<uint8_t> image = file;
        if (trailing) image.insert(image.end(), {0xC5, 'p', 'r', 'e', 'v', 'i', 'e', 'w'});
        const size_t data_end = image.size();
        image.resize((image.size() + bs - 1) / bs * bs, 0);
        const size_t next_at = image.size();
        const std::vector<uint8_t> next = pdf_header();
        image.insert(image.end(), next.begin(), next.end());
        image.resize(image.size() + 2 * bs, 0);
        const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
        ASSERT_TRUE(c.recognised);
        EXPECT_EQ(c.ext, "eps");
        EXPECT_EQ(c.final_size, trailing ? next_at : file.size());
        ASSERT_GE(c.bytes.size(), trailing ? data_end : file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
      }
    }
  }
}

// Test the EPS test: "EPSF-" starting in bytes 11 to 19 of the first line.
TEST(PsHeaderTest, EpsOrPs) {
  struct Case {
    const char* head;
    const char* ext;
  } cases[] = {
      {"%!PS-Adobe-3.0 EPSF-3.0\n", "eps"}, {"%!PS-Adobe-2.0 EPSF-1.2\n", "eps"}, {"%!PS-Adobe-3.0\n%%Title: EPSF-3.0\n", "ps"},
      {"%!PS-Adobe-3.0\n", "ps"},           {"%!PS-Adobe-3.0     EPSF-3.0\n", "eps"}, {"%!PS-Adobe-3.0      EPSF-3.0\n", "ps"},
      {"%!PS-Adobe-EPSF-3.0\n", "eps"},     {"%!PS-Adobe-3.0 EPSF 3.0\n", "ps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_ps, bytes_of(c.head), 512, &next), 1);
    EXPECT_STREQ(next.ext, c.ext);
    if (strcmp(c.ext, "ps") == 0) {
      EXPECT_EQ(next.block_check, block_check_ps);
      EXPECT_EQ(next.file_check, file_check_expected);
    } else {
      EXPECT_EQ(next.block_check, nullptr);
      EXPECT_EQ(next.file_check, final_size_eps);
    }
  }
}

// A PostScript file whose first %%EOF line starts at `eof_at` and ends with
// `eol`, followed by bytes that are no part of it.
std::vector<uint8_t> ps_with_eof_at(size_t eof_at, const std::string& eol) {
  std::string s = "%!PS-Adobe-3.0\n%%Pages: 1\n";
  while (s.size() < eof_at) s += "72 72 moveto (text) show\n";
  s.resize(eof_at - 1);
  s += "\n%%EOF" + eol;
  return bytes_of(s);
}

// Test that the file ends right after its first %%EOF line and that line's
// end wherever the marker falls in a block: across two blocks, at a block's
// last bytes (its line end in the next block), between CR and LF.
TEST(PsEndTest, FirstEofLineAtEveryPlace) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = ps_list();
  for (const char* eol : {"\n", "\r\n", "\r", ""}) {
    for (size_t delta = 0; delta <= 9; delta++) {
      const size_t eof_at = 2 * 512 - delta;  // the marker around the second block's end
      SCOPED_TRACE(testing::PrintToString(std::string(eol)) + " marker at " + std::to_string(eof_at));
      const std::vector<uint8_t> file = ps_with_eof_at(eof_at, eol);
      std::vector<uint8_t> image = file;
      // What follows is text too, with a later %%EOF that must not count.
      const std::string after = "% another job\n%%EOF\n";
      image.insert(image.end(), after.begin(), after.end());
      image.resize(image.size() + 2048, 'x');
      const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
      ASSERT_TRUE(c.recognised);
      // A marker without a line end ends the file right after it.
      EXPECT_EQ(c.final_size, file.size());
    }
  }
}

// Test that "%%EOF" inside a line (a string of a procedure) does not end
// the file, and that a file whose only %%EOF is such runs on.
TEST(PsEndTest, EofInsideALineIgnored) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = ps_list();
  std::string s = "%!PS-Adobe-3.0\n/flush { currentfile 1(%%EOF)/SubFileDecode filter flushfile } def\n";
  s += std::string(3000, ' ') + "\n%%EOF\n";
  for (uint32_t bs : {512u, 4096u}) {
    std::vector<uint8_t> image = bytes_of(s);
    image.resize(8192, 'x');
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(c.ext, "ps");
    EXPECT_EQ(c.final_size, s.size()) << "block size " << bs;
  }
}

// Test that groff's PostScript with an EPS figure embedded by PSPIC carves
// whole: the figure's %%EOF, followed by %%EndDocument, does not end it.
TEST(PsFixtureTest, EmbeddedDocumentCarvesWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = ps_list();
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/groff_pspic_eps.ps.gz", &file));
  const byte_view v(file.data(), file.size());
  ASSERT_NE(v.find_text(0, "%%EOF\n%%EndDocument"), byte_view::npos);
  for (const std::string& f : kit_carve_everywhere(list.data(), file, "ps", pdf_header())) ADD_FAILURE() << f;
}

// Test that an embedded document's %%EOF line is passed over wherever it
// and the %%EndDocument line after it fall around a block's end, and that
// the file then ends at its own %%EOF.
TEST(PsEndTest, EmbeddedDocumentEndAtEveryPlace) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = ps_list();
  for (const char* eol : {"\n", "\r\n"}) {
    for (size_t delta = 0; delta <= 24; delta++) {
      const size_t eof_at = 2 * 512 - delta;  // the figure's marker around the second block's end
      SCOPED_TRACE(testing::PrintToString(std::string(eol)) + " inner marker at " + std::to_string(eof_at));
      std::string s = "%!PS-Adobe-3.0\n%%BeginDocument: fig.eps\n%!PS-Adobe-3.0 EPSF-3.0\n";
      while (s.size() + 1 < eof_at) s += "% figure line\n";
      s.resize(eof_at - 1, ' ');
      s += std::string("\n%%EOF") + eol + "%%EndDocument" + eol + "showpage\n%%Trailer\n%%EOF" + eol;
      std::vector<uint8_t> image = bytes_of(s);
      image.resize(image.size() + 2048, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, s.size());
    }
  }
}

// Test the block check on single windows: a marker 4 bytes before the new
// block is found; bytes in front of the file's first block are not.
TEST(PsBlockTest, Window) {
  const uint32_t bs = 512;
  std::vector<uint8_t> w(2 * bs, 'a');
  file_recovery fr = kit_blank_record();
  // "\n%%EOF\n" with its marker starting 4 bytes before the new block.
  fr.size = 10 * bs;
  memcpy(w.data() + bs - 5, "\n%%EOF\n", 7);
  EXPECT_EQ(block_check_ps(w.data(), 2 * bs, &fr), BLOCK_COMPLETE);
  EXPECT_EQ(fr.expected_size, 10 * bs + 2);
  // No marker: the expected size is the end of the new block.
  std::vector<uint8_t> plain(2 * bs, 'a');
  EXPECT_EQ(block_check_ps(plain.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, 11 * bs);
  // The first block: a marker in the bytes before the file does not count.
  fr.size = 0;
  std::vector<uint8_t> first(2 * bs, 'a');
  memcpy(first.data() + bs - 7, "\n%%EOF\n", 7);
  memcpy(first.data() + bs, "%!PS-Adobe-3.0\n", 15);
  EXPECT_EQ(block_check_ps(first.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, bs);
  // Tiny windows do not underflow.
  std::vector<uint8_t> tiny(8, '%');
  fr.size = 4;
  EXPECT_EQ(block_check_ps(tiny.data(), 8, &fr), BLOCK_CONTINUE);
  std::vector<uint8_t> ten = bytes_of("\n%%EOF\nabc");
  fr.size = 5;
  EXPECT_EQ(block_check_ps(ten.data(), 10, &fr), BLOCK_COMPLETE);
  EXPECT_EQ(fr.expected_size, 7u);
}

}  // namespace
