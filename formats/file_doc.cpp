// OLE2 compound documents. The 512-byte header is tested and the kind is
// named from the directory entries (or texts) in the first block; no block
// check is installed, so the file grows until the next header or the size
// limit, and the final-size check cuts it to the last sector its chains
// use. The renamer walks the whole directory and the summary information.
//
// Streams hold other formats' files (an installer's pictures, cabinets and
// programs; embedded objects), and every stream of 4096 bytes or more
// starts on a sector. While the document is carved, its extent (up to its
// last FAT sector while the FAT is not all carved yet, then up to what the
// FAT declares) only claims a header found inside it: on reused media that
// extent is often an old document's over newer files. Once the document is
// complete, a header in a sector that the chain of a stream its directory
// lists reaches is its content; a cut one whose FAT or directory lay in
// what was lost still owns its first sector and the sectors that the FAT
// sectors it kept link into chains.
//
// Beyond the usual rule (the last FAT entry that is not free): a FAT entry
// that ends a chain no link and no start reaches is not counted, since
// writers pad the FAT's last sector with such entries (SheetJS writes
// end-of-chain marks there, not free ones).
#include "formats/file_doc.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Compound-file header, little-endian, offsets from the file's start.
constexpr size_t kHeaderSize = 512;
constexpr size_t kOffMajor = 0x1A;          // u16, 3 or 4
constexpr size_t kOffByteOrder = 0x1C;      // u16, 0xFFFE
constexpr size_t kOffSectorShift = 0x1E;    // u16, 9 (v3) or 12 (v4)
constexpr size_t kOffMiniShift = 0x20;      // u16, 6
constexpr size_t kOffReserved16 = 0x22;     // u16, 0
constexpr size_t kOffReserved32 = 0x24;     // u32, 0
constexpr size_t kOffDirSectors = 0x28;     // u32, 0 in v3
constexpr size_t kOffFatSectors = 0x2C;     // u32
constexpr size_t kOffFirstDir = 0x30;       // u32
constexpr size_t kOffMiniCutoff = 0x38;     // u32
constexpr size_t kOffFirstMiniFat = 0x3C;   // u32
constexpr size_t kOffMiniFatSectors = 0x40; // u32
constexpr size_t kOffFirstDifat = 0x44;     // u32
constexpr size_t kOffDifatSectors = 0x48;   // u32, at most kMaxDifatSectors
constexpr size_t kOffDifat = 0x4C;          // 109 x u32 FAT sector numbers
constexpr uint32_t kHeaderDifatEntries = 109;

// Writers never need more DIFAT sectors for files this tool carves (50
// sectors name over 50 000 FAT sectors); more is taken for garbage.
constexpr uint32_t kMaxDifatSectors = 50;

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// What the FAT says of its own sectors.
constexpr uint32_t kFatSector = 0xFFFFFFFD;

// Directory entry, 128 bytes.
constexpr uint32_t kDirEntrySize = 128;
constexpr size_t kDirOffNameLen = 0x40;  // u16, bytes with the terminating NUL
constexpr size_t kDirOffType = 0x42;     // u8, 0 = unused
constexpr uint8_t kDirTypeRoot = 5;
constexpr size_t kDirOffStart = 0x74;    // u32, first sector of the stream
constexpr size_t kDirOffSize = 0x78;     // u32, low half of the stream size

// Summary information read from the kept file.
constexpr uint32_t kSummaryMinSize = 48;
constexpr uint32_t kSummaryMaxSize = 0x100000;
constexpr uint32_t kMiniStreamMaxSize = 0xFFFFF;
constexpr uint32_t kPropTitle = 2;
constexpr uint32_t kPropAppName = 18;
constexpr uint32_t kTypeString8 = 30;
constexpr uint32_t kTypeString16 = 31;

struct doc_header_t {
  uint32_t sector_shift;
  uint32_t sector_size;
  uint32_t mini_shift;
  uint32_t fat_sectors;
  uint32_t first_dir;
  uint32_t mini_cutoff;
  uint32_t first_minifat;
  uint32_t minifat_sectors;
  uint32_t first_difat;
  uint32_t difat_sectors;
  byte_view raw;  // the 512 header bytes; not owned
};

struct free_deleter {
  void operator()(void* p) const { free(p); }
};
// A buffer from alloc_or_exit, freed by its owner.
typedef std::unique_ptr<unsigned char, free_deleter> doc_buf_t;
doc_buf_t doc_alloc(uint64_t size) {
  return doc_buf_t(static_cast<unsigned char*>(alloc_or_exit(static_cast<size_t>(size == 0 ? 1 : size))));
}

