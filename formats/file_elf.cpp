// ELF executables, shared objects and relocatable objects (32 and 64-bit,
// either byte order). The header gives the file's least size (the program
// and section header tables lie inside it), and the extent its header
// validates claims what lies inside it: a header found among its sections
// (a compressed resource in its read-only data) keeps the program going,
// and is carved as a file of its own as well, since nothing of the tables
// says what starts where inside a section, and a program cut short claims
// the files written over its tail. Beyond the format's usual open
// end, the final-size check reads the header tables from the kept file and
// finds the last byte that a segment, a section or a table covers; the
// carved bytes after it stay the file's (appended payloads, such as the
// archive of a self-extractor) unless they are free space.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/appended_data.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kElf32[5] = {0x7F, 'E', 'L', 'F', 0x01};
const unsigned char kElf64[5] = {0x7F, 'E', 'L', 'F', 0x02};

constexpr uint64_t kOffClass = 4;     // 1: 32-bit, 2: 64-bit
constexpr uint64_t kOffEncoding = 5;  // 1: little-endian, 2: big-endian
constexpr uint64_t kOffVersion = 0x14;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kLittle = 1;
constexpr uint8_t kBig = 2;

// Header fields that differ between the two classes.
struct elf_layout_t {
  uint64_t header_size;
  uint64_t off_phoff, off_shoff;  // table offsets (u32 or u64)
  unsigned addr;                  // 4 or 8 bytes
  uint64_t off_phentsize, off_phnum, off_shentsize, off_shnum;
  uint64_t ph_min, ph_off_offset, ph_off_filesz;  // program header entries
  uint64_t sh_min, sh_off_type, sh_off_offset, sh_off_size;
};
constexpr elf_layout_t kLayout32 = {52, 0x1C, 0x20, 4, 0x2A, 0x2C, 0x2E, 0x30, 32, 4, 16, 40, 4, 16, 20};
constexpr elf_layout_t kLayout64 = {64, 0x20, 0x28, 8, 0x36, 0x38, 0x3A, 0x3C, 56, 8, 32, 64, 4, 24, 32};
constexpr uint32_t kSectionNoBits = 8;  // .bss and the like: no bytes in the file

// The table of one kind of header is read whole; 65535 entries of up to
// 64 KiB each would be 4 GiB, so entries are read one chunk at a time.
constexpr size_t kTableChunk = 65536;

struct elf_reader_t {
  const elf_layout_t* l;
  bool big;
  uint64_t field(byte_view v, uint64_t off, unsigned n) const { return big ? v.be(off, n) : v.le(off, n); }
};

// Largest end over a header table (count entries of entsize bytes at off):
// for each entry, offset + size (skipping sections without file bytes).
// False when the table cannot be read from the kept file.
bool table_end(FILE* stream, const elf_reader_t& r, uint64_t off, uint64_t count, uint64_t entsize, bool sections,
               uint64_t* end) {
  const uint64_t min = sections ? r.l->sh_min : r.l->ph_min;
  if (count == 0) return true;
  if (entsize < min || entsize > kTableChunk) return false;
  std::vector<unsigned char> chunk(kTableChunk);
  const uint64_t per_chunk = kTableChunk / entsize;
  for (uint64_t first = 0; first < count; first += per_chunk) {
    const uint64_t n = count - first < per_chunk ? count - first : per_chunk;
    const size_t want = static_cast<size_t>(n * entsize);
    if (stream_read_at(stream, sat_add64(off, first * entsize), chunk.data(), want) != want) return false;
    const byte_view v(chunk.data(), want);
    for (uint64_t i = 0; i < n; i++) {
      const uint64_t e = i * entsize;
      uint64_t at = 0;
      uint64_t size = 0;
      if (sections) {
        if (r.field(v, e + r.l->sh_off_type, 4) == kSectionNoBits) continue;
        at = r.field(v, e + r.l->sh_off_offset, r.l->addr);
        size = r.field(v, e + r.l->sh_off_size, r.l->addr);
      } else {
        at = r.field(v, e + r.l->ph_off_offset, r.l->addr);
        size = r.field(v, e + r.l->ph_off_filesz, r.l->addr);
      }
      const uint64_t last = sat_add64(at, size);
      if (last > *end) *end = last;
    }
  }
  return true;
}

