// MS-DOS, NE and PE executables and libraries. A PE file is sized from its
// section table (raw data and relocations), its COFF symbol table and the
// string table after it, and its certificate table; beyond the format's
// usual rule, the carved bytes after that end stay the file's (installer
// payloads, self-extracting archives) unless they are free space. The
// renamer appends the program's original file name, read from the version
// resource. NE files and plain MS-DOS images have an open end.
#include "formats/file_exe.h"

#include <utility>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/appended_data.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMz[2] = {'M', 'Z'};

// MS-DOS header.
constexpr uint64_t kOffLastPageBytes = 0x02;  // u16, bytes used in the last 512-byte page
constexpr uint64_t kOffPages = 0x04;          // u16, 512-byte pages of the image
constexpr uint64_t kOffMinExtra = 0x0A;       // u16, minimum extra paragraphs
constexpr uint64_t kOffMaxExtra = 0x0C;       // u16, maximum extra paragraphs
constexpr uint64_t kOffNewHeader = 0x3C;      // u32, e_lfanew
constexpr uint64_t kDosPage = 512;

// PE/COFF header, from e_lfanew.
constexpr uint64_t kPeOffSections = 6;       // u16
constexpr uint64_t kPeOffTimeStamp = 8;      // u32, seconds since 1970
constexpr uint64_t kPeOffSymbols = 12;       // u32, file offset of the COFF symbol table
constexpr uint64_t kPeOffSymbolCount = 16;   // u32
constexpr uint64_t kPeOffOptionalSize = 20;  // u16
constexpr uint64_t kPeOffFlags = 22;         // u16
constexpr uint64_t kPeHeaderSize = 24;       // the section table follows the optional header
constexpr uint16_t kFlagExecutable = 0x0002;
constexpr uint16_t kFlagLibrary = 0x2000;
constexpr uint64_t kSymbolSize = 18;
constexpr uint32_t kMaxSymbols = 65535;
// The string table follows the symbol table: a u32 length (itself
// included; 4 when there are no strings), then the strings.
constexpr uint64_t kStringTableLengthSize = 4;

// Optional header, from its start: the magic, and where the data
// directories (address and size, 8 bytes each) and their count begin.
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint64_t kOptOffDirCount32 = 92;      // u32, PE32
constexpr uint64_t kOptOffDirCount64 = 108;     // u32, PE32+
constexpr uint64_t kDirEntrySize = 8;
constexpr uint32_t kDirCertificates = 4;  // its "address" is a file offset
// A WIN_CERTIFICATE starts with its length, revision and type.
constexpr uint64_t kMinCertificateSize = 8;

// A declared end above this is not trusted: the file keeps its carved size,
// as the shared expected-size check does for "exe" and "dll" files.
constexpr uint64_t kMaxTrustedDeclaredEnd = 0x1E00000;  // 30 MiB

// Section header, 40 bytes.
constexpr uint64_t kSectionSize = 40;
constexpr uint64_t kSecOffVirtualAddress = 12;
constexpr uint64_t kSecOffRawSize = 16;
constexpr uint64_t kSecOffRawPointer = 20;
constexpr uint64_t kSecOffRelocPointer = 24;
constexpr uint64_t kSecOffRelocCount = 32;  // u16
constexpr uint64_t kRelocSize = 10;
// Linkers round raw sizes to the file alignment (at least 512 bytes); a
// raw size off a multiple of 32 is not a real section's.
constexpr uint32_t kRawSizeGrain = 32;

// The renamer reads the headers from the first 4 KiB of the kept file.
constexpr size_t kRenameHeadSize = 4096;
constexpr size_t kRenameMinHead = 64;

