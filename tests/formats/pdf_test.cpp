// PDF files: those written by LibreOffice, Ghostscript and qpdf (linearized,
// with object streams, with incremental updates) carve to their exact
// length; crafted files pin the version test, Illustrator files, the
// linearization length, the line end after %EOF, the XMP date and titles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "formats/file_pdf.h"
#include "formats/formats.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> pdf_list() { return kit_enable_list({&format_doc, &format_pdf, &format_ps}); }

// A compound-document header on the block after a file ends it.
std::vector<uint8_t> ole_header() {
  cfb_layout_t layout;
  cfb_entry_t e;
  e.name = "WordDocument";
  e.data = cfb_filler(5000, 3);
  layout.entries.push_back(e);
  return cfb_build(layout);
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct FixtureCase {
  const char* file;
  int eof_markers;  // %%EOF lines in the file
  bool linearized;
};

const FixtureCase kFixtures[] = {
    {"lo_writer_hextitle.pdf.gz", 1, false}, {"gs_pdfwrite.pdf.gz", 1, false},     {"qpdf_linearized.pdf.gz", 2, true},
    {"gs_incremental2.pdf.gz", 3, false},    {"qpdf_objstreams.pdf.gz", 1, false},
};

int count_of(const std::vector<uint8_t>& b, const char* s) {
  const byte_view v(b.data(), b.size());
  int c = 0;
  for (uint64_t at = v.find_text(0, s); at != byte_view::npos; at = v.find_text(at + 1, s)) c++;
  return c;
}

// Test that every real PDF carves to its exact length and bytes at every
// block size, start and trailer, and that the fixtures are what they claim
// to be (linearized or not, several %%EOF markers).
TEST(PdfFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = pdf_list();
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    EXPECT_EQ(count_of(file, "%%EOF"), fc.eof_markers);
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_pdf, file, 4096, &next), 1);
    EXPECT_EQ(next.file_check, fc.linearized ? final_size_pdf_linearized : final_size_pdf);
    if (fc.linearized) {
      EXPECT_EQ(next.expected_size, file.size());
    }
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "pdf", ole_header())) ADD_FAILURE() << f;
  }
}