// Every test of a compound-file header, on the 512 bytes at the start of
// the view. The kept file starts with the header its check accepted, so
// re-reading it applies the same tests; the shift tests also keep sector
// sizes to 512 or 4096.
bool doc_header_read(byte_view bytes, doc_header_t* h) {
  const byte_view raw = bytes.sub(0, kHeaderSize);
  if (raw.empty()) return false;
  const uint16_t major = raw.le16(kOffMajor);
  const uint16_t shift = raw.le16(kOffSectorShift);
  if (raw.le16(kOffByteOrder) != 0xFFFE) return false;
  if (major != 3 && major != 4) return false;
  if (raw.le16(kOffReserved16) != 0 || raw.le32(kOffReserved32) != 0) return false;
  if (raw.le16(kOffMiniShift) != 6) return false;
  const uint32_t dir_sectors = raw.le32(kOffDirSectors);
  if (major == 3 && (shift != 9 || dir_sectors != 0)) return false;
  if (major == 4 && (shift != 12 || dir_sectors == 0)) return false;
  h->sector_shift = shift;
  h->sector_size = 1u << shift;
  h->mini_shift = 6;
  h->fat_sectors = raw.le32(kOffFatSectors);
  h->first_dir = raw.le32(kOffFirstDir);
  h->mini_cutoff = raw.le32(kOffMiniCutoff);
  h->first_minifat = raw.le32(kOffFirstMiniFat);
  h->minifat_sectors = raw.le32(kOffMiniFatSectors);
  h->first_difat = raw.le32(kOffFirstDifat);
  h->difat_sectors = raw.le32(kOffDifatSectors);
  h->raw = raw;
  if (h->fat_sectors == 0) return false;
  if (h->difat_sectors > kMaxDifatSectors) return false;
  // The header and the DIFAT sectors must be able to name every FAT sector.
  const uint64_t capacity = kHeaderDifatEntries + static_cast<uint64_t>(h->difat_sectors) * (h->sector_size / 4 - 1);
  return h->fat_sectors <= capacity;
}

uint64_t sector_offset(const doc_header_t& h, uint32_t sector) {
  return (static_cast<uint64_t>(sector) + 1) << h.sector_shift;
}

// A compound file read back from a kept file. Reads past `length` fail, and
// no table larger than the file is allocated: every sector lies inside it.
struct doc_file_t {
  FILE* stream;
  uint64_t length;
  unsigned char raw[kHeaderSize];
  doc_header_t h;
  doc_buf_t fat;
  uint32_t fat_entries;  // E
  uint32_t last_table_sector;  // the highest FAT or DIFAT sector the header and DIFAT name

  // The FAT's bytes, as read.
  byte_view fat_view() const { return byte_view(fat.get(), static_cast<uint64_t>(fat_entries) * 4); }
};

bool read_sector(const doc_file_t& f, uint32_t sector, unsigned char* dest) {
  const uint64_t off = sector_offset(f.h, sector);
  if (!fits(off, f.h.sector_size, f.length)) return false;
  return stream_read_at(f.stream, off, dest, f.h.sector_size) == f.h.sector_size;
}

uint32_t fat_next(const doc_file_t& f, uint32_t sector) { return f.fat_view().le32(static_cast<uint64_t>(sector) * 4); }

// Loads the whole FAT through the header's and the DIFAT sectors' lists.
bool doc_load_fat(doc_file_t* f) {
  const doc_header_t& h = f->h;
  const uint32_t per_sector = h.sector_size / 4;
  const uint64_t fat_bytes = static_cast<uint64_t>(h.fat_sectors) * h.sector_size;
  if (fat_bytes > f->length) return false;
  const uint64_t difat_entries = kHeaderDifatEntries + static_cast<uint64_t>(h.difat_sectors) * per_sector;
  const uint8_t* header_list = h.raw.ptr(kOffDifat, kHeaderDifatEntries * 4);
  if (header_list == nullptr) return false;
  doc_buf_t difat = doc_alloc(difat_entries * 4);
  const byte_view list(difat.get(), difat_entries * 4);
  memcpy(difat.get(), header_list, kHeaderDifatEntries * 4);
  // Each DIFAT sector lands right after the entries gathered so far, so its
  // last word (the link to the next one) is overwritten by the next sector.
  uint64_t gathered = kHeaderDifatEntries;
  uint32_t next = h.first_difat;
  f->last_table_sector = 0;
  for (uint32_t i = 0; i < h.difat_sectors; i++) {
    if (next == kFreeSector || next == kEndOfChain) break;
    if (!read_sector(*f, next, difat.get() + gathered * 4)) return false;
    if (next > f->last_table_sector) f->last_table_sector = next;
    next = list.le32(gathered * 4 + h.sector_size - 4);
    gathered += per_sector - 1;
  }
  f->fat = doc_alloc(fat_bytes);
  for (uint32_t i = 0; i < h.fat_sectors; i++) {
    const uint32_t sector = list.le32(static_cast<uint64_t>(i) * 4);
    if (!read_sector(*f, sector, f->fat.get() + static_cast<uint64_t>(i) * h.sector_size)) return false;
    if (sector > f->last_table_sector) f->last_table_sector = sector;
  }
  f->fat_entries = static_cast<uint32_t>(fat_bytes / 4);
  return true;
}

// Reads the header at the start of stream and the FAT; false on any failure.
bool doc_open(FILE* stream, uint64_t length, doc_file_t* f) {
  f->stream = stream;
  f->length = length;
  if (stream_read_at(stream, 0, f->raw, kHeaderSize) != kHeaderSize) return false;
  if (!doc_header_read(byte_view(f->raw, kHeaderSize), &f->h)) return false;
  return doc_load_fat(f);
}

// A chain can never hold more sectors than the file, so walks stop there
// as well as at E visits: a looping chain then costs one pass over the file.
uint32_t walk_cap(const doc_file_t& f) {
  const uint64_t sectors = f.length >> f.h.sector_shift;
  return sectors < f.fat_entries ? static_cast<uint32_t>(sectors) : f.fat_entries;
}