// Resource directories: 16-byte head with the named and identifier entry
// counts, then 8-byte entries (identifier, offset with the high bit set for
// a subdirectory). Data entries: address (RVA) and size.
constexpr uint64_t kRsrcDirHead = 16;
constexpr uint64_t kRsrcOffNamed = 12;
constexpr uint64_t kRsrcOffIds = 14;
constexpr uint64_t kRsrcEntrySize = 8;
constexpr uint64_t kRsrcDataEntrySize = 16;
constexpr uint32_t kMaxRsrcEntries = 1024;
constexpr uint32_t kRsrcSubdirectory = 0x80000000u;
constexpr uint32_t kRsrcTypeVersion = 16;
constexpr int kRsrcLeafDepth = 2;
// A real program holds one version resource (two or three with several
// languages) in a handful of directories; a hostile tree could name
// 1024 x 1024 of them. These caps bound the reads.
constexpr uint32_t kMaxRsrcDirectories = 64;
constexpr uint32_t kMaxVersionResources = 8;
constexpr uint64_t kMaxVersionSize = 0x100000;

// Version-information blocks: u16 length, u16 value length, u16 type, key.
constexpr uint64_t kVerHead = 6;
const char16_t kKeyVersionInfo[] = u"VS_VERSION_INFO";
const char16_t kKeyStringFileInfo[] = u"StringFileInfo";
const char16_t kKeyOriginalFilename[] = u"OriginalFilename";
const char16_t kKeyInternalName[] = u"InternalName";
constexpr uint32_t kVersionInfoKeyLen = 32;     // with its terminator
constexpr uint32_t kStringFileInfoKeyLen = 30;  // with its terminator
constexpr uint32_t kOriginalFilenameLen = 34;   // with its terminator
constexpr uint32_t kInternalNameLen = 24;       // without it
// Every block walk moves by at least 4 bytes through at most 1 MiB; this
// bounds it even so.
constexpr uint32_t kMaxVersionBlocks = 65536;

uint64_t align4(uint64_t x) { return sat_add64(x, 3) & ~static_cast<uint64_t>(3); }

// Whether the UTF-16LE text key (len bytes) stands at off.
bool has_utf16_key(byte_view v, uint64_t off, const char16_t* key, uint32_t len) {
  if (!v.has(off, len)) return false;
  for (uint32_t i = 0; i + 1 < len; i += 2) {
    if (v.le16(off + i) != static_cast<uint16_t>(key[i / 2])) return false;
  }
  return true;
}

// What the headers in the buffer declare: the largest end of the section
// raw data, relocations, symbol table (with the string table when its
// length lies in the buffer) and certificate table, and the string table's
// offset when its length lies beyond the buffer (else 0). Every sum is
// 64-bit: 32-bit fields near 4 GiB must not wrap to a small size.
struct pe_declared_t {
  uint64_t end = 0;
  uint64_t strings_at = 0;
};

pe_declared_t pe_declared_size(byte_view v, uint64_t pe) {
  pe_declared_t d;
  uint64_t& size = d.end;
  const uint64_t optional = pe + kPeHeaderSize;
  const uint64_t optional_size = v.le16(pe + kPeOffOptionalSize);
  const uint64_t table = optional + optional_size;
  const uint32_t sections = v.le16(pe + kPeOffSections);
  for (uint32_t i = 0; i < sections; i++) {
    const uint64_t s = table + kSectionSize * i;
    // Only a section header wholly inside the buffer is read.
    if (!v.has(s, kSectionSize)) break;
    const uint64_t raw_size = v.le32(s + kSecOffRawSize);
    if (raw_size != 0 && raw_size % kRawSizeGrain == 0) {
      const uint64_t end = static_cast<uint64_t>(v.le32(s + kSecOffRawPointer)) + raw_size;
      if (end > size) size = end;
    }
    const uint64_t relocs = v.le16(s + kSecOffRelocCount);
    if (relocs != 0) {
      const uint64_t end = v.le32(s + kSecOffRelocPointer) + relocs * kRelocSize;
      if (end > size) size = end;
    }
  }
  const uint64_t symbols = v.le32(pe + kPeOffSymbolCount);
  if (symbols >= 1 && symbols <= kMaxSymbols) {
    const uint64_t strings = v.le32(pe + kPeOffSymbols) + symbols * kSymbolSize;
    if (strings > size) size = strings;
    if (v.has(strings, kStringTableLengthSize)) {
      const uint64_t length = v.le32(strings);
      if (length >= kStringTableLengthSize && strings + length > size) size = strings + length;
    } else {
      d.strings_at = strings;
    }
  }
  // The certificate table of a signed program, usually its last bytes.
  const uint16_t magic = v.le16(optional);
  const uint64_t count_at = optional + (magic == kMagicPe32Plus ? kOptOffDirCount64 : kOptOffDirCount32);
  const uint64_t entry = count_at + 4 + kDirEntrySize * kDirCertificates;
  if ((magic == kMagicPe32 || magic == kMagicPe32Plus) && entry + kDirEntrySize <= table &&
      v.has(entry, kDirEntrySize) && v.le32(count_at) > kDirCertificates) {
    const uint64_t at = v.le32(entry);
    const uint64_t length = v.le32(entry + 4);
    if (at != 0 && length >= kMinCertificateSize && at + length > size) size = at + length;
  }
  return d;
}

