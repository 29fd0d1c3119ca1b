// Application data files: key stores, compiled modules, captures, resources,
// time-zone files, torrents, e-books, documents, game saves and the rest.
// Real files made by real tools (openssl, windres, zic via tzdata,
// mktorrent, scapy, scipy) and files built from published layouts carve to
// the sizes their headers give, or run to the next header when the header
// gives none; crafted headers check every test a header check makes; the
// renamers give names without separators or characters Windows forbids.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> appdata_list() {
  return kit_enable_list({&format_tif,   &format_mat,     &format_mfa,   &format_mobi,       &format_nd2,
                          &format_njx,   &format_pap,     &format_pcap,  &format_pds,        &format_pf,
                          &format_pfx,   &format_plr,     &format_prc,   &format_prd,        &format_pyc,
                          &format_res,   &format_rfp,     &format_rlv,   &format_save,       &format_sgcta,
                          &format_sp3,   &format_steuer2014, &format_tax, &format_torrent,   &format_tz,
                          &format_vmg,   &format_wallet,  &format_wks,   &format_wld,        &format_wpd,
                          &format_xml,   &format_xpt,     &format_xsv,   &format_qxd});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/appdata/" + name + ".gz"); }

std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> head, size_t total = 0) {
  std::vector<uint8_t> b(head);
  if (b.size() < total) b.resize(total, 0);
  return b;
}

void put_text(std::vector<uint8_t>& b, size_t off, const char* text) {
  const size_t n = strlen(text);
  if (b.size() < off + n) b.resize(off + n, 0);
  memcpy(b.data() + off, text, n);
}

void put_utf16(std::vector<uint8_t>& b, size_t off, const char* text) {
  const size_t n = strlen(text);
  if (b.size() < off + 2 * n) b.resize(off + 2 * n, 0);
  for (size_t i = 0; i < n; i++) {
    b[off + 2 * i] = static_cast<uint8_t>(text[i]);
    b[off + 2 * i + 1] = 0;
  }
}

// Looks the header up among this formats, as the engine does: the
// first signature whose bytes match and whose check accepts. The extension
// of the recognised file, or "" when none accepted it.
std::string recognise(const std::vector<uint8_t>& bytes, file_recovery* next, uint32_t blocksize = 512) {
  const std::vector<format_enable_t> list = appdata_list();
  for (const format_enable_t* e = list.data(); e->descriptor != nullptr; e++) {
    for (const kit_signature_t& s : kit_signatures_of(e->descriptor)) {
      if (bytes.size() < s.offset + s.magic.size() ||
          !std::equal(s.magic.begin(), s.magic.end(), bytes.begin() + s.offset))
        continue;
      *next = kit_blank_record(blocksize);
      if (kit_header_check(s.check, bytes, blocksize, next) != 0) return next->ext;
    }
  }
  *next = kit_blank_record(blocksize);
  return "";
}

// The name part of a path after its last separator.
std::string leaf_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs renamer on bytes written to `leaf` in a fresh folder; returns the
// file's name afterwards.
std::string renamed_leaf(renamer_fn renamer, const std::vector<uint8_t>& bytes, const char* leaf) {
  TempDir dir;
  const std::string path = dir.file(leaf);
  EXPECT_TRUE(write_file(path, bytes));
  file_recovery fr = kit_blank_record();
  snprintf(fr.path, sizeof(fr.path), "%s", path.c_str());
  fr.size = bytes.size();
  renamer(&fr);
  const std::string result = fr.path;
  EXPECT_EQ(result.substr(0, dir.path().size()), dir.path()) << "the renamer moved the file out of its folder";
  FILE* f = fopen(fr.path, "rb");
  EXPECT_NE(f, nullptr) << "no file at " << result;
  if (f != nullptr) fclose(f);
  return leaf_of(result);
}

// Whether a file name could be written on Windows: none of the characters
// it forbids, no control characters, no separators.
bool is_windows_safe_leaf(const std::string& leaf) {
  for (unsigned char c : leaf) {
    if (c < 0x20 || strchr("<>:\"/\\|?*", c) != nullptr) return false;
  }
  return !leaf.empty();
}

enum trailer_t { kZeros, kRandom, kNextHeader };
const char* trailer_name(trailer_t t) { return t == kZeros ? "zeros" : t == kRandom ? "random" : "next header"; }