// The stream of size bytes from first along the FAT, rounded up to whole
// sectors; null when a sector is outside the FAT or cannot be read.
doc_buf_t doc_read_chain(const doc_file_t& f, uint32_t first, uint32_t size) {
  const uint64_t count = (static_cast<uint64_t>(size) + f.h.sector_size - 1) >> f.h.sector_shift;
  if ((count << f.h.sector_shift) > f.length) return nullptr;
  doc_buf_t out = doc_alloc(count << f.h.sector_shift);
  uint32_t sector = first;
  for (uint64_t i = 0; i < count; i++) {
    if (sector >= f.fat_entries) return nullptr;
    if (!read_sector(f, sector, out.get() + (i << f.h.sector_shift))) return nullptr;
    sector = fat_next(f, sector);
  }
  return out;
}

// The mini FAT: its sectors along the FAT (*entries receives the entry
// count); a chain that leaves the FAT ends the read early, keeping what was
// read. Null for an empty mini FAT.
doc_buf_t doc_load_minifat(const doc_file_t& f, uint32_t* entries) {
  // The mini stream read here is below 1 MiB, so units past 1 MiB / 64 lie
  // outside it: their mini-FAT sectors are never needed, and a huge count
  // from a damaged header never becomes a huge allocation.
  const uint32_t needed = static_cast<uint32_t>((kSummaryMaxSize / 64 * 4) >> f.h.sector_shift);
  const uint32_t count = f.h.minifat_sectors < needed ? f.h.minifat_sectors : needed;
  const uint64_t bytes = static_cast<uint64_t>(count) << f.h.sector_shift;
  if (count == 0 || bytes > f.length) return nullptr;
  doc_buf_t out = doc_alloc(bytes);
  *entries = static_cast<uint32_t>(bytes / 4);
  uint32_t sector = f.h.first_minifat;
  for (uint32_t i = 0; i < count; i++) {
    if (sector >= f.fat_entries) break;
    if (!read_sector(f, sector, out.get() + (static_cast<uint64_t>(i) << f.h.sector_shift))) return nullptr;
    sector = fat_next(f, sector);
  }
  return out;
}

// A stream below the cutoff, copied unit by unit out of the mini stream
// along the mini FAT; units outside the mini stream stay zero.
doc_buf_t doc_read_mini_chain(byte_view mini, byte_view minifat, uint32_t shift, uint32_t first, uint32_t size) {
  const uint64_t unit = 1ull << shift;
  const uint64_t count = (static_cast<uint64_t>(size) + unit - 1) >> shift;
  const uint64_t minifat_entries = minifat.size / 4;
  doc_buf_t out = doc_alloc(count << shift);
  uint32_t n = first;
  for (uint64_t i = 0; i < count; i++) {
    if (n >= minifat_entries) return nullptr;
    const uint8_t* from = mini.ptr(static_cast<uint64_t>(n) << shift, unit);
    if (from != nullptr) memcpy(out.get() + (i << shift), from, static_cast<size_t>(unit));
    n = minifat.le32(static_cast<uint64_t>(n) * 4);
  }
  return out;
}

// Reads the summary-information stream (start, size) and parses it; a stream
// that cannot be read is skipped.
void doc_read_summary(const doc_file_t& f, uint32_t root_start, uint32_t root_size, uint32_t start, uint32_t size,
                      const char** ext, std::string* title) {
  if (size < kSummaryMinSize || size > kSummaryMaxSize) return;
  if (size < f.h.mini_cutoff) {
    if (f.h.minifat_sectors == 0 || root_size == 0 || root_size > kMiniStreamMaxSize) return;
    uint32_t minifat_entries = 0;
    doc_buf_t minifat = doc_load_minifat(f, &minifat_entries);
    if (!minifat) return;
    doc_buf_t mini = doc_read_chain(f, root_start, root_size);
    if (!mini) return;
    doc_buf_t data = doc_read_mini_chain(byte_view(mini.get(), root_size),
                                         byte_view(minifat.get(), static_cast<uint64_t>(minifat_entries) * 4),
                                         f.h.mini_shift, start, size);
    if (!data) return;
    doc_parse_summary(byte_view(data.get(), size), ext, title);
    return;
  }
  doc_buf_t data = doc_read_chain(f, start, size);
  if (!data) return;
  doc_parse_summary(byte_view(data.get(), size), ext, title);
}

// ---- Directory names ----

enum buffer_walk_t : uint8_t { BW_NO, BW_YES, BW_DEFER };
enum file_walk_t : uint8_t { FW_NO, FW_YES, FW_SECOND_ONLY, FW_WHILE_NONE, FW_UNLESS_SDD, FW_SUMMARY };

struct doc_dir_name_t {
  const char* name;  // 8-bit form of the UTF-16 name; its NUL is compared too
  const char* ext;
  buffer_walk_t buffer_walk;
  file_walk_t file_walk;
};

