// Program files: PE executables and libraries made by mingw-w64 carve to
// their exact sizes (string and certificate tables included) and take the
// name from their version resource; data appended to a program (an NSIS
// installer's, a self-extractor's archive, anything else) stays with it;
// crafted headers pin the PE size rules, the MS-DOS and NE branches and the
// resource and version walks, including the damaged ones that must end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_exe.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> program_list() {
  return kit_enable_list({&format_tif, &format_exe, &format_elf, &format_class, &format_dex, &format_lnk});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/programs/" + name); }

// Carves a program as kit_carve_everywhere does (block sizes 512, 4096 and
// 65536, starts at blocks 0, 1 and 3, aligned and misaligned windows; only
// block size 4096 and start blocks 0 and 1 when not full), with three kinds
// of bytes after it. Zeros (free space) and another file's header on the
// next block bring the program back exactly. Random bytes may be data
// appended to the program, so they stay with it: the program comes back
// followed by them, to the carved end. One line per case that differs.
std::vector<std::string> carve_program_everywhere(const format_enable_t* list, const std::vector<uint8_t>& file,
                                                  const std::string& ext, bool full) {
  std::vector<std::string> failures;
  const std::vector<uint32_t> sizes = full ? std::vector<uint32_t>{512, 4096, 65536} : std::vector<uint32_t>{4096};
  const std::vector<uint32_t> starts = full ? std::vector<uint32_t>{0, 1, 3} : std::vector<uint32_t>{0, 1};
  const std::vector<uint8_t> next_header = kit_tiff_header();
  for (uint32_t bs : sizes) {
    for (uint32_t start_block : starts) {
      for (int trailer = 0; trailer < 3; trailer++) {
        for (uint32_t misalign : {0u, 1u}) {
          if (!full && misalign != 0) continue;
          const uint64_t start = static_cast<uint64_t>(start_block) * bs;
          std::vector<uint8_t> image = kit_random_bytes(start, 991 + start_block);
          image.insert(image.end(), file.begin(), file.end());
          const size_t pad = (bs - image.size() % bs) % bs;
          if (trailer == 1) {
            const std::vector<uint8_t> r = kit_random_bytes(pad + 3 * static_cast<size_t>(bs), 4242);
            image.insert(image.end(), r.begin(), r.end());
          } else {
            image.insert(image.end(), pad, 0);
            if (trailer == 2) image.insert(image.end(), next_header.begin(), next_header.end());
            image.resize(image.size() + 3 * static_cast<size_t>(bs), 0);
          }
          const kit_carve_t c = kit_carve(list, image, start, bs, misalign);
          char where[160];
          snprintf(where, sizeof(where), "block size %u, start block %u, trailer %s, misalign %u: ", bs, start_block,
                   trailer == 0 ? "zeros" : trailer == 1 ? "random" : "next header", misalign);
          // Random bytes run to the image's end: all of them are kept.
          const uint64_t want = trailer == 1 ? image.size() - start : file.size();
          if (!c.recognised) {
            failures.push_back(std::string(where) + "not recognised");
          } else if (c.ext != ext) {
            failures.push_back(std::string(where) + "extension " + c.ext + ", expected " + ext);
          } else if (c.final_size != want) {
            failures.push_back(std::string(where) + "size " + std::to_string(c.final_size) + ", expected " +
                               std::to_string(want) + " (carved " + std::to_string(c.carved) + ")");
          } else if (c.bytes.size() != want ||
                     !std::equal(c.bytes.begin(), c.bytes.end(), image.begin() + static_cast<long>(start))) {
            failures.push_back(std::string(where) + "bytes differ");
          }
        }
      }
    }
  }
  return failures;
}

int check_header(header_check_fn check, const std::vector<uint8_t>& bytes, file_recovery* next,
                 uint32_t blocksize = 512) {
  *next = kit_blank_record(blocksize);
  return kit_header_check(check, bytes, blocksize, next);
}

// The name part of a path after its last separator.
std::string leaf_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs rename_exe on bytes written to f0000000.exe in a fresh folder and
// returns the file's name afterwards.
std::string renamed_leaf(const std::vector<uint8_t>& bytes) {
  TempDir dir;
  const std::string path = dir.file("f0000000.exe");
  EXPECT_TRUE(write_file(path, bytes));
  file_recovery fr = kit_blank_record(512);
  snprintf(fr.path, sizeof(fr.path), "%s", path.c_str());
  fr.size = bytes.size();
  rename_exe(&fr);
  return leaf_of(fr.path);
}

// ---- Real files ----

struct PeCase {
  const char* file;
  const char* ext;   // the extension after carving and renaming
  const char* leaf;  // the name the renamer gives f0000000.exe
};

