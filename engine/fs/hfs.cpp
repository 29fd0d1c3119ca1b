// HFS and HFS+/HFSX: header tests, descriptions, partition probes, the
// search recognisers and the probers.
#include "engine/fs/hfs.h"

#include <cstring>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The headers at 1 KiB: the HFS master directory block ("BD"), and the HFS+
// and HFSX volume headers by their versions.
constexpr fs_magic_t kHfsMagics[] = {{SEARCH_TYPE_2, 0, text_magic(kHfsSignature)}};
constexpr fs_magic_t kHfsPlusMagics[] = {
    {SEARCH_TYPE_2, kHfsPlusOffVersion, be16_magic(kHfsPlusVersion)},
    {SEARCH_TYPE_2, kHfsPlusOffVersion, be16_magic(kHfsxVersion)},
};

namespace {

constexpr uint32_t kMinBlockSize = 512;
constexpr uint64_t kAltHeaderFromEnd = 1024;

bool power_of_two_from_512(uint32_t v) { return v >= kMinBlockSize && (v & (v - 1)) == 0; }

// Whether the alternate header at the volume's end is intact: read where
// it must lie and tested like the primary. A volume too small to have one,
// or a place past the disk's end, is simply no backup.
bool hfsplus_backup_intact(disk_dev_t* disk, uint64_t start, uint64_t volume_bytes) {
  if (volume_bytes < kHfsHeaderOffset + kAltHeaderFromEnd) return false;
  uint8_t alt[kHfsHeaderBytes];
  if (disk_read_at(disk, alt, sizeof alt, start, volume_bytes - kAltHeaderFromEnd) != DISK_READ_OK) return false;
  return hfsplus_vh_test(alt, sizeof alt) == 0;
}

void append_backup(part_rec_t* part) {
  const size_t have = strlen(part->info_text);
  engine_snprintf(part->info_text + have, sizeof part->info_text - have, " + Backup");
}

}  // namespace

int hfs_mdb_test(const uint8_t* mdb, size_t len) {
  const byte_view v(mdb, len);
  if (!v.has(0, kHfsOffName) || !v.equals_text(0, kHfsSignature)) return 1;
  const uint32_t block_size = v.be32(kHfsOffBlockSize);
  const uint16_t blocks = v.be16(kHfsOffAllocBlocks);
  if (!power_of_two_from_512(block_size) || blocks == 0 || v.be16(kHfsOffFreeBlocks) > blocks) return 1;
  // At most 2^32 x 2^16 + 2^16 x 512 + 1024: no 64-bit overflow.
  const uint64_t bytes = static_cast<uint64_t>(block_size) * blocks +
                         static_cast<uint64_t>(v.be16(kHfsOffFirstBlock)) * 512 + kHfsHeaderOffset;
  return bytes <= kHfsMaxVolumeBytes ? 0 : 1;
}

void hfs_fill_info(part_rec_t* part, const uint8_t* mdb, size_t len) {
  const byte_view v(mdb, len);
  part->fs_kind = FS_HFS;
  part->blocksize = v.be32(kHfsOffBlockSize);
  engine_snprintf(part->info_text, sizeof part->info_text, "HFS blocksize=%u", part->blocksize);
  part->volume_name[0] = '\0';
  size_t name_len = v.u8(kHfsOffNameLen);
  if (name_len > kHfsNameMax) name_len = kHfsNameMax;
  if (const uint8_t* name = v.ptr(kHfsOffName, name_len))
    set_volume_name(part, reinterpret_cast<const char*>(name), name_len);
}

int hfsplus_vh_test(const uint8_t* vh, size_t len) {
  const byte_view v(vh, len);
  if (!v.has(0, kHfsPlusOffFreeBlocks + 4)) return 1;
  if (v.be32(kHfsPlusOffTotalBlocks) < v.be32(kHfsPlusOffFreeBlocks)) return 1;
  if (!power_of_two_from_512(v.be32(kHfsPlusOffBlockSize))) return 1;
  const uint16_t version = v.be16(kHfsPlusOffVersion);
  if (v.equals_text(0, "H+") && version == kHfsPlusVersion) return 0;
  if (v.equals_text(0, "HX") && version == kHfsxVersion) return 0;
  return 1;
}