// An MS-DOS image followed by a COFF header for the i386 ("L" 01) where the
// image ends.
bool is_dos_image_with_coff(byte_view v) {
  const uint64_t last = v.le16(kOffLastPageBytes);
  const uint64_t pages = v.le16(kOffPages);
  if (last > kDosPage || pages == 0) return false;
  if (v.le16(kOffMinExtra) > v.le16(kOffMaxExtra)) return false;
  const uint64_t image = pages * kDosPage - (last != 0 ? kDosPage - last : 0);
  if (v.size < 1 || image >= v.size - 1) return false;
  return v.u8(image) == 'L' && v.u8(image + 1) == 0x01;
}

struct pe_sections_t {
  byte_view head;  // the first bytes of the file
  uint64_t table = 0;
  uint32_t count = 0;  // section headers wholly inside head
};

// Finds the file offset of the RVA in the first section that holds it.
bool rva_to_offset(const pe_sections_t& s, uint64_t rva, uint64_t* off) {
  for (uint32_t i = 0; i < s.count; i++) {
    const uint64_t h = s.table + kSectionSize * i;
    const uint64_t va = s.head.le32(h + kSecOffVirtualAddress);
    const uint64_t raw_size = s.head.le32(h + kSecOffRawSize);
    if (rva >= va && rva < va + raw_size) {
      *off = rva - va + s.head.le32(h + kSecOffRawPointer);
      return true;
    }
  }
  return false;
}

struct rsrc_walk_t {
  std::vector<std::vector<unsigned char>>* versions;  // not owned
  FILE* stream;
  pe_sections_t sections;
  uint64_t rsrc;  // file offset of the resource section
  uint32_t directories = 0;
  uint32_t version_count = 0;
  bool stop = false;  // a read failed: the renamer ends quietly
};

}  // namespace

// Reads the version data of size bytes at off into versions (sizes of 1 to
// 1 MiB only). False when a read failed.
bool exe_read_version(FILE* stream, uint64_t off, uint64_t size, std::vector<std::vector<unsigned char>>* versions);
// Renames the file after the original file name of the version data, or
// failing that its internal name.
void exe_rename_from_version(file_recovery* fr, const std::vector<unsigned char>& data);
uint64_t exe_skip_wstr(byte_view data, uint64_t pos, uint64_t end) {
  if (end > data.size) end = data.size;
  while (pos + 2 <= end && data.le16(pos) != 0) pos += 2;
  if (pos + 2 <= end) pos += 2;
  return align4(pos);
}