// The original file name "HelloOriginal.exe" becomes the title with its dot
// as '_' and no extension after it; the internal name keeps the extension.
// The last four end past their last section: a COFF symbol table and its
// string table (the unstripped program also has debug sections, the 64-bit
// library keeps its symbols only), a certificate table (signed by
// osslsigncode), an NSIS installer's data (makensis).
const PeCase kPeFiles[] = {
    {"mingw64_version.exe.gz", "", "f0000000_HelloOriginal_exe"},
    {"mingw32_version.exe.gz", "", "f0000000_HelloOriginal_exe"},
    {"mingw64_plain.exe.gz", "exe", "f0000000.exe"},
    {"mingw32_internal.dll.gz", "dll", "f0000000_AdderLib.exe"},
    {"mingw64_plain.dll.gz", "dll", "f0000000.exe"},
    {"mingw32_unstripped.exe.gz", "exe", "f0000000.exe"},
    {"mingw64_symbols.dll.gz", "dll", "f0000000.exe"},
    {"mingw32_signed.exe.gz", "exe", "f0000000.exe"},
    {"nsis_installer.exe.gz", "exe", "f0000000.exe"},
    // Linked with --file-alignment,4096: every section on a page of its own.
    {"mingw64_align4096.exe.gz", "exe", "f0000000.exe"},
    // Wine's 16-bit module: the NE image it stands for, MZ header and all,
    // lies inside its data section on a 4 KiB boundary.
    {"wine_ole2prox_ne_inside.dll.gz", "dll", "f0000000.exe"},
};

// Test that mingw-w64 programs and libraries, a signed program and an
// installer carve to their exact sizes at every block size and start,
// followed by free space or by another file, under the name their version
// resource gives; bytes that may be appended data stay with them.
TEST(ExeFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = program_list();
  for (const PeCase& c : kPeFiles) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    // Every start, trailer and alignment for one program with a version
    // resource and those whose ends lie past their sections; the lighter
    // run for the rest keeps the suite quick.
    const bool full = strstr(c.file, "mingw32_version") != nullptr || strstr(c.file, "unstripped") != nullptr ||
                      strstr(c.file, "signed") != nullptr || strstr(c.file, "nsis") != nullptr;
    for (const std::string& f : carve_program_everywhere(list.data(), file, c.ext, full)) ADD_FAILURE() << f;
  }
}

// Test that the renamer prefers the original file name to the internal
// name, and leaves a program without a version resource alone.
TEST(ExeFixtureTest, RenamesFromVersionResource) {
  for (const PeCase& c : kPeFiles) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(renamed_leaf(fixture(c.file)), c.leaf);
  }
}

// Test that a program cut short of its declared end, followed by a picture
// inside that end, goes on over the picture while holding its header as a
// claim only (the engine carves the picture as a file of its own as well:
// HeldHeaderTest.ClaimedHeadersAreCarvedAsWell), as it holds the MZ header
// of the program inside it while it is carved; the picture's header read
// alone is a picture's.
TEST(ExeFixtureTest, CutProgramClaimsTheNextFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_exe, &format_jpg});
  const std::vector<uint8_t> file = fixture("wine_ole2prox_ne_inside.dll.gz");
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(kit_read_fixture("formats/cjpeg_baseline.jpg.gz", &jpeg));
  const size_t cut = file.size() * 6 / 10 / 4096 * 4096;
  ASSERT_GT(cut, 8192u);  // past the inner MZ header at 8192
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image(file.begin(), file.begin() + static_cast<long>(cut));
    image.insert(image.end(), jpeg.begin(), jpeg.end());
    image.resize(image.size() + 4 * static_cast<size_t>(bs), 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_GT(c.carved, cut) << "the program's declared end covers the picture";
    const std::vector<std::pair<uint64_t, hold_t>> want = {{8192, HOLD_CLAIM}, {cut, HOLD_CLAIM}};
    EXPECT_EQ(c.held, want);
    const kit_carve_t next = kit_carve(list.data(), image, cut, bs);
    ASSERT_TRUE(next.recognised);
    EXPECT_EQ(next.ext, "jpg");
  }
}

// Test that a program cut short of its declared end keeps the bytes that
// were carved: the declared size never reaches past them.
TEST(ExeFixtureTest, TruncatedProgramKeepsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = program_list();
  const std::vector<uint8_t> file = fixture("mingw64_plain.exe.gz");
  ASSERT_GT(file.size(), 4096u);
  const size_t cut = (file.size() - 1024) / 512 * 512;
  const std::vector<uint8_t> image(file.begin(), file.begin() + static_cast<long>(cut));
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, cut);
}

// ---- Data appended to programs ----

// What follows a program on the disk, for a block size.
enum tail_t {
  TAIL_PAYLOAD,            // 150,000 bytes of payload, then free space
  TAIL_ZEROS,              // free space, then old bytes that are not the program's
  TAIL_PADDED_PAYLOAD,     // zeros up to the next block boundary, then the payload
  TAIL_ZERO_BLOCK_OTHERS,  // (an end on a block boundary) a block of zeros, then other data
};

struct AppendedCase {
  const char* name;
  const char* file;
  const char* ext;
  tail_t tail;
  bool kept;  // whether the bytes after the program come back with it
};