// Carves file at block sizes 512, 4096 and 65536 from blocks 0 and 1 with
// the given trailers. A file without a size in its header takes every block
// up to the next header (or to the image's end). One line per case that came
// out otherwise.
std::vector<std::string> open_end_cases(const std::vector<uint8_t>& file, const std::string& ext,
                                        std::initializer_list<trailer_t> trailers) {
  std::vector<std::string> failures;
  const std::vector<format_enable_t> list = appdata_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    for (uint32_t start_block : {0u, 1u}) {
      for (trailer_t trailer : trailers) {
        const uint64_t start = static_cast<uint64_t>(start_block) * bs;
        std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start), 313 + start_block);
        image.insert(image.end(), file.begin(), file.end());
        image.insert(image.end(), (bs - image.size() % bs) % bs, 0);
        const uint64_t file_blocks_end = image.size();
        if (trailer == kNextHeader) {
          const std::vector<uint8_t> t = kit_tiff_header();
          image.insert(image.end(), t.begin(), t.end());
        }
        image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
        const uint64_t want = (trailer == kNextHeader ? file_blocks_end : image.size()) - start;
        const kit_carve_t c = kit_carve(list.data(), image, start, bs);
        const std::string where = "block size " + std::to_string(bs) + ", start block " + std::to_string(start_block) +
                                  ", " + trailer_name(trailer) + ": ";
        if (!c.recognised) {
          failures.push_back(where + "not recognised");
        } else if (c.ext != ext) {
          failures.push_back(where + "extension " + c.ext + ", expected " + ext);
        } else if (c.final_size != want) {
          failures.push_back(where + "size " + std::to_string(c.final_size) + ", expected " + std::to_string(want));
        } else if (!std::equal(file.begin(), file.end(), c.bytes.begin())) {
          failures.push_back(where + "bytes differ");
        }
      }
    }
  }
  return failures;
}

// Pins the local time zone for tests that read local dates, and puts the
// old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    set(tz);
  }
  ~ScopedTimeZone() { set(had_ ? old_.c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  static void set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz != nullptr ? tz : "");
    _tzset();
#else
    if (tz != nullptr)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
    tzset();
#endif
  }
  bool had_ = false;
  std::string old_;
};

// ---- Files that carve to the size their header gives ----------------------------

struct ExactCase {
  const char* file;
  const char* ext;
  bool everywhere;  // through kit_carve_everywhere as well (all starts, trailers, misaligned windows)
};

const ExactCase kExactFiles[] = {
    {"openssl_key_cert.pfx", "pfx", true},
    {"openssl_cert_only.pfx", "pfx", false},
    {"built_book.mobi", "mobi", true},
    // E-books by calibre: a MOBI 6 book (the control), a KF8 book, whose
    // FCIS record has 2 as its third field, a MOBI 6 and a KF8 book in one
    // database, and a KF8 book with a DATP record before its end-of-file
    // record, as kindlegen writes it.
    {"calibre_mobi6.mobi", "mobi", true},
    {"calibre_kf8.mobi", "mobi", true},
    {"calibre_joint.mobi", "mobi", true},
    {"calibre_kf8_datp.mobi", "mobi", true},
    {"built_wp6.wpd", "wpd", true},
    // MAT files by scipy, their data elements walked: matrices, and zlib
    // streams written unpadded.
    {"scipy_v5.mat", "mat", false},
    {"scipy_v5_compressed.mat", "mat", true},
    {"scipy_mixed.mat", "mat", true},
    {"scipy_mixed_compressed.mat", "mat", false},
};

const ExactCase kExactOtherFiles[] = {
    {"built_notepad.pf", "pf", false},
    {"built_player.plr", "plr", false},
    {"built_gtasa.xsv", "xsv", false},
    {"built_types.xpt", "xpt", false},
    {"built_trace.sp3", "sp3", false},
    {"built_game.mfa", "mfa", false},
    {"built_note.njx", "njx", false},
    {"built_message.vmg", "vmg", false},
};

void check_exact_files(const ExactCase* begin, const ExactCase* end) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = appdata_list();
  for (const ExactCase* p = begin; p != end; p++) {
    const ExactCase& c = *p;
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> failures = c.everywhere
                                                  ? kit_carve_everywhere(list.data(), file, c.ext, kit_tiff_header())
                                                  : kit_carve_block_sizes(list.data(), file, c.ext, kit_tiff_header());
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
}

// Test that PKCS#12 stores, Mobipocket books and WordPerfect 6 documents
// carve to exactly the size their headers or record lists give, at every
// block size, start and trailer.
TEST(AppDataFixtureTest, CarvesToExactSize) { check_exact_files(std::begin(kExactFiles), std::end(kExactFiles)); }

// Test the same, at three block sizes, for the other formats with a
// declared size or an end marker.
TEST(AppDataFixtureTest, OtherFilesCarveToExactSize) {
  check_exact_files(std::begin(kExactOtherFiles), std::end(kExactOtherFiles));
}

// ---- Files whose headers give no size ---------------------------------------------

struct OpenCase {
  const char* file;
  const char* ext;
};

const OpenCase kOpenFiles[] = {
    {"built_symantec.xml", "xml"},
};

const OpenCase kOpenOtherFiles[] = {
    {"built_wp5.wpd", "wpd"},
    {"built_app.prc", "prc"},
    {"built_world.wld", "wld"},
    {"built_map.wld", "map"},
    {"built_doc.pap", "pap"},
    {"built_sonar.pds", "pds"},
    {"built_cards.rfp", "rfp"},
    {"built_ac2.save", "save"},
    {"built_ciel.sgcta", "sgcta"},
    {"built_return.tax", "tax"},
    {"built_armory.wallet", "wallet"},
    {"built_sheet.wks", "wks"},
    {"built_sheet.wk4", "wk4"},
    {"built_layout.qxd", "qxd"},
    {"built_layout.qxp", "qxp"},
    {"built_image.nd2", "nd2"},
    {"built_sensor.prd", "prd"},
    {"built_vault.rlv", "rlv"},
    {"built_tax2015.steuer2014", "steuer2015"},
};

