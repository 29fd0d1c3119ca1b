// Zip archives and their kin: archives written by Info-ZIP (deflated,
// stored, commented, zip64, streamed with data descriptors), the JDK's jar,
// LibreOffice and python's zipfile carve to their exact lengths and get
// their kind's extension; crafted archives pin the name and mimetype
// tables, the record walk (zip64 end records, split marker, comments,
// descriptors, times) and the refusal of damaged or truncated archives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "formats/file_zip.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/scan_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

std::vector<format_enable_t> zip_list() { return kit_enable_list({&format_tif, &format_zip}); }

// A local header of another archive, to follow a file on the next block:
// the archive in progress is complete, so this starts a new file.
std::vector<uint8_t> next_zip_header() {
  std::vector<uint8_t> h(64, 0);
  const uint8_t b[] = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'x'};
  memcpy(h.data(), b, sizeof(b));
  return h;
}

struct FixtureCase {
  const char* file;
  const char* ext;  // the kept file's extension after renaming
};

// Archives of Info-ZIP and the JDK.
const FixtureCase kArchives[] = {
    {"info_zip_deflate.zip.gz", "zip"},  {"info_zip_stored.zip.gz", "zip"},      {"info_zip_comment.zip.gz", "zip"},
    {"info_zip_zip64.zip.gz", "zip"},    {"info_zip_streamed.zip.gz", "zip"},    {"info_zip_stdin_zip64.zip.gz", "zip"},
    {"info_zip_android.apk.gz", "apk"},  {"info_zip_extension.xpi.gz", "xpi"},   {"jdk.jar.gz", "jar"},
};
// Signed packages and the archives they were signed from: apksigner's APK
// Signing Block between the last member and the central directory (with
// and without the v1 scheme's META-INF members; on a 4 KiB boundary, and
// right after the last member's data), jarsigner's signature members.
const FixtureCase kSigned[] = {
    {"info_zip_unsigned.apk.gz", "apk"}, {"apksigner_v1_v2_v3.apk.gz", "apk"}, {"apksigner_v2_only.apk.gz", "apk"},
    {"jdk_unsigned.jar.gz", "jar"},      {"jarsigner_signed.jar.gz", "jar"},
    {"apksigner_block_after_members.apk.gz", "apk"},
};
// Documents of LibreOffice and python's zipfile.
const FixtureCase kDocuments[] = {
    {"lo_doc.docx.gz", "docx"},      {"lo_sheet.xlsx.gz", "xlsx"},      {"lo_slides.pptx.gz", "pptx"},
    {"lo_doc.odt.gz", "odt"},        {"lo_sheet.ods.gz", "ods"},        {"lo_slides.odp.gz", "odp"},
    {"py_msoffice.docx.gz", "docx"}, {"py_msoffice.xlsx.gz", "xlsx"}, {"py_msoffice.pptx.gz", "pptx"},
    {"py_book.epub.gz", "epub"},
};

void carve_fixtures(const FixtureCase* cases, size_t n) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = zip_list();
  for (size_t i = 0; i < n; i++) {
    const FixtureCase& fc = cases[i];
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, next_zip_header())) ADD_FAILURE() << f;
  }
}

// Test that every real archive carves to its exact bytes with its kind's
// extension at block sizes 512, 4096 and 65536, every start and trailer.
TEST(ZipFixtureTest, ArchivesCarveToExactSizeAndKind) { carve_fixtures(kArchives, sizeof(kArchives) / sizeof(kArchives[0])); }

// Test that signed Android and Java packages carve to their exact bytes
// like the archives they were signed from: the signing block apksigner puts
// before the central directory is part of the package.
TEST(ZipFixtureTest, SignedPackagesCarveToExactSizeAndKind) {
  carve_fixtures(kSigned, sizeof(kSigned) / sizeof(kSigned[0]));
}

// Test the same for office documents and e-books.
TEST(ZipFixtureTest, DocumentsCarveToExactSizeAndKind) {
  carve_fixtures(kDocuments, sizeof(kDocuments) / sizeof(kDocuments[0]));
}

// Test that a file stored uncompressed in an archive (zip -n .jpg, zip -n
// .pdf, zip -0 with a PNG) and starting on a sector boundary stays part of
// the archive, which carves whole with the stored file's module enabled.
TEST(ZipFixtureTest, StoredMemberOnASectorBoundaryStaysInside) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_jpg, &format_pdf, &format_png, &format_tif, &format_zip});
  struct Case {
    const char* file;
    const char* member_head;  // the stored member's first bytes, at 1024
  } cases[] = {
      {"info_zip_stored_jpeg_at_1024.zip.gz", "\xFF\xD8\xFF"},
      {"info_zip_stored_pdf_at_1024.zip.gz", "%PDF-1"},
      {"info_zip_stored_png_at_1024.zip.gz", "\x89PNG"},
  };
  for (const Case& fc : cases) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    ASSERT_TRUE(byte_view(file.data(), file.size()).equals_text(1024, fc.member_head));
    for (uint32_t bs : {512u, 1024u}) {
      SCOPED_TRACE(bs);
      std::vector<uint8_t> image = file;
      image.resize(file.size() + 8192, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      EXPECT_EQ(c.ext, "zip");
      EXPECT_EQ(c.final_size, file.size());
    }
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "zip", next_zip_header())) ADD_FAILURE() << f;
  }
}

// Test that an empty archive (only an end record, no local header) is not
// recognised: nothing marks its start.
TEST(ZipFixtureTest, EmptyArchiveIsNotRecognised) {
  ScopedLogMute mute;
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/py_empty.zip.gz", &file));
  ASSERT_EQ(file.size(), 22u);
  file.resize(4096, 0);
  const std::vector<format_enable_t> list = zip_list();
  EXPECT_FALSE(kit_carve(list.data(), file, 0, 512).recognised);
}

// ---- A small archive writer for crafted cases ----