std::vector<AppendedCase> appended_cases() {
  std::vector<AppendedCase> t;
  for (const char* f : {"gcc_exec.elf.gz", "mingw32_unstripped.exe.gz", "mingw32_signed.exe.gz"}) {
    const char* ext = strstr(f, ".elf") != nullptr ? "elf" : "exe";
    // A payload of no known kind, as big as the one of the report that cut
    // an ELF program to 17,400 bytes.
    t.push_back({"150,000 bytes of payload", f, ext, TAIL_PAYLOAD, true});
    t.push_back({"zeros", f, ext, TAIL_ZEROS, false});
    // An installer's writer that starts its payload on a block boundary.
    t.push_back({"zeros to the block boundary, then the payload", f, ext, TAIL_PADDED_PAYLOAD, true});
  }
  // Programs whose own end falls on a block boundary: free space starts
  // right there, though what follows the zero block is not.
  for (const char* f : {"mingw64_align4096.exe.gz", "gcc_padded_4096.elf.gz"}) {
    const char* ext = strstr(f, ".elf") != nullptr ? "elf" : "exe";
    t.push_back({"a block of zeros, then other data", f, ext, TAIL_ZERO_BLOCK_OTHERS, false});
  }
  return t;
}

// The bytes after a program of size bytes at block size bs, and the end of
// the payload among them (0 when there is none).
std::vector<uint8_t> tail_bytes(tail_t tail, size_t size, uint32_t bs, uint64_t* payload_end) {
  const size_t pad = (bs - size % bs) % bs;
  std::vector<uint8_t> after;
  *payload_end = 0;
  if (tail == TAIL_PADDED_PAYLOAD) after.resize(pad, 0);
  if (tail == TAIL_ZERO_BLOCK_OTHERS) after.resize(bs, 0);
  std::vector<uint8_t> payload = kit_random_bytes(150000, 77);
  if (tail == TAIL_ZEROS) std::fill(payload.begin(), payload.begin() + 140000, 0);
  if (tail == TAIL_PAYLOAD || tail == TAIL_PADDED_PAYLOAD) *payload_end = size + after.size() + payload.size();
  after.insert(after.end(), payload.begin(), payload.end());
  after.resize(after.size() + 3 * 65536, 0);
  return after;
}

// Test that a payload of no known kind after an ELF or PE program stays
// with it, up to the block of zeros where free space begins, also when it
// starts on the block boundary after the program's zero padding, while
// zeros right after the program's end are free space and not kept, also
// when the end falls on a block boundary and other data follows the zeros.
TEST(AppendedDataTest, PayloadsStayWithTheirProgram) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = program_list();
  for (const AppendedCase& c : appended_cases()) {
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    int runs = 0;
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      if (c.tail == TAIL_ZERO_BLOCK_OTHERS && file.size() % bs != 0) continue;
      runs++;
      SCOPED_TRACE(std::string(c.file) + ", " + c.name + ", block size " + std::to_string(bs));
      uint64_t payload_end = 0;
      const std::vector<uint8_t> after = tail_bytes(c.tail, file.size(), bs, &payload_end);
      std::vector<uint8_t> image = file;
      image.insert(image.end(), after.begin(), after.end());
      const kit_carve_t k = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(k.recognised);
      EXPECT_EQ(k.ext, c.ext);
      // The payload's last block ends the kept file: its tail past the
      // payload is zeros that cannot be told from the payload's own.
      const uint64_t want = c.kept ? (payload_end + bs - 1) / bs * bs : file.size();
      EXPECT_EQ(k.final_size, want);
      ASSERT_EQ(k.bytes.size(), want);
      EXPECT_TRUE(std::equal(k.bytes.begin(), k.bytes.end(), image.begin()));
    }
    EXPECT_GT(runs, 0) << c.file << ": " << c.name;
  }
}

// Test that a 7-Zip self-extractor (a stub program, then a .7z archive)
// comes back whole, or, where the archive starts on a block boundary, as
// the stub and the archive found on its own; the same archive after an ELF
// program (as p7zip's Linux module lays it out) comes back whole.
TEST(AppendedDataTest, SelfExtractorsComeBackWholeOrAsStubAndArchive) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_tif, &format_exe, &format_elf, &format_class, &format_7z});
  int whole = 0;
  int split = 0;
  for (const char* name : {"sfx_stub_p7zip.exe.gz", "gcc_p7zip_sfx.elf.gz"}) {
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    // The archive begins where the program's sections end.
    const size_t archive = byte_view(file.data(), file.size()).find_text(0, "7z\xBC\xAF\x27\x1C");
    ASSERT_NE(archive, byte_view::npos);
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(name) + ", block size " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0);
      const kit_carve_t k = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(k.recognised);
      if (archive % bs != 0) {
        whole++;
        EXPECT_EQ(k.final_size, file.size());
        EXPECT_TRUE(std::equal(k.bytes.begin(), k.bytes.end(), file.begin()));
        continue;
      }
      split++;
      EXPECT_EQ(k.final_size, archive);
      const kit_carve_t a = kit_carve(list.data(), image, archive, bs);
      ASSERT_TRUE(a.recognised);
      EXPECT_EQ(a.ext, "7z");
      EXPECT_EQ(a.final_size, file.size() - archive);
      EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.end(), file.begin() + static_cast<long>(archive)));
    }
  }
  // The stub's sections end on a 512-byte boundary: both outcomes are seen.
  EXPECT_GT(whole, 0);
  EXPECT_GT(split, 0);
}

// ---- Crafted headers ----