bool exe_find_version_string(file_recovery* fr, byte_view data, const char16_t* key, uint32_t key_len, int keep_ext) {
  uint64_t pos = 0;
  for (uint32_t n = 0; n < kMaxVersionBlocks && data.has(pos, kVerHead); n++) {
    const uint64_t len = data.le16(pos);
    const uint64_t value_len = data.le16(pos + 2);
    if (len == 0 && value_len == 0) return false;
    const uint64_t remain = data.size - pos;
    if (remain >= 38 && has_utf16_key(data, pos + kVerHead, kKeyVersionInfo, kVersionInfoKeyLen)) {
      // Enter the root block: its children follow the fixed file information.
      pos = align4(align4(pos + kVerHead + kVersionInfoKeyLen) + value_len);
      continue;
    }
    if (remain >= 36 && value_len == 0 &&
        has_utf16_key(data, pos + kVerHead, kKeyStringFileInfo, kStringFileInfoKeyLen)) {
      // Ends are clamped to the data: a block may announce more than there is.
      const uint64_t block_end = pos + len < data.size ? pos + len : data.size;
      const uint64_t table = pos + 36;
      uint64_t e = exe_skip_wstr(data, table + kVerHead, block_end);
      for (uint32_t m = 0; m < kMaxVersionBlocks && e + kVerHead <= block_end; m++) {
        const uint64_t e_len = data.le16(e);
        const uint64_t e_value_len = data.le16(e + 2);
        if (e_value_len != 0 && data.has(e + kVerHead, key_len) && has_utf16_key(data, e + kVerHead, key, key_len)) {
          const uint64_t value = align4(e + kVerHead + key_len);
          if (value >= data.size) return false;
          return rename_with_utf16_text(fr->path, data.data, static_cast<uint32_t>(data.size),
                                        static_cast<uint32_t>(value), nullptr, keep_ext) == 0;
        }
        // A zero-length entry would hold the walk in place forever.
        if (e_len == 0) break;
        e = align4(e + e_len);
      }
    }
    pos = align4(pos + len + value_len);
  }
  return false;
}

bool exe_read_version(FILE* stream, uint64_t off, uint64_t size, std::vector<std::vector<unsigned char>>* versions) {
  if (size < 1 || size > kMaxVersionSize) return true;
  std::vector<unsigned char> data(static_cast<size_t>(size));
  if (stream_read_at(stream, off, data.data(), data.size()) != data.size()) return false;
  versions->push_back(std::move(data));
  return true;
}

void exe_rename_from_version(file_recovery* fr, const std::vector<unsigned char>& data) {
  const byte_view v(data.data(), data.size());
  if (!exe_find_version_string(fr, v, kKeyOriginalFilename, kOriginalFilenameLen, 0)) {
    exe_find_version_string(fr, v, kKeyInternalName, kInternalNameLen, 1);
  }
}

namespace {

// Walks one resource directory at dir (offset in the resource section) at
// depth 0, 1 or 2, looking for version resources only.
void rsrc_walk(rsrc_walk_t* w, uint64_t dir, int depth, uint32_t type) {
  if (w->stop || ++w->directories > kMaxRsrcDirectories) return;
  unsigned char head[kRsrcDirHead];
  if (stream_read_at(w->stream, w->rsrc + dir, head, sizeof(head)) != sizeof(head)) {
    w->stop = true;
    return;
  }
  const byte_view h(head, sizeof(head));
  const uint32_t count = static_cast<uint32_t>(h.le16(kRsrcOffNamed)) + h.le16(kRsrcOffIds);
  if (count < 1 || count > kMaxRsrcEntries) return;
  std::vector<unsigned char> entries(static_cast<size_t>(count * kRsrcEntrySize));
  if (stream_read_at(w->stream, w->rsrc + dir + kRsrcDirHead, entries.data(), entries.size()) != entries.size()) {
    w->stop = true;
    return;
  }
  const byte_view e(entries.data(), entries.size());
  for (uint32_t i = 0; i < count && !w->stop; i++) {
    const uint32_t id = e.le32(kRsrcEntrySize * i);
    const uint32_t off = e.le32(kRsrcEntrySize * i + 4);
    const uint32_t entry_type = depth == 0 ? id : type;
    if (entry_type != kRsrcTypeVersion) continue;
    if (depth == kRsrcLeafDepth) {
      // The first language of this name: its data entry gives the version
      // data's address and size; the other languages are skipped.
      unsigned char leaf[kRsrcDataEntrySize];
      if (stream_read_at(w->stream, w->rsrc + (off & ~kRsrcSubdirectory), leaf, sizeof(leaf)) != sizeof(leaf)) {
        w->stop = true;
        return;
      }
      const byte_view l(leaf, sizeof(leaf));
      uint64_t at = 0;
      if (++w->version_count > kMaxVersionResources) {
        w->stop = true;
        return;
      }
      if (rva_to_offset(w->sections, l.le32(0), &at) && !exe_read_version(w->stream, at, l.le32(4), w->versions)) {
        w->stop = true;
      }
      return;
    }
    if ((off & kRsrcSubdirectory) != 0) rsrc_walk(w, off & ~kRsrcSubdirectory, depth + 1, entry_type);
  }
}

}  // namespace