// Test that a JPEG picture stored as it stands in a PDF (a DCT image stream
// written by Ghostscript) and starting on a sector boundary stays part of
// the document, which carves whole with the JPEG module enabled.
TEST(PdfFixtureTest, PictureOnASectorBoundaryStaysInside) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_doc, &format_jpg, &format_pdf, &format_ps});
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/gs_viewjpeg_dct_at_1024.pdf.gz", &file));
  const byte_view v(file.data(), file.size());
  ASSERT_TRUE(v.equals(1024, "\xFF\xD8\xFF", 3));
  for (uint32_t bs : {512u, 1024u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    image.resize(file.size() + 8192, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(c.ext, "pdf");
    EXPECT_EQ(c.final_size, file.size());
  }
  for (const std::string& f : kit_carve_everywhere(list.data(), file, "pdf", ole_header())) ADD_FAILURE() << f;
}

// Test what a PDF in progress says of a header inside it, on files
// Ghostscript wrote: the start of its DCT picture's stream data is its own
// for a JPEG header (and only claimed for another, by the stream's length);
// the start of its metadata stream, stored as it is, is its own; a header
// further inside that stream is claimed by the length its dictionary gives,
// and its own once the document is complete and "endstream" follows that
// length; inside a compressed stream whose length is another object's, and
// between objects, nothing. The kept copy's position is put back.
TEST(PdfHoldsTest, StreamsItsObjectsPlace) {
  std::vector<uint8_t> dct, gs;
  ASSERT_TRUE(kit_read_fixture("formats/gs_dct_at_4096.pdf.gz", &dct));
  ASSERT_TRUE(kit_read_fixture("formats/gs_pdfwrite.pdf.gz", &gs));
  const byte_view g(gs.data(), gs.size());
  const uint64_t packet = g.find_text(0, "<?xpacket");
  const uint64_t meta = g.find_text(0, "<x:xmpmeta");
  const uint64_t flate = g.find_text(0, "/FlateDecode>>stream\n") + 21;
  const uint64_t between = g.find_text(0, "endobj") + 7;
  ASSERT_NE(packet, byte_view::npos);
  ASSERT_NE(meta, byte_view::npos);
  struct Row {
    const char* name;
    const std::vector<uint8_t>* file;
    uint64_t off;
    const format_descriptor_t* inner;
    bool complete;
    hold_t expected;
  } rows[] = {
      {"JPEG at its DCT stream's start", &dct, 4096, &format_jpg, false, HOLD_PROOF},
      {"another header at the DCT stream's start", &dct, 4096, &format_png, false, HOLD_CLAIM},
      {"metadata stream's start", &gs, packet, &format_jpg, false, HOLD_PROOF},
      {"inside the metadata stream", &gs, meta, &format_jpg, false, HOLD_CLAIM},
      {"inside the metadata stream, document complete", &gs, meta, &format_jpg, true, HOLD_PROOF},
      {"compressed stream of an indirect length", &gs, flate, &format_jpg, false, HOLD_NONE},
      {"between objects", &gs, between, &format_jpg, false, HOLD_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery fr = kit_blank_record(512);
    fr.stream = scratch_file();
    ASSERT_NE(fr.stream, nullptr);
    // While carving, the copy holds the bytes before the header; complete,
    // all of them.
    const size_t carved = r.complete ? r.file->size() : static_cast<size_t>(r.off);
    ASSERT_EQ(fwrite(r.file->data(), 1, carved, fr.stream), carved);
    fr.size = carved;
    const int64_t before = temp_stream_tell(fr.stream);
    EXPECT_EQ(holds_pdf(&fr, r.off, r.inner, r.complete ? nullptr : r.file->data() + r.off, 512), r.expected);
    EXPECT_EQ(temp_stream_tell(fr.stream), before);
    fclose(fr.stream);
  }
}

// Test that the titles of the real files are read: UTF-16 in a hexadecimal
// string (LibreOffice) and a literal string with a ".docx" ending (Ghostscript).
TEST(PdfFixtureTest, Titles) {
  struct Case {
    const char* file;
    const char* title;
  } cases[] = {{"lo_writer_hextitle.pdf.gz", "Quarterly Report"}, {"gs_pdfwrite.pdf.gz", "Annual Summary"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + c.file, &file));
    const uint64_t at = byte_view(file.data(), file.size()).rfind("/Title", 6);
    ASSERT_NE(at, byte_view::npos);
    const size_t n = file.size() - at - 6 < 512 ? file.size() - at - 6 : 512;
    EXPECT_EQ(pdf_title_from(byte_view(file.data(), file.size()).sub(at + 6, n)), c.title);
  }
}

// Test that the title comes from the document information dictionary that
// the cross-reference data names, through every form the real files use: a
// classic table (LibreOffice, Ghostscript), incremental updates followed
// through /Prev, a linearized file, xref streams with and without a filter
// and a row predictor (qpdf, mutool); a dictionary kept compressed in an
// object stream, or without a title, gives none. A cut file's last lines no
// longer lead to it: never a wrong title.
TEST(PdfFixtureTest, InfoTitleThroughTrailer) {
  struct Case {
    const char* file;
    const char* title;  // nullptr: no title
  } cases[] = {
      {"lo_writer_hextitle.pdf.gz", "Quarterly Report"},
      {"gs_pdfwrite.pdf.gz", "Annual Summary"},
      {"gs_incremental2.pdf.gz", "Second update"},
      {"qpdf_linearized.pdf.gz", "Annual Summary"},
      {"qpdf_objstreams.pdf.gz", nullptr},
      {"qpdf_lin_mutool_update.pdf.gz", "After the update"},
      {"qpdf_lin_objstm_mutool_update.pdf.gz", "After the update"},
      {"gs_dct_at_4096.pdf.gz", nullptr},
      {"gs_viewjpeg_dct_at_1024.pdf.gz", nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + c.file, &file));
    const std::string path = dir.file("doc.pdf");
    ASSERT_TRUE(write_file(path, file));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const uint64_t at = pdf_info_title_at(f, file.size());
    std::string got = "(none)";
    if (at != byte_view::npos) {
      const byte_view v(file.data(), file.size());
      ASSERT_TRUE(v.equals_text(at, "/Title"));
      got = pdf_title_from(v.sub(at + 6, std::min<uint64_t>(512, file.size() - at - 6)));
    }
    EXPECT_EQ(got, c.title != nullptr ? c.title : "(none)");
    // Cut anywhere before its end, the file's last lines no longer name
    // its cross-reference data, or name it wrongly: never a wrong title.
    for (uint64_t cut : {file.size() / 2, file.size() - 40}) {
      const uint64_t t = pdf_info_title_at(f, cut);
      if (t == byte_view::npos) continue;
      EXPECT_LT(t, cut);
      EXPECT_TRUE(byte_view(file.data(), file.size()).equals_text(t, "/Title"));
    }
    fclose(f);
  }
}

