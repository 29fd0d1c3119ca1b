// OLE2 compound documents: Word, Excel and PowerPoint files written by
// LibreOffice, workbooks and compound files written by SheetJS (whose FAT
// claims more sectors than the file has), and compound files of the other kinds made with the test
// writer, carve to their exact length and get the extension of their kind;
// crafted headers, truncated files and impossible directories are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "formats/file_doc.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> doc_list() { return kit_enable_list({&format_doc, &format_pdf, &format_ps}); }

// A PDF header on the block after a file ends it.
std::vector<uint8_t> pdf_header() {
  const std::string s = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  return std::vector<uint8_t>(s.begin(), s.end());
}

struct FixtureCase {
  const char* file;
  const char* ext;
};

const FixtureCase kFixtures[] = {
    {"lo_writer_title.doc.gz", "doc"},
    {"lo_writer_long.doc.gz", "doc"},
    {"lo_calc97.xls.gz", "xls"},
    {"lo_impress.ppt.gz", "ppt"},
    {"sheetjs_small.xls.gz", "xls"},
    {"sheetjs_two_fat.xls.gz", "xls"},
    {"sheetjs_cfb_mini.doc.gz", "doc"},
};

// Test that every document LibreOffice or SheetJS wrote carves to its exact length and
// bytes at every block size, start and trailer, with its kind's extension.
TEST(DocFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = doc_list();
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, pdf_header())) ADD_FAILURE() << f;
  }
}

// Test that a SheetJS file, whose FAT marks the sectors past its end as
// ends of chains, followed on the next block by another document ends at
// its own last sector, and that the other comes back on its own,
// byte-exact: the marks nothing leads to are no sectors of the file.
TEST(DocFixtureTest, ClaimedSectorsPastTheEndHideNothing) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = doc_list();
  std::vector<uint8_t> second;
  ASSERT_TRUE(kit_read_fixture("formats/lo_calc97.xls.gz", &second));
  for (const char* name : {"sheetjs_small.xls.gz", "sheetjs_two_fat.xls.gz", "sheetjs_cfb_mini.doc.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> first;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &first));
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      std::vector<uint8_t> image = first;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      const uint64_t at = image.size();
      image.insert(image.end(), second.begin(), second.end());
      image.resize(image.size() + 70000, 0);
      const kit_carve_t a = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(a.recognised);
      EXPECT_EQ(a.final_size, first.size());
      EXPECT_TRUE(a.bytes == first);
      const kit_carve_t b = kit_carve(list.data(), image, at, bs);
      ASSERT_TRUE(b.recognised);
      EXPECT_EQ(b.ext, "xls");
      EXPECT_TRUE(b.bytes == second);
    }
  }
}

// Test that installer packages wixl wrote, whose streams start on sector
// boundaries with a cabinet, a JPEG picture and a PDF, carve whole with
// those formats' modules enabled: nothing inside starts a file of its own.
TEST(DocFixtureTest, StreamsOnSectorBoundariesStayInside) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_cab, &format_doc, &format_jpg, &format_pdf, &format_ps});
  struct Case {
    const char* file;
    std::vector<std::string> heads;  // each starts a stream on a sector
  } cases[] = {
      {"wixl_embedded_cab.msi.gz", {"MSCF"}},
      {"wixl_binary_jpeg_pdf.msi.gz", {"MSCF", "\xFF\xD8\xFF", "%PDF-1"}},
  };
  for (const Case& fc : cases) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& head : fc.heads) {
      const uint64_t at = byte_view(file.data(), file.size()).find_text(0, head.c_str());
      ASSERT_NE(at, byte_view::npos) << head;
      ASSERT_EQ(at % 512, 0u) << head;
    }
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(bs);
      std::vector<uint8_t> image = file;
      image.resize(file.size() + 8192, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      EXPECT_EQ(c.ext, "doc");
      EXPECT_EQ(c.final_size, file.size());
    }
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "doc", pdf_header())) ADD_FAILURE() << f;
  }
}

