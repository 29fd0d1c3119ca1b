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
#include "engine/carve/shared_checks.h"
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

namespace {

// Where a program's tables lie, as its headers in the first bytes of the
// kept copy give them.
constexpr uint32_t kDirExports = 0;
constexpr uint32_t kDirImports = 1;
constexpr uint32_t kDirResources = 2;
constexpr uint32_t kDirExceptions = 3;
constexpr uint32_t kDirRelocations = 5;
constexpr uint64_t kPeOffMachine = 4;          // u16
constexpr uint64_t kOptOffImageSize = 56;      // u32, the same in PE32 and PE32+
constexpr uint16_t kMachineAmd64 = 0x8664;
// Export directory: reserved flags, the library's name (at 12), the count
// of exported addresses and of names, and the RVA of the address table.
// Real libraries export a few thousand; this bounds the reads.
constexpr uint64_t kExpOffName = 12;
constexpr uint64_t kExpOffFunctionCount = 20;
constexpr uint64_t kExpOffNameCount = 24;
constexpr uint64_t kExpOffFunctions = 28;
constexpr uint64_t kExpDirectorySize = 40;
constexpr uint32_t kMaxExports = 65536;

struct pe_layout_t {
  pe_sections_t sections;
  uint64_t pe = 0;
  uint64_t dirs = 0;  // the first data directory entry, in sections.head
  uint32_t dir_count = 0;
  uint64_t image_size = 0;
};

bool pe_layout_of(byte_view head, pe_layout_t* l) {
  const uint64_t pe = head.le32(kOffNewHeader);
  if (!head.equals(0, kMz, 2) || pe == 0 || !head.has(pe, kPeHeaderSize) || !head.equals_text(pe, "PE")) return false;
  const uint64_t optional = pe + kPeHeaderSize;
  const uint64_t table = optional + head.le16(pe + kPeOffOptionalSize);
  const uint16_t magic = head.le16(optional);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return false;
  const uint64_t count_at = optional + (magic == kMagicPe32Plus ? kOptOffDirCount64 : kOptOffDirCount32);
  if (!head.has(count_at, 4) || count_at + 4 > table) return false;
  l->pe = pe;
  l->dirs = count_at + 4;
  // Only the entries that lie in front of the section table are entries.
  const uint64_t room = (table - l->dirs) / kDirEntrySize;
  l->dir_count = static_cast<uint32_t>(head.le32(count_at) < room ? head.le32(count_at) : room);
  l->image_size = head.le32(optional + kOptOffImageSize);
  l->sections.head = head;
  l->sections.table = table;
  const uint32_t count = head.le16(pe + kPeOffSections);
  while (l->sections.count < count && head.has(table + kSectionSize * l->sections.count, kSectionSize))
    l->sections.count++;
  return true;
}

// Data directory i: its address (an RVA; a file offset for certificates)
// and size; false when the program has none.
bool pe_directory(const pe_layout_t& l, uint32_t i, uint64_t* address, uint64_t* size) {
  if (i >= l.dir_count || !l.sections.head.has(l.dirs + kDirEntrySize * i, kDirEntrySize)) return false;
  *address = l.sections.head.le32(l.dirs + kDirEntrySize * i);
  *size = l.sections.head.le32(l.dirs + kDirEntrySize * i + 4);
  return *address != 0 && *size != 0;
}

// What the program's tables show of its bytes: the end of the last table
// that reads as the program's, and where the first one lies that reads as
// something else (zeros, another file's bytes). Tables past the carved
// bytes, or that the headers do not place in a section, show nothing.
struct pe_evidence_t {
  uint64_t sound_end = 0;
  uint64_t foreign_at = UINT64_MAX;
  void sound(uint64_t end) {
    if (end > sound_end) sound_end = end;
  }
  void foreign(uint64_t at) {
    if (at < foreign_at) foreign_at = at;
  }
};

// The kept copy's n bytes at at, when all of them were carved.
bool read_carved(FILE* stream, uint64_t carved, uint64_t at, unsigned char* out, size_t n) {
  return at <= carved && n <= carved - at && stream_read_at(stream, at, out, n) == n;
}

// Whether a name (a library's, in an import or export table) stands at off:
// printable ASCII up to its terminator. Unknown past the carved bytes.
enum name_read_t { NAME_SOUND, NAME_FOREIGN, NAME_UNSEEN };
name_read_t read_name(FILE* stream, uint64_t carved, uint64_t off) {
  constexpr size_t kMaxLibraryName = 256;
  unsigned char raw[kMaxLibraryName];
  if (off >= carved) return NAME_UNSEEN;
  const size_t want = carved - off < sizeof raw ? static_cast<size_t>(carved - off) : sizeof raw;
  const size_t got = stream_read_at(stream, off, raw, want);
  for (size_t i = 0; i < got; i++) {
    if (raw[i] == 0) return i > 0 ? NAME_SOUND : NAME_FOREIGN;
    if (raw[i] < 0x20 || raw[i] > 0x7E) return NAME_FOREIGN;
  }
  return got == sizeof raw ? NAME_FOREIGN : NAME_UNSEEN;
}

// Import descriptors (20 bytes: lookup table, time, forwarder chain, name,
// address table), ended by one of zeros: each names a library and its
// address table. A real program imports from a few dozen libraries.
void check_imports(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  constexpr uint64_t kDescriptor = 20;
  constexpr uint64_t kMaxDescriptors = 4096;
  uint64_t rva = 0, size = 0, at = 0;
  if (!pe_directory(l, kDirImports, &rva, &size) || !rva_to_offset(l.sections, rva, &at)) return;
  for (uint64_t i = 0; i < kMaxDescriptors; i++, at += kDescriptor) {
    unsigned char raw[kDescriptor];
    if (!read_carved(stream, carved, at, raw, sizeof raw)) return;
    const byte_view d(raw, sizeof raw);
    if (is_all_zero(d)) {
      if (i == 0) ev->foreign(at);
      else ev->sound(at + kDescriptor);
      return;
    }
    uint64_t name = 0;
    if (d.le32(16) == 0 || !rva_to_offset(l.sections, d.le32(12), &name)) {
      ev->foreign(at);
      return;
    }
    const name_read_t r = read_name(stream, carved, name);
    if (r == NAME_FOREIGN) {
      ev->foreign(at);
      return;
    }
    if (r == NAME_SOUND) ev->sound(at + kDescriptor);
  }
}

// The export directory (40 bytes): reserved flags of zero, the library's
// name, and no more names than exported addresses.
void check_exports(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  uint64_t rva = 0, size = 0, at = 0, name = 0;
  if (!pe_directory(l, kDirExports, &rva, &size) || !rva_to_offset(l.sections, rva, &at)) return;
  unsigned char raw[kExpDirectorySize];
  if (!read_carved(stream, carved, at, raw, sizeof raw)) return;
  const byte_view d(raw, sizeof raw);
  const uint64_t functions = d.le32(kExpOffFunctionCount);
  if (d.le32(0) != 0 || functions > kMaxExports || d.le32(kExpOffNameCount) > functions ||
      !rva_to_offset(l.sections, d.le32(kExpOffName), &name) || read_name(stream, carved, name) == NAME_FOREIGN) {
    ev->foreign(at);
    return;
  }
  ev->sound(at + sizeof raw);
}

// The resource tree's root: reserved flags of zero, at least one entry, and
// entries that point inside the tree.
void check_resources(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  uint64_t rva = 0, size = 0, at = 0;
  if (!pe_directory(l, kDirResources, &rva, &size) || !rva_to_offset(l.sections, rva, &at)) return;
  unsigned char head[kRsrcDirHead];
  if (!read_carved(stream, carved, at, head, sizeof head)) return;
  const byte_view h(head, sizeof head);
  const uint32_t count = static_cast<uint32_t>(h.le16(kRsrcOffNamed)) + h.le16(kRsrcOffIds);
  if (h.le32(0) != 0 || count < 1 || count > kMaxRsrcEntries) {
    ev->foreign(at);
    return;
  }
  std::vector<unsigned char> entries(static_cast<size_t>(count * kRsrcEntrySize));
  if (!read_carved(stream, carved, at + kRsrcDirHead, entries.data(), entries.size())) return;
  const byte_view e(entries.data(), entries.size());
  for (uint32_t i = 0; i < count; i++) {
    if ((e.le32(kRsrcEntrySize * i + 4) & ~kRsrcSubdirectory) >= size) {
      ev->foreign(at);
      return;
    }
  }
  ev->sound(at + kRsrcDirHead + entries.size());
}

// x64 function table: entries of begin, end and unwind address, sorted and
// not overlapping. The first few are enough to tell.
void check_exceptions(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  constexpr uint64_t kEntry = 12;
  constexpr uint64_t kLooked = 16;
  uint64_t rva = 0, size = 0, at = 0;
  if (l.sections.head.le16(l.pe + kPeOffMachine) != kMachineAmd64) return;
  if (!pe_directory(l, kDirExceptions, &rva, &size) || size < kEntry || !rva_to_offset(l.sections, rva, &at)) return;
  const uint64_t n = size / kEntry < kLooked ? size / kEntry : kLooked;
  unsigned char raw[kEntry * kLooked];
  if (!read_carved(stream, carved, at, raw, static_cast<size_t>(n * kEntry))) return;
  const byte_view t(raw, n * kEntry);
  uint64_t previous_end = 0;
  for (uint64_t i = 0; i < n; i++) {
    const uint64_t begin = t.le32(i * kEntry), end = t.le32(i * kEntry + 4);
    if (begin >= end || begin < previous_end || t.le32(i * kEntry + 8) == 0) {
      ev->foreign(at);
      return;
    }
    previous_end = end;
  }
  ev->sound(at + n * kEntry);
}

// The certificate table of a signed program: a WIN_CERTIFICATE of a length
// inside the table, revision 1.0 or 2.0 and one of the four certificate
// types.
void check_certificates(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  uint64_t at = 0, size = 0;
  if (!pe_directory(l, kDirCertificates, &at, &size)) return;
  unsigned char raw[kMinCertificateSize];
  if (!read_carved(stream, carved, at, raw, sizeof raw)) return;
  const byte_view c(raw, sizeof raw);
  const uint64_t length = c.le32(0);
  const uint16_t revision = c.le16(4), type = c.le16(6);
  if (length < kMinCertificateSize || length > size || (revision != 0x0100 && revision != 0x0200) || type < 1 ||
      type > 4) {
    ev->foreign(at);
    return;
  }
  ev->sound(at + sizeof raw);
}

// Base relocations: blocks of a page address inside the image, a block size
// of at least its 8 bytes (2-byte entries), and entries of the known
// types, filling the table (zeros may pad its end).
void check_relocations(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  constexpr uint64_t kBlockHead = 8;
  constexpr uint32_t kMaxRelocType = 10;  // IMAGE_REL_BASED_DIR64
  constexpr uint64_t kMaxTable = 16u << 20;
  uint64_t rva = 0, size = 0, at = 0;
  if (!pe_directory(l, kDirRelocations, &rva, &size) || size > kMaxTable || !rva_to_offset(l.sections, rva, &at))
    return;
  if (at >= carved) return;
  const uint64_t have = carved - at < size ? carved - at : size;
  std::vector<unsigned char> table(static_cast<size_t>(have));
  if (stream_read_at(stream, at, table.data(), table.size()) != table.size()) return;
  const byte_view t(table.data(), table.size());
  uint64_t pos = 0;
  while (pos + kBlockHead <= size) {
    if (!t.has(pos, kBlockHead)) return;
    const uint64_t page = t.le32(pos), block = t.le32(pos + 4);
    if (page == 0 && block == 0 && pos > 0 && is_all_zero(t.from(pos))) break;
    if (block < kBlockHead || block % 2 != 0 || block > size - pos || (l.image_size != 0 && page >= l.image_size)) {
      ev->foreign(at + pos);
      return;
    }
    if (!t.has(pos, block)) return;
    for (uint64_t e = pos + kBlockHead; e + 2 <= pos + block; e += 2) {
      if ((t.le16(e) >> 12) > kMaxRelocType) {
        ev->foreign(at + pos);
        return;
      }
    }
    pos += block;
    ev->sound(at + pos);
  }
}

// The COFF string table after the symbol table: its length counts itself,
// and it holds names (section and symbol names, text without control
// bytes) each ended by a zero, the last one at the table's end.
void check_strings(const pe_layout_t& l, FILE* stream, uint64_t carved, pe_evidence_t* ev) {
  constexpr uint64_t kMaxStrings = 16u << 20;
  constexpr size_t kLooked = 4096;
  const byte_view& head = l.sections.head;
  const uint64_t symbols = head.le32(l.pe + kPeOffSymbolCount);
  if (symbols < 1 || symbols > kMaxSymbols) return;
  const uint64_t at = head.le32(l.pe + kPeOffSymbols) + symbols * kSymbolSize;
  unsigned char raw[kStringTableLengthSize];
  if (!read_carved(stream, carved, at, raw, sizeof raw)) return;
  const uint64_t length = byte_view(raw, sizeof raw).le32(0);
  if (length < kStringTableLengthSize || length > kMaxStrings) {
    ev->foreign(at);
    return;
  }
  const uint64_t strings = length - kStringTableLengthSize;
  if (strings == 0) {
    ev->sound(at + length);
    return;
  }
  unsigned char text[kLooked];
  const size_t n = strings < kLooked ? static_cast<size_t>(strings) : kLooked;
  unsigned char last = 0;
  if (!read_carved(stream, carved, at + kStringTableLengthSize, text, n)) return;
  bool names = text[0] != 0;
  for (size_t i = 0; i < n && names; i++) names = text[i] == 0 || (text[i] >= 0x20 && text[i] != 0x7F);
  if (names && read_carved(stream, carved, at + length - 1, &last, 1)) names = last == 0;
  if (!names) {
    ev->foreign(at);
    return;
  }
  ev->sound(at + kStringTableLengthSize + n);
}

// What the program's tables, where its headers put them in the kept copy
// of carved bytes, show of it.
pe_evidence_t pe_tables_evidence(FILE* stream, uint64_t carved) {
  pe_evidence_t ev;
  unsigned char buf[kRenameHeadSize];
  const byte_view head(buf, stream_read_at(stream, 0, buf, sizeof(buf)));
  pe_layout_t l;
  if (!pe_layout_of(head, &l)) return ev;
  check_exports(l, stream, carved, &ev);
  check_imports(l, stream, carved, &ev);
  check_resources(l, stream, carved, &ev);
  check_exceptions(l, stream, carved, &ev);
  check_certificates(l, stream, carved, &ev);
  check_relocations(l, stream, carved, &ev);
  check_strings(l, stream, carved, &ev);
  return ev;
}

}  // namespace