// Whether the section table reads as one: section 0 is the null section
// (every field zero; a file with more sections than the header's count
// field holds, the one use of its fields, is not sized here) and the
// section the header names as the table of section names is a string table.
// Zeros or another file's bytes where the header puts the table are none.
bool reads_as_section_table(FILE* stream, const elf_reader_t& r, byte_view head, uint64_t shoff, uint64_t shnum,
                            uint64_t shentsize) {
  constexpr uint32_t kStringTable = 3;
  unsigned char entry[64];
  const size_t n = static_cast<size_t>(std::min<uint64_t>(shentsize, sizeof(entry)));
  if (stream_read_at(stream, shoff, entry, n) != n) return false;
  for (size_t i = 0; i < n; i++) {
    if (entry[i] != 0) return false;
  }
  const uint64_t names = r.field(head, r.l->off_shnum + 2, 2);  // e_shstrndx
  if (names == 0 || names >= shnum) return true;
  if (stream_read_at(stream, sat_add64(shoff, names * shentsize), entry, n) != n) return false;
  return r.field(byte_view(entry, n), r.l->sh_off_type, 4) == kStringTable;
}

// The extent the header claims: up to the end of its section header table
// (which writers put last), of its program header table, and of the
// segments whose program headers lie in the header's buffer. 0 when the
// header's sizes are not the ones its class uses, or reach past the
// format's size limit: a header that says nothing sure claims nothing.
uint64_t claimed_extent(byte_view v, const elf_layout_t& l, bool big, uint64_t limit) {
  const elf_reader_t r{&l, big};
  const uint64_t ehsize = r.field(v, l.off_phentsize - 2, 2);  // e_ehsize, the u16 before e_phentsize
  const uint64_t phoff = r.field(v, l.off_phoff, l.addr);
  const uint64_t shoff = r.field(v, l.off_shoff, l.addr);
  const uint64_t phentsize = r.field(v, l.off_phentsize, 2);
  const uint64_t phnum = r.field(v, l.off_phnum, 2);
  const uint64_t shentsize = r.field(v, l.off_shentsize, 2);
  const uint64_t shnum = r.field(v, l.off_shnum, 2);
  if (ehsize != l.header_size) return 0;
  if (phnum != 0 && (phentsize != l.ph_min || phoff < l.header_size)) return 0;
  if (shnum != 0 && (shentsize != l.sh_min || shoff < l.header_size)) return 0;
  if (shnum == 0 && shoff != 0) return 0;  // more sections than the field holds: not sized here
  uint64_t extent = l.header_size;
  if (phnum != 0) extent = std::max(extent, sat_add64(phoff, phnum * phentsize));
  if (shnum != 0) extent = std::max(extent, sat_add64(shoff, shnum * shentsize));
  for (uint64_t i = 0; i < phnum; i++) {
    const byte_view ph = v.sub(phoff + i * phentsize, phentsize);
    if (ph.empty()) break;
    extent = std::max(extent, sat_add64(r.field(ph, l.ph_off_offset, l.addr), r.field(ph, l.ph_off_filesz, l.addr)));
  }
  return extent <= limit ? extent : 0;
}

// Sections whose whole content is, by design, a file of another format: a
// header at such a section's start is that content. Anything else a
// section holds is only covered by the table.
struct by_design_t {
  const char* name;
  const format_descriptor_t* inner;
};
const by_design_t kByDesign[] = {
    // MiniDebugInfo: the symbols as an xz-compressed object (Fedora's builds).
    {".gnu_debugdata", &format_xz},
};
constexpr size_t kMaxSectionName = 32;

// Whether a section of the complete copy's section table that starts at
// off is one whose content is, by design, a file of the inner format.
bool section_by_design_at(FILE* stream, uint64_t size, uint64_t off, const format_descriptor_t* inner) {
  const by_design_t* wanted = nullptr;
  for (const by_design_t& d : kByDesign)
    if (d.inner == inner) wanted = &d;
  if (wanted == nullptr) return false;
  unsigned char head[64];
  const byte_view h(head, stream_read_at(stream, 0, head, sizeof(head)));
  if (!h.has(0, 52)) return false;
  elf_reader_t r;
  r.l = h.u8(kOffClass) == kClass32 ? &kLayout32 : &kLayout64;
  r.big = h.u8(kOffEncoding) == kBig;
  if (!h.has(0, r.l->header_size)) return false;
  const uint64_t shoff = r.field(h, r.l->off_shoff, r.l->addr);
  const uint64_t shentsize = r.field(h, r.l->off_shentsize, 2);
  const uint64_t shnum = r.field(h, r.l->off_shnum, 2);
  const uint64_t names = r.field(h, r.l->off_shnum + 2, 2);  // e_shstrndx
  // The table lies in the copy, which bounds what is read.
  if (shentsize != r.l->sh_min || shnum == 0 || names >= shnum || shoff > size || shnum * shentsize > size - shoff)
    return false;
  std::vector<unsigned char> table(static_cast<size_t>(shnum * shentsize));
  if (stream_read_at(stream, shoff, table.data(), table.size()) != table.size()) return false;
  const byte_view t(table.data(), table.size());
  // The section-name offset is the first field of every section header.
  const uint64_t strings = r.field(t.from(names * shentsize), r.l->sh_off_offset, r.l->addr);
  for (uint64_t i = 0; i < shnum; i++) {
    const byte_view e = t.sub(i * shentsize, shentsize);
    if (r.field(e, r.l->sh_off_offset, r.l->addr) != off || r.field(e, r.l->sh_off_type, 4) == kSectionNoBits) continue;
    char name[kMaxSectionName + 1] = {};
    const size_t n = stream_read_at(stream, sat_add64(strings, r.field(e, 0, 4)), name, kMaxSectionName);
    if (n > 0 && strncmp(name, wanted->name, kMaxSectionName) == 0) return true;
  }
  return false;
}