// A PDF with a classic cross-reference table over the given objects
// (numbered from 1), the trailer naming object info as /Info.
std::string classic_pdf(const std::vector<std::string>& objects, int info) {
  std::string s = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objects.size(); i++) {
    at.push_back(s.size());
    s += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = s.size();
  s += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t a : at) {
    char entry[32];
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", a);
    s += entry;
  }
  s += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info " + std::to_string(info) +
       " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return s;
}

// Test that only the information dictionary's /Title names the document:
// a bookmark's or an annotation's title elsewhere in the file does not, and
// an indirect reference to a missing object gives none.
TEST(PdfTitleTest, OnlyTheInformationDictionary) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    int info;
    const char* title;
  } cases[] = {
      {"info title", {"<< /Type /Catalog >>", "<< /Title (Minutes) /Author (Ann) >>"}, 2, "Minutes"},
      {"bookmark after the info", {"<< /Type /Catalog >>", "<< /Author (Ann) >>", "<< /Title (Chapter 1) >>"}, 2,
       nullptr},
      {"info names a missing object", {"<< /Type /Catalog >>", "<< /Title (Chapter 1) >>"}, 7, nullptr},
      {"title key inside a longer name", {"<< /Type /Catalog >>", "<< /TitleX (No) /Title (Yes) >>"}, 2, "Yes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = classic_pdf(c.objects, c.info);
    const std::string path = dir.file("t.pdf");
    ASSERT_TRUE(write_file(path, pdf.data(), pdf.size()));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const uint64_t at = pdf_info_title_at(f, pdf.size());
    fclose(f);
    if (c.title == nullptr) {
      EXPECT_EQ(at, byte_view::npos);
      continue;
    }
    ASSERT_NE(at, byte_view::npos);
    EXPECT_EQ(pdf_title_from(byte_view(pdf.data(), pdf.size()).from(at + 6)), c.title);
  }
}

