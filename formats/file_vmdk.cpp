// VMware virtual disks: the hosted sparse extent ("KDMV", versions 1 to 3,
// also the stream-optimised kind) and the older ESX copy-on-write disk
// ("COWD"). A sparse extent is its metadata (the header's overhead) and
// the grains its grain directory and tables place: the final-size check
// ends it after the furthest grain, grainSize sectors from where the table
// places it (qemu-img lays out even compressed grains so). A
// stream-optimised extent whose directory is in its footer is walked
// marker by marker from the end of its metadata to its end-of-stream
// marker. Tables past the carved bytes leave the disk as carved.
// While a sparse extent whose header places its directory is carved, its
// block check reads the directory and the grain tables as they pass
// (qemu-img and VMware write them one after the other, before the grains),
// and the extent claims the grains they place. Only claims: the tables
// place guest sectors, not the guest's files, so a header inside a grain
// (a picture on the guest's disk) is carved as a file of its own as well,
// which gives the user the guest's pictures too.
// a COWD disk runs until the next recognised header or its size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kCowdMagic[8] = {'C', 'O', 'W', 'D', 0x01, 0x00, 0x00, 0x00};
// One row per accepted version of the sparse extent header.
const unsigned char kKdmvMagics[3][8] = {
    {'K', 'D', 'M', 'V', 0x01, 0x00, 0x00, 0x00},
    {'K', 'D', 'M', 'V', 0x02, 0x00, 0x00, 0x00},
    {'K', 'D', 'M', 'V', 0x03, 0x00, 0x00, 0x00},
};

// COWD header: u32 LE at 16 is the number of sectors of the disk.
constexpr uint64_t kCowdOffSectors = 16;
// Sparse extent header: grain size in sectors (low half of a u64 at 20) and
// the number of entries of a grain table (u32 at 44).
constexpr uint64_t kKdmvOffGrainSize = 20;
constexpr uint64_t kKdmvOffGtEntries = 44;
// Both headers fill the first sector.
constexpr uint64_t kVmdkMinSize = 512;

// More of the sparse extent header, little-endian; sizes and offsets in
// sectors.
constexpr uint64_t kKdmvOffFlags = 8;         // u32
constexpr uint64_t kKdmvOffCapacity = 12;     // u64
constexpr uint64_t kKdmvOffGdOffset = 56;     // u64; all ones: the directory is in the footer
constexpr uint64_t kKdmvOffOverhead = 64;     // u64, sectors of metadata before the grains
constexpr uint64_t kKdmvHeaderSize = 80;
constexpr uint32_t kFlagMarkers = 1u << 17;   // stream-optimised: grains and tables behind markers
constexpr uint64_t kSector = 512;
// Grains of 4 KiB to 1 MiB (VMware writes 64 KiB), tables of up to 4096
// entries (VMware writes 512).
constexpr uint64_t kMaxGrainSectors = 2048;
constexpr uint64_t kMaxGtEntries = 4096;
// Marker types of a stream-optimised extent (its grain markers have a
// non-zero size instead).
constexpr uint32_t kMarkerEos = 0;
constexpr uint32_t kMarkerFooter = 3;

// The end of the grains the directory at gd places, at least floor bytes;
// 0 when a table lies past the carved bytes or cannot be read.
uint64_t grains_end(FILE* stream, uint64_t carved, uint64_t gd, uint64_t tables, uint64_t gt_entries,
                    uint64_t grain, uint64_t floor) {
  if (gd > carved / kSector || tables > carved / 4) return 0;
  uint64_t end = floor;
  uint64_t read = 0;
  kept_reader dir(stream, carved, gd * kSector);
  for (uint64_t i = 0; i < tables; i++) {
    const uint64_t gt = dir.le(4);
    if (!dir.ok()) return 0;
    if (gt == 0) continue;
    // Distinct tables cannot outnumber what the carved bytes hold.
    if (++read > carved / (gt_entries * 4) + 1) return 0;
    kept_reader table(stream, carved, gt * kSector);
    for (uint64_t j = 0; j < gt_entries; j++) {
      const uint64_t at = table.le(4);
      if (!table.ok()) return 0;
      if (at <= 1) continue;  // not written, or reading as zeros
      const uint64_t e = (at + grain) * kSector;
      if (e > end) end = e;
    }
    const uint64_t e = gt * kSector + gt_entries * 4;
    if (e > end) end = e;
  }
  return end;
}