// Test that the title LibreOffice wrote into the summary information is read.
TEST(DocFixtureTest, SummaryTitle) {
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/lo_writer_title.doc.gz", &file));
  // The stream lies in the mini stream; find its property set by its byte order and format id.
  const byte_view v(file.data(), file.size());
  const uint8_t fmtid[4] = {0xE0, 0x85, 0x9F, 0xF2};
  size_t at = 0;
  for (; at + 0x30 < file.size(); at += 64) {
    if (v.equals(at, "\xFE\xFF", 2) && v.equals(at + 0x1C, fmtid, 4)) break;
  }
  ASSERT_LT(at + 0x30, file.size());
  const char* ext = nullptr;
  std::string title;
  doc_parse_summary(v.from(at), &ext, &title);
  EXPECT_EQ(title, "Quarterly Report");
}

cfb_entry_t stream(const std::string& name, size_t size, uint32_t seed = 1) {
  cfb_entry_t e;
  e.name = name;
  e.data = cfb_filler(size, seed);
  return e;
}
cfb_entry_t stream_of(const std::string& name, const std::vector<uint8_t>& data) {
  cfb_entry_t e;
  e.name = name;
  e.data = data;
  return e;
}
cfb_entry_t storage(const std::string& name) {
  cfb_entry_t e;
  e.name = name;
  e.type = 1;
  return e;
}
cfb_entry_t text_stream(const std::string& name, const std::string& text) {
  std::vector<uint8_t> d = cfb_filler(300, 9);
  d.insert(d.end(), text.begin(), text.end());
  return stream_of(name, d);
}
cfb_entry_t summary(const std::string& app, bool wide = false, const std::string& title = "Torva") {
  return stream_of("\x05SummaryInformation", cfb_summary_info(app, wide, title));
}

struct KindCase {
  const char* name;
  cfb_layout_t layout;
  const char* header_ext;  // named by the header check
  const char* final_ext;   // after the renamer
  bool everywhere;         // carved at every block size, start and trailer
};

cfb_layout_t layout_of(std::initializer_list<cfb_entry_t> entries, int version = 3, bool dir_last = false,
                   uint32_t min_fat = 0) {
  cfb_layout_t s;
  s.entries = entries;
  s.version = version;
  s.directory_last = dir_last;
  s.min_fat_sectors = min_fat;
  return s;
}