// Collects the version data of every version resource in the tree, in
// order. Every check on the tree reads from the kept file, so a damaged
// tree costs reads, never a read outside the file.
void exe_rsrc_walk(std::vector<std::vector<unsigned char>>* versions, FILE* stream, byte_view head, uint64_t table,
                   uint32_t count, uint64_t rsrc_pointer) {
  rsrc_walk_t w;
  w.versions = versions;
  w.stream = stream;
  w.sections.head = head;
  w.sections.table = table;
  w.sections.count = count;
  w.rsrc = rsrc_pointer;
  rsrc_walk(&w, 0, 0, 0);
}

int rename_exe(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char buf[kRenameHeadSize];
  const size_t got = fread(buf, 1, sizeof(buf), f);
  const byte_view head(buf, got);
  const uint64_t pe = head.le32(kOffNewHeader);
  static const unsigned char kPeSig[4] = {'P', 'E', 0, 0};
  if (got < kRenameMinHead || !head.equals(0, kMz, 2) || pe == 0 || pe > got - kPeHeaderSize ||
      !head.equals(pe, kPeSig, 4)) {
    fclose(f);
    return -1;
  }
  const uint64_t table = pe + kPeHeaderSize + head.le16(pe + kPeOffOptionalSize);
  const uint32_t sections = head.le16(pe + kPeOffSections);
  uint32_t whole = 0;
  while (whole < sections && head.has(table + kSectionSize * whole, kSectionSize)) whole++;
  static const unsigned char kRsrc[6] = {'.', 'r', 's', 'r', 'c', 0};
  std::vector<std::vector<unsigned char>> versions;
  for (uint32_t i = 0; i < whole; i++) {
    const uint64_t s = table + kSectionSize * i;
    if (head.le32(s + kSecOffRawSize) != 0 && head.equals(s, kRsrc, sizeof(kRsrc))) {
      exe_rsrc_walk(&versions, f, head, table, whole, head.le32(s + kSecOffRawPointer));
      break;
    }
  }
  // The file is renamed only once it is closed: Windows refuses to rename
  // a file that is open.
  fclose(f);
  for (const std::vector<unsigned char>& data : versions) exe_rename_from_version(fr, data);
  return 0;
}