void check_open_files(const OpenCase* begin, const OpenCase* end) {
  ScopedLogMute mute;
  for (const OpenCase* c = begin; c != end; c++) {
    SCOPED_TRACE(c->file);
    const std::vector<uint8_t> file = fixture(c->file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : open_end_cases(file, c->ext, {kZeros, kNextHeader})) ADD_FAILURE() << f;
  }
}

// Test that Symantec XML, whose encrypted body gives no size, is recognised
// and carved whole: up to the next header, or with every carved block when
// zeros follow. (Captures, resources, time-zone files, torrents and
// compiled modules are sized by their structure: appdata_sizes_test.cpp.)
TEST(AppDataFixtureTest, OpenEndedFilesRunToTheNextHeader) {
  check_open_files(std::begin(kOpenFiles), std::end(kOpenFiles));
}

// Test the same for the other formats whose headers give no size.
TEST(AppDataFixtureTest, OtherOpenEndedFilesRunToTheNextHeader) {
  check_open_files(std::begin(kOpenOtherFiles), std::end(kOpenOtherFiles));
}

// Test that a MAT file cut inside a data element keeps every carved byte,
// that one followed by bytes that are no element ends after its last
// element, and that a big-endian file ("MI") is walked in its own order.
TEST(AppDataFixtureTest, MatWalkEndsAtItsLastElement) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("scipy_mixed.mat");
  ASSERT_GT(file.size(), 1000u);
  file_recovery next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(kit_check_of(&format_mat), file, 512, &next), 1);
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
  std::vector<uint8_t> junk = file;
  const std::vector<uint8_t> random = kit_random_bytes(3000, 77);
  junk.insert(junk.end(), random.begin(), random.end());
  EXPECT_EQ(kit_final_size(next, junk), file.size());
  // A matrix whose first sub-element is no array flags is no element: the
  // file ends before it.
  std::vector<uint8_t> second_bad = file;
  const size_t second = 128 + 8 + byte_view(file.data(), file.size()).le32(132);
  second_bad[second + 8] = 7;
  EXPECT_EQ(kit_final_size(next, second_bad), second);

  // Big-endian: the header's mark "MI", then one compressed element of 10
  // bytes (a zlib header and eight bytes), then zeros.
  std::vector<uint8_t> be(128, ' ');
  put_text(be, 0, "MATLAB 5.0 MAT-file");
  be[124] = 0x01;
  be[125] = 0x00;
  be[126] = 'M';
  be[127] = 'I';
  be.insert(be.end(), {0, 0, 0, 15, 0, 0, 0, 10, 0x78, 0x9C, 1, 2, 3, 4, 5, 6, 7, 8});
  const size_t be_size = be.size();
  be.resize(be_size + 600, 0);
  ASSERT_EQ(kit_header_check(kit_check_of(&format_mat), be, 512, &next), 1);
  EXPECT_EQ(kit_final_size(next, be), be_size);
}

// ---- Header checks on crafted buffers ----------------------------------------------

struct HeaderCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  const char* ext;           // "" = refused
  uint64_t expected_size;    // checked when ext is not ""
  uint64_t min_size;         // checked when ext is not ""
  bool walks = false;        // a block check follows the file's structure without a declared size
};

std::vector<uint8_t> pfx_head(uint16_t outer_length) {
  std::vector<uint8_t> b = bytes_of({0x30, 0x82, 0, 0, 0x02, 0x01, 0x03, 0x30, 0x82, 0x01, 0x00, 0x06, 0x09, 0x2A,
                                     0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01},
                                    64);
  put_be16(b, 2, outer_length);
  return b;
}

std::vector<uint8_t> pyc_head(uint8_t m0, uint8_t m1, size_t code_at, uint8_t type) {
  std::vector<uint8_t> b = bytes_of({m0, m1, 0x0D, 0x0A, 0x11, 0x22, 0x33, 0x44}, 64);
  put_le32(b, 8, 77);
  b[code_at] = type;
  for (size_t i = code_at + 1; i < code_at + 5; i++) b[i] = 0;
  return b;
}

