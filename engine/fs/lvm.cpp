// LVM1 and LVM2 physical volumes: header tests, partition probes, the search
// recognisers and the probers.
#include "engine/fs/lvm.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The LVM1 header at the volume's start and the LVM2 label in its second
// sector.
constexpr fs_magic_t kLvmMagics[] = {{SEARCH_TYPE_0, 0, text_magic(kLvm1Magic)}};
// The LVM2 type text is matched at byte 24 of sector 1, not at the volume's start.
constexpr fs_magic_t kLvm2Magics[] = {{SEARCH_TYPE_1, kLvm2OffType, text_magic(kLvm2Type)}};

namespace {

// Extent-map entries are 4 bytes each.
constexpr uint32_t kLvm1PeEntryBytes = 4;
// These are the upper and lower limits that lvm_pv_test holds the LVM1 header fields to.
constexpr uint32_t kLvm1MaxSize = 0x80000000u;
constexpr uint32_t kLvm1MaxLv = 256;
constexpr uint32_t kLvm1MinPeSize = 16;
constexpr uint32_t kLvm1MaxPeSize = 0x2000000u;

// All four LVM probers and recognisers go through this, so each match empties the label and sets
// only kind and text.
void lvm_fill(part_rec_t* part, fs_kind_t kind, const char* text) {
  part->volume_name[0] = '\0';
  part->fs_kind = kind;
  engine_snprintf(part->info_text, sizeof part->info_text, "%s", text);
}

// Counts bytes up to the first NUL, up to max, or up to the end of the view, whichever comes
// first. For example, "vg0" followed by NUL gives 3, and a field with no NUL gives max.
size_t bounded_len(byte_view v, uint64_t off, size_t max) {
  size_t n = 0;
  while (n < max && v.has(off + n, 1) && v.u8(off + n) != 0) n++;
  return n;
}

}  // namespace

// The header must reach byte 464 (460 + 4). A value of 0 means every field check passed.
int lvm_pv_test(const uint8_t* header, size_t len) {
  const byte_view v(header, len);
  if (!v.has(0, kLvm1OffPeAllocated + 4) || !v.equals_text(0, kLvm1Magic)) return 1;
  const uint16_t version = v.le16(kLvm1OffVersion);
  if (version != 1 && version != 2) return 1;
  if (v.le32(kLvm1OffSize) > kLvm1MaxSize) return 1;
  const uint32_t status = v.le32(kLvm1OffStatus);
  if (status != 0 && status != 1) return 1;
  const uint32_t allocatable = v.le32(kLvm1OffAllocatable);
  if (allocatable != 0 && allocatable != 2) return 1;
  if (v.le32(kLvm1OffLvCur) > kLvm1MaxLv) return 1;
  // A volume-group name longer than 64 bytes fails. A 128-byte field with no NUL counts as 128, so
  // it fails too.
  if (bounded_len(v, kLvm1OffVgName, kLvm1VgNameField) > kLvm1VgNameMax) return 1;
  const uint32_t pe_size = v.le32(kLvm1OffPeSize);
  // The extent size must be a multiple of 16 between 16 and 0x2000000. For example, 8192 passes
  // and 8200 fails.
  if (pe_size < kLvm1MinPeSize || pe_size > kLvm1MaxPeSize || pe_size % 16 != 0) return 1;
  const uint32_t pe_total = v.le32(kLvm1OffPeTotal);
  // The extent map holds 4-byte entries, so an area size of 4096 allows at most 1024 extents, and
  // allocated extents may not exceed the total.
  if (pe_total > v.le32(kLvm1OffPeAreaSize) / kLvm1PeEntryBytes) return 1;
  if (v.le32(kLvm1OffPeAllocated) > pe_total) return 1;
  return 0;
}

int lvm2_label_test(const uint8_t* sector, size_t len) {
  const byte_view v(sector, len);
  if (!v.equals_text(kLvm2OffType, kLvm2Type)) return 1;
  // A header offset above 400 rejects the label even when the type text matches.
  return v.le32(kLvm2OffHeaderOffset) <= kLvm2MaxHeaderOffset ? 0 : 1;
}

probe_result_t lvm_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t header[kLvm1ProbeBytes];
  const disk_read_t r = disk_read(disk, header, sizeof header, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (lvm_pv_test(header, sizeof header) != 0) return PROBE_NONE;
  lvm_fill(part, FS_LVM, "LVM");
  return PROBE_FOUND;
}

probe_result_t lvm2_probe(disk_dev_t* disk, part_rec_t* part, int) {
  // The 512 here is used both as the buffer size and as the read offset: one sector at part_offset
  // + 512.
  uint8_t sector[kLvm2LabelSector];
  const disk_read_t r = disk_read_at(disk, sector, sizeof sector, part->part_offset, kLvm2LabelSector);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (lvm2_label_test(sector, sizeof sector) != 0) return PROBE_NONE;
  lvm_fill(part, FS_LVM2, "LVM2");
  return PROBE_FOUND;
}

// These run the same tests as the probes on bytes the search has already read, without any disk
// access of their own.
probe_result_t lvm_from_search(const uint8_t* header, size_t len, disk_dev_t*, part_rec_t* part) {
  if (lvm_pv_test(header, len) != 0) return PROBE_NONE;
  lvm_fill(part, FS_LVM, "LVM");
  return PROBE_FOUND;
}

probe_result_t lvm2_from_search(const uint8_t* sector, size_t len, disk_dev_t*, part_rec_t* part) {
  if (lvm2_label_test(sector, len) != 0) return PROBE_NONE;
  lvm_fill(part, FS_LVM2, "LVM2");
  return PROBE_FOUND;
}

const fs_kind_row_t kLvmKinds[] = {{FS_LVM, "Linux LVM"}};
// Both probers are reached by partition type 0x8E and by the GPT LVM class, and differ only in the
// last route field.
const fs_route_t kLvmRoutes[] = {{ROUTE_I386 | ROUTE_SUN, 0x8E, 1}, {ROUTE_GPT, GPT_CLASS_LINUX_LVM, 1}};
const fs_prober_t lvm_prober = {"lvm_probe", lvm_probe, kLvmKinds, lvm_from_search, kLvmMagics, kLvmRoutes};

const fs_kind_row_t kLvm2Kinds[] = {{FS_LVM2, "Linux LVM2"}};
const fs_route_t kLvm2Routes[] = {{ROUTE_I386 | ROUTE_SUN, 0x8E, 2}, {ROUTE_GPT, GPT_CLASS_LINUX_LVM, 2}};
const fs_prober_t lvm2_prober = {"lvm2_probe", lvm2_probe, kLvm2Kinds, lvm2_from_search, kLvm2Magics, kLvm2Routes};