// Test the version test: the byte after "%PDF-1" must be printable.
TEST(PdfHeaderTest, VersionCharacter) {
  struct Case {
    const char* name;
    std::string head;
    int expected;
  } cases[] = {
      {"1.4", "%PDF-1.4\n", 1}, {"1.7", "%PDF-1.7\r", 1}, {"NUL", std::string("%PDF-1\0\n", 8), 0},
      {"LF", "%PDF-1\n", 0},    {"0x80", "%PDF-1\x80\n", 0}, {"space", "%PDF-1 \n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    EXPECT_EQ(kit_header_check(header_check_pdf, bytes_of(c.head), 512, &next), c.expected);
  }
}

// Test that an Illustrator file is named "ai" without the title renamer,
// and a PDF is named "pdf" with it.
TEST(PdfHeaderTest, Illustrator) {
  file_recovery next = kit_blank_record();
  std::string ai = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</Type/Catalog>>\nendobj\n";
  ai += std::string(3000, ' ') + "2 0 obj\n<</Illustrator 24.0 /Creator (Adobe Illustrator)>>\nendobj\n%%EOF\n";
  ASSERT_EQ(kit_header_check(header_check_pdf, bytes_of(ai), 512, &next), 1);
  EXPECT_STREQ(next.ext, "ai");
  EXPECT_EQ(next.renamer, nullptr);
  EXPECT_EQ(next.file_check, final_size_pdf);
  const std::string pdf = "%PDF-1.5\n1 0 obj\n<</Illustrator_Like 1>>\nendobj\n%%EOF\n";
  ASSERT_EQ(kit_header_check(header_check_pdf, bytes_of(pdf), 512, &next), 1);
  EXPECT_STREQ(next.ext, "pdf");
  EXPECT_EQ(next.renamer, rename_pdf);
  // Carved, the Illustrator file keeps its extension and exact size.
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = pdf_list();
  for (uint32_t bs : {512u, 4096u}) {
    std::vector<uint8_t> image = bytes_of(ai);
    image.resize(8192, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(c.ext, "ai");
    EXPECT_EQ(c.final_size, ai.size());
  }
}

// A linearized file of exactly `total` bytes whose dictionary says /L
// written as l_text, ending with %%EOF and a line end at `total`.
std::vector<uint8_t> linearized(uint64_t total, const std::string& l_text, const std::string& tail = "%%EOF\n") {
  std::string s = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n4 0 obj\n<< /Linearized 1 /L" + l_text + " /H [ 700 130 ] /O 6 /E 900 /N 1 /T 1200 >>\nendobj\n";
  std::string body;
  while (s.size() + body.size() + tail.size() < total) body += "% filler line of the linearized test file\n";
  body.resize(total - s.size() - tail.size());
  return bytes_of(s + body + tail);
}

// Test the linearization length: the file keeps exactly /L bytes when %EOF
// ends within its last 20; the blanks and line breaks after /L are skipped;
// a file cut short, or without the marker at its end, is rejected.
TEST(PdfLinearizedTest, KeepsDeclaredLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = pdf_list();
  for (const char* l : {" 12345", "\n\t 12345", "12345", "\r\n12345"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(l)));
    const std::vector<uint8_t> file = linearized(12345, l);
    ASSERT_EQ(file.size(), 12345u);
    if (l[0] == ' ') {
      for (const std::string& f : kit_carve_everywhere(list.data(), file, "pdf", ole_header())) ADD_FAILURE() << f;
      continue;
    }
    std::vector<uint8_t> image = file;
    image.resize(16384, 0x25);
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    EXPECT_EQ(c.final_size, 12345u);
  }
  // The marker 19 bytes before the end still counts; 21 bytes before does not.
  file_recovery next = kit_blank_record();
  const std::vector<uint8_t> near_end = linearized(5000, " 5000", "%%EOF\n" + std::string(13, ' '));
  ASSERT_EQ(kit_header_check(header_check_pdf, near_end, 512, &next), 1);
  EXPECT_EQ(next.expected_size, 5000u);
  EXPECT_EQ(kit_final_size(next, near_end), 5000u);
  const std::vector<uint8_t> far_from_end = linearized(5000, " 5000", "%%EOF\n" + std::string(16, ' '));
  EXPECT_EQ(kit_final_size(next, far_from_end), 0u);
  // Fewer bytes carved than declared: rejected.
  const std::vector<uint8_t> file = linearized(40000, " 40000");
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), std::vector<uint8_t>(file.begin(), file.begin() + 30000), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

// Test that a linearized file saved again with an incremental update (by
// mutool, after qpdf linearized it with a cross-reference table or stream)
// keeps the update that follows its declared length, everywhere it is
// carved.
TEST(PdfLinearizedTest, KeepsUpdatesAfterDeclaredLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = pdf_list();
  for (const char* name : {"qpdf_lin_mutool_update.pdf.gz", "qpdf_lin_objstm_mutool_update.pdf.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_pdf, file, 4096, &next), 1);
    ASSERT_EQ(next.file_check, final_size_pdf_linearized);
    // The update lies wholly beyond the length the dictionary declares.
    EXPECT_LT(next.expected_size + 100, file.size());
    EXPECT_EQ(kit_final_size(next, file), file.size());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "pdf", ole_header())) ADD_FAILURE() << f;
  }
}