std::vector<uint8_t> symantec_head() {
  std::vector<uint8_t> b;
  put_utf16(b, 0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!--GETRSFileHeaderSize=0x000008-->");
  b.resize(600, 0x41);
  return b;
}

std::vector<uint8_t> mat_head(uint32_t mark) {
  std::vector<uint8_t> b;
  put_text(b, 0, "MATLAB 5.0 MAT-file, Platform: test");
  b.resize(128, ' ');
  put_le32(b, 124, mark);
  return b;
}

std::vector<uint8_t> sp3_head(uint16_t year, uint8_t month, uint8_t day) {
  std::vector<uint8_t> b = bytes_of({0x03, 0x02}, 1400);
  put_le16(b, 8, year);
  b[10] = month;
  b[11] = day;
  b[12] = 9;
  b[13] = 30;
  b[14] = 15;
  return b;
}

std::vector<uint8_t> wpd_head(uint32_t pointer, uint8_t type, uint8_t major, uint8_t minor, uint32_t size) {
  std::vector<uint8_t> b = bytes_of({0xFF, 'W', 'P', 'C'}, 64);
  put_le32(b, 4, pointer);
  b[8] = 1;
  b[9] = type;
  b[10] = major;
  b[11] = minor;
  put_le32(b, 20, size);
  return b;
}

std::vector<uint8_t> with_byte(std::vector<uint8_t> b, size_t off, uint8_t value) {
  if (b.size() <= off) b.resize(off + 1, 0);
  b[off] = value;
  return b;
}

std::vector<uint8_t> steuer_head(uint32_t a, uint32_t c) {
  std::vector<uint8_t> b = bytes_of({0x52, 0x26, 0x53, 0x1A, 0x11, 0x01, 0x01, 0x00}, 32);
  put_le32(b, 8, a);
  put_le32(b, 12, c);
  return b;
}

std::vector<uint8_t> terraria_head(uint8_t kind) {
  std::vector<uint8_t> b = bytes_of({194, 0, 0, 0, 'r', 'e', 'l', 'o', 'g', 'i', 'c', kind}, 64);
  return b;
}

std::vector<uint8_t> xpt_head(uint32_t length) {
  std::vector<uint8_t> b;
  put_text(b, 0, "XPCOM\nTypeLib\r\n\x1A");
  b.resize(24, 0);
  b[16] = 1;
  b[17] = 2;
  put_be32(b, 20, length);
  return b;
}

std::vector<uint8_t> prc_head(uint32_t seed) {
  std::vector<uint8_t> b(96, 0);
  put_text(b, 0, "App");
  put_text(b, 60, "applTrvA");
  put_be32(b, 68, seed);
  return b;
}

std::vector<HeaderCase> header_cases() {
  return {
      // PKCS#12: the outer length plus its 4-byte head sizes the file.
      {"pfx outer length 0x0100", [] { return pfx_head(0x0100); }, "pfx", 260, 0},
      {"pfx outer length 18 (22 bytes)", [] { return pfx_head(18); }, "pfx", 22, 0},
      {"pfx outer length 17 (21 bytes, too short)", [] { return pfx_head(17); }, "", 0, 0},
      {"pfx version not an INTEGER",
       [] {
         std::vector<uint8_t> b = pfx_head(0x100);
         b[4] = 0x04;
         return b;
       },
       "", 0, 0},
      {"pfx version 2",
       [] {
         std::vector<uint8_t> b = pfx_head(0x100);
         b[6] = 0x02;
         return b;
       },
       "", 0, 0},
      {"pfx one-byte outer length form",
       [] {
         std::vector<uint8_t> b = pfx_head(0x100);
         b[1] = 0x81;
         return b;
       },
       "", 0, 0},
      // Compiled Python: the code object right after the header.
      {"pyc 2.7", [] { return pyc_head(0x03, 0xF3, 8, 'c'); }, "pyc", 0, 0},
      {"pyc 1.5", [] { return pyc_head(0x99, 0x4E, 8, 'c'); }, "pyc", 0, 0},
      {"pyc 3.2", [] { return pyc_head(0x6C, 0x0C, 8, 'c'); }, "pyc", 0, 0},
      {"pyc 2.7 without a code object", [] { return pyc_head(0x03, 0xF3, 8, 's'); }, "", 0, 0},
      {"pyc 2.7 code object with an argument",
       [] {
         std::vector<uint8_t> b = pyc_head(0x03, 0xF3, 8, 'c');
         b[9] = 1;
         return b;
       },
       "", 0, 0},
      {"pyc 3.3 code after the source size", [] { return pyc_head(0x9E, 0x0C, 12, 'c'); }, "pyc", 0, 0},
      {"pyc 3.4 flagged code after the source size", [] { return pyc_head(0xEE, 0x0C, 12, 0xE3); }, "pyc", 0, 0},
      {"pyc 3.4 nothing after the source size", [] { return pyc_head(0xEE, 0x0C, 12, 0x00); }, "", 0, 0},
      {"pyc 2.7 with the reference flag", [] { return pyc_head(0x03, 0xF3, 8, 0xE3); }, "", 0, 0},
      // Captures, resources, time zones: the magic alone.
      {"pcap version 2", [] { return bytes_of({0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0}, 24); }, "pcap", 24, 0},
      {"pcap version 1", [] { return bytes_of({0xD4, 0xC3, 0xB2, 0xA1, 1, 0, 4, 0}, 24); }, "pcap", 24, 0},
      {"pcap version 3", [] { return bytes_of({0xD4, 0xC3, 0xB2, 0xA1, 3, 0, 4, 0}, 24); }, "", 0, 0},
      {"res empty first entry",
       [] { return bytes_of({0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}, 32); }, "res", 0, 0, true},
      {"tz version 1", [] { return bytes_of({'T', 'Z', 'i', 'f'}, 44); }, "tz", 44, 0},
      {"tz version 2", [] { return bytes_of({'T', 'Z', 'i', 'f', '2'}, 44); }, "tz", 44, 0},
      {"tz reserved byte set",
       [] {
         std::vector<uint8_t> b = bytes_of({'T', 'Z', 'i', 'f', '2'}, 44);
         b[19] = 1;
         return b;
       },
       "", 0, 0},
      // Torrents: a digit starts the tracker URL's length.
      {"torrent", [] {
         std::vector<uint8_t> b;
         put_text(b, 0, "d8:announce9:udp://x/ae");
         return b;
       }, "torrent", 0, 0, true},
      {"torrent without a length", [] {
         std::vector<uint8_t> b;
         put_text(b, 0, "d8:announcel9:udp://x/ee");
         return b;
       }, "", 0, 0},
      // Symantec XML: a minimum size of 512.
      {"symantec xml", symantec_head, "xml", 0, 512},
      {"xml with a byte-order mark is not this format", [] {
         std::vector<uint8_t> b = {0xFF, 0xFE};
         put_utf16(b, 2, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!--GETRSFileHeaderSize=0x000008-->");
         b.resize(600, 0x41);
         return b;
       }, "", 0, 0},
      // Matlab: version and byte-order mark of either byte order.
      {"mat little-endian", [] { return mat_head(0x4D490100); }, "mat", 0, 0},
      {"mat big-endian", [] { return mat_head(0x494D0001); }, "mat", 0, 0},
      {"mat version 2", [] { return mat_head(0x4D490200); }, "", 0, 0},
      {"mat no mark", [] { return mat_head(0x20202020); }, "", 0, 0},
      // SisPorto: date in range, sections sized in 64 bits.
      {"sp3 1961", [] { return sp3_head(1961, 1, 1); }, "sp3", 10240, 10240},
      {"sp3 1960", [] { return sp3_head(1960, 5, 17); }, "", 0, 0},
      {"sp3 2100", [] { return sp3_head(2100, 5, 17); }, "", 0, 0},
      {"sp3 month 13", [] { return sp3_head(2013, 13, 17); }, "", 0, 0},
      {"sp3 month 0", [] { return sp3_head(2013, 0, 17); }, "", 0, 0},
      {"sp3 day 32", [] { return sp3_head(2013, 5, 32); }, "", 0, 0},
      {"sp3 sections past the header",
       [] {
         std::vector<uint8_t> b = sp3_head(2013, 5, 17);
         put_le32(b, 700 + 20 * 3, 20000);
         put_le32(b, 704 + 20 * 3, 500);
         put_le32(b, 700 + 20 * 30, 12000);
         put_le32(b, 704 + 20 * 30, 100);
         return b;
       },
       "sp3", 20499, 10240},
      {"sp3 section fields near 2^32 add up in 64 bits",
       [] {
         std::vector<uint8_t> b = sp3_head(2013, 5, 17);
         put_le32(b, 700, 0xFFFFFFF0u);
         put_le32(b, 704, 0x20);
         return b;
       },
       "sp3", 0x10000000Full, 10240},
      {"sp3 length alone", [] {
         std::vector<uint8_t> b = sp3_head(2013, 5, 17);
         put_le32(b, 704 + 20 * 7, 11000);
         return b;
       }, "sp3", 10999 > 10240 ? 10999 : 10240, 10240},
      // WordPerfect: the prefix's versions decide the size.
      {"wpd 6 sized", [] { return wpd_head(0x200, 0x0A, 2, 1, 5000); }, "wpd", 5000, 0},
      {"wpd 6 pointer 23", [] { return wpd_head(23, 0x0A, 2, 1, 5000); }, "", 0, 0},
      {"wpd 6 size below the pointer", [] { return wpd_head(0x200, 0x0A, 2, 1, 0x1FF); }, "", 0, 0},
      {"wpd 5 pointer 16", [] { return wpd_head(16, 0x0A, 0, 0, 0); }, "", 0, 0},
      {"wpd 5 pointer 256", [] { return wpd_head(256, 0x0A, 0, 0, 0); }, "wpd", 0, 256},
      {"wpd 6.0 minor 0", [] { return wpd_head(0x30, 0x0A, 2, 0, 0); }, "wpd", 0, 0x30},
      {"wpd type 0x2C major 3", [] { return wpd_head(0x40, 0x2C, 3, 0, 0); }, "wpd", 0, 0x40},
      {"wpd type 0x2C major 5", [] { return wpd_head(0x40, 0x2C, 5, 0, 0); }, "", 0, 0},
      {"wpd type 0x0A major 1", [] { return wpd_head(0x40, 0x0A, 1, 0, 0); }, "", 0, 0},
      {"wpd other type", [] { return wpd_head(0x40, 0x16, 2, 1, 5000); }, "", 0, 0},
      // Steuer: the year twice, 19 and later is the 2015 edition.
      {"steuer 18", [] { return steuer_head(18, 18); }, "steuer2014", 0, 0},
      {"steuer 19", [] { return steuer_head(19, 19); }, "steuer2015", 0, 0},
      {"steuer years differ", [] { return steuer_head(18, 19); }, "", 0, 0},
      // Terraria: the file kind.
      {"terraria map", [] { return terraria_head(1); }, "map", 0, 0},
      {"terraria world", [] { return terraria_head(2); }, "wld", 0, 0},
      {"terraria player", [] { return terraria_head(3); }, "plr", 0, 0},
      {"terraria kind 4", [] { return terraria_head(4); }, "", 0, 0},
      {"terraria kind 0", [] { return terraria_head(0); }, "", 0, 0},
      // XPCOM: the declared length above 64.
      {"xpt length 65", [] { return xpt_head(65); }, "xpt", 65, 65},
      {"xpt length 64", [] { return xpt_head(64); }, "", 0, 0},
      {"xpt length 2^32-1", [] { return xpt_head(0xFFFFFFFFu); }, "xpt", 0xFFFFFFFFu, 65},
      // PalmOS: the unique-ID seed is zero.
      {"prc", [] { return prc_head(0); }, "prc", 0, 0},
      {"prc seed set", [] { return prc_head(0x1000); }, "", 0, 0},
      // Revelation: format byte and reserved zeros.
      {"rlv 1", [] { return bytes_of({'r', 'v', 'l', 0, 1, 0, 9, 9, 9, 0, 0, 0}, 40); }, "rlv", 0, 28},
      {"rlv 3", [] { return bytes_of({'r', 'v', 'l', 0, 3, 0, 9, 9, 9, 0, 0, 0}, 40); }, "", 0, 0},
      {"rlv byte 5", [] { return bytes_of({'r', 'v', 'l', 0, 1, 1, 9, 9, 9, 0, 0, 0}, 40); }, "", 0, 0},
      {"rlv byte 11", [] { return bytes_of({'r', 'v', 'l', 0, 2, 0, 9, 9, 9, 0, 0, 7}, 40); }, "", 0, 0},
      // Paessler: the two stamps.
      {"prd", [] { return with_byte(with_byte(with_byte(with_byte(with_byte(with_byte(
                              bytes_of({1}, 32), 13, 0xDB), 14, 0xE4), 15, 0x40), 21, 0xDB), 22, 0xE4), 23, 0x40); },
       "prd", 0, 0},
      {"prd one stamp", [] { return with_byte(with_byte(with_byte(bytes_of({1}, 32), 13, 0xDB), 14, 0xE4), 15, 0x40); },
       "", 0, 0},
      // NIS-Elements: a digit after "Ver".
      {"nd2", [] {
         std::vector<uint8_t> b(16, 0xDA);
         put_text(b, 16, "ND2 FILE SIGNATURE CHUNK NAME01!Ver3.0");
         return b;
       }, "nd2", 0, 0},
      {"nd2 no digit", [] {
         std::vector<uint8_t> b(16, 0xDA);
         put_text(b, 16, "ND2 FILE SIGNATURE CHUNK NAME01!Ver.0");
         return b;
       }, "", 0, 0},
      // NJStar: the product name at byte 6.
      {"njx", [] {
         std::vector<uint8_t> b = bytes_of({0x04, 0x4E, 0x6A, 0x0F, 1, 0}, 32);
         put_text(b, 6, "NJStar");
         return b;
       }, "njx", 0, 0},
      {"njx without the product", [] { return bytes_of({0x04, 0x4E, 0x6A, 0x0F, 1, 0}, 32); }, "", 0, 0},
      // Fixed sizes.
      {"plr", [] { return bytes_of({0x0F, 0x77, 0x67, 0xFE, 0xB1, 0x4A, 0xB2, 0xEF, 0xFC, 0x6A, 0x9B, 0x4B, 0x78,
                                    0x5B, 0xF4, 0x56}, 32); }, "plr", 1856, 0},
      {"xsv", [] {
         std::vector<uint8_t> b(20, 0);
         put_text(b, 20, "BLOCKL\xDC\x1D\x64");
         return b;
       }, "xsv", 202772, 0},
      {"pf", [] {
         std::vector<uint8_t> b = bytes_of({0x17, 0, 0, 0, 'S', 'C', 'C', 'A', 0x11, 0, 0, 0}, 84);
         put_le32(b, 12, 70000);
         return b;
       }, "pf", 70000, 0},
      // QuarkXPress: both forms.
      {"qxd", [] { return bytes_of({'X', 'P', 'R', '3'}, 32); }, "qxd", 0, 4},
      {"qxp intel", [] { return bytes_of({0, 0, 'I', 'I', 'X', 'P', 'R', '3'}, 32); }, "qxp", 0, 8},
      {"qxp motorola", [] { return bytes_of({0, 0, 'M', 'M', 'X', 'P', 'R', '3'}, 32); }, "qxp", 0, 8},
  };
}

// Test every test a header check makes, accepted and refused, with what an
// accepting check sets.
TEST(AppDataHeaderTest, CraftedHeaders) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    const std::string ext = recognise(c.make(), &next);
    EXPECT_EQ(ext, c.ext);
    if (ext.empty() || ext != c.ext) continue;
    EXPECT_EQ(next.expected_size, c.expected_size);
    EXPECT_EQ(next.min_size, c.min_size);
    // A declared size is followed by the expected-size checks.
    EXPECT_EQ(next.block_check != nullptr, c.expected_size != 0 || c.walks);
    if (c.expected_size != 0) {
      EXPECT_NE(next.file_check, nullptr);
    }
  }
}