std::vector<KindCase> kind_cases() {
  return {
      {"Word", layout_of({stream("WordDocument", 6000), stream("1Table", 900), summary("Microsoft Office Word")}), "doc", "doc", false},
      {"Excel", layout_of({stream("Workbook", 5000), summary("Microsoft Excel")}), "xls", "xls", false},
      {"Works spreadsheet", layout_of({stream("Workbook", 700), stream("WksSSWorkBook", 4500)}), "xlr", "xlr", false},
      {"PowerPoint", layout_of({stream("PowerPoint Document", 9000), stream("Current User", 60)}), "ppt", "ppt", false},
      {"Visio", layout_of({stream("VisioDocument", 7000)}), "vsd", "vsd", false},
      {"Works document", layout_of({stream("CONTENTS", 5000)}), "wps", "wps", false},
      {"Publisher", layout_of({stream("CONTENTS", 5000), text_stream("\x01CompObj", "Microsoft Publisher 3.0")}), "pub", "pub", true},
      {"Outlook message", layout_of({storage("__nameid_version1.0"), stream("__substg1.0_0037001F", 200)}), "msg", "msg", false},
      {"thumbnail cache", layout_of({stream("1", 5000), stream("2", 5000), stream("Catalog", 300)}), "db", "db", false},
      {"thumbnail catalog", layout_of({stream("1", 5000), stream("Catalog", 300)}), "db", "db", false},
      {"3ds Max", layout_of({stream("Scene", 8000), stream("Config", 100)}), "max", "max", false},
      {"Quicken backup", layout_of({stream(".QDF", 6000)}), "qdf-backup", "qdf-backup", false},
      {"Wilcom", layout_of({stream("\x05WilcomDesignInformationDDD", 200), stream("Design", 5000)}), "emb", "emb", false},
      {"StarDraw", layout_of({stream("StarDrawDocument3", 5000)}), "sda", "sda", false},
      {"StarImpress", layout_of({stream("StarDrawDocument3", 5000), text_stream("SfxWindows", "StarImpress 5.0")}), "sdd", "sdd", false},
      {"StarCalc", layout_of({stream("StarCalcDocument", 5000)}), "sdc", "sdc", false},
      {"StarWriter", layout_of({stream("StarWriterDocument", 5000)}), "sdw", "sdw", false},
      {"SolidWorks part", layout_of({stream("ISolidWorksInformation", 5000), summary("Microsoft Excel")}), "sldprt", "sldprt", false},
      {"MicroStation by its summary", layout_of({stream("Data", 5000), summary("MicroStation 8.11.9")}), "doc", "dgn", false},
      {"MicroStation by its entry", layout_of({stream("Dgn~H", 5000)}), "dgn", "dgn", false},
      {"WPS spreadsheet", layout_of({stream("Workbook", 5000), summary("Microsoft Excel", true)}), "xls", "et", false},
      {"PowerSHAPE", layout_of({stream("Model", 5000), summary("Delcam PowerSHAPE 2012", true)}), "doc", "psmodel", false},
      {"TurboCAD", layout_of({stream("Data", 5000), summary("TurboCAD for Windows")}), "doc", "tcw", false},
      {"TurboCAD French", layout_of({stream("Data", 5000), summary("TurboCAD pour Windows")}), "doc", "tcw", false},
      {"PowerPoint v4", layout_of({stream("PowerPoint Document", 20000), summary("Microsoft PowerPoint")}, 4), "ppt", "ppt", true},
      {"Revit", layout_of({stream("RevitPreview4.0", 5000)}), "rvt", "rvt", false},
      {"QuickBooks", layout_of({stream("file_COMPANY_FILE", 5000)}), "doc", "qbb", false},
      {"Camtasia", layout_of({stream("manifest.camxml", 5000)}), "doc", "camrec", false},
      // The directory beyond the first 64 KiB: only the renamer sees it.
      {"directory far away", layout_of({stream("PowerPoint Document", 70000)}, 3, true), "doc", "ppt", true},
      // More FAT sectors than the header lists: a DIFAT sector names the
      // rest, and the directory after them lies beyond the first 64 KiB.
      {"DIFAT", layout_of({stream("Workbook", 9000)}, 3, false, 130), "doc", "xls", true},
  };
}

// Test each kind: the header check's extension, then carving everywhere to
// the exact bytes with the extension after the renamer.
TEST(DocKindTest, NamedByKind) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = doc_list();
  for (const KindCase& kc : kind_cases()) {
    SCOPED_TRACE(kc.name);
    const std::vector<uint8_t> file = cfb_build(kc.layout);
    file_recovery none = kit_blank_record(), next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_doc, file, 4096, &none, &next), 1);
    EXPECT_STREQ(next.ext, kc.header_ext);
    EXPECT_EQ(next.file_check, final_size_doc);
    EXPECT_EQ(next.renamer, rename_doc);
    EXPECT_EQ(next.block_check, nullptr);
    if (kc.everywhere) {
      for (const std::string& f : kit_carve_everywhere(list.data(), file, kc.final_ext, pdf_header())) ADD_FAILURE() << f;
      continue;
    }
    // The others once per block size, random bytes after them.
    for (uint32_t bs : {512u, 4096u}) {
      std::vector<uint8_t> image = file;
      const std::vector<uint8_t> tail = kit_random_bytes(3 * bs - image.size() % bs, 77);
      image.insert(image.end(), tail.begin(), tail.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      EXPECT_EQ(c.ext, kc.final_ext) << "block size " << bs;
      EXPECT_EQ(c.final_size, file.size()) << "block size " << bs;
      EXPECT_TRUE(c.bytes == file) << "block size " << bs;
    }
  }
}