// A PE image: MS-DOS stub, "PE" header at 0x40 with no optional header,
// and the given sections (name, virtual address, raw size, raw pointer,
// relocation pointer and count). body holds the bytes after the headers.
struct Section {
  const char* name;
  uint32_t va, raw_size, raw_ptr, reloc_ptr;
  uint16_t relocs;
};

std::vector<uint8_t> make_pe(uint16_t flags, const std::vector<Section>& sections, uint32_t symbols = 0,
                             uint32_t symbol_count = 0, const std::vector<uint8_t>& optional = {}) {
  std::vector<uint8_t> b(0x40, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put_le32(b, 0x3C, 0x40);
  b.push_back('P');
  b.push_back('E');
  b.resize(0x40 + 24, 0);
  put_le16(b, 0x40 + 4, 0x14C);
  put_le16(b, 0x40 + 6, static_cast<uint16_t>(sections.size()));
  put_le32(b, 0x40 + 8, 1600000000);
  put_le32(b, 0x40 + 12, symbols);
  put_le32(b, 0x40 + 16, symbol_count);
  put_le16(b, 0x40 + 20, static_cast<uint16_t>(optional.size()));
  put_le16(b, 0x40 + 22, flags);
  b.insert(b.end(), optional.begin(), optional.end());
  for (const Section& s : sections) {
    const size_t h = b.size();
    b.resize(h + 40, 0);
    memcpy(b.data() + h, s.name, strlen(s.name));
    put_le32(b, h + 8, s.raw_size);
    put_le32(b, h + 12, s.va);
    put_le32(b, h + 16, s.raw_size);
    put_le32(b, h + 20, s.raw_ptr);
    put_le32(b, h + 24, s.reloc_ptr);
    put_le16(b, h + 32, s.relocs);
  }
  return b;
}

// An optional header (PE32 with magic 0x10B, PE32+ with 0x20B) with room
// for 16 data directories, of which it counts count; the certificate
// table's (number 4) is set.
std::vector<uint8_t> optional_header(uint16_t magic, uint32_t count, uint32_t cert_offset, uint32_t cert_size) {
  const size_t dirs = magic == 0x20B ? 112 : 96;
  std::vector<uint8_t> o(dirs + 8 * 16, 0);
  put_le16(o, 0, magic);
  put_le32(o, dirs - 4, count);
  put_le32(o, dirs + 32, cert_offset);
  put_le32(o, dirs + 36, cert_size);
  return o;
}

struct HeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int accepted;
  const char* ext;
  uint64_t expected_size;  // for PE files
  bool declared;           // a PE file: expected size and its checks set
};