// Test that a compiled module takes the source file's time from its header.
TEST(AppDataHeaderTest, PycTakesTheSourceTime) {
  const std::vector<uint8_t> file = fixture("built_py27.pyc");
  file_recovery next;
  ASSERT_EQ(recognise(file, &next), "pyc");
  EXPECT_EQ(next.file_time, 1500000000u);
}

// Test that files cut short are never given a size beyond the bytes that
// were carved, and that a file whose end marker is lost is rejected.
TEST(AppDataFixtureTest, TruncatedFiles) {
  ScopedLogMute mute;
  struct Case {
    const char* file;
    const char* ext;
    size_t cut;     // bytes lost at the end
    bool kept;      // kept at the bytes there are (a declared size), else rejected
  } cases[] = {
      {"openssl_key_cert.pfx", "pfx", 683, true},
      {"built_wp6.wpd", "wpd", 1000, true},
      {"built_trace.sp3", "sp3", 3039, true},
      {"built_notepad.pf", "pf", 600, true},
      {"built_book.mobi", "mobi", 30, false},  // the end records are damaged
      {"built_game.mfa", "mfa", 100, false},
      {"built_note.njx", "njx", 2, false},
      {"built_message.vmg", "vmg", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = fixture(c.file);
    ASSERT_GT(file.size(), c.cut);
    file_recovery next;
    ASSERT_EQ(recognise(file, &next), c.ext);
    file.resize(file.size() - c.cut);
    EXPECT_EQ(kit_final_size(next, file), c.kept ? file.size() : 0u);
  }
}

// Test that an e-book with junk after its end record is cut right after it.
TEST(AppDataFixtureTest, MobiIsCutAfterItsEndRecords) {
  ScopedLogMute mute;
  std::vector<uint8_t> file = fixture("built_book.mobi");
  const size_t size = file.size();
  file_recovery next;
  ASSERT_EQ(recognise(file, &next), "mobi");
  const std::vector<uint8_t> junk = kit_random_bytes(700, 5);
  file.insert(file.end(), junk.begin(), junk.end());
  EXPECT_EQ(kit_final_size(next, file), size);
}

// Test that a KF8 e-book is sized by its record list: junk after its
// end-of-file record is cut; a last record of another kind keeps every
// carved byte, since nothing gives its length; a list whose offsets go down
// is no list, and the footer rule (which knows no KF8 book) rejects it.
TEST(AppDataFixtureTest, MobiSizedByItsRecordList) {
  ScopedLogMute mute;
  const std::vector<uint8_t> book = fixture("calibre_kf8.mobi");
  ASSERT_GT(book.size(), 200u);
  file_recovery next;
  ASSERT_EQ(recognise(book, &next), "mobi");
  const std::vector<uint8_t> junk = kit_random_bytes(700, 9);
  std::vector<uint8_t> f = book;
  f.insert(f.end(), junk.begin(), junk.end());
  EXPECT_EQ(kit_final_size(next, f), book.size());
  std::vector<uint8_t> other_last = f;
  other_last[book.size() - 4] = 'X';
  EXPECT_EQ(kit_final_size(next, other_last), f.size());
  std::vector<uint8_t> disorder = f;
  put_be32(disorder, 78 + 8, 100);  // the second record before the list's end
  EXPECT_EQ(kit_final_size(next, disorder), 0u);
}

// Test that a SisPorto recording is dated by its local date and time
// (time zone pinned), and that the conversion agrees with the shared one.
TEST(AppDataHeaderTest, Sp3TakesTheLocalRecordingTime) {
  ScopedTimeZone utc("UTC");
  const std::vector<uint8_t> file = fixture("built_trace.sp3");
  file_recovery next;
  ASSERT_EQ(recognise(file, &next), "sp3");
  EXPECT_EQ(next.file_time, 1368783015u);  // 2013-05-17 09:30:15 UTC
  EXPECT_EQ(next.file_time, local_time_to_u64(2013, 5, 17, 9, 30, 15));
}

// Test that a PalmOS application is dated by its modification date, in
// seconds from 1904, or by its creation date when it has none; a date with
// the top bit clear counts from 1970.
TEST(AppDataHeaderTest, PrcTakesTheDatabaseDate) {
  const std::vector<uint8_t> file = fixture("built_app.prc");
  file_recovery next;
  ASSERT_EQ(recognise(file, &next), "prc");
  EXPECT_EQ(next.file_time, 1000003600u);
  std::vector<uint8_t> created_only = file;
  put_be32(created_only, 40, 0);
  ASSERT_EQ(recognise(created_only, &next), "prc");
  EXPECT_EQ(next.file_time, 1000000000u);
  std::vector<uint8_t> unix_date = file;
  put_be32(unix_date, 40, 1234567890);
  ASSERT_EQ(recognise(unix_date, &next), "prc");
  EXPECT_EQ(next.file_time, 1234567890u);
  std::vector<uint8_t> undated = file;
  put_be32(undated, 36, 0);
  put_be32(undated, 40, 0);
  ASSERT_EQ(recognise(undated, &next), "prc");
  EXPECT_EQ(next.file_time, 0u);
}

// ---- Renamers ------------------------------------------------------------------------

// Test that the Symantec renamer takes the stored file name, reduced to
// letters, digits and '_', and keeps the extension.
TEST(AppDataRenameTest, SymantecXmlTakesTheStoredName) {
  struct Case {
    const char* file;
    const char* leaf;
  } cases[] = {
      {"built_symantec.xml", "f0000000_Quarterly_report_2014_docx.xml"},
      {"built_symantec_slash.xml", "f0000000_evil_name_report_txt.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    file_recovery next;
    ASSERT_EQ(recognise(file, &next), "xml");
    ASSERT_NE(next.renamer, nullptr);
    const std::string leaf = renamed_leaf(next.renamer, file, "f0000000.xml");
    EXPECT_EQ(leaf, c.leaf);
    EXPECT_TRUE(is_windows_safe_leaf(leaf)) << leaf;
  }
}

// Test that a Symantec file without a name, or whose plain head ends before
// one, keeps its name.
TEST(AppDataRenameTest, SymantecXmlWithoutANameKeepsItsName) {
  std::vector<uint8_t> file = symantec_head();
  file_recovery next;
  ASSERT_EQ(recognise(file, &next), "xml");
  EXPECT_EQ(renamed_leaf(next.renamer, file, "f0000001.xml"), "f0000001.xml");
  // A NUL pair ends the plain head: a tag after it is not read.
  std::vector<uint8_t> late = symantec_head();
  late[300] = 0;
  late[301] = 0;
  put_utf16(late, 302, "<filename>hidden</filename>");
  EXPECT_EQ(renamed_leaf(next.renamer, late, "f0000002.xml"), "f0000002.xml");
  // A tag cut by the end of the file names nothing.
  std::vector<uint8_t> cut = symantec_head();
  cut.resize(200);
  put_utf16(cut, 200, "<filename>");
  EXPECT_EQ(renamed_leaf(next.renamer, cut, "f0000003.xml"), "f0000003.xml");
}

// Test that a prefetch file is named after its executable with the
// extension "pf", and a world after its stored name, both reduced to
// letters, digits and '_'.
TEST(AppDataRenameTest, PrefetchAndWorldNames) {
  struct Case {
    const char* file;
    const char* ext;
    const char* leaf_before;
    const char* leaf_after;
  } cases[] = {
      {"built_notepad.pf", "pf", "f0000000.bin", "f0000000_NOTEPAD_EXE.pf"},
      // More separators and forbidden characters than letters: no title.
      {"built_slash.pf", "pf", "f0000000.pf", "f0000000.pf"},
      {"built_world.wld", "wld", "f0000000.wld", "f0000000_Torva_Island.wld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    file_recovery next;
    ASSERT_EQ(recognise(file, &next), c.ext);
    ASSERT_NE(next.renamer, nullptr);
    const std::string leaf = renamed_leaf(next.renamer, file, c.leaf_before);
    EXPECT_EQ(leaf, c.leaf_after);
    EXPECT_TRUE(is_windows_safe_leaf(leaf)) << leaf;
  }
}

// Test that a world whose name pointer leads past the file's end, or whose
// name is empty or made of forbidden characters only, keeps its name.
TEST(AppDataRenameTest, WorldWithoutAUsableName) {
  std::vector<uint8_t> file = fixture("built_world.wld");
  file_recovery next;
  ASSERT_EQ(recognise(file, &next), "wld");
  std::vector<uint8_t> far = file;
  put_le32(far, 26, 0xFFFFFFF0u);
  EXPECT_EQ(renamed_leaf(next.renamer, far, "f0000004.wld"), "f0000004.wld");
  std::vector<uint8_t> empty = file;
  empty[40] = 0;
  EXPECT_EQ(renamed_leaf(next.renamer, empty, "f0000005.wld"), "f0000005.wld");
  std::vector<uint8_t> hostile = file;
  hostile[40] = 4;
  put_text(hostile, 41, "/\\:*");
  EXPECT_EQ(renamed_leaf(next.renamer, hostile, "f0000006.wld"), "f0000006.wld");
  // A length past the bytes there are reads only what there is.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 48);
  cut[40] = 200;
  const std::string leaf = renamed_leaf(next.renamer, cut, "f0000007.wld");
  EXPECT_TRUE(is_windows_safe_leaf(leaf)) << leaf;
  EXPECT_EQ(leaf.rfind("f0000007", 0), 0u) << leaf;
}

}  // namespace