// Names that tell a document's kind, shortest first. The buffer walk
// (header check) returns at the first "yes"; "Workbook" waits for the end of
// its sector since an spreadsheet of Works keeps one beside "WksSSWorkBook".
const doc_dir_name_t kDirNames[] = {
    {".QDF", "qdf-backup", BW_YES, FW_YES},
    {"Scene", "max", BW_YES, FW_YES},
    {"Licom", "amb", BW_YES, FW_YES},
    {"doc.det", "psmodel", BW_NO, FW_SECOND_ONLY},
    {"Version", "snt", BW_NO, FW_SECOND_ONLY},
    {"Workbook", "xls", BW_DEFER, FW_WHILE_NONE},
    {"CONTENTS", "wps", BW_YES, FW_YES},
    {"PageMaker", "p65", BW_YES, FW_YES},
    {"JNBVersion", "jnb", BW_YES, FW_YES},
    {"RSeStorage", "ipt", BW_YES, FW_YES},
    {"ImagesStore", "albm", BW_YES, FW_YES},
    {"ApproachDoc", "apr", BW_YES, FW_YES},
    {"WksSSWorkBook", "xlr", BW_YES, FW_YES},
    {"VisioDocument", "vsd", BW_YES, FW_YES},
    {"swXmlContents", "sldprt", BW_YES, FW_YES},
    {"RevitPreview4.0", "rvt", BW_YES, FW_NO},
    {"manifest.camxml", "camrec", BW_NO, FW_YES},
    {"StarCalcDocument", "sdc", BW_YES, FW_YES},
    {"StarDrawDocument3", "sda", BW_YES, FW_UNLESS_SDD},
    {"file_COMPANY_FILE", "qbb", BW_NO, FW_YES},
    {"NativeContent_MAIN", "qpw", BW_YES, FW_YES},
    {"StarWriterDocument", "sdw", BW_YES, FW_YES},
    {"PowerPoint Document", "ppt", BW_YES, FW_YES},
    {"__nameid_version1.0", "msg", BW_YES, FW_YES},
    {"\x05SummaryInformation", nullptr, BW_NO, FW_SUMMARY},
    {"ISolidWorksInformation", "sldprt", BW_YES, FW_YES},
    {"\x05WilcomDesignInformationDDD", "emb", BW_YES, FW_YES},
};

// Whether the UTF-16LE text at the start of the view begins with the 8-bit
// text: each of its first n characters (n at most strlen(text) + 1, the NUL
// included) is the matching byte with a zero high byte.
bool wide_begins(byte_view wide, const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (!wide.has(2 * i, 2) || wide.u8(2 * i) != static_cast<uint8_t>(text[i]) || wide.u8(2 * i + 1) != 0) return false;
  }
  return true;
}

// Whether the entry's UTF-16LE name is `name` with its NUL, and its length
// field says exactly that many bytes.
bool dir_name_is(byte_view entry, const char* name) {
  const size_t chars = strlen(name) + 1;
  if (entry.le16(kDirOffNameLen) != chars * 2) return false;
  return wide_begins(entry, name, chars);
}

// Whether the UTF-16LE name begins with the 8-bit text (no terminator).
bool dir_name_begins(byte_view entry, const char* text) { return wide_begins(entry, text, strlen(text)); }

const doc_dir_name_t* dir_name_lookup(byte_view entry) {
  for (const doc_dir_name_t& n : kDirNames) {
    if (dir_name_is(entry, n.name)) return &n;
  }
  return nullptr;
}

// The kind of a compound file whose directory does not say it: texts that
// its streams carry in 8 bits, first found decides.
struct doc_text_kind_t {
  const char* text;
  const char* ext;
};
const doc_text_kind_t kTextKinds[] = {
    {"WordDocument", "doc"},
    {"StarDraw", "sda"},
    {"StarCalc", "sdc"},
    {"StarImpress", "sdd"},
    {"Worksheet", "xls"},
    {"Book", "xls"},
    {"Workbook", "xls"},
    {"Calc", "xls"},
    {"Power", "ppt"},
    {"AccessObjSiteData", "mdb"},
    {"Visio", "vsd"},
    {"SfxDocument", "sdw"},
    {"CPicPage", "fla"},
    {"Microsoft Publisher", "pub"},
    {"Microsoft Works Database", "wdb"},
    {"MSWorksDBDoc", "wdb"},
    {"MetaStock", "mws"},
};

bool buffer_has(byte_view buf, const char* text) {
  return mem_search(buf, text, static_cast<uint32_t>(strlen(text))) != byte_view::npos;
}

// Whether the file name at path ends in "." ext.
bool path_has_ext(const char* path, const char* ext) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  return dot != nullptr && (slash == nullptr || dot > slash) && strcmp(dot + 1, ext) == 0;
}

bool begins_with(byte_view text, const char* prefix) { return text.equals_text(0, prefix); }

}  // namespace

const char* doc_scan_dir_buffer(byte_view buf) {
  doc_header_t h;
  if (buf.size < kHeaderSize || !doc_header_read(buf, &h)) return nullptr;
  // The FAT as if its sectors followed the first one in the buffer; only
  // the entries that lie wholly inside the buffer are usable.
  const uint64_t fat_at = sector_offset(h, h.raw.le32(kOffDifat));
  if (fat_at >= buf.size) return nullptr;
  uint64_t usable = static_cast<uint64_t>(h.fat_sectors) * h.sector_size / 4;
  if (usable > (buf.size - fat_at) / 4) usable = (buf.size - fat_at) / 4;
  const byte_view fat = buf.sub(fat_at, usable * 4);
  uint32_t sector = h.first_dir;
  for (uint64_t visited = 0; visited < usable; visited++) {
    if (sector == kEndOfChain || sector >= usable) return nullptr;
    const byte_view dir = buf.sub(sector_offset(h, sector), kHeaderSize);
    if (dir.empty()) return nullptr;
    const char* deferred = nullptr;
    int marks = 0;
    // Only the first four entries (512 bytes) of a sector are looked at.
    for (uint32_t i = 0; i < 4; i++) {
      const byte_view e = dir.sub(i * kDirEntrySize, kDirEntrySize);
      if (e.u8(kDirOffType) == 0) break;
      const doc_dir_name_t* n = dir_name_lookup(e);
      if (n != nullptr && n->buffer_walk == BW_YES) return n->ext;
      if (n != nullptr && n->buffer_walk == BW_DEFER) deferred = n->ext;
      if (i == 1 && dir_name_begins(e, "Dgn")) return "dgn";
      // A thumbnail cache keeps its pictures as streams "1", "2", ... next
      // to its "Catalog".
      if (i == 1 && e.equals(0, "1\0\0\0", 4)) marks++;
      if (i == 2 && (e.equals(0, "2\0\0\0", 4) || dir_name_begins(e, "Catalog"))) marks++;
    }
    if (deferred != nullptr) return deferred;
    if (marks >= 2) return "db";
    sector = fat.le32(static_cast<uint64_t>(sector) * 4);
  }
  return nullptr;
}