std::vector<HeaderCase> header_cases() {
  std::vector<HeaderCase> t;
  const std::vector<Section> text = {{".text", 0x1000, 0x400, 0x200, 0, 0}};
  t.push_back({"executable", make_pe(0x0102, text), 1, "exe", 0x600, true});
  t.push_back({"library", make_pe(0x2102, text), 1, "dll", 0x600, true});
  t.push_back({"library without the executable flag", make_pe(0x2000, text), 1, "dll", 0x600, true});
  t.push_back({"neither flag", make_pe(0x0100, text), 0, "", 0, false});
  t.push_back({"raw size 0x210 ignored",
               make_pe(0x0102, {{".text", 0x1000, 0x400, 0x200, 0, 0}, {".data", 0x2000, 0x210, 0x600, 0, 0}}), 1,
               "exe", 0x600, true});
  t.push_back({"relocations count", make_pe(0x0102, {{".text", 0x1000, 0x400, 0x200, 0x900, 3}}), 1, "exe",
               0x900 + 30, true});
  t.push_back({"symbol table, string table length 0", make_pe(0x0102, text, 0x800, 100), 1, "exe", 0x800 + 1800,
               true});
  {
    // The string table's length (itself included) follows the symbols.
    std::vector<uint8_t> b = make_pe(0x0102, text, 0x800, 100);
    b.resize(0x800 + 1800 + 4, 0);
    put_le32(b, 0x800 + 1800, 0x2F4);
    t.push_back({"string table after the symbols", b, 1, "exe", 0x800 + 1800 + 0x2F4, true});
    put_le32(b, 0x800 + 1800, 3);
    t.push_back({"string table length below its own 4 bytes", b, 1, "exe", 0x800 + 1800, true});
  }
  t.push_back({"certificate table after the sections", make_pe(0x0102, text, 0, 0, optional_header(0x10B, 16, 0x800, 0x5C8)),
               1, "exe", 0x800 + 0x5C8, true});
  t.push_back({"certificate table of a PE32+ header",
               make_pe(0x0102, text, 0, 0, optional_header(0x20B, 16, 0x1000, 0x208)), 1, "exe", 0x1208, true});
  t.push_back({"certificate table past the directory count",
               make_pe(0x0102, text, 0, 0, optional_header(0x10B, 4, 0x800, 0x5C8)), 1, "exe", 0x600, true});
  {
    // An optional header that ends before the certificate entry: what
    // follows it is the section table, not an entry.
    std::vector<uint8_t> o = optional_header(0x10B, 16, 0x800, 0x5C8);
    o.resize(96 + 32);
    t.push_back({"certificate entry past the optional header", make_pe(0x0102, text, 0, 0, o), 1, "exe", 0x600, true});
  }
  t.push_back({"certificate table shorter than its own head",
               make_pe(0x0102, text, 0, 0, optional_header(0x10B, 16, 0x800, 4)), 1, "exe", 0x600, true});
  t.push_back({"70000 symbols ignored", make_pe(0x0102, text, 0x800, 70000), 1, "exe", 0x600, true});
  // Fields near 4 GiB: the 32-bit sums of a naive reading would wrap.
  t.push_back({"sums past 4 GiB", make_pe(0x0102, {{".text", 0x1000, 0x400, 0xFFFFFF00u, 0, 0}}, 0xFFFFFFF0u, 10),
               1, "exe", 0xFFFFFF00ULL + 0x400, true});
  {
    // Sections announced past the buffer are not read.
    std::vector<uint8_t> b = make_pe(0x0102, text);
    put_le16(b, 0x40 + 6, 65535);
    t.push_back({"65535 sections, one inside", b, 1, "exe", 0x600, true});
  }
  {
    std::vector<uint8_t> b(0x80, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_le32(b, 0x3C, 0x40);
    b[0x40] = 'N';
    b[0x41] = 'E';
    t.push_back({"NE header", b, 1, "exe", 0, false});
  }
  {
    // Three pages with 100 bytes in the last: the image is 1124 bytes long.
    std::vector<uint8_t> b(2048, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_le16(b, 2, 100);
    put_le16(b, 4, 3);
    put_le16(b, 10, 1);
    put_le16(b, 12, 0xFFFF);
    std::vector<uint8_t> good = b;
    good[1124] = 'L';
    good[1125] = 0x01;
    t.push_back({"MS-DOS image with COFF at 1124", good, 1, "exe", 0, false});
    t.push_back({"MS-DOS image without COFF", b, 0, "", 0, false});
    std::vector<uint8_t> extra = good;
    put_le16(extra, 10, 0x20);
    put_le16(extra, 12, 0x10);
    t.push_back({"minimum extra above maximum", extra, 0, "", 0, false});
    std::vector<uint8_t> last = good;
    put_le16(last, 2, 513);
    t.push_back({"last page over 512 bytes", last, 0, "", 0, false});
  }
  {
    // e_lfanew pointing at the end of the buffer.
    std::vector<uint8_t> b(0x40, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_le32(b, 0x3C, 0xFFFFFFFFu);
    t.push_back({"new header far past the buffer", b, 0, "", 0, false});
  }
  return t;
}

// Test the header check on crafted MS-DOS, NE and PE headers: flags, size
// rules (64-bit sums, the raw-size grain, the symbol limit) and refusals.
TEST(ExeHeaderTest, CraftedHeaders) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    const int r = check_header(header_check_exe, c.bytes, &next);
    EXPECT_EQ(r != 0, c.accepted != 0);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected_size);
    EXPECT_EQ(next.block_check != nullptr, c.declared);
    EXPECT_EQ(next.renamer != nullptr, c.declared);
    if (c.declared) {
      EXPECT_EQ(next.file_time, 1600000000u);
    }
  }
}

// ---- Version resources ----

std::vector<uint8_t> utf16(const char* s, bool terminator = true) {
  std::vector<uint8_t> out;
  for (const char* p = s; *p != 0; p++) {
    out.push_back(static_cast<uint8_t>(*p));
    out.push_back(0);
  }
  if (terminator) out.insert(out.end(), {0, 0});
  return out;
}

void pad4(std::vector<uint8_t>& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// One version block: length, value length, type, key, value, children.
std::vector<uint8_t> ver_block(const char* key, const std::vector<uint8_t>& value, uint16_t value_len, uint16_t type,
                               const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> b(6, 0);
  const std::vector<uint8_t> k = utf16(key);
  b.insert(b.end(), k.begin(), k.end());
  pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& c : children) {
    pad4(b);
    b.insert(b.end(), c.begin(), c.end());
  }
  put_le16(b, 0, static_cast<uint16_t>(b.size()));
  put_le16(b, 2, value_len);
  put_le16(b, 4, type);
  return b;
}

std::vector<uint8_t> ver_string(const char* key, const char* value) {
  const std::vector<uint8_t> v = utf16(value);
  return ver_block(key, v, static_cast<uint16_t>(v.size() / 2), 1, {});
}

// VS_VERSION_INFO with its fixed information and one string table.
std::vector<uint8_t> version_data(const std::vector<std::vector<uint8_t>>& strings) {
  std::vector<uint8_t> fixed(52, 0);
  put_le32(fixed, 0, 0xFEEF04BDu);
  const std::vector<uint8_t> table = ver_block("040904b0", {}, 0, 1, strings);
  const std::vector<uint8_t> sfi = ver_block("StringFileInfo", {}, 0, 1, {table});
  return ver_block("VS_VERSION_INFO", fixed, 52, 0, {sfi});
}