// A PE file in progress keeps its state in the record's module fields:
// - verified_to: the end its headers declare, raised by the string table;
// - extra: the string table's offset until its length has been read, then 0;
// - expected_size: the end reached so far: the declared end, then past each
//   payload of a known kind; once appended data of no known kind is found,
//   the end of its last block;
// - error_at: where that appended data begins (0 while none was found).
int block_check_exe(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view w(buf, buf_size);
  const byte_view block = window_new_block(buf, buf_size);
  // Nothing declared: the file is refused at its end, as soon as possible.
  if (fr->verified_to == 0) return BLOCK_COMPLETE;
  if (fr->error_at != 0) {
    // Appended data ends where free space begins.
    if (is_all_zero(block)) return BLOCK_COMPLETE;
    fr->expected_size = window_end_offset(fr, buf_size);
    return BLOCK_CONTINUE;
  }
  if (fr->extra != 0) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->extra, kStringTableLengthSize, &at);
    if (place == WINDOW_AHEAD) return BLOCK_CONTINUE;
    const uint64_t length = place == WINDOW_INSIDE ? w.le32(at) : 0;
    if (length >= kStringTableLengthSize) {
      const uint64_t end = sat_add64(fr->extra, length);
      if (end > fr->verified_to) fr->verified_to = end;
      if (end > fr->expected_size) fr->expected_size = end;
    }
    fr->extra = 0;
  }
  for (int n = 0; n <= kMaxAppendedPayloads; n++) {
    // The end lies in the new block or beyond: nothing to decide yet.
    if (fr->size < fr->expected_size) return BLOCK_CONTINUE;
    // The end lies in the previous block or at the new block's start, so
    // the window holds everything from it to the new block's end.
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, 0, &at) != WINDOW_INSIDE) return BLOCK_COMPLETE;
    const byte_view after = w.from(at);
    const uint64_t payload = n < kMaxAppendedPayloads ? appended_payload_size(after) : 0;
    if (payload != 0) {
      fr->expected_size = sat_add64(fr->expected_size, payload);
      continue;
    }
    // Zeros up to the new block's end: free space, the file has ended.
    if (is_all_zero(after)) return BLOCK_COMPLETE;
    fr->error_at = fr->expected_size;
    fr->expected_size = fr->size;
    if (is_all_zero(block)) return BLOCK_COMPLETE;
    fr->expected_size = window_end_offset(fr, buf_size);
    return BLOCK_CONTINUE;
  }
  return BLOCK_CONTINUE;
}

void final_size_exe(file_recovery* fr) {
  // Nothing declared: not a program this module can size.
  if (fr->verified_to == 0) {
    fr->size = 0;
    return;
  }
  if (fr->verified_to > kMaxTrustedDeclaredEnd) return;
  if (fr->error_at != 0) {
    // The block check found appended data and where it ends.
    if (fr->expected_size < fr->size) fr->size = fr->expected_size;
    return;
  }
  uint64_t end = fr->expected_size;
  if (fr->extra != 0) {
    // The string table's length never came through a block check window.
    unsigned char length[kStringTableLengthSize];
    if (fr->extra + sizeof(length) <= fr->size &&
        stream_read_at(fr->stream, fr->extra, length, sizeof(length)) == sizeof(length)) {
      const uint64_t n = byte_view(length, sizeof(length)).le32(0);
      if (n >= kStringTableLengthSize && sat_add64(fr->extra, n) > end) end = sat_add64(fr->extra, n);
    }
  }
  fr->size = appended_data_end(fr->stream, end, fr->size, fr->blocksize);
}