void put_bytes(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

struct Member {
  std::string name;
  std::string data;
  uint16_t method = 0;
  bool descriptor = false;      // sizes 0 in the header, a descriptor after the data
  uint16_t date = 0x5432;       // 2022-01-18
  uint16_t time = 0x6000;       // 12:00:00
  int64_t descriptor_size = -1; // a wrong size to write in the descriptor (-1: the right one)
  bool sizes_in_header = false;  // with a descriptor: the header holds the sizes too
};

struct Archive {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> offsets;
};

// Members, their central directory and the end record (with comment).
Archive make_zip(const std::vector<Member>& members, const std::string& comment = "", bool zip64_end = false) {
  Archive a;
  for (const Member& m : members) {
    a.offsets.push_back(static_cast<uint32_t>(a.bytes.size()));
    const uint32_t crc = crc32_update(0, m.data.data(), m.data.size());
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    append_le32(a.bytes, 0x04034B50);
    append_le16(a.bytes, 20);
    append_le16(a.bytes, m.descriptor ? 8 : 0);
    append_le16(a.bytes, m.method);
    append_le16(a.bytes, m.time);
    append_le16(a.bytes, m.date);
    const bool zero = m.descriptor && !m.sizes_in_header;
    append_le32(a.bytes, zero ? 0 : crc);
    append_le32(a.bytes, zero ? 0 : size);
    append_le32(a.bytes, zero ? 0 : size);
    append_le16(a.bytes, static_cast<uint32_t>(m.name.size()));
    append_le16(a.bytes, 0);
    put_bytes(a.bytes, m.name);
    put_bytes(a.bytes, m.data);
    if (m.descriptor) {
      append_le32(a.bytes, 0x08074B50);
      append_le32(a.bytes, crc);
      append_le32(a.bytes, m.descriptor_size >= 0 ? static_cast<uint32_t>(m.descriptor_size) : size);
      append_le32(a.bytes, size);
    }
  }
  const uint32_t cd_start = static_cast<uint32_t>(a.bytes.size());
  for (size_t i = 0; i < members.size(); i++) {
    const Member& m = members[i];
    append_le32(a.bytes, 0x02014B50);
    append_le16(a.bytes, 20);
    append_le16(a.bytes, 20);
    append_le16(a.bytes, m.descriptor ? 8 : 0);
    append_le16(a.bytes, m.method);
    append_le16(a.bytes, m.time);
    append_le16(a.bytes, m.date);
    append_le32(a.bytes, crc32_update(0, m.data.data(), m.data.size()));
    append_le32(a.bytes, static_cast<uint32_t>(m.data.size()));
    append_le32(a.bytes, static_cast<uint32_t>(m.data.size()));
    append_le16(a.bytes, static_cast<uint32_t>(m.name.size()));
    append_le16(a.bytes, 0);
    append_le16(a.bytes, 0);
    append_le16(a.bytes, 0);
    append_le16(a.bytes, 0);
    append_le32(a.bytes, 0);
    append_le32(a.bytes, a.offsets[i]);
    put_bytes(a.bytes, m.name);
  }
  const uint32_t cd_end = static_cast<uint32_t>(a.bytes.size());
  if (zip64_end) {
    const uint32_t end64 = cd_end;
    append_le32(a.bytes, 0x06064B50);
    append_le64(a.bytes, 44);
    append_le16(a.bytes, 45);
    append_le16(a.bytes, 45);
    append_le32(a.bytes, 0);
    append_le32(a.bytes, 0);
    append_le64(a.bytes, members.size());
    append_le64(a.bytes, members.size());
    append_le64(a.bytes, cd_end - cd_start);
    append_le64(a.bytes, cd_start);
    append_le32(a.bytes, 0x07064B50);
    append_le32(a.bytes, 0);
    append_le64(a.bytes, end64);
    append_le32(a.bytes, 1);
  }
  append_le32(a.bytes, 0x06054B50);
  append_le16(a.bytes, 0);
  append_le16(a.bytes, 0);
  append_le16(a.bytes, static_cast<uint32_t>(members.size()));
  append_le16(a.bytes, static_cast<uint32_t>(members.size()));
  append_le32(a.bytes, cd_end - cd_start);
  append_le32(a.bytes, cd_start);
  append_le16(a.bytes, static_cast<uint32_t>(comment.size()));
  put_bytes(a.bytes, comment);
  return a;
}

Member stored(const std::string& name, const std::string& data) {
  Member m;
  m.name = name;
  m.data = data;
  return m;
}

// The header check's answer for the first bytes of an archive.
int header_of(const std::vector<uint8_t>& bytes, file_recovery* out) {
  file_recovery none = kit_blank_record(512);
  *out = kit_blank_record(512);
  const header_check_fn check = bytes.size() > 2 && bytes[2] == '0' ? header_check_zip_spanned : header_check_zip;
  return kit_header_check(check, bytes, 512, &none, out);
}

// Test the kind the header check gives by the first member: the mimetype
// table (each length with its text; a wrong length falls back), and the
// other first-member names.
TEST(ZipHeaderTest, FirstMemberKinds) {
  struct Case {
    const char* name;
    const char* data;
    const char* ext;
    bool renamer;
  } cases[] = {
      {"mimetype", "image/openraster", "ora", false},
      {"mimetype", "application/epub+zip", "epub", false},
      {"mimetype", "application/vnd.sun.xml.calc", "sxc", false},
      {"mimetype", "application/vnd.sun.xml.draw", "sxd", false},
      {"mimetype", "application/vnd.sun.xml.writer", "sxw", false},
      {"mimetype", "application/vnd.sun.xml.impress", "sxi", false},
      {"mimetype", "application/vnd.oasis.opendocument.text", "odt", false},
      {"mimetype", "application/vnd.oasis.opendocument.graphics", "odg", false},
      {"mimetype", "application/vnd.adobe.sparkler.project+dcxucf", "xd", false},
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", "ods", false},
      {"mimetype", "application/vnd.oasis.opendocument.presentation", "odp", false},
      {"mimetype", "application/x-krita", "kra", false},
      {"mimetype", "application/vnd.oasis.opendocument.textX", "sxw", false},
      {"mimetype", "text/plain", "sxw", false},
      {"Song.xml", "<song/>", "xrns", false},
      {"Home", "x", "sh3d", false},
      {"Index/Document.iwa", "x", "numbers", false},
      {"report.pdf", "x", "zip", true},
      {"mimetypes", "application/epub+zip", "zip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.data);
    const Archive a = make_zip({stored(c.name, c.data)});
    file_recovery fr;
    ASSERT_EQ(header_of(a.bytes, &fr), 1);
    EXPECT_STREQ(fr.ext, c.ext);
    EXPECT_EQ(fr.renamer != nullptr, c.renamer);
    EXPECT_EQ(fr.file_check, final_size_zip);
    EXPECT_EQ(fr.min_size, 21u);
  }
}

// Test the Office Open XML guess from "[Content_Types].xml": the part
// folder whose name ends first wins, "xl/" counts only in the first 2000
// bytes, and none gives "docx".
TEST(ZipHeaderTest, OfficeOpenXmlParts) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> members;
    const char* ext;
  } cases[] = {
      {"word parts", {{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", "r"}, {"word/document.xml", "d"}}, "docx"},
      {"xl early", {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "w"}, {"word/x.xml", "d"}}, "xlsx"},
      {"ppt before word", {{"[Content_Types].xml", "<Types/>"}, {"ppt/p.xml", "p"}, {"word/d.xml", "d"}}, "pptx"},
      {"visio", {{"[Content_Types].xml", "<Types/>"}, {"visio/document.xml", "v"}}, "vsdx"},
      {"no parts", {{"[Content_Types].xml", "<Types/>"}, {"other/x.xml", "x"}}, "docx"},
      {"xl late", {{"[Content_Types].xml", std::string(2100, ' ')}, {"xl/workbook.xml", "w"}, {"ppt/p.xml", "p"}}, "pptx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Member> members;
    for (const auto& m : c.members) members.push_back(stored(m.first, m.second));
    const Archive a = make_zip(members);
    file_recovery fr;
    ASSERT_EQ(header_of(a.bytes, &fr), 1);
    EXPECT_STREQ(fr.ext, c.ext);
    EXPECT_EQ(fr.renamer, rename_zip);
  }
}

// Test the extension the renamer gives by the member names, through a whole
// carve: java, android, Firefox and other named kinds, Office Open XML
// parts before "[Content_Types].xml", a "Home" first member followed by "0",
// and plain archives (whatever the first member's name) keep "zip".
TEST(ZipRenameTest, KindsByMemberNames) {
  ScopedLogMute mute;
  struct Case {
    const char* label;
    std::vector<std::string> names;
    const char* ext;
  } cases[] = {
      {"jar", {"a.txt", "META-INF/MANIFEST.MF"}, "jar"},
      {"jar any case", {"meta-inf/manifest.mf"}, "jar"},
      {"apk", {"AndroidManifest.xml", "classes.dex"}, "apk"},
      {"xpi", {"install.rdf", "Chrome.Manifest"}, "xpi"},
      {"pages", {"x.txt", "QuickLook/Thumbnail.jpg"}, "pages"},
      {"notebook", {"imsmanifest.xml"}, "notebook"},
      {"mmap", {"Document.xml", "xsd/MindManagerApplication.xsd"}, "mmap"},
      {"kmz", {"doc.kml", "files/a.png"}, "kmz"},
      {"kml not first", {"a.png", "doc.kml"}, "zip"},
      {"celtx", {"local.rdf"}, "celtx"},
      {"sketch", {"document.json"}, "sketch"},
      {"sh3d", {"Home.txt", "0"}, "zip"},
      {"ooxml parts first", {"_rels/.rels", "xl/workbook.xml", "docProps/app.xml", "[Content_Types].xml"}, "xlsx"},
      {"ooxml word last", {"_rels/.rels", "ppt/a.xml", "word/document.xml", "[Content_Types].xml"}, "docx"},
      {"parts without types", {"word/document.xml"}, "zip"},
      {"plain", {"report.pdf", "notes.txt"}, "zip"},
  };
  const std::vector<format_enable_t> list = zip_list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Member> members;
    for (const std::string& n : c.names) members.push_back(stored(n, "member data of " + n));
    const Archive a = make_zip(members);
    std::vector<uint8_t> image = a.bytes;
    image.resize(4096, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, a.bytes.size());
    EXPECT_EQ(r.ext, c.ext);
  }
}

uint64_t walk_size(const std::vector<uint8_t>& bytes, file_recovery* out = nullptr) {
  file_recovery fr;
  if (header_of(bytes, &fr) == 0) return UINT64_MAX;
  const uint64_t size = kit_final_size(fr, bytes);
  if (out != nullptr) *out = fr;
  return size;
}

// The record after the final-size check of bytes: its size, and where the
// record walk stopped (error_at 0: the walk reached the end record itself).
file_recovery checked(const std::vector<uint8_t>& bytes) {
  file_recovery fr;
  if (header_of(bytes, &fr) == 0) return kit_blank_record(512);
  fr.stream = scratch_file();
  if (fr.stream == nullptr) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), fr.stream) != bytes.size()) abort();
  fflush(fr.stream);
  fr.size = bytes.size();
  fr.file_check(&fr);
  fclose(fr.stream);
  fr.stream = nullptr;
  return fr;
}