// Test that only an update's own %EOF carries a linearized file past its
// declared length: its startxref must point between that length and the
// marker, at "xref" or an object. Anything else after the file is cut off.
TEST(PdfLinearizedTest, WhatFollowsTheDeclaredLength) {
  const std::vector<uint8_t> base = linearized(5000, " 5000");
  const std::string update = "7 0 obj\n<< /Title (New) >>\nendobj\nxref\n0 1\n0000000000 65535 f \n7 1\n0000005000 00000 n \n"
                             "trailer\n<< /Size 8 /Prev 100 >>\nstartxref\n";
  // The offset of "xref" inside the update above.
  const uint64_t xref_at = 5000 + update.find("xref");
  struct Case {
    const char* name;
    std::string after;
    uint64_t size;  // 0: the declared length
  } cases[] = {
      {"xref section", update + std::to_string(xref_at) + "\n%%EOF\n", 0},
      {"xref section, CR LF", update + std::to_string(xref_at) + "\r\n%%EOF\r\n", 0},
      {"xref stream", "9 0 obj\n<< /Type /XRef /Size 10 >>\nstream\nxx\nendstream\nendobj\nstartxref\n5000\n%%EOF", 0},
      {"startxref before the declared length", update + "4000\n%%EOF\n", 5000},
      {"startxref at no xref", update + std::to_string(xref_at + 1) + "\n%%EOF\n", 5000},
      {"no startxref", "junk of another file %%EOF\n", 5000},
      {"marker only", "%%EOF\n", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = base;
    file.insert(file.end(), c.after.begin(), c.after.end());
    const uint64_t want = c.size != 0 ? c.size : file.size();
    // What the carve holds after the file: a blank and then other bytes.
    std::vector<uint8_t> carved = file;
    for (const char* more = " trailing bytes of the next file"; *more != 0; more++) carved.push_back(static_cast<uint8_t>(*more));
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_pdf, file, 512, &next), 1);
    EXPECT_EQ(kit_final_size(next, carved), want);
  }
}

// Test that a linearization dictionary without /L before its end (or a /L
// only after ">") falls back to the last %EOF, and that no digits give 0.
TEST(PdfLinearizedTest, DictionaryWithoutLength) {
  struct Case {
    const char* name;
    std::string dict;
    bool linearized;
    uint64_t expected;
  } cases[] = {
      {"no /L", "<< /Linearized 1 /H [ 1 2 ] >>\n/L 999", false, 0},
      {"/L without digits", "<< /Linearized 1 /L /N 1 >>", true, 0},
      {"/L first", "<< /Linearized 1 /L 777 /N 1 >>", true, 777},
      {"/N before /L", "<< /Linearized 1 /N 1 /L 778 >>", true, 778},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = "%PDF-1.6\n1 0 obj\n" + c.dict + "\nendobj\n%%EOF\n";
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_pdf, bytes_of(s), 512, &next), 1);
    EXPECT_EQ(next.file_check, c.linearized ? final_size_pdf_linearized : final_size_pdf);
    // Neither stops the carve at a length: updates may follow it.
    EXPECT_EQ(next.block_check, nullptr);
    if (c.linearized) {
      EXPECT_EQ(next.expected_size, c.expected);
    }
  }
}

// Test the end of a non-linearized file: CR LF after the last %EOF is kept,
// a blank after it is cut with everything after; no %EOF rejects.
TEST(PdfEndTest, LineEndAfterLastMarker) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = pdf_list();
  const std::string body = "%PDF-1.3\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\nupdate\n%%EOF";
  for (const char* end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    const std::vector<uint8_t> file = bytes_of(body + end);
    if (end[1] == '\n') {
      for (const std::string& f : kit_carve_everywhere(list.data(), file, "pdf", ole_header())) ADD_FAILURE() << f;
      continue;
    }
    std::vector<uint8_t> image = file;
    image.resize(4096, 'z');
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    EXPECT_EQ(c.final_size, file.size());
  }
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_pdf;
  EXPECT_EQ(kit_final_size(fr, bytes_of(body + " \r\nmore bytes")), body.size());
  EXPECT_EQ(kit_final_size(fr, bytes_of("%PDF-1.3\nno end marker\n")), 0u);
}