namespace {

constexpr uint32_t kDirExports = 0;
// Export directory: the count of exported addresses and the RVA of their
// table. Real libraries export a few thousand; this bounds the reads.
constexpr uint64_t kExpOffFunctionCount = 20;
constexpr uint64_t kExpOffFunctions = 28;
constexpr uint64_t kExpDirectorySize = 40;
constexpr uint32_t kMaxExports = 65536;

// Whether an address the program's export table holds lies at file offset
// off, read from the kept copy: the program names an object of its own
// there (Wine's 16-bit modules export the NE image they stand for, which
// starts their data section).
bool export_names(FILE* stream, uint64_t off) {
  unsigned char buf[kRenameHeadSize];
  const byte_view head(buf, stream_read_at(stream, 0, buf, sizeof(buf)));
  const uint64_t pe = head.le32(kOffNewHeader);
  if (!head.equals(0, kMz, 2) || pe == 0 || !head.has(pe, kPeHeaderSize) || !head.equals_text(pe, "PE")) return false;
  const uint64_t optional = pe + kPeHeaderSize;
  const uint64_t table = optional + head.le16(pe + kPeOffOptionalSize);
  const uint16_t magic = head.le16(optional);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return false;
  const uint64_t count_at = optional + (magic == kMagicPe32Plus ? kOptOffDirCount64 : kOptOffDirCount32);
  const uint64_t entry = count_at + 4 + kDirEntrySize * kDirExports;
  if (entry + kDirEntrySize > table || !head.has(entry, kDirEntrySize) || head.le32(count_at) <= kDirExports)
    return false;
  pe_sections_t sections;
  sections.head = head;
  sections.table = table;
  const uint32_t count = head.le16(pe + kPeOffSections);
  while (sections.count < count && head.has(table + kSectionSize * sections.count, kSectionSize)) sections.count++;
  uint64_t directory = 0;
  if (head.le32(entry) == 0 || !rva_to_offset(sections, head.le32(entry), &directory)) return false;
  unsigned char d[kExpDirectorySize];
  if (stream_read_at(stream, directory, d, sizeof(d)) != sizeof(d)) return false;
  const byte_view dir(d, sizeof(d));
  const uint64_t functions = dir.le32(kExpOffFunctionCount);
  uint64_t at = 0;
  if (functions == 0 || functions > kMaxExports || !rva_to_offset(sections, dir.le32(kExpOffFunctions), &at))
    return false;
  std::vector<unsigned char> rvas(static_cast<size_t>(functions * 4));
  if (stream_read_at(stream, at, rvas.data(), rvas.size()) != rvas.size()) return false;
  const byte_view r(rvas.data(), rvas.size());
  for (uint64_t i = 0; i < functions; i++) {
    uint64_t named = 0;
    if (rva_to_offset(sections, r.le32(i * 4), &named) && named == off) return true;
  }
  return false;
}

// A PE file claims what lies before the end its section table and symbol
// table declare (verified_to), when that end is one the module trusts: the
// tables cover the bytes, but nothing of them says what starts where in a
// section's data, and a program cut short declares an end past its bytes,
// over the files that follow it. So a header there (a picture among its
// resources, a program an installer carries, another program written over
// a deleted one's tail) keeps the program going and is carved as a file of
// its own as well. Once the program is complete, a header its export table
// names exactly is its own: nothing is listed for it.
hold_t holds_pe(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                uint32_t) {
  if (off >= fr->verified_to || fr->verified_to > kMaxTrustedDeclaredEnd) return HOLD_NONE;
  if (buf != nullptr || fr->stream == nullptr) return HOLD_CLAIM;
  return export_names(fr->stream, off) ? HOLD_PROOF : HOLD_CLAIM;
}

}  // namespace

int header_check_exe(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kMz, 2) || !v.has(0, kOffNewHeader + 4)) return 0;
  const uint64_t pe = v.le32(kOffNewHeader);
  const bool header_inside = pe != 0 && buf_size >= kPeHeaderSize && pe <= buf_size - kPeHeaderSize;
  if (header_inside && v.equals_text(pe, "NE")) {
    file_recovery_clear(next);
    next->ext = "exe";
    return 1;
  }
  if (header_inside && v.equals_text(pe, "PE")) {
    const uint16_t flags = v.le16(pe + kPeOffFlags);
    const char* ext = (flags & kFlagLibrary) != 0 ? "dll" : (flags & kFlagExecutable) != 0 ? "exe" : nullptr;
    if (ext == nullptr) return 0;
    const pe_declared_t declared = pe_declared_size(v, pe);
    file_recovery_clear(next);
    next->ext = ext;
    next->file_time = v.le32(pe + kPeOffTimeStamp);
    next->verified_to = declared.end;
    next->expected_size = declared.end;
    next->extra = declared.strings_at;
    next->block_check = block_check_exe;
    next->file_check = final_size_exe;
    next->renamer = rename_exe;
    next->holds = holds_pe;
    return 1;
  }
  if (!is_dos_image_with_coff(v)) return 0;
  file_recovery_clear(next);
  next->ext = "exe";
  return byte_view(buf, buf_size).equals(0, kMz, 2) ? 1 : 0;
}

void register_exe(format_tally_t* tally) { register_magic(0, kMz, header_check_exe, tally); }