std::vector<uint8_t> cat(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Test the record walk's end: an archive ends right after its end record's
// comment whatever follows; zip64 end records and their locator are walked;
// a split archive's marker is stepped over; data descriptors are walked
// through, also past a descriptor signature inside the data.
TEST(ZipWalkTest, EndsAfterEndRecord) {
  ScopedLogMute mute;
  const std::vector<uint8_t> tail = kit_random_bytes(3000, 5);
  struct Case {
    const char* label;
    std::vector<uint8_t> archive;
  };
  Member d1;
  d1.name = "deflated.bin";
  d1.method = 8;
  d1.descriptor = true;
  d1.data = std::string(300, 'a');
  Member d2 = d1;
  d2.name = "tricky.bin";
  // A descriptor signature inside the data whose sizes do not fit there.
  d2.data = std::string("xyPK\x07\x08", 6) + std::string(12, '\x01') + std::string(40, 'b');
  std::vector<uint8_t> spanned = {'P', 'K', '0', '0'};
  spanned = cat(spanned, make_zip({stored("a.txt", "hello")}).bytes);
  const Case cases[] = {
      {"comment of 20 bytes", make_zip({stored("a.txt", "hello")}, "twenty byte comment.").bytes},
      {"no comment", make_zip({stored("a.txt", "hello"), stored("b.txt", "world")}).bytes},
      {"zip64 end record and locator", make_zip({stored("a.txt", "hello")}, "", true).bytes},
      {"split marker", spanned},
      {"data descriptors", make_zip({d1, stored("s.txt", "stored"), d1}).bytes},
      {"descriptor signature inside data", make_zip({d2, d1}).bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(walk_size(c.archive), c.archive.size());
    EXPECT_EQ(walk_size(cat(c.archive, tail)), c.archive.size());
  }
}

// Test that a damaged archive whose walk fails (a descriptor whose size
// disagrees, member data running past the carved bytes) is kept whole at
// its end record when its central directory is sound and points at its
// local headers, the walk's failure still recorded in error_at; and that
// it is rejected (size 0) when the directory is damaged too, when the
// directory points at a record that is no local header, for a truncated
// end record or comment, and for every cut of a real archive short of its
// end.
TEST(ZipWalkTest, RejectsDamagedAndTruncated) {
  ScopedLogMute mute;
  Member bad;
  bad.name = "bad.bin";
  bad.method = 8;
  bad.descriptor = true;
  bad.data = std::string(100, 'q');
  bad.descriptor_size = 99;
  const std::vector<uint8_t> good = make_zip({stored("a.txt", "hello"), stored("b.txt", "world")}, "comment").bytes;
  std::vector<uint8_t> unknown = good;
  // The second local header's signature becomes "PK\x09\x09".
  const size_t second = 30 + 5 + 5;
  ASSERT_EQ(unknown[second + 2], 3);
  unknown[second + 2] = 9;
  unknown[second + 3] = 9;
  std::vector<uint8_t> huge = good;
  huge[18] = 0xF0;  // the first member's compressed size reaches past the end
  huge[21] = 0x7F;
  // A stored member whose header holds its size is not searched; its
  // descriptor is checked where the walk meets it.
  Member stored_bad = bad;
  stored_bad.method = 0;
  stored_bad.sizes_in_header = true;
  Member stored_good = stored_bad;
  stored_good.descriptor_size = -1;
  const std::vector<uint8_t> ok = make_zip({stored_good}).bytes;
  EXPECT_EQ(walk_size(ok), ok.size()) << "stored member with a descriptor";
  EXPECT_EQ(checked(ok).error_at, 0u) << "stored member with a descriptor";
  // The end record's directory offset one byte off: no directory there.
  const auto unsound = [](std::vector<uint8_t> b) {
    const uint64_t end = byte_view(b.data(), b.size()).find(0, "PK\x05\x06", 4);
    if (end == byte_view::npos) abort();
    b[end + 16]++;
    return b;
  };
  struct Damaged {
    const char* label;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"descriptor size disagrees", make_zip({bad}).bytes},
      {"stored member's descriptor size disagrees", make_zip({stored_bad}).bytes},
      {"member past the end", huge},
  };
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.label);
    const file_recovery fr = checked(d.bytes);
    EXPECT_EQ(fr.size, d.bytes.size());
    EXPECT_NE(fr.error_at, 0u) << "the walk itself fails";
    EXPECT_EQ(walk_size(unsound(d.bytes)), 0u) << "directory damaged too";
  }
  EXPECT_EQ(walk_size(unknown), 0u) << "unknown record where the directory puts a local header";
  EXPECT_EQ(walk_size(std::vector<uint8_t>(good.begin(), good.end() - 1)), 0u) << "comment cut by one byte";
  EXPECT_EQ(walk_size(std::vector<uint8_t>(good.begin(), good.end() - 8)), 0u) << "end record cut";

  std::vector<uint8_t> real;
  ASSERT_TRUE(kit_read_fixture("formats/info_zip_streamed.zip.gz", &real));
  for (size_t cut = 30; cut < real.size(); cut += 97) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    file_recovery fr;
    EXPECT_EQ(walk_size(std::vector<uint8_t>(real.begin(), real.begin() + cut), &fr), 0u);
  }
  EXPECT_EQ(walk_size(real), real.size());
}