// The extent the header validated claims what lies inside it: the tables
// say nothing of what starts where inside a section. Once the program is
// complete, a header at the start of a section whose content is by design
// a file of that header's format is the program's own.
hold_t holds_elf(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t) {
  if (off >= fr->expected_size) return HOLD_NONE;
  if (buf != nullptr || fr->stream == nullptr) return HOLD_CLAIM;
  return section_by_design_at(fr->stream, fr->size, off, inner) ? HOLD_PROOF : HOLD_CLAIM;
}

}  // namespace

// Ends the file after the last byte its header tables account for, or
// after the data appended to it; a file whose tables cannot be read, or
// reach past the carved bytes, keeps its carved size (an open end).
void final_size_elf(file_recovery* fr) {
  unsigned char head[64];
  const byte_view h(head, stream_read_at(fr->stream, 0, head, sizeof(head)));
  if (!h.has(0, 52)) return;
  elf_reader_t r;
  r.l = h.u8(kOffClass) == kClass32 ? &kLayout32 : &kLayout64;
  r.big = h.u8(kOffEncoding) == kBig;
  if (!h.has(0, r.l->header_size)) return;
  const uint64_t phoff = r.field(h, r.l->off_phoff, r.l->addr);
  const uint64_t shoff = r.field(h, r.l->off_shoff, r.l->addr);
  const uint64_t phentsize = r.field(h, r.l->off_phentsize, 2);
  const uint64_t phnum = r.field(h, r.l->off_phnum, 2);
  const uint64_t shentsize = r.field(h, r.l->off_shentsize, 2);
  const uint64_t shnum = r.field(h, r.l->off_shnum, 2);
  // More than 65279 sections keep their count elsewhere: not sized here.
  if (shoff != 0 && shnum == 0) return;
  uint64_t end = r.l->header_size;
  if (phnum != 0) end = std::max(end, sat_add64(phoff, sat_mul64(phnum, phentsize)));
  if (shnum != 0) end = std::max(end, sat_add64(shoff, sat_mul64(shnum, shentsize)));
  // A program whose tables do not read as tables where its header puts them
  // was cut, and what was carved after the cut is another file's: the first
  // header it held inside it (its header claimed those blocks) starts that
  // file.
  // The program keeps its carved bytes otherwise, an open end.
  if (end > fr->size || (phnum != 0 && !table_end(fr->stream, r, phoff, phnum, phentsize, false, &end)) ||
      (shnum != 0 && (!table_end(fr->stream, r, shoff, shnum, shentsize, true, &end) ||
                      !reads_as_section_table(fr->stream, r, h, shoff, shnum, shentsize))) ||
      end > fr->size) {
    // Cut short of its tables, it is still the program's first bytes.
    if (end_at_first_held_header(fr)) fr->min_size = 0;
    return;
  }
  fr->size = appended_data_end(fr->stream, end, fr->size, fr->blocksize);
}

int header_check_elf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t encoding = v.u8(kOffEncoding);
  if (encoding != kLittle && encoding != kBig) return 0;
  const bool big = encoding == kBig;
  if ((big ? v.be32(kOffVersion) : v.le32(kOffVersion)) != 1) return 0;
  const elf_layout_t& l = v.u8(kOffClass) == kClass32 ? kLayout32 : kLayout64;
  const uint64_t phoff = big ? v.be(l.off_phoff, l.addr) : v.le(l.off_phoff, l.addr);
  const uint64_t shoff = big ? v.be(l.off_shoff, l.addr) : v.le(l.off_shoff, l.addr);
  file_recovery_clear(next);
  next->ext = "elf";
  next->min_size = phoff > shoff ? phoff : shoff;
  next->file_check = final_size_elf;
  // expected_size holds the extent the header claims; no size rule reads it.
  next->expected_size = claimed_extent(v, l, big, format_elf.size_limit);
  if (next->expected_size != 0) next->holds = holds_elf;
  return 1;
}

void register_elf(format_tally_t* tally) {
  register_magic(0, kElf32, header_check_elf, tally);
  register_magic(0, kElf64, header_check_elf, tally);
}