void hfsplus_fill_info(part_rec_t* part, const uint8_t* vh, size_t len) {
  const byte_view v(vh, len);
  part->blocksize = v.be32(kHfsPlusOffBlockSize);
  part->volume_name[0] = '\0';
  const bool hfsx = v.be16(kHfsPlusOffVersion) == 5;
  part->fs_kind = hfsx ? FS_HFSX : FS_HFSPLUS;
  engine_snprintf(part->info_text, sizeof part->info_text, hfsx ? "HFSX blocksize=%u" : "HFS+ blocksize=%u",
                  part->blocksize);
}

probe_result_t hfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t mdb[kHfsHeaderBytes];
  const disk_read_t r = disk_read_at(disk, mdb, sizeof mdb, part->part_offset, kHfsHeaderOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (hfs_mdb_test(mdb, sizeof mdb) != 0) return PROBE_NONE;
  hfs_fill_info(part, mdb, sizeof mdb);
  return PROBE_FOUND;
}

probe_result_t hfsplus_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t vh[kHfsHeaderBytes];
  const disk_read_t r = disk_read_at(disk, vh, sizeof vh, part->part_offset, kHfsHeaderOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (hfsplus_vh_test(vh, sizeof vh) != 0) return PROBE_NONE;
  hfsplus_fill_info(part, vh, sizeof vh);
  // The partition's end, as its table gives it, is where the copy must be.
  if (hfsplus_backup_intact(disk, part->part_offset, part->part_size)) append_backup(part);
  return PROBE_FOUND;
}

probe_result_t hfs_from_search(const uint8_t* mdb, size_t len, disk_dev_t*, part_rec_t* part) {
  if (hfs_mdb_test(mdb, len) != 0) return PROBE_NONE;
  part->superblock_home = kHfsHeaderOffset;
  part->superblock_size = kHfsHeaderBytes;
  hfs_fill_info(part, mdb, len);
  return PROBE_FOUND;
}

probe_result_t hfsplus_from_search(const uint8_t* vh, size_t len, disk_dev_t* disk, part_rec_t* part) {
  if (hfsplus_vh_test(vh, len) != 0) return PROBE_NONE;
  part->superblock_home = kHfsHeaderOffset;
  part->superblock_size = kHfsHeaderBytes;
  hfsplus_fill_info(part, vh, len);
  // No table gives the size here: the header's own (block size below 2^32
  // times a 32-bit count, so below 2^64).
  const byte_view v(vh, len);
  const uint64_t volume_bytes = static_cast<uint64_t>(v.be32(kHfsPlusOffBlockSize)) * v.be32(kHfsPlusOffTotalBlocks);
  if (hfsplus_backup_intact(disk, part->part_offset, volume_bytes)) append_backup(part);
  return PROBE_FOUND;
}

const fs_kind_row_t kHfsKinds[] = {{FS_HFS, "HFS"}};
const fs_route_t kHfsRoutes[] = {{ROUTE_I386, 0xAF, 1}, {ROUTE_MAC, 0xAF, 2}, {ROUTE_GPT, GPT_CLASS_MAC_HFS, 1}};
const fs_prober_t hfs_prober = {"hfs_probe", hfs_probe, kHfsKinds, hfs_from_search, kHfsMagics, kHfsRoutes};

const fs_kind_row_t kHfsPlusKinds[] = {{FS_HFSPLUS, "HFS+"}, {FS_HFSX, "HFSX"}};
const fs_route_t kHfsPlusRoutes[] = {{ROUTE_I386, 0xAF, 2}, {ROUTE_MAC, 0xAF, 1}, {ROUTE_GPT, GPT_CLASS_MAC_HFS, 2}};
const fs_prober_t hfsplus_prober = {"hfsplus_probe", hfsplus_probe, kHfsPlusKinds, hfsplus_from_search,
                                    kHfsPlusMagics, kHfsPlusRoutes};