// Test the archive's time: the newest member's DOS date and time; a member
// dated 1 January 1980 00:00 leaves the time unchanged.
TEST(ZipWalkTest, TimeOfNewestMember) {
  ScopedLogMute mute;
  std::vector<uint8_t> real;
  ASSERT_TRUE(kit_read_fixture("formats/info_zip_deflate.zip.gz", &real));
  // numbers.txt, touched to 2021-11-12 13:14:16, is the newest of three.
  const uint16_t date = ((2021 - 1980) << 9) | (11 << 5) | 12;
  const uint16_t time = (13 << 11) | (14 << 5) | (16 / 2);
  {
    const std::vector<format_enable_t> list = zip_list();
    std::vector<uint8_t> image = real;
    image.resize(real.size() + 4096, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 4096);
    ASSERT_EQ(r.final_size, real.size());
    EXPECT_EQ(r.file_time, static_cast<uint64_t>(fat_datetime_to_time(date, time)));
  }
  Member epoch = stored("old.txt", "x");
  epoch.date = 0x21;
  epoch.time = 0;
  Member dated = stored("new.txt", "y");
  const std::vector<format_enable_t> list = zip_list();
  for (bool with_dated : {false, true}) {
    std::vector<Member> members = {epoch};
    if (with_dated) members.push_back(dated);
    std::vector<uint8_t> image = make_zip(members).bytes;
    image.resize(4096, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    EXPECT_EQ(r.file_time, with_dated ? static_cast<uint64_t>(fat_datetime_to_time(dated.date, dated.time)) : 0u);
  }
}

// Test that the APK Signing Block is walked only when it is whole and as
// apksigner lays it out: the walk of a package whose block lost its magic,
// whose two sizes disagree, whose ID-value pairs do not fill it, or whose
// alignment gap holds a byte that is not zero fails there (the package is
// then kept by its sound central directory, like any archive with a damaged
// stretch); one cut inside the block is refused; the package itself is
// walked whole.
TEST(ZipWalkTest, SigningBlockIsWalkedOnlyWhole) {
  ScopedLogMute mute;
  std::vector<uint8_t> apk;
  ASSERT_TRUE(kit_read_fixture("formats/apksigner_v2_only.apk.gz", &apk));
  const byte_view v(apk.data(), apk.size());
  const uint64_t magic = v.find_text(0, "APK Sig Block 42");
  ASSERT_NE(magic, byte_view::npos);
  const uint64_t size = v.le64(magic - 8);
  const uint64_t start = magic + 16 - size - 8;
  ASSERT_EQ(start % 4096, 0u) << "apksigner aligns the block";
  ASSERT_EQ(v.le64(start), size);
  ASSERT_EQ(v.u8(start - 1), 0u) << "zeros fill the gap before the block";
  EXPECT_EQ(walk_size(apk), apk.size());
  struct Case {
    const char* label;
    uint64_t at;
    uint8_t value;
  } cases[] = {
      {"magic changed", magic + 15, '3'},
      {"second size disagrees", magic - 8, static_cast<uint8_t>(v.u8(magic - 8) + 8)},
      {"first pair longer than the block", start + 8 + 2, 0x40},
      {"a byte of the gap not zero", start - 100, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = apk;
    bad[c.at] = c.value;
    const file_recovery fr = checked(bad);
    EXPECT_NE(fr.error_at, 0u) << c.label << ": the walk fails in the block";
    EXPECT_LE(fr.error_at, magic + 16) << c.label;
    EXPECT_EQ(fr.size, apk.size()) << c.label;
  }
  EXPECT_EQ(checked(apk).error_at, 0u);
  for (uint64_t cut : {start + 4, start + 100, magic + 8}) {
    EXPECT_EQ(walk_size(std::vector<uint8_t>(apk.begin(), apk.begin() + cut)), 0u) << "cut at " << cut;
  }
}

// The offset of the last end-of-central-directory record, and the central
// directory's offset and size it gives.
void directory_of(const std::vector<uint8_t>& z, size_t* end_at, size_t* dir_at, size_t* dir_size) {
  const byte_view v(z.data(), z.size());
  for (size_t i = z.size() - 22 + 1; i-- > 0;) {
    if (v.le32(i) == 0x06054B50) {
      *end_at = i;
      *dir_size = v.le32(i + 12);
      *dir_at = v.le32(i + 16);
      return;
    }
  }
  *end_at = *dir_at = *dir_size = 0;
}

// The engine's view of a file in progress: its kept copy grows block by
// block, and every header met inside it has the file walked again (on a
// copy of its record).
struct GrowingFile {
  file_recovery fr;
  explicit GrowingFile(const file_recovery& header) {
    fr = header;
    static unsigned counter = 0;
    engine_snprintf(fr.path, sizeof(fr.path), "%s/zip-growing-%u.zip", scratch_folder().c_str(), counter++);
    fr.stream = temp_stream_open(fr.path, "w+b");
    fr.location.start = 0x100000;
    fr.size = 0;
  }
  ~GrowingFile() {
    if (fr.stream != nullptr) fclose(fr.stream);
    temp_stream_remove(fr.path);
  }
  void append(const uint8_t* p, size_t n) {
    ASSERT_NE(fr.stream, nullptr);
    ASSERT_EQ(temp_stream_seek(fr.stream, 0, SEEK_END), 0);
    ASSERT_EQ(fwrite(p, 1, n, fr.stream), n);
    fflush(fr.stream);
    fr.size += n;
  }
  // The final-size check on a copy, as a header inside the file asks it.
  file_recovery check() const {
    file_recovery copy = fr;
    copy.file_check(&copy);
    return copy;
  }
};

// Test that a walk taken up again where the last walk of the same growing
// file stopped gives what a walk from the first byte gives, at every size:
// the size, how far the content was found good, where it failed and the
// time, for archives with data descriptors (also with a descriptor
// signature inside the data), deflated members, an unknown record in the
// middle, and a descriptor whose size disagrees.
TEST(ZipWalkTest, ResumedWalkAgreesWithWalkFromStart) {
  ScopedLogMute mute;
  Member d1;
  d1.name = "deflated.bin";
  d1.method = 8;
  d1.descriptor = true;
  d1.data = std::string(1500, 'a');
  Member tricky = d1;
  tricky.name = "tricky.bin";
  tricky.data = std::string(700, 'c') + std::string("xyPK\x07\x08", 6) + std::string(12, '\x01') + std::string(900, 'b');
  Member bad = d1;
  bad.descriptor_size = 3;
  std::vector<uint8_t> unknown = make_zip({stored("a.txt", std::string(900, 'h')), stored("b.txt", "world")}).bytes;
  unknown[30 + 5 + 900 + 2] = 9;  // the second local header becomes "PK\x09\x04"
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"descriptors", make_zip({d1, stored("s.txt", "stored"), tricky, d1}, "comment").bytes},
      {"unknown record", unknown},
      {"descriptor size disagrees", make_zip({stored("a.txt", std::string(1200, 'q')), bad, d1}).bytes},
  };
  for (const char* fixture :
       {"formats/info_zip_streamed.zip.gz", "formats/info_zip_deflate.zip.gz", "formats/apksigner_v2_only.apk.gz"}) {
    std::vector<uint8_t> real;
    ASSERT_TRUE(kit_read_fixture(fixture, &real));
    cases.push_back({fixture, real});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    file_recovery header;
    ASSERT_EQ(header_of(c.bytes, &header), 1);
    std::vector<uint8_t> image = c.bytes;
    image.resize(image.size() + 1024, 0);
    // Every walk from the first byte first: such a walk takes the place of
    // the growing file's last walk.
    constexpr size_t kStep = 256;
    std::vector<file_recovery> fresh;
    for (size_t n = kStep; n <= image.size(); n += kStep) {
      file_recovery fr = header;
      fr.size = n;
      fr.stream = tmpfile();
      ASSERT_NE(fr.stream, nullptr);
      ASSERT_EQ(fwrite(image.data(), 1, n, fr.stream), n);
      fflush(fr.stream);
      fr.file_check(&fr);
      fclose(fr.stream);
      fresh.push_back(fr);
    }
    GrowingFile g(header);
    for (size_t i = 0; i < fresh.size(); i++) {
      SCOPED_TRACE("carved " + std::to_string((i + 1) * kStep));
      g.append(image.data() + i * kStep, kStep);
      const file_recovery got = g.check();
      EXPECT_EQ(got.size, fresh[i].size);
      EXPECT_EQ(got.verified_to, fresh[i].verified_to);
      EXPECT_EQ(got.error_at, fresh[i].error_at);
      EXPECT_EQ(got.file_time, fresh[i].file_time);
    }
  }
}