// A PE file whose .rsrc section (file offset 0x200, address 0x1000) holds
// one version resource with the given data; root_count replaces the root
// directory's entry count when not 0.
std::vector<uint8_t> pe_with_version(const std::vector<uint8_t>& version, uint16_t root_count = 0) {
  std::vector<uint8_t> rsrc(0x58, 0);
  put_le16(rsrc, 14, root_count != 0 ? root_count : 1);
  put_le32(rsrc, 16, 16);
  put_le32(rsrc, 20, 0x80000000u | 0x18);
  put_le16(rsrc, 0x18 + 14, 1);
  put_le32(rsrc, 0x18 + 16, 1);
  put_le32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
  put_le16(rsrc, 0x30 + 14, 1);
  put_le32(rsrc, 0x30 + 16, 0x409);
  put_le32(rsrc, 0x30 + 20, 0x48);
  put_le32(rsrc, 0x48, 0x1000 + 0x58);
  put_le32(rsrc, 0x48 + 4, static_cast<uint32_t>(version.size()));
  rsrc.insert(rsrc.end(), version.begin(), version.end());
  rsrc.resize((rsrc.size() + 0x1FF) / 0x200 * 0x200, 0);
  std::vector<uint8_t> pe =
      make_pe(0x0102, {{".rsrc", 0x1000, static_cast<uint32_t>(rsrc.size()), 0x200, 0, 0}});
  pe.resize(0x200, 0);
  pe.insert(pe.end(), rsrc.begin(), rsrc.end());
  return pe;
}

struct RenameCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* leaf;
};

std::vector<RenameCase> rename_cases() {
  std::vector<RenameCase> t;
  const std::vector<uint8_t> both =
      version_data({ver_string("InternalName", "Inner"), ver_string("OriginalFilename", "Outer.exe")});
  t.push_back({"both keys", pe_with_version(both), "f0000000_Outer_exe"});
  t.push_back({"internal name only", pe_with_version(version_data({ver_string("InternalName", "Inner")})),
               "f0000000_Inner.exe"});
  t.push_back({"neither key", pe_with_version(version_data({ver_string("CompanyName", "Somebody")})),
               "f0000000.exe"});
  t.push_back({"root with 65535 entries", pe_with_version(both, 0xFFFF), "f0000000.exe"});
  {
    std::vector<uint8_t> f = pe_with_version(both);
    put_le16(f, 0x200 + 14, 1025);
    t.push_back({"root with 1025 entries", f, "f0000000.exe"});
    std::vector<uint8_t> zero = pe_with_version(both);
    put_le16(zero, 0x200 + 14, 0);
    t.push_back({"root with no entries", zero, "f0000000.exe"});
  }
  {
    // A string entry of length 0 before the wanted one: the walk ends there.
    std::vector<uint8_t> stuck(8, 0);
    put_le16(stuck, 2, 1);  // a value length, so the root walk does not end first
    const std::vector<uint8_t> v = version_data({stuck, ver_string("OriginalFilename", "Late.exe")});
    t.push_back({"zero-length string entry", pe_with_version(v), "f0000000.exe"});
  }
  t.push_back({"no .rsrc section", make_pe(0x0102, {{".text", 0x1000, 0x200, 0x200, 0, 0}}), "f0000000.exe"});
  return t;
}

// Test the resource and version walks on crafted files: the original file
// name wins over the internal name, broken directories end the walk, and a
// zero-length string entry ends it without a hang.
TEST(ExeRenameTest, CraftedVersionResources) {
  for (const RenameCase& c : rename_cases()) {
    SCOPED_TRACE(c.name);
    // A hang guard, not a speed test: a walk that cannot end fails here
    // instead of stopping the whole run.
    std::packaged_task<std::string()> task([&c] { return renamed_leaf(c.file); });
    std::future<std::string> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      worker.detach();
      FAIL() << "the renamer did not end";
    }
    worker.join();
    EXPECT_EQ(done.get(), c.leaf);
  }
}

// Test the version-string search directly on data that lies: a string
// table longer than the data, and entries whose key runs off the end.
TEST(ExeRenameTest, VersionDataThatLies) {
  TempDir dir;
  const std::string path = dir.file("f0000001.exe");
  ASSERT_TRUE(write_file(path, std::vector<uint8_t>(16, 0)));
  file_recovery fr = kit_blank_record(512);
  snprintf(fr.path, sizeof(fr.path), "%s", path.c_str());
  std::vector<uint8_t> v = version_data({ver_string("OriginalFilename", "Name.exe")});
  // Cut inside the key of the wanted entry: nothing to rename with.
  std::vector<uint8_t> cut(v.begin(), v.end() - 20);
  EXPECT_FALSE(exe_find_version_string(&fr, byte_view(cut.data(), cut.size()), u"OriginalFilename", 34, 0));
  EXPECT_EQ(leaf_of(fr.path), "f0000001.exe");
  // The string-table block announces 0xFFFF bytes: its end is clamped.
  std::vector<uint8_t> big = v;
  put_le16(big, 0, 0xFFFF);
  EXPECT_TRUE(exe_find_version_string(&fr, byte_view(big.data(), big.size()), u"OriginalFilename", 34, 0));
  EXPECT_EQ(leaf_of(fr.path), "f0000001_Name_exe");
  // The string skipper stops at the end it is given.
  const std::vector<uint8_t> text = utf16("abc", false);
  EXPECT_EQ(exe_skip_wstr(byte_view(text.data(), text.size()), 0, text.size()), 8u);
  EXPECT_EQ(exe_skip_wstr(byte_view(text.data(), text.size()), 0, 1000), 8u);
}