// The end of a stream-optimised extent's end-of-stream marker, walking
// grains and markers from first (sectors); 0 when the walk meets anything
// else or runs past the carved bytes.
uint64_t stream_end(FILE* stream, uint64_t carved, uint64_t first, uint64_t capacity, uint64_t grain) {
  kept_reader r(stream, carved, first * kSector);
  // Each step moves at least a sector on: the carved bytes bound the walk.
  for (;;) {
    const uint64_t at = r.pos();
    const uint64_t value = r.le(8);
    const uint64_t size = r.le(4);
    const uint64_t type = r.le(4);
    if (!r.ok()) return 0;
    uint64_t sectors = 0;
    if (size != 0) {
      // A compressed grain: its disk sector, then size bytes of data.
      if (value >= capacity || size > 2 * grain * kSector) return 0;
      sectors = (12 + size + kSector - 1) / kSector;
    } else if (type == kMarkerEos) {
      return value == 0 ? at + kSector : 0;
    } else if (type <= kMarkerFooter) {
      // A table, directory or footer: its marker sector and value sectors.
      if (value == 0 || value > carved / kSector) return 0;
      sectors = 1 + value;
    } else {
      return 0;
    }
    if (!r.skip(at + sectors * kSector - r.pos())) return 0;
  }
}

void file_check_vmdk(file_recovery* fr) {
  unsigned char head[kKdmvHeaderSize];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  const byte_view h(head, sizeof head);
  const uint64_t capacity = h.le64(kKdmvOffCapacity);
  const uint64_t grain = h.le64(kKdmvOffGrainSize);
  const uint64_t gt_entries = h.le32(kKdmvOffGtEntries);
  const uint64_t overhead = h.le64(kKdmvOffOverhead);
  const uint64_t gd = h.le64(kKdmvOffGdOffset);
  if (grain == 0 || grain > kMaxGrainSectors || gt_entries == 0 || gt_entries > kMaxGtEntries) return;
  if (overhead > fr->size / kSector) return;
  const uint64_t metadata_end = overhead * kSector;
  const uint64_t span = grain * gt_entries;  // sectors one table covers
  const uint64_t tables = capacity / span + (capacity % span != 0);
  uint64_t end = 0;
  if (gd != UINT64_MAX) {
    end = grains_end(fr->stream, fr->size, gd, tables, gt_entries, grain, metadata_end);
  } else if ((h.le32(kKdmvOffFlags) & kFlagMarkers) != 0) {
    // The directory is in the footer: the walk to the end-of-stream marker
    // ends the stream (an all-zero sector reads as that marker, so a
    // stream whose header places its tables is sized by them alone).
    end = stream_end(fr->stream, fr->size, overhead, capacity, grain);
  }
  if (end != 0 && end <= fr->size) fr->size = end;
}

// The table walk keeps its state in the record: extra = phase << 60 |
// grain sectors << 48 | entries per table << 32 | table count,
// verified_to the directory's sector (then the first table's), error_at
// the entries read (below the first table's sector while the directory is
// read), and expected_size the end of the furthest grain the
// entries read place (0 once the walk lost its way).
enum vmdk_phase_t : uint64_t {
  kVmdkDirectory = 0,  // directory entries are due
  kVmdkTables,         // grain table entries are due
  kVmdkDone,           // every table was read, or the walk lost its way
};