// Test that a package's records are walked to its end record wherever its
// APK Signing Block starts: on a 4 KiB boundary after zeros (apksigner),
// right after the last member's data (older signers), or with no block at
// all; and that while the package is carved, a header met in its central
// directory lies in the package's own records (its walk places or claims
// it), so it does not end the package there.
TEST(ZipWalkTest, SigningBlockIsWalkedWhereverItStarts) {
  ScopedLogMute mute;
  for (const char* name : {"formats/info_zip_unsigned.apk.gz", "formats/apksigner_v2_only.apk.gz",
                           "formats/apksigner_v1_v2_v3.apk.gz", "formats/apksigner_block_after_members.apk.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> pkg = kit_fixture(name);
    ASSERT_FALSE(pkg.empty());
    const file_recovery fr = checked(pkg);
    EXPECT_EQ(fr.size, pkg.size());
    EXPECT_EQ(fr.error_at, 0u) << "the walk did not reach the end record";
    size_t end_at = 0, dir_at = 0, dir_size = 0;
    directory_of(pkg, &end_at, &dir_at, &dir_size);
    ASSERT_GT(dir_at, 0u);
    ASSERT_EQ(dir_at + dir_size, end_at);
    file_recovery header;
    ASSERT_EQ(header_of(pkg, &header), 1);
    for (uint64_t off : {uint64_t{dir_at}, uint64_t{dir_at} + 10, uint64_t{dir_at} + dir_size / 2, uint64_t{end_at}}) {
      SCOPED_TRACE("header at " + std::to_string(off));
      GrowingFile g(header);
      g.append(pkg.data(), off);
      std::vector<uint8_t> block(pkg.begin() + static_cast<long>(off), pkg.end());
      block.resize(65536, 0);
      EXPECT_NE(g.fr.holds(&g.fr, off, &format_jpg, block.data(), static_cast<uint32_t>(block.size())), HOLD_NONE);
    }
  }
}

// Packed members of 36 bytes (a 30-byte header, a one-byte name, five bytes
// of data), stored, to n bytes, with no central directory: an archive cut
// before its end, as `zip -0` of many small files leaves it. With
// descriptors, each member's sizes follow its data instead (52 bytes).
std::vector<uint8_t> packed_members(size_t n, bool descriptors) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; out.size() < n; i++) {
    Member m = stored("m", std::string(5, static_cast<char>('a' + i % 26)));
    m.descriptor = descriptors;
    std::vector<uint8_t> one = make_zip({m}).bytes;
    one.resize(30 + 1 + 5 + (descriptors ? 16 : 0));  // the member alone
    out.insert(out.end(), one.begin(), one.end());
  }
  out.resize(n);
  return out;
}