int header_check_doc(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  doc_header_t h;
  if (v.size < kHeaderSize || !doc_header_read(v, &h)) return 0;
  const char* ext = doc_scan_dir_buffer(v);
  if (ext != nullptr) {
    // Draw and Impress documents of StarOffice share the drawing stream name.
    if (strcmp(ext, "sda") == 0 && buffer_has(v, "StarImpress")) ext = "sdd";
    // Publisher keeps its pages in a stream named like a Works document's.
    if (strcmp(ext, "wps") == 0 && buffer_has(v, "Microsoft Publisher")) ext = "pub";
  } else {
    ext = "doc";
    for (const doc_text_kind_t& k : kTextKinds) {
      if (buffer_has(v, k.text)) {
        ext = k.ext;
        break;
      }
    }
  }
  file_recovery_clear(next);
  next->ext = ext;
  next->file_check = final_size_doc;
  next->renamer = rename_doc;
  next->holds = holds_doc;
  return 1;
}

namespace {

// The size the document's own structure shows: the header sector and
// every sector up to the last one it uses. A sector is used when the FAT
// links it to another or another to it (every sector of a chain of two or
// more), when it is a FAT or DIFAT sector, or when a chain starts there:
// the directory's, the mini FAT's, and each stream's in the FAT (the root
// entry's mini stream and every stream of the cutoff's size or more) that
// the directory names, since those chains may be a single sector long. An
// end-of-chain mark nothing leads to is no sector of the file: the FAT is
// whole sectors of entries, and writers fill the part past the file with
// such marks or free ones.
uint64_t doc_fat_extent(const doc_file_t& f) {
  const uint32_t e_count = f.fat_entries;
  uint64_t last = f.last_table_sector;
  const auto use = [&](uint64_t sector) {
    if (sector < e_count && sector > last) last = sector;
  };
  for (uint32_t i = 0; i < e_count; i++) {
    const uint32_t next = fat_next(f, i);
    if (next < e_count) {
      use(i);
      use(next);
    }
  }
  use(f.h.first_dir);
  if (f.h.minifat_sectors != 0) use(f.h.first_minifat);
  doc_buf_t dir = doc_alloc(f.h.sector_size);
  const byte_view dir_view(dir.get(), f.h.sector_size);
  const uint32_t cap = walk_cap(f);
  uint32_t sector = f.h.first_dir;
  for (uint32_t visited = 0; sector < e_count && visited < cap; visited++) {
    if (!read_sector(f, sector, dir.get())) break;
    for (uint32_t at = 0; at + kDirEntrySize <= f.h.sector_size; at += kDirEntrySize) {
      const byte_view entry = dir_view.sub(at, kDirEntrySize);
      const uint8_t type = entry.u8(kDirOffType);
      const uint32_t size = entry.le32(kDirOffSize);
      if (type == 0 || size == 0) continue;
      if (type == kDirTypeRoot || size >= f.h.mini_cutoff) use(entry.le32(kDirOffStart));
    }
    sector = fat_next(f, sector);
  }
  return (last + 2) << f.h.sector_shift;
}

// The extent the document in progress claims, `written` bytes of it
// in stream: while a FAT or DIFAT sector lies past them, up to the last of
// those that the carved bytes name (the document reaches at least there);
// once every FAT sector is carved, the size its chains use. 0 when the
// header or the DIFAT cannot be read.
uint64_t doc_claimed_extent(FILE* stream, uint64_t written) {
  unsigned char raw[kHeaderSize];
  doc_header_t h;
  if (stream_read_at(stream, 0, raw, kHeaderSize) != kHeaderSize || !doc_header_read(byte_view(raw, kHeaderSize), &h))
    return 0;
  const uint32_t per_sector = h.sector_size / 4;
  uint64_t last = 0;  // the highest FAT or DIFAT sector named
  uint32_t left = h.fat_sectors;
  for (uint32_t i = 0; i < kHeaderDifatEntries && left > 0; i++, left--) {
    const uint32_t sector = h.raw.le32(kOffDifat + static_cast<uint64_t>(i) * 4);
    if (sector >= kEndOfChain - 4) return 0;  // a FAT sector the header does not name
    if (sector > last) last = sector;
  }
  doc_buf_t difat = doc_alloc(h.sector_size);
  uint32_t next = h.first_difat;
  for (uint32_t d = 0; d < h.difat_sectors && left > 0; d++) {
    if (next >= kEndOfChain - 4) return 0;
    if (next > last) last = next;
    // Past the carved bytes: the FAT sectors it names are not seen yet.
    if (sector_offset(h, next) + h.sector_size > written) return sector_offset(h, static_cast<uint32_t>(last)) + h.sector_size;
    if (stream_read_at(stream, sector_offset(h, next), difat.get(), h.sector_size) != h.sector_size) return 0;
    const byte_view list(difat.get(), h.sector_size);
    for (uint32_t i = 0; i + 1 < per_sector && left > 0; i++, left--) {
      const uint32_t sector = list.le32(static_cast<uint64_t>(i) * 4);
      if (sector >= kEndOfChain - 4) return 0;
      if (sector > last) last = sector;
    }
    next = list.le32(static_cast<uint64_t>(per_sector - 1) * 4);
  }
  const uint64_t reach = sector_offset(h, static_cast<uint32_t>(last)) + h.sector_size;
  if (reach > written) return reach;
  doc_file_t f;
  if (!doc_open(stream, written, &f)) return 0;
  return doc_fat_extent(f);
}

}  // namespace