// Test the XMP creation date: as element content and as an attribute in
// either quotes the same time; the name with a prefix other than xap, or
// lying after the file's end, gives none.
TEST(PdfDateTest, XmpCreateDate) {
  const uint64_t want = date19_to_time("2021-03-04T05:06:07");
  ASSERT_NE(want, 0u);
  struct Case {
    const char* name;
    std::string xmp;
    bool dated;
  } cases[] = {
      {"element", "<xap:CreateDate>2021-03-04T05:06:07+01:00</xap:CreateDate>", true},
      {"double quotes", "<rdf:Description xap:CreateDate=\"2021-03-04T05:06:07Z\"/>", true},
      {"single quotes", "<rdf:Description xap:CreateDate='2021-03-04T05:06:07'/>", true},
      {"xmp prefix", "<xmp:CreateDate>2021-03-04T05:06:07Z</xmp:CreateDate>", false},
      {"no value", "<rdf:Description xap:CreateDate  =\"2021-03-04T05:06:07Z\"/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name crosses a 4096-byte read.
    std::string s = "%PDF-1.4\n" + std::string(4090, ' ') + c.xmp + "\n%%EOF\n";
    ScopedLogMute mute;
    const std::vector<format_enable_t> list = pdf_list();
    std::vector<uint8_t> image = bytes_of(s);
    image.resize(image.size() + 8192, 0);
    const kit_carve_t k = kit_carve(list.data(), image, 0, 512);
    ASSERT_EQ(k.final_size, s.size());
    EXPECT_EQ(k.file_time, c.dated ? want : 0u);
  }
  // A date written after the file's last %EOF belongs to what follows.
  const std::string s = "%PDF-1.4\nbody\n%%EOF\n";
  std::vector<uint8_t> image = bytes_of(s + "<xap:CreateDate>2021-03-04T05:06:07</xap:CreateDate>");
  image.resize(4096, 0);
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = pdf_list();
  const kit_carve_t k = kit_carve(list.data(), image, 0, 512);
  EXPECT_EQ(k.final_size, s.size());
  EXPECT_EQ(k.file_time, 0u);
}

// Test the title reader on the string forms a /Title key may hold.
TEST(PdfTitleTest, StringForms) {
  struct Case {
    const char* name;
    std::string after;
    const char* title;
  } cases[] = {
      {"literal", " (Plain title) /Author (x)", "Plain title"},
      {"no blank", "(Tight)", "Tight"},
      {"docx dropped", "(Report.docx)", "Report"},
      {"xls dropped", "(a.xls)", "a"},
      {"xlsx dropped", "(Book.xlsx)", "Book"},
      {"only .doc kept", "(.doc)", ".doc"},
      {"hex", "<48656C6C6F>", "Hello"},
      {"hex lower case and blanks", "<48 65 6c 6C\n6F>", "Hello"},
      {"hex odd digit", "<48656C6C6F4>", "Hello@"},
      {"hex UTF-16 with mark", "<FEFF004D0079002000530061006C00650073>", "My Sales"},
      {"octal UTF-16 with mark", "(\\376\\377\\000M\\000y\\000 \\000D\\000o\\000c)", "My Doc"},
      {"raw UTF-16 with mark", std::string("(\xFE\xFF\x00R\x00" "e\x00p)", 10), "Rep"},
      {"unterminated", "(abc", "abc"},
      {"a name, not a string", " /Foo", ""},
      {"blanks only", "   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes end where the read ended: a guard page follows them.
    GuardedBuffer g(0, c.after.size());
    memcpy(g.data(), c.after.data(), c.after.size());
    EXPECT_EQ(pdf_title_from(byte_view(g.data(), c.after.size())), c.title);
  }
}

// Test the hexadecimal digit values.
TEST(PdfTitleTest, HexDigits) {
  const struct {
    unsigned char c;
    int v;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {0xFF, -1}, {'/', -1}, {':', -1}};
  for (const auto& c : cases) EXPECT_EQ(pdf_hex_digit(c.c), c.v) << c.c;
}

}  // namespace