// Test that carving an archive of many small members costs record walks and
// bytes read in proportion to its length: the walks that every header inside
// it sets off take up where the last one stopped instead of starting over
// from the first byte (which cost the square of the length: an 8 MiB run of
// such members took minutes).
TEST(ZipWalkTest, WalkCostGrowsWithTheArchiveNotItsSquare) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = zip_list();
  for (bool descriptors : {false, true}) {
    SCOPED_TRACE(descriptors ? "members with data descriptors" : "stored members");
    for (size_t n : {size_t{64} << 10, size_t{512} << 10}) {
      SCOPED_TRACE(std::to_string(n) + " bytes");
      const std::vector<uint8_t> image = packed_members(n, descriptors);
      // A member is its local header and, with descriptors, its descriptor.
      const size_t records = (n / (descriptors ? 52 : 36) + 1) * (descriptors ? 2 : 1);
      const zip_walk_stats_t before = zip_walk_stats();
      const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
      const zip_walk_stats_t after = zip_walk_stats();
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, 0u) << "an archive without its end is not kept whole";
      EXPECT_EQ(c.carved, n) << "the headers inside did not end it";
      // Each record is walked about once; a walk taken up again re-reads
      // the record it stopped in and the window it reads through.
      EXPECT_LE(after.records - before.records, 2 * records);
      EXPECT_LE(after.bytes_read - before.bytes_read, 4 * static_cast<uint64_t>(n));
    }
  }
}

// Test that a whole zip stored inside an archive, its local header on a
// block boundary, does not cut the outer archive short; a header behind a
// complete archive starts a new file.
TEST(ZipCarveTest, InnerArchiveDoesNotSplitOuter) {
  ScopedLogMute mute;
  const std::vector<uint8_t> inner = make_zip({stored("inner.txt", "inside")}).bytes;
  const std::string prefix = "outer.zip";
  // The inner archive's data starts at 30 + 9 = 39; pad it to 512.
  const std::string pad(512 - 30 - prefix.size() - 4, 'p');
  Member holder = stored(prefix + ".pad", pad + std::string(inner.begin(), inner.end()) + std::string(700, 'z'));
  ASSERT_EQ(30 + holder.name.size() + pad.size(), 512u);
  const std::vector<uint8_t> outer = make_zip({holder, stored("after.txt", std::string(600, 'w'))}).bytes;
  const std::vector<format_enable_t> list = zip_list();
  for (const std::string& f : kit_carve_everywhere(list.data(), outer, "zip", next_zip_header())) ADD_FAILURE() << f;
}