namespace {

constexpr uint8_t kTypeStream = 2, kTypeRoot = 5;

// Marks the sectors of the chain from first, at most count of them (all of
// them while count is 0); stops at a sector outside the FAT or one marked
// already (chains never share sectors: a loop, or damage).
void mark_chain(const doc_file_t& f, uint32_t first, uint64_t count, std::vector<uint8_t>* reached) {
  uint32_t sector = first;
  for (uint64_t n = 0; (count == 0 || n < count) && sector < f.fat_entries; n++) {
    if ((*reached)[sector] != 0) return;
    (*reached)[sector] = 1;
    sector = fat_next(f, sector);
  }
}

// What the document's structure says of a sector: it lies on a chain that
// the directory names, it lies on none, or the structure cannot tell (the
// FAT or the directory is not all there, or reads as something else).
enum chain_reach_t { CHAIN_REACHED, CHAIN_NOT_REACHED, CHAIN_UNKNOWN };

// Whether the FAT marks each of its own sectors as a FAT sector, as every
// writer does: a FAT read from zeros or from another file's bytes does not.
bool fat_marks_itself(const doc_file_t& f) {
  const uint8_t* list = f.h.raw.ptr(kOffDifat, kHeaderDifatEntries * 4);
  if (list == nullptr) return false;
  const uint32_t named = f.h.fat_sectors < kHeaderDifatEntries ? f.h.fat_sectors : kHeaderDifatEntries;
  const byte_view l(list, kHeaderDifatEntries * 4);
  for (uint32_t i = 0; i < named; i++) {
    const uint32_t sector = l.le32(static_cast<uint64_t>(i) * 4);
    if (sector >= f.fat_entries || fat_next(f, sector) != kFatSector) return false;
  }
  return true;
}

// Whether the sector of the document (length bytes in stream) that holds
// file offset off lies on a chain its structure names: the directory's,
// the mini FAT's, or that of a stream the directory lists (the root's
// stream holds the small streams).
chain_reach_t doc_chain_reaches(FILE* stream, uint64_t length, uint64_t off) {
  doc_file_t f;
  if (!doc_open(stream, length, &f) || !fat_marks_itself(f)) return CHAIN_UNKNOWN;
  const uint64_t target = off >> f.h.sector_shift;
  if (target == 0 || target > f.fat_entries) return CHAIN_NOT_REACHED;  // the header's sector, or none
  std::vector<uint8_t> reached(f.fat_entries, 0);
  mark_chain(f, f.h.first_minifat, f.h.minifat_sectors, &reached);
  doc_buf_t dir = doc_alloc(f.h.sector_size);
  const byte_view dir_view(dir.get(), f.h.sector_size);
  const uint32_t cap = walk_cap(f);
  uint32_t sector = f.h.first_dir;
  std::vector<std::pair<uint32_t, uint64_t>> streams;
  for (uint32_t visited = 0; sector < f.fat_entries && visited < cap; visited++) {
    if (reached[sector] != 0) break;
    // A directory past the carved bytes, or one whose first entry is not
    // the root (zeros, another file's bytes), names nothing to go by.
    if (!read_sector(f, sector, dir.get())) return CHAIN_UNKNOWN;
    if (visited == 0 && dir_view.u8(kDirOffType) != kDirTypeRoot) return CHAIN_UNKNOWN;
    reached[sector] = 1;
    for (uint32_t at = 0; at + kDirEntrySize <= f.h.sector_size; at += kDirEntrySize) {
      const byte_view entry = dir_view.sub(at, kDirEntrySize);
      const uint8_t type = entry.u8(kDirOffType);
      const uint32_t size = entry.le32(kDirOffSize);
      if ((type == kTypeStream && size >= f.h.mini_cutoff) || (type == kTypeRoot && size != 0)) {
        streams.emplace_back(entry.le32(kDirOffStart), (static_cast<uint64_t>(size) + f.h.sector_size - 1) >> f.h.sector_shift);
      }
    }
    sector = fat_next(f, sector);
  }
  for (const auto& st : streams) mark_chain(f, st.first, st.second, &reached);
  return reached[static_cast<uint32_t>(target - 1)] != 0 ? CHAIN_REACHED : CHAIN_NOT_REACHED;
}

// The FAT entry of sector, read from the FAT sector that the header names
// for it when that sector lies in the carved bytes; false otherwise. (FAT
// sectors past the header's 109 are named by DIFAT sectors, which a cut
// document has most often lost: they are not looked for.)
bool carved_fat_entry(FILE* stream, uint64_t carved, const doc_header_t& h, uint64_t sector, uint32_t* entry) {
  const uint32_t per_sector = h.sector_size / 4;
  const uint64_t k = sector / per_sector;
  if (k >= h.fat_sectors || k >= kHeaderDifatEntries) return false;
  const uint32_t fat_sector = h.raw.le32(kOffDifat + k * 4);
  if (fat_sector >= kFatSector) return false;
  const uint64_t at = sector_offset(h, fat_sector) + (sector % per_sector) * 4;
  unsigned char raw[4];
  if (!fits(at, sizeof raw, carved) || stream_read_at(stream, at, raw, sizeof raw) != sizeof raw) return false;
  *entry = byte_view(raw, sizeof raw).le32(0);
  return true;
}

// Whether what was carved of a document whose structure cannot be read
// whole (a cut or damaged one: its FAT, its DIFAT or its directory lay in
// what was lost) still places the sector holding file offset off: its
// first sector, which follows the header in every compound file (a table
// or the first stream), or a sector that a FAT sector in the carved bytes,
// one that marks itself as a FAT sector, links into a chain.
bool doc_carved_places(FILE* stream, uint64_t carved, uint64_t off) {
  unsigned char raw[kHeaderSize];
  doc_header_t h;
  if (stream_read_at(stream, 0, raw, kHeaderSize) != kHeaderSize || !doc_header_read(byte_view(raw, kHeaderSize), &h))
    return false;
  const uint64_t index = off >> h.sector_shift;
  if (index == 0) return false;  // the header's sector
  const uint64_t sector = index - 1;
  if (sector == 0) return true;
  const uint64_t entries = static_cast<uint64_t>(h.fat_sectors) * (h.sector_size / 4);
  uint32_t entry = 0, own = 0;
  if (sector >= entries || !carved_fat_entry(stream, carved, h, sector, &entry)) return false;
  const uint32_t fat_sector = h.raw.le32(kOffDifat + sector / (h.sector_size / 4) * 4);
  if (!carved_fat_entry(stream, carved, h, fat_sector, &own) || own != kFatSector) return false;
  return entry < entries || entry == kEndOfChain;
}

}  // namespace