// Test the header tests one by one on a good header.
TEST(DocHeaderTest, Refusals) {
  struct Case {
    const char* name;
    size_t off;
    uint32_t value;
    int width;
    int version;  // the file's version before the change
    int expected;
  } cases[] = {
      {"good v3", 0, 0, 0, 3, 1},
      {"good v4", 0, 0, 0, 4, 1},
      {"byte order", 0x1C, 0xFEFF, 2, 3, 0},
      {"version 2", 0x1A, 2, 2, 3, 0},
      {"version 5", 0x1A, 5, 2, 3, 0},
      {"reserved u16", 0x22, 1, 2, 3, 0},
      {"reserved u32", 0x24, 1, 4, 3, 0},
      {"mini shift 7", 0x20, 7, 2, 3, 0},
      {"v3 with shift 12", 0x1E, 12, 2, 3, 0},
      {"v4 with shift 9", 0x1E, 9, 2, 4, 0},
      {"v3 with directory count", 0x28, 1, 4, 3, 0},
      {"v4 without directory count", 0x28, 0, 4, 4, 0},
      {"no FAT sector", 0x2C, 0, 4, 3, 0},
      {"51 DIFAT sectors", 0x48, 51, 4, 3, 0},
      {"50 DIFAT sectors", 0x48, 50, 4, 3, 1},
      {"110 FAT sectors, no DIFAT", 0x2C, 110, 4, 3, 0},
      {"109 FAT sectors", 0x2C, 109, 4, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = cfb_build(layout_of({stream("WordDocument", 5000)}, c.version));
    put_le(file, c.off, c.value, c.width);
    file_recovery none = kit_blank_record(), next = kit_blank_record();
    EXPECT_EQ(kit_header_check(header_check_doc, file, 512, &none, &next), c.expected);
  }
  // 50 DIFAT sectors name up to 109 + 50 * 127 FAT sectors; one more is refused.
  std::vector<uint8_t> file = cfb_build(layout_of({stream("WordDocument", 5000)}));
  const uint32_t fats[2] = {109 + 50 * 127, 109 + 50 * 127 + 1};
  for (int k = 0; k < 2; k++) {
    file[0x48] = 50;
    put_le32(file, 0x2C, fats[k]);
    file_recovery none = kit_blank_record(), next = kit_blank_record();
    EXPECT_EQ(kit_header_check(header_check_doc, file, 512, &none, &next), k == 0 ? 1 : 0) << fats[k];
  }
}

// Writes bytes to a file named name in dir, runs rename_doc on it and
// returns the extension it ends with.
std::string renamed_ext(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  file_recovery fr = kit_blank_record();
  const std::string path = dir.file(name);
  FILE* f = temp_stream_open(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  snprintf(fr.path, sizeof(fr.path), "%s", path.c_str());
  rename_doc(&fr);
  temp_stream_remove(fr.path);
  const char* dot = strrchr(fr.path, '.');
  return dot != nullptr ? dot + 1 : "";
}

// Test the final size from the FAT: a file whose last used FAT entry is 9
// is 11 sectors of 512 bytes; fewer carved bytes drop it, more are cut off.
TEST(DocSizeTest, LastUsedFatEntry) {
  // One FAT sector, one directory sector and one 4096-byte stream of 8
  // sectors: entries 0 to 9 are used.
  const std::vector<uint8_t> file = cfb_build(layout_of({stream("WordDocument", 4096)}));
  ASSERT_EQ(file.size(), 5632u);
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_doc;
  std::vector<uint8_t> longer = file;
  longer.resize(file.size() + 3000, 0x5A);
  EXPECT_EQ(kit_final_size(fr, longer), 5632u);
  EXPECT_EQ(kit_final_size(fr, file), 5632u);
  const std::vector<uint8_t> cut(file.begin(), file.begin() + 5120);
  EXPECT_EQ(kit_final_size(fr, cut), 0u);
}

// Test that a chain of one sector at the end of the file counts, though no
// FAT entry links to it: a 4096-byte stream of a version 4 file (one
// 4096-byte sector), the directory laid last, a mini stream of one sector.
TEST(DocSizeTest, LastSectorOfAChainOfOne) {
  const struct {
    const char* name;
    cfb_layout_t layout;
  } rows[] = {
      {"version 4, stream of one sector last", layout_of({stream("Small", 100), stream("WordDocument", 4096)}, 4)},
      {"directory last", layout_of({stream("WordDocument", 5000)}, 3, true)},
      {"mini stream of one sector last", layout_of({stream("Small", 300)})},
  };
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_doc;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = cfb_build(row.layout);
    std::vector<uint8_t> longer = file;
    longer.resize(file.size() + 9000, 0x5A);
    EXPECT_EQ(kit_final_size(fr, longer), file.size());
  }
}

// Test the damaged files the final-size check drops: a stream larger than
// the file, a big stream starting beyond the FAT, a directory chain that
// leaves the FAT, an unreadable FAT sector, a FAT larger than the file, a
// FAT that does not mark itself, a directory that does not start with the
// root entry.
TEST(DocSizeTest, DamagedFilesDropped) {
  const std::vector<uint8_t> good = cfb_build(layout_of({stream("WordDocument", 6000), stream("Small", 100)}));
  // The directory is the sector after the FAT: sector 1, at byte 1024.
  ASSERT_EQ(good[0x30], 1);
  const size_t entry1 = 1024 + 128;  // "WordDocument"
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_doc;
  ASSERT_EQ(kit_final_size(fr, good), good.size());
  struct Case {
    const char* name;
    size_t off;
    uint32_t value;
  } cases[] = {
      {"stream larger than the file", entry1 + 0x78, 100000},
      {"big stream beyond the FAT", entry1 + 0x74, 200},
      {"directory outside the FAT", 0x30, 5000},
      {"FAT sector beyond the file", 0x4C, 900},
      {"FAT larger than the file", 0x2C, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    put_le32(bad, c.off, c.value);
    EXPECT_EQ(kit_final_size(fr, bad), 0u);
  }
  // A FAT that does not mark its own sector, or a directory whose first
  // entry is not the root, was not written with this header: the document
  // was cut or overwritten there.
  std::vector<uint8_t> unmarked = good;
  put_le32(unmarked, 512, 0xFFFFFFFF);
  EXPECT_EQ(kit_final_size(fr, unmarked), 0u) << "FAT sector not marked as one";
  std::vector<uint8_t> rootless = good;
  rootless[1024 + 0x42] = 2;
  EXPECT_EQ(kit_final_size(fr, rootless), 0u) << "directory's first entry not the root";
  // A big stream starting exactly at E (128 entries) is still taken.
  std::vector<uint8_t> edge = good;
  put_le32(edge, entry1 + 0x74, 128);
  EXPECT_EQ(kit_final_size(fr, edge), good.size());
  // A looping directory chain ends the walk; the size stays the FAT's.
  std::vector<uint8_t> loop = good;
  put_le32(loop, 512 + 4 * 1, 1);
  EXPECT_EQ(kit_final_size(fr, loop), good.size());
}

// Test that a document cut short on the disk is dropped when carved.
TEST(DocSizeTest, TruncatedCarveDropped) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = doc_list();
  const std::vector<uint8_t> file = cfb_build(layout_of({stream("WordDocument", 30000), summary("Microsoft Word 9.0")}));
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
    const kit_carve_t c = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

// What a document says of the header at off once it is complete, its copy
// holding bytes (as many as were carved): its holds asked with no block.
hold_t complete_hold(const std::vector<uint8_t>& bytes, uint64_t off) {
  file_recovery none = kit_blank_record(), fr = kit_blank_record();
  if (kit_header_check(header_check_doc, bytes, 512, &none, &fr) != 1 || fr.holds == nullptr) return HOLD_NONE;
  fr.stream = scratch_file();
  if (fr.stream == nullptr) return HOLD_NONE;
  if (fwrite(bytes.data(), 1, bytes.size(), fr.stream) != bytes.size()) abort();
  fflush(fr.stream);
  fr.size = bytes.size();
  const hold_t hold = fr.holds(&fr, off, &format_jpg, nullptr, 0);
  fclose(fr.stream);
  return hold;
}

// The document's first 60%, then what a reused card holds where the rest
// was: seeded old data, as far as the whole document went.
std::vector<uint8_t> cut_over_old_data(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> carved(file.begin(), file.begin() + static_cast<long>(file.size() * 6 / 10));
  const std::vector<uint8_t> old = kit_random_bytes(file.size() - carved.size(), 65);
  carved.insert(carved.end(), old.begin(), old.end());
  return carved;
}

// The same with old data where its first FAT sector (sector 0) was.
std::vector<uint8_t> fat_overwritten(std::vector<uint8_t> carved) {
  const std::vector<uint8_t> old = kit_random_bytes(512, 66);
  std::copy(old.begin(), old.end(), carved.begin() + 512);
  return carved;
}

// Test what a cut document, asked once it is complete (rejected, its copy
// still open), says its carved part places, when the FAT or the directory
// it would read lay in what was lost: gsf writes every table after the
// streams, so only the first sector, which follows the header in every
// compound file, is placed (there its JPEG starts), and nothing past the
// cut; LibreOffice writes its first FAT sectors first and its directory
// last, so every sector those FAT sectors link into a chain is placed,
// unless the FAT sector was lost as well (it no longer marks itself). A
// complete document still places what its directory's chains reach.
TEST(DocHoldTest, ACutDocumentPlacesWhatWasCarvedOfIt) {
  const std::vector<uint8_t> gsf = kit_fixture("formats/gsf_jpeg_stream_png.ole.gz");
  const std::vector<uint8_t> writer = kit_fixture("formats/lo_writer_long.doc.gz");
  const std::vector<uint8_t> msi = kit_fixture("formats/wixl_binary_jpeg_pdf.msi.gz");
  ASSERT_FALSE(gsf.empty() || writer.empty() || msi.empty());
  const byte_view w(writer.data(), writer.size());
  // A sector inside the cut part that LibreOffice's first FAT sector
  // (sector 0, describing sectors 0 to 127) links to the next one.
  const uint64_t linked = 100;
  ASSERT_EQ(w.le32(0x4C), 0u);
  ASSERT_LT((linked + 2) * 512, writer.size() * 6 / 10);
  ASSERT_LT(w.le32(512 + linked * 4), 0xFFFFFFFAu);
  const uint64_t jpeg_in_msi = byte_view(msi.data(), msi.size()).find_text(0, "\xFF\xD8\xFF");
  ASSERT_NE(jpeg_in_msi, byte_view::npos);
  const struct {
    const char* name;
    std::vector<uint8_t> carved;
    uint64_t off;
    hold_t want;
  } rows[] = {
      {"gsf, the JPEG in its first sector", cut_over_old_data(gsf), 512, HOLD_PROOF},
      {"gsf, past the cut", cut_over_old_data(gsf), gsf.size() * 7 / 10 / 512 * 512, HOLD_NONE},
      {"LibreOffice, a sector its carved FAT links", cut_over_old_data(writer), (linked + 1) * 512, HOLD_PROOF},
      {"LibreOffice, its first FAT sector overwritten too", fat_overwritten(cut_over_old_data(writer)),
       (linked + 1) * 512, HOLD_NONE},
      {"complete installer, its JPEG stream", msi, jpeg_in_msi, HOLD_PROOF},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(complete_hold(r.carved, r.off), r.want);
  }
}

// Test the renamer's own rules: a ".sdd" file keeps "sdd" over the drawing
// stream; "Workbook" does not replace an extension found before it; the last
// match in directory order wins; a summary stream above 1 MiB is ignored.
TEST(DocRenameTest, Rules) {
  TempDir dir;
  EXPECT_EQ(renamed_ext(dir, "f1.sdd", cfb_build(layout_of({stream("StarDrawDocument3", 5000)}))), "sdd");
  EXPECT_EQ(renamed_ext(dir, "f2.doc", cfb_build(layout_of({stream("StarDrawDocument3", 5000)}))), "sda");
  EXPECT_EQ(renamed_ext(dir, "f3.doc", cfb_build(layout_of({stream("VisioDocument", 5000), stream("Workbook", 100)}))), "vsd");
  EXPECT_EQ(renamed_ext(dir, "f4.doc", cfb_build(layout_of({stream("Workbook", 100), stream("VisioDocument", 5000)}))), "vsd");
  EXPECT_EQ(renamed_ext(dir, "f5.doc", cfb_build(layout_of({stream("Scene", 100), stream("VisioDocument", 5000)}))), "vsd");
  EXPECT_EQ(renamed_ext(dir, "f6.doc", cfb_build(layout_of({stream("VisioDocument", 5000), stream("Scene", 100)}))), "max");
  // "doc.det" and "Version" count as the second entry of a sector only.
  EXPECT_EQ(renamed_ext(dir, "f7.doc", cfb_build(layout_of({stream("doc.det", 100), stream("X", 5000)}))), "psmodel");
  EXPECT_EQ(renamed_ext(dir, "f8.doc", cfb_build(layout_of({stream("X", 5000), stream("doc.det", 100)}))), "doc");
  EXPECT_EQ(renamed_ext(dir, "f9.doc", cfb_build(layout_of({stream("Version", 100)}))), "snt");
  // A name compares with its length field: "Scene" with a longer field is no match.
  std::vector<uint8_t> bent = cfb_build(layout_of({stream("Scene", 5000)}));
  bent[1024 + 128 + 0x40] = 14;
  EXPECT_EQ(renamed_ext(dir, "f10.doc", bent), "doc");
  // An unreadable file keeps its name.
  std::vector<uint8_t> garbage(4096, 0x11);
  EXPECT_EQ(renamed_ext(dir, "f11.doc", garbage), "doc");

  std::vector<uint8_t> app = cfb_summary_info("MicroStation 8", false, "");
  std::vector<uint8_t> big = app;
  big.resize(0x100000, 0);
  EXPECT_EQ(renamed_ext(dir, "f12.doc", cfb_build(layout_of({stream_of("\x05SummaryInformation", big)}))), "dgn");
  big.resize(0x100001, 0);
  EXPECT_EQ(renamed_ext(dir, "f13.doc", cfb_build(layout_of({stream_of("\x05SummaryInformation", big)}))), "doc");
}

// Test the property-set parser: application names and the title, and sets
// whose tables or strings run past the data.
TEST(DocSummaryTest, Properties) {
  struct Case {
    const char* app;
    bool wide;
    const char* before;  // extension known before
    const char* expected;
  } cases[] = {
      {"Microsoft Word 8.0", false, nullptr, "doc"},
      {"Microsoft Office Word", false, nullptr, "doc"},
      {"Microsoft Excel", false, nullptr, "xls"},
      {"Microsoft Excel", false, "sldprt", "sldprt"},
      {"Microsoft PowerPoint", false, nullptr, "ppt"},
      {"MicroStation", false, nullptr, "dgn"},
      {"TurboCAD for Windows", false, nullptr, "tcw"},
      {"TurboCAD for Windows 2", false, nullptr, nullptr},
      {"LibreOffice/7.4", false, "xls", "xls"},
      {"Microsoft Excel", true, "xls", "et"},
      {"Delcam PowerSHAPE", true, nullptr, "psmodel"},
      {"Microsoft Word", true, "ppt", "ppt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + (c.wide ? " (UTF-16)" : ""));
    const std::vector<uint8_t> s = cfb_summary_info(c.app, c.wide, "My Title");
    const char* ext = c.before;
    std::string title;
    doc_parse_summary(byte_view(s.data(), s.size()), &ext, &title);
    if (c.expected == nullptr) {
      EXPECT_EQ(ext, nullptr);
    } else {
      ASSERT_NE(ext, nullptr);
      EXPECT_STREQ(ext, c.expected);
    }
    EXPECT_EQ(title, "My Title");
  }
  // Cut anywhere, the parser stays inside the data (a guard page follows it).
  const std::vector<uint8_t> s = cfb_summary_info("MicroStation", false, "Title");
  for (size_t cut = 0; cut <= s.size(); cut++) {
    GuardedBuffer g(0, cut);
    if (cut > 0) memcpy(g.data(), s.data(), cut);
    const char* ext = nullptr;
    std::string title;
    doc_parse_summary(byte_view(g.data(), cut), &ext, &title);
    // The application name is the last value: its text ends 3 padding bytes
    // before the end.
    if (cut < s.size() - 3) {
      EXPECT_EQ(ext, nullptr) << cut;
    }
  }
  // A property count whose table runs past the data is refused whole.
  std::vector<uint8_t> huge = s;
  put_le32(huge, 0x30 + 4, 0x20000000);
  const char* ext = nullptr;
  std::string title;
  doc_parse_summary(byte_view(huge.data(), huge.size()), &ext, &title);
  EXPECT_EQ(ext, nullptr);
  EXPECT_TRUE(title.empty());
}

}  // namespace

namespace {

// Test that compound files with bytes changed in their header, FAT and
// directory never make the checks read outside their buffers or the file,
// loop, or size a file beyond its bytes (the sanitizers and the guard page
// watch the reads).
TEST(DocHostileTest, MutatedFilesStayInBounds) {
  ScopedLogMute mute;
  std::vector<std::vector<uint8_t>> bases;
  std::vector<uint8_t> lo;
  ASSERT_TRUE(kit_read_fixture("formats/lo_writer_title.doc.gz", &lo));
  bases.push_back(lo);
  bases.push_back(cfb_build(layout_of({stream("PowerPoint Document", 9000), summary("Microsoft PowerPoint")}, 4)));
  bases.push_back(cfb_build(layout_of({stream("Workbook", 3000), summary("MicroStation", true, "T")}, 3, false, 120)));
  TempDir dir;
  int accepted = 0;
  for (size_t b = 0; b < bases.size(); b++) {
    for (uint32_t seed = 1; seed <= 50; seed++) {
      SCOPED_TRACE("base " + std::to_string(b) + " seed " + std::to_string(seed));
      std::vector<uint8_t> file = bases[b];
      const std::vector<uint8_t> r = kit_random_bytes(64, seed * 31 + static_cast<uint32_t>(b));
      // A few bytes anywhere in the first 4 KiB (header, FAT, directory),
      // whole u32 fields set to extreme values in the header.
      for (int k = 0; k < 1 + r[0] % 6; k++) {
        const size_t at = (static_cast<size_t>(r[1 + 2 * k]) << 8 | r[2 + 2 * k]) % (file.size() < 4096 ? file.size() : 4096);
        file[at] = r[20 + k];
      }
      if (r[30] % 3 == 0) put_le32(file, 0x2C + 4 * (r[31] % 8), r[32] % 2 ? 0xFFFFFFFFu : 0x7FFFFFF0u + r[33]);
      file_recovery none = kit_blank_record(), next = kit_blank_record();
      if (kit_header_check(header_check_doc, file, 512, &none, &next) == 0) continue;
      accepted++;
      EXPECT_LE(kit_final_size(next, file), file.size());
      const std::vector<uint8_t> half(file.begin(), file.begin() + file.size() / 2);
      EXPECT_LE(kit_final_size(next, half), half.size());
      renamed_ext(dir, "m" + std::to_string(b) + "_" + std::to_string(seed) + ".doc", file);
    }
  }
  EXPECT_GT(accepted, 40);
}

}  // namespace