// Test that a shell script with a zip archive appended, the way
// self-extracting installers are made (`cat script.sh archive.zip`, whose
// directory counts from the archive, and the same after `zip -A`, whose
// directory counts from the file), carves whole as one file named by its
// script at every block size, start and trailer; the script alone (the
// control) still ends where its text ends.
TEST(ZipPrefixTest, ScriptWithArchiveAppendedCarvesWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_text_header, &format_zip});
  for (const char* name : {"formats/info_zip_sfx_cat.sh.gz", "formats/info_zip_sfx_adjusted.sh.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = kit_fixture(name);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "sh", next_zip_header())) ADD_FAILURE() << f;
  }
  const std::vector<uint8_t> script = kit_fixture("formats/sfx_script.sh.gz");
  ASSERT_FALSE(script.empty());
  for (uint32_t bs : {512u, 4096u}) {
    std::vector<uint8_t> image = script;
    image.resize(script.size() + 8192, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(c.ext, "sh") << bs;
    EXPECT_EQ(c.final_size, script.size()) << bs;
  }
}

// Test that a JPEG stored (zip -0) in a self-extracting script's archive,
// its first byte on a sector boundary of the file, stays part of it: the
// archive's walk reaches past the carved bytes there, so the script and
// archive carve whole with the JPEG module enabled.
TEST(ZipPrefixTest, StoredPictureInScriptArchiveStaysInside) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_text_header, &format_zip, &format_jpg});
  const std::vector<uint8_t> file = kit_fixture("formats/info_zip_sfx_stored_jpeg.sh.gz");
  ASSERT_FALSE(file.empty());
  const byte_view v(file.data(), file.size());
  ASSERT_EQ(v.find(0, "\xFF\xD8\xFF", 3) % 512, 0u);
  ASSERT_NE(v.find(0, "PK\x03\x04", 4) % 512, 0u);
  for (const std::string& f : kit_carve_everywhere(list.data(), file, "sh", next_zip_header())) ADD_FAILURE() << f;
}

// Test that a Java module (the JDK's jmod: "JM", version 1.0, then a zip
// whose directory counts from the archive) carves whole as "jmod" at every
// block size, start and trailer, like the jar of the same class (the
// control).
TEST(ZipPrefixTest, JavaModuleCarvesWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = zip_list();
  const FixtureCase cases[] = {{"jdk_jmod_hello.jmod.gz", "jmod"}, {"jdk_jmod_hello_control.jar.gz", "jar"}};
  carve_fixtures(cases, sizeof(cases) / sizeof(cases[0]));
  const std::vector<uint8_t> jmod = kit_fixture("formats/jdk_jmod_hello.jmod.gz");
  ASSERT_GE(jmod.size(), 8u);
  EXPECT_TRUE(byte_view(jmod.data(), jmod.size()).equals(0, "JM\x01\x00PK\x03\x04", 8));
}

// Test that a real archive (Info-ZIP, deflated) with one byte damaged is
// kept whole when its central directory is sound and points at its local
// headers, wherever the walk of its records fails: a flipped byte in a
// local header's compressed size (the walk runs past the end), in its
// name length, or in member data (the walk does not notice); and when the
// walk passed every local header and failed where the end record puts the
// directory. With a local header and the directory damaged, or cut short
// of its end record, it is refused. Carved as the engine carves it, followed by zeros and by the
// next archive's header.
TEST(ZipWalkTest, DamagedArchiveKeptByItsDirectory) {
  ScopedLogMute mute;
  const std::vector<uint8_t> real = kit_fixture("formats/info_zip_deflate.zip.gz");
  const byte_view v(real.data(), real.size());
  const uint64_t second = v.find(4, "PK\x03\x04", 4);
  const uint64_t dir = v.find(0, "PK\x01\x02", 4);
  ASSERT_NE(second, byte_view::npos);
  ASSERT_NE(dir, byte_view::npos);
  ASSERT_LT(second, dir);
  struct Case {
    const char* label;
    uint64_t at;       // the byte flipped (^ 0x5A)
    uint64_t dir_at;   // a second byte flipped, or 0
    bool kept;
  } cases[] = {
      {"second member's compressed size, high byte", second + 21, 0, true},
      {"second member's compressed size, low byte", second + 18, 0, true},
      {"second member's name length", second + 26, 0, true},
      {"first member's data", uint64_t{30} + v.le16(26) + v.le16(28) + 5, 0, true},
      // The walk passed every local header up to where the end record puts
      // the directory and failed there.
      {"directory's first header signature", dir + 2, 0, true},
      {"compressed size, and the directory's first name length", second + 21, dir + 28, false},
      {"compressed size, and the directory's first local offset", second + 21, dir + 42, false},
  };
  const std::vector<format_enable_t> list = zip_list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bad = real;
    bad[c.at] ^= 0x5A;
    if (c.dir_at != 0) bad[c.dir_at] ^= 0x5A;
    EXPECT_EQ(walk_size(bad), c.kept ? bad.size() : 0u);
    for (uint32_t bs : {512u, 4096u}) {
      std::vector<uint8_t> image = bad;
      image.resize((bad.size() + bs - 1) / bs * bs, 0);
      const std::vector<uint8_t> next = next_zip_header();
      image.insert(image.end(), next.begin(), next.end());
      image.resize(image.size() + 8192, 0);
      const kit_carve_t k = kit_carve(list.data(), image, 0, bs);
      EXPECT_EQ(k.final_size, c.kept ? bad.size() : 0u) << bs;
    }
  }
  // The last member's compressed size grown past the directory and the end
  // record: the walk fails in the zeros after them, and the end record it
  // passed is still found.
  {
    uint64_t last = second;
    for (uint64_t at = v.find(second + 4, "PK\x03\x04", 4); at != byte_view::npos && at < dir;
         at = v.find(at + 4, "PK\x03\x04", 4)) {
      last = at;
    }
    std::vector<uint8_t> over = real;
    const uint32_t grown = v.le32(last + 18) + static_cast<uint32_t>(real.size() - dir) + 64;
    for (int i = 0; i < 4; i++) over[last + 18 + i] = static_cast<uint8_t>(grown >> (8 * i));
    const uint64_t size = over.size();
    over.resize(size + 4096, 0);
    EXPECT_EQ(walk_size(over), size) << "size carried past the end record";
    const std::vector<uint8_t> next = next_zip_header();
    over.insert(over.end(), next.begin(), next.end());
    over.resize(over.size() + 8192, 0);
    EXPECT_EQ(kit_carve(list.data(), over, 0, 512).final_size, size) << "size carried past the end record";
  }
  // The first 60% of the damaged archive: no end record, refused.
  std::vector<uint8_t> cut = real;
  cut[second + 21] ^= 0x5A;
  cut.resize(real.size() * 6 / 10);
  EXPECT_EQ(walk_size(cut), 0u);
}