// ---- ELF, Java class, Dalvik and shell-link files ----

struct FileCase {
  const char* file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one otherwise
  bool appended;    // a program: bytes after it that may be its own stay
};

// The class with long and double constants shows that each takes two
// slots of the constant pool. The ELF program with a 7-Zip archive after
// it is a self-extractor, laid out as p7zip's Linux module lays one out.
const FileCase kProgramFiles[] = {
    {"gcc_exec.elf.gz", "elf", true, true},
    {"gcc_shared.elf.gz", "elf", false, true},
    {"gcc_object.elf.gz", "elf", false, true},
    {"gcc_p7zip_sfx.elf.gz", "elf", false, true},
    {"gcc_padded_4096.elf.gz", "elf", false, true},
    {"javac_hello.class.gz", "class", true, false},
    {"javac_counter.class.gz", "class", false, false},
    {"javac_wide_constants.class.gz", "class", false, false},
    {"layout_hello.dex.gz", "dex", true, false},
    {"layout_full.lnk.gz", "lnk", true, false},
    {"layout_plain.lnk.gz", "lnk", false, false},
};

// Test that ELF files from gcc, class files from javac, and Dalvik files
// and shell links built from their published layouts carve to their exact
// sizes at every block size; bytes after an ELF program that may be its
// own stay with it.
TEST(ProgramFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = program_list();
  for (const FileCase& c : kProgramFiles) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> failures =
        c.appended     ? carve_program_everywhere(list.data(), file, c.ext, c.everywhere)
        : c.everywhere ? kit_carve_everywhere(list.data(), file, c.ext, kit_tiff_header())
                       : kit_carve_block_sizes(list.data(), file, c.ext, kit_tiff_header());
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
}

// Test that an ELF or class file whose structures run past the carved
// bytes keeps what was carved (their ends are open).
TEST(ProgramFixtureTest, TruncatedFilesKeepCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = program_list();
  for (const FileCase& c : kProgramFiles) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    if (file.size() < 1024) continue;
    const size_t cut = (file.size() - 1) / 512 * 512;
    const std::vector<uint8_t> image(file.begin(), file.begin() + static_cast<long>(cut));
    const kit_carve_t k = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(k.recognised);
    EXPECT_EQ(k.final_size, cut);
  }
}

std::vector<uint8_t> elf_header(uint8_t cls, uint8_t encoding, uint32_t version, uint64_t phoff, uint64_t shoff) {
  std::vector<uint8_t> b(64, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', cls, encoding, 1};
  memcpy(b.data(), ident, sizeof(ident));
  const bool big = encoding == 2;
  const auto put = [&](size_t off, uint64_t v, unsigned n) { big ? put_be(b, off, v, n) : put_le(b, off, v, n); };
  put(0x14, version, 4);
  if (cls == 1) {
    put(0x1C, phoff, 4);
    put(0x20, shoff, 4);
  } else {
    put(0x20, phoff, 8);
    put(0x28, shoff, 8);
  }
  return b;
}

std::vector<uint8_t> class_header(uint16_t major, uint16_t pool) {
  std::vector<uint8_t> b = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0};
  append_be16(b, major);
  append_be16(b, pool);
  return b;
}

std::vector<uint8_t> dex_header(const char* version, uint32_t file_size, uint32_t header_size) {
  std::vector<uint8_t> b = {'d', 'e', 'x', 0x0A};
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(version[i]));
  put_le32(b, 0x20, file_size);
  put_le32(b, 0x24, header_size);
  b.resize(0x70, 0);
  return b;
}

std::vector<uint8_t> lnk_header(uint32_t flags) {
  std::vector<uint8_t> b = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  b.resize(0x4C, 0);
  put_le32(b, 0x14, flags);
  return b;
}

struct ProgramHeaderCase {
  const char* name;
  header_check_fn check;
  std::vector<uint8_t> bytes;
  bool accepted;
  const char* ext;
  uint64_t min_size;
  uint64_t expected_size;
};