int block_check_vmdk(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const uint64_t phase = fr->extra >> 60;
  const uint64_t grain = (fr->extra >> 48) & 0xFFF;
  const uint64_t gt_entries = (fr->extra >> 32) & 0xFFFF;
  const uint64_t tables = fr->extra & 0xFFFFFFFFu;
  const uint64_t keep = fr->extra & ((1ULL << 60) - 1);
  // Sectors of one table (a whole number, its tail zeros).
  const uint64_t gt_sectors = (gt_entries * 4 + kSector - 1) / kSector;
  uint64_t cursor = fr->error_at;
  table_walk_t w = TABLE_DONE;
  if (phase == kVmdkDirectory) {
    // The directory's entries read so far, and the first table's sector
    // above them.
    uint64_t first = fr->error_at >> 32;
    cursor = fr->error_at & 0xFFFFFFFFu;
    w = walk_table(fr, buf, buf_size, fr->verified_to * kSector, 4, tables, &cursor, [&](uint64_t i, byte_view e) {
      const uint64_t gt = e.le32(0);
      // The tables follow one another from the first, after the directory.
      if (i == 0) {
        first = gt;
        return gt > fr->verified_to;
      }
      return gt == first + i * gt_sectors;
    });
    fr->error_at = (first << 32) | cursor;
    if (w == TABLE_MORE) return BLOCK_CONTINUE;
    if (w == TABLE_DONE) {
      fr->verified_to = first;
      fr->extra = (uint64_t{kVmdkTables} << 60) | keep;
      cursor = 0;
      fr->error_at = 0;
    }
  }
  if (w == TABLE_DONE && (fr->extra >> 60) == kVmdkTables) {
    const uint64_t grains_from = fr->verified_to + tables * gt_sectors;
    uint64_t end = fr->expected_size;
    // Tables of a whole number of sectors: entries and padding alike are read
    // as entries, padding being zeros.
    const uint64_t per_table = gt_sectors * kSector / 4;
    w = walk_table(fr, buf, buf_size, fr->verified_to * kSector, 4, tables * per_table, &cursor,
                   [&](uint64_t i, byte_view e) {
                     const uint64_t at = e.le32(0);
                     if (at <= 1) return true;  // not written, or reading as zeros
                     if (i % per_table >= gt_entries || at < grains_from) return false;
                     const uint64_t grain_end = (at + grain) * kSector;
                     if (grain_end > end) end = grain_end;
                     return true;
                   });
    fr->error_at = cursor;
    fr->expected_size = end;
  }
  if (w == TABLE_LOST) fr->expected_size = 0;
  if (w != TABLE_MORE) fr->extra = (uint64_t{kVmdkDone} << 60) | keep;
  return BLOCK_CONTINUE;
}

}  // namespace

int header_check_vmdk_cowd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kCowdOffSectors) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "vmdk";
  next->min_size = kVmdkMinSize;
  return 1;
}

int header_check_vmdk(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // A disk without grains or without grain-table entries addresses nothing.
  // Both are tested on their own: their 32-bit product wraps to 0 for
  // sound values such as 65536 x 65536.
  if (v.le32(kKdmvOffGrainSize) == 0 || v.le32(kKdmvOffGtEntries) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "vmdk";
  next->min_size = kVmdkMinSize;
  next->file_check = file_check_vmdk;
  const uint64_t grain = v.le64(kKdmvOffGrainSize);
  const uint64_t gt_entries = v.le32(kKdmvOffGtEntries);
  const uint64_t gd = v.le64(kKdmvOffGdOffset);
  if (grain <= kMaxGrainSectors && gt_entries <= kMaxGtEntries && gd != 0 && gd != UINT64_MAX &&
      gd <= UINT32_MAX && (v.le32(kKdmvOffFlags) & kFlagMarkers) == 0) {
    const uint64_t capacity = v.le64(kKdmvOffCapacity);
    const uint64_t span = grain * gt_entries;
    const uint64_t tables = capacity / span + (capacity % span != 0);
    if (tables != 0 && tables <= UINT32_MAX) {
      next->extra = (uint64_t{kVmdkDirectory} << 60) | (grain << 48) | (gt_entries << 32) | tables;
      next->verified_to = gd;
      next->block_check = block_check_vmdk;
      next->holds = holds_expected;
    }
  }
  return 1;
}

void register_vmdk(format_tally_t* tally) {
  register_magic(0, kCowdMagic, header_check_vmdk_cowd, tally);
  for (const auto& magic : kKdmvMagics) register_magic(0, magic, header_check_vmdk, tally);
}