hold_t holds_doc(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t) {
  // The document is read from its kept copy (there is none in the discovery
  // pass): its stream goes on growing at its end afterwards.
  if (fr->stream == nullptr) return HOLD_NONE;
  // The document is complete (kept, or rejected with its carved copy):
  // the chains its directory names place their sectors; where its FAT or
  // directory was not carved, what was carved of it still places some.
  if (buf == nullptr) {
    if (off >= fr->size) return HOLD_NONE;
    const chain_reach_t reach = doc_chain_reaches(fr->stream, fr->size, off);
    if (reach == CHAIN_UNKNOWN) return doc_carved_places(fr->stream, fr->size, off) ? HOLD_PROOF : HOLD_NONE;
    return reach == CHAIN_REACHED ? HOLD_PROOF : HOLD_NONE;
  }
  const int64_t position = kept_tell(fr->stream);
  if (position < 0) return HOLD_NONE;
  const uint64_t extent = doc_claimed_extent(fr->stream, fr->size);
  if (kept_seek(fr->stream, static_cast<uint64_t>(position)) != 0) return HOLD_NONE;
  return off < extent ? HOLD_CLAIM : HOLD_NONE;
}

void final_size_doc(file_recovery* fr) {
  const uint64_t written = fr->size;
  fr->size = 0;
  doc_file_t f;
  // A FAT that does not mark its own sectors was not written with this
  // header (zeros, or another file's bytes where it lay): the document was
  // cut or overwritten.
  if (!doc_open(fr->stream, written, &f) || !fat_marks_itself(f)) return;
  const uint32_t e_count = f.fat_entries;
  const uint64_t computed = doc_fat_extent(f);
  // The allocation table names sectors that were not carved: truncated.
  if (computed > written) return;
  doc_buf_t dir = doc_alloc(f.h.sector_size);
  const byte_view dir_view(dir.get(), f.h.sector_size);
  const uint32_t cap = walk_cap(f);
  uint32_t sector = f.h.first_dir;
  for (uint32_t visited = 0; sector != kEndOfChain && visited < cap; visited++) {
    if (sector >= e_count) return;
    if (!read_sector(f, sector, dir.get())) return;
    // Every directory starts with the root entry: one that does not is not
    // this document's (its directory lay where newer files are now).
    if (visited == 0 && dir_view.u8(kDirOffType) != kDirTypeRoot) return;
    for (uint32_t at = 0; at + kDirEntrySize <= f.h.sector_size; at += kDirEntrySize) {
      const byte_view entry = dir_view.sub(at, kDirEntrySize);
      if (entry.u8(kDirOffType) == 0) break;
      const uint32_t start = entry.le32(kDirOffStart);
      const uint32_t size = entry.le32(kDirOffSize);
      if (start == 0 || size == 0) continue;
      // A big stream starting outside the FAT, or any stream larger than the
      // whole file, means this is not the directory of this file.
      if ((size >= f.h.mini_cutoff && start > e_count) || size > computed) return;
    }
    sector = fat_next(f, sector);
  }
  fr->size = computed;
}