std::vector<ProgramHeaderCase> program_header_cases() {
  std::vector<ProgramHeaderCase> t;
  const header_check_fn elf = kit_signatures_of(&format_elf).at(0).check;
  const header_check_fn cls = kit_signatures_of(&format_class).at(0).check;
  const header_check_fn dex = kit_signatures_of(&format_dex).at(0).check;
  const header_check_fn lnk = kit_signatures_of(&format_lnk).at(0).check;
  t.push_back({"ELF 32-bit, tables at 52 and 0x3000", elf, elf_header(1, 1, 1, 52, 0x3000), true, "elf", 0x3000, 0});
  t.push_back({"ELF 64-bit big-endian", elf, elf_header(2, 2, 1, 0x40, 0x2000), true, "elf", 0x2000, 0});
  t.push_back({"ELF encoding 3", elf, elf_header(1, 3, 1, 52, 0x3000), false, "", 0, 0});
  t.push_back({"ELF version 2", elf, elf_header(1, 1, 2, 52, 0x3000), false, "", 0, 0});
  t.push_back({"ELF version in the other byte order", elf, elf_header(1, 2, 0x01000000, 52, 0), false, "", 0, 0});
  t.push_back({"class major 45", cls, class_header(45, 10), true, "class", 0, 0});
  t.push_back({"class major 100", cls, class_header(100, 1), true, "class", 0, 0});
  t.push_back({"class major 44", cls, class_header(44, 10), false, "", 0, 0});
  t.push_back({"class major 101", cls, class_header(101, 10), false, "", 0, 0});
  t.push_back({"class empty pool count", cls, class_header(52, 0), false, "", 0, 0});
  t.push_back({"dex 035", dex, dex_header("035", 4000, 0x70), true, "dex", 0, 4000});
  t.push_back({"dex version with a letter", dex, dex_header("03a", 4000, 0x70), false, "", 0, 0});
  t.push_back({"dex version without its zero", dex, dex_header("0355", 4000, 0x70), false, "", 0, 0});
  t.push_back({"dex header size 39", dex, dex_header("035", 4000, 39), false, "", 0, 0});
  t.push_back({"dex header size equal to the file size", dex, dex_header("035", 0x70, 0x70), false, "", 0, 0});
  {
    std::vector<uint8_t> b = lnk_header(0);
    append_le32(b, 0);
    t.push_back({"link with nothing but the terminal block", lnk, b, true, "lnk", 0, 0x50});
    std::vector<uint8_t> reserved = b;
    reserved[0x47] = 1;
    t.push_back({"link with a reserved byte set", lnk, reserved, false, "", 0, 0});
    std::vector<uint8_t> far = lnk_header(1);
    put_le16(far, 0x4C, 0xFFF0);
    t.push_back({"link whose ID list reaches the buffer's end", lnk, far, false, "", 0, 0});
    std::vector<uint8_t> info = lnk_header(2);
    put_le32(info, 0x4C, 2);
    t.push_back({"link information shorter than its size field", lnk, info, false, "", 0, 0});
    std::vector<uint8_t> endless = lnk_header(0);
    for (int i = 0; i < 70; i++) append_le32(endless, 4);
    t.push_back({"link with endless extra-data blocks", lnk, endless, false, "", 0, 0});
  }
  return t;
}

// Test the ELF, class, dex and link header checks on crafted headers.
TEST(ProgramHeaderTest, CraftedHeaders) {
  for (const ProgramHeaderCase& c : program_header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    const int r = check_header(c.check, c.bytes, &next);
    EXPECT_EQ(r != 0, c.accepted);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.min_size, c.min_size);
    EXPECT_EQ(next.expected_size, c.expected_size);
  }
}

// Test the final sizes of crafted ELF and class files: the ELF end is the
// furthest table, segment or section with bytes in the file; a class file
// ends after its last attribute; a broken walk keeps the carved size.
TEST(ProgramFinalSizeTest, CraftedFiles) {
  {
    // 32-bit little-endian: one program header at 52 covering [0, 0x400),
    // a .bss-like section at 0x5000 (no bytes) and the section table at
    // 0x600 with two entries of 40 bytes.
    std::vector<uint8_t> f = elf_header(1, 1, 1, 52, 0x600);
    put_le16(f, 0x2A, 32);
    put_le16(f, 0x2C, 1);
    put_le16(f, 0x2E, 40);
    put_le16(f, 0x30, 2);
    put_le32(f, 52 + 4, 0);
    put_le32(f, 52 + 16, 0x400);
    put_le32(f, 0x600 + 40 + 4, 8);
    put_le32(f, 0x600 + 40 + 16, 0x5000);
    put_le32(f, 0x600 + 40 + 20, 0x100);
    f.resize(0x2000, 0);
    file_recovery fr = kit_blank_record(512);
    ASSERT_NE(check_header(kit_signatures_of(&format_elf).at(0).check, f, &fr), 0);
    EXPECT_EQ(kit_final_size(fr, f), 0x650u);
    // A section with bytes past the carved end: the carved size stays.
    put_le32(f, 0x600 + 40 + 4, 1);
    EXPECT_EQ(kit_final_size(fr, f), 0x2000u);
  }
  {
    std::vector<uint8_t> c = class_header(52, 3);
    c.push_back(1);  // Utf8 "Hi"
    append_be16(c, 2);
    c.push_back('H');
    c.push_back('i');
    c.push_back(5);  // a Long takes two slots
    append_be64(c, 7);
    append_be16(c, 0x21);
    append_be16(c, 1);
    append_be16(c, 0);
    append_be16(c, 1);  // one interface
    append_be16(c, 1);
    append_be16(c, 1);  // one field with one attribute of 3 bytes
    append_be16(c, 0);
    append_be16(c, 1);
    append_be16(c, 1);
    append_be16(c, 1);
    append_be16(c, 1);
    append_be32(c, 3);
    c.insert(c.end(), {9, 9, 9});
    append_be16(c, 0);  // no methods
    append_be16(c, 0);  // no attributes
    const size_t end = c.size();
    c.resize(end + 700, 0xEE);
    file_recovery fr;
    ASSERT_NE(check_header(kit_signatures_of(&format_class).at(0).check, c, &fr), 0);
    EXPECT_EQ(kit_final_size(fr, c), end);
    // An unknown constant tag: the structure cannot be followed.
    c[10] = 2;
    EXPECT_EQ(kit_final_size(fr, c), c.size());
  }
}

}  // namespace