void final_size_exe(file_recovery* fr) {
  // Nothing declared: not a program this module can size.
  if (fr->verified_to == 0) {
    fr->size = 0;
    return;
  }
  // A program whose tables, where its headers put them, read as something
  // else (zeros, another file's bytes) was cut, and its declared end ran on
  // over what was written after the cut: the first header it held starts
  // that, unless a table that reads as the program's lies past it.
  if (fr->first_held != 0 && fr->first_held < fr->size) {
    const pe_evidence_t ev = pe_tables_evidence(fr->stream, fr->size);
    if (ev.foreign_at != UINT64_MAX && ev.sound_end <= fr->first_held) {
      end_at_first_held_header(fr);
      return;
    }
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

// Whether an address the program's export table holds lies at file offset
// off, read from the kept copy: the program names an object of its own
// there (Wine's 16-bit modules export the NE image they stand for, which
// starts their data section).
bool export_names(FILE* stream, uint64_t off) {
  unsigned char buf[kRenameHeadSize];
  const byte_view head(buf, stream_read_at(stream, 0, buf, sizeof(buf)));
  pe_layout_t l;
  uint64_t rva = 0, size = 0, directory = 0;
  if (!pe_layout_of(head, &l) || !pe_directory(l, kDirExports, &rva, &size) ||
      !rva_to_offset(l.sections, rva, &directory))
    return false;
  unsigned char d[kExpDirectorySize];
  if (stream_read_at(stream, directory, d, sizeof(d)) != sizeof(d)) return false;
  const byte_view dir(d, sizeof(d));
  const uint64_t functions = dir.le32(kExpOffFunctionCount);
  uint64_t at = 0;
  if (functions == 0 || functions > kMaxExports || !rva_to_offset(l.sections, dir.le32(kExpOffFunctions), &at))
    return false;
  std::vector<unsigned char> rvas(static_cast<size_t>(functions * 4));
  if (stream_read_at(stream, at, rvas.data(), rvas.size()) != rvas.size()) return false;
  const byte_view r(rvas.data(), rvas.size());
  for (uint64_t i = 0; i < functions; i++) {
    uint64_t named = 0;
    if (rva_to_offset(l.sections, r.le32(i * 4), &named) && named == off) return true;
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