int rename_doc(file_recovery* fr) {
  const char* ext = strstr(fr->path, ".sdd") != nullptr ? "sdd" : nullptr;
  FILE* stream = temp_stream_open(fr->path, "rb");
  if (stream == nullptr) return 0;
  int64_t length = -1;
  if (temp_stream_seek(stream, 0, SEEK_END) == 0) length = temp_stream_tell(stream);
  doc_file_t f;
  if (length <= 0 || !doc_open(stream, static_cast<uint64_t>(length), &f)) {
    fclose(stream);
    return 0;
  }
  doc_buf_t dir = doc_alloc(f.h.sector_size);
  const byte_view dir_view(dir.get(), f.h.sector_size);
  std::string title;
  uint32_t root_start = 0, root_size = 0;
  const uint32_t cap = walk_cap(f);
  uint32_t sector = f.h.first_dir;
  bool read_failed = false;
  for (uint32_t visited = 0; sector != kEndOfChain && visited < cap && sector < f.fat_entries; visited++) {
    if (!read_sector(f, sector, dir.get())) {
      read_failed = true;
      break;
    }
    if (visited == 0) {
      root_start = dir_view.le32(kDirOffStart);
      root_size = dir_view.le32(kDirOffSize);
    }
    for (uint32_t i = 0; i < f.h.sector_size / kDirEntrySize; i++) {
      const byte_view entry = dir_view.sub(static_cast<uint64_t>(i) * kDirEntrySize, kDirEntrySize);
      if (entry.u8(kDirOffType) == 0) continue;
      if (i == 1 && dir_name_begins(entry, "Dgn") && entry.le16(kDirOffNameLen) >= 6) ext = "dgn";
      const doc_dir_name_t* n = dir_name_lookup(entry);
      if (n == nullptr) continue;
      switch (n->file_walk) {
        case FW_NO:
          break;
        case FW_YES:
          ext = n->ext;
          break;
        case FW_SECOND_ONLY:
          if (i == 1) ext = n->ext;
          break;
        case FW_WHILE_NONE:
          if (ext == nullptr) ext = n->ext;
          break;
        case FW_UNLESS_SDD:
          if (ext == nullptr || strcmp(ext, "sdd") != 0) ext = n->ext;
          break;
        case FW_SUMMARY:
          doc_read_summary(f, root_start, root_size, entry.le32(kDirOffStart), entry.le32(kDirOffSize), &ext, &title);
          break;
      }
    }
    sector = fat_next(f, sector);
  }
  f.fat.reset();
  fclose(stream);
  if (read_failed || ext == nullptr) return 0;
  // Publisher files keep their pages in a "CONTENTS" stream like Works
  // documents; the header check told them apart by their text, so a file
  // it named "pub" stays one.
  if (strcmp(ext, "wps") == 0 && path_has_ext(fr->path, "pub")) ext = "pub";
  rename_with_text(fr->path, reinterpret_cast<const unsigned char*>(title.data()), static_cast<uint32_t>(title.size()),
                   0, ext, 1);
  return 0;
}

void doc_parse_summary(byte_view data, const char** ext, std::string* title) {
  static const unsigned char kByteOrder[2] = {0xFE, 0xFF};
  if (!data.equals(0, kByteOrder, sizeof(kByteOrder))) return;
  const uint64_t section = data.le32(0x2C);
  if (data.size < 8 || section > data.size - 8) return;
  const uint64_t count = data.le32(section + 4);
  if (!data.has(section + 8, count * 8)) return;
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t row = section + 8 + i * 8;
    const uint32_t id = data.le32(row);
    const uint64_t prop = section + data.le32(row + 4);
    // Its type and length, and the value after them, begin inside the data.
    if (prop + 8 >= data.size) return;
    const uint32_t type = data.le32(prop);
    const uint64_t len = data.le32(prop + 4);
    if (id == kPropAppName && type == kTypeString8) {
      if (!data.has(prop + 8, len)) return;
      doc_match_app_name(data.sub(prop + 8, len), ext);
    } else if (id == kPropAppName && type == kTypeString16) {
      if (!data.has(prop + 8, len * 2)) return;
      const char* wide = doc_match_wide_app_name(data.sub(prop + 8, len * 2));
      if (wide != nullptr) *ext = wide;
    } else if (id == kPropTitle && type == kTypeString8 && title->empty()) {
      if (data.has(prop + 8, len)) {
        const byte_view text = data.sub(prop + 8, len);
        // The stored length counts the terminator; the title ends at a NUL.
        const uint64_t nul = text.find(0, "", 1);
        const uint64_t n = nul != byte_view::npos ? nul : text.size;
        title->assign(reinterpret_cast<const char*>(text.ptr(0, n)), static_cast<size_t>(n));
      }
    }
  }
}

void doc_match_app_name(byte_view text, const char** ext) {
  if (begins_with(text, "MicroStation")) {
    *ext = "dgn";
  } else if (begins_with(text, "Microsoft Word")) {
    *ext = "doc";
  } else if (begins_with(text, "Microsoft Excel")) {
    // SolidWorks parts carry the spreadsheet of their design table.
    if (*ext == nullptr || strcmp(*ext, "sldprt") != 0) *ext = "xls";
  } else if (begins_with(text, "Microsoft PowerPoint")) {
    *ext = "ppt";
  } else if (begins_with(text, "Microsoft Office Word")) {
    *ext = "doc";
  } else if (text.size == 21 && text.equals(0, "TurboCAD for Windows", 21)) {
    *ext = "tcw";
  } else if (text.size == 22 && text.equals(0, "TurboCAD pour Windows", 22)) {
    *ext = "tcw";
  }
}

const char* doc_match_wide_app_name(byte_view text) {
  // WPS Office's spreadsheet names itself "Microsoft Excel" in UTF-16.
  if (wide_begins(text, "Microsoft Excel", strlen("Microsoft Excel"))) return "et";
  if (wide_begins(text, "Delcam PowerSHAPE", strlen("Delcam PowerSHAPE"))) return "psmodel";
  return nullptr;
}

void register_doc(format_tally_t* tally) {
  register_magic(0, kOleMagic, header_check_doc, tally);
}