// What a scan listed (entries, and the bytes their rebuilds take) and the
// bytes it carved (every block it recorded for a file, rejected ones
// included: the work done, whatever was listed of it). carved_before is
// what the sink had recorded before the scan.
struct ScanTotals {
  size_t entries = 0;
  uint64_t listed = 0;
  uint64_t carved = 0;
};
ScanTotals totals_of(const ScanHarness& h, uint64_t carved_before) {
  ScanTotals t;
  t.carved = h.sink.bytes_recorded - carved_before;
  for (const auto& entry : h.sink.files) {
    const found_record_t& f = entry.second;
    if (f.dropped || f.blocks.empty()) continue;
    t.entries++;
    t.listed += f.size;
  }
  return t;
}

// A real archive damaged as a reused card leaves it: bytes flipped in its
// central directory, cut before its end (inside a member, or inside the
// directory), or a local header's size flipped.
std::vector<uint8_t> damaged(std::vector<uint8_t> z, int kind) {
  size_t end_at = 0, dir_at = 0, dir_size = 0;
  directory_of(z, &end_at, &dir_at, &dir_size);
  switch (kind) {
    case 0:
      z.at(dir_at + 1) ^= 0x5A;
      z.at(dir_at + dir_size / 2) ^= 0x5A;
      z.at(end_at - 3) ^= 0x5A;
      break;
    case 1:
      z.resize(z.size() / 2);
      break;
    case 2:
      z.resize(dir_at + dir_size / 2);
      break;
    default:
      z.at(19) ^= 0x11;  // the first local header's compressed size
      break;
  }
  return z;
}

// Test that damaged real archives on a card (Info-ZIP, the JDK's jar and
// jarsigner, LibreOffice and python's zipfile documents), each followed by
// noise up to the next, come back as far as their bytes go without running
// over the next one: 20 of them on a 16 MiB card list less than twice the
// card, every one is listed where it lies, none reaches into the next, and
// the scan carves each one's stretch about once.
TEST(ZipCarveTest, DamagedArchivesEndAtTheEvidence) {
  ScopedLogMute mute;
  const char* const names[] = {"info_zip_deflate.zip", "info_zip_stored.zip", "info_zip_streamed.zip",
                               "info_zip_zip64.zip",   "info_zip_stored_jpeg.zip", "lo_doc.docx",
                               "py_msoffice.docx",     "jdk.jar",              "jarsigner_signed.jar",
                               "lo_sheet.xlsx"};
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  constexpr uint64_t kCard = 16u << 20;
  constexpr uint64_t kSlot = kCard / 20 / 4096 * 4096;
  disk_dev_t* disk = mem_disk_new(kCard, 512, "damaged");
  const std::vector<uint8_t> noise = kit_random_bytes(kCard, 2056);
  mem_disk_write(disk, 0, noise.data(), noise.size());
  std::vector<uint64_t> at;
  for (int i = 0; i < 20; i++) {
    std::vector<uint8_t> z;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + names[i % 10] + ".gz", &z));
    z = damaged(z, i % 4);
    at.push_back(static_cast<uint64_t>(i) * kSlot);
    mem_disk_write(disk, at.back(), z.data(), z.size());
  }
  h.blocksize = 4096;
  const uint64_t before = h.sink.bytes_recorded;
  h.scan(disk);
  const ScanTotals t = totals_of(h, before);
  EXPECT_LT(t.listed, 2 * kCard);
  EXPECT_LT(t.carved, 2 * kCard) << "the scan went over the card again and again";
  for (size_t i = 0; i < at.size(); i++) {
    SCOPED_TRACE(names[i % 10] + std::string(", damage ") + std::to_string(i % 4));
    const found_record_t* f = nullptr;
    for (const auto& entry : h.sink.files)
      if (!entry.second.dropped && !entry.second.blocks.empty() && entry.second.blocks[0].first == at[i]) f = &entry.second;
    ASSERT_NE(f, nullptr) << "the damaged archive is lost";
    EXPECT_LE(f->size, kSlot) << "it runs into the next archive";
  }
  disk->release(disk);
}

// Test that a local header at every sector (the first sector of a real
// Info-ZIP archive, deflated or streamed, copied over 256 KiB and over
// 1 MiB) costs a scan in proportion to the stretch, not its square: what is
// listed, what is carved and what the record walks read grow about four
// times from the one to the other, and nothing is listed twice over.
TEST(ZipCarveTest, LocalHeaderAtEverySectorCostsLinearWork) {
  ScopedLogMute mute;
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const char* name : {"info_zip_deflate.zip", "info_zip_streamed.zip"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> z;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name + ".gz", &z));
    ASSERT_GE(z.size(), 512u);
    ScanTotals t[2];
    uint64_t read[2] = {0, 0};
    const uint64_t sizes[2] = {256u << 10, 1u << 20};
    for (int k = 0; k < 2; k++) {
      disk_dev_t* disk = mem_disk_new(sizes[k] + 65536, 512, "sectors");
      for (uint64_t off = 0; off < sizes[k]; off += 512) mem_disk_write(disk, off, z.data(), 512);
      h.blocksize = 512;
      const zip_walk_stats_t before = zip_walk_stats();
      const uint64_t carved_before = h.sink.bytes_recorded;
      h.scan(disk);
      read[k] = zip_walk_stats().bytes_read - before.bytes_read;
      t[k] = totals_of(h, carved_before);
      EXPECT_LE(t[k].listed, 2 * sizes[k]) << sizes[k] << " bytes";
      disk->release(disk);
    }
    EXPECT_GT(t[0].entries, 0u);
    EXPECT_LT(t[1].listed, 5 * t[0].listed);
    EXPECT_LT(t[1].carved, 5 * t[0].carved);
    EXPECT_LT(read[1], 5 * read[0]);
  }
}

// Test zip_find_text: offsets past the first occurrence inside the range,
// 0 outside it or for a range shorter than the text.
TEST(ZipFindTextTest, Table) {
  const byte_view buf("abcxl/defword/", 14);
  EXPECT_EQ(zip_find_text(buf.sub(0, 14), "xl/", 3), 6u);
  EXPECT_EQ(zip_find_text(buf.sub(0, 14), "word/", 5), 14u);
  EXPECT_EQ(zip_find_text(buf.sub(0, 13), "word/", 5), 0u);
  EXPECT_EQ(zip_find_text(buf.sub(0, 2), "xl/", 3), 0u);
  EXPECT_EQ(zip_find_text(buf.sub(0, 14), "ppt/", 4), 0u);
}

}  // namespace
