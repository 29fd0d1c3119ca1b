// The whole-disk search: its steps in their fixed order, the signature rows
// of each search_type_N, and the backup-copy probes.
#include "engine/fs/fs_search.h"

#include <cstring>
#include <vector>

#include "engine/common/common.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/iso9660.h"

namespace {

// One signature row: a magic at an offset (and optionally a second one) that
// nominates a recogniser; the recogniser confirms. Offsets are from the
// row table's base in the buffer, and the recogniser gets the buffer from
// that base.
struct search_row_t {
  const char* family;
  size_t off;
  const char* magic;
  size_t magic_len;
  size_t off2;
  const char* magic2;  // or null
  size_t magic2_len;
  fs_search_fn recognise;
};

int recover_FAT_primary(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part) {
  return recover_FAT(buf, len, disk, part, 0);
}

int ntfs_from_search_primary(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part) {
  return ntfs_from_search(buf, len, disk, part, 0);
}

#define MAGIC(s) s, sizeof(s) - 1
#define NO_SECOND 0, nullptr, 0

// Sector 0. Swap first: its signature sits at the end of a page whose start
// may look like anything, including a FAT boot sector. The boot-sector
// families (55 AA) come in the order FAT, exFAT, HPFS, OS/2, NTFS: each
// confirms with its own fields, so the order only matters for damage.
const search_row_t kSearch0[] = {
    {"swap", 4086, MAGIC("SWAP"), NO_SECOND, swap_from_search},
    {"swap", 8182, MAGIC("SWAP"), NO_SECOND, swap_from_search},
    {"lvm", 0, MAGIC("HM"), NO_SECOND, lvm_from_search},
    {"fat", 510, MAGIC("\x55\xAA"), NO_SECOND, recover_FAT_primary},
    {"exfat", 510, MAGIC("\x55\xAA"), NO_SECOND, exfat_from_search},
    {"hpfs", 510, MAGIC("\x55\xAA"), NO_SECOND, hpfs_from_search},
    {"os2mb", 510, MAGIC("\x55\xAA"), NO_SECOND, os2mb_from_search},
    {"ntfs", 510, MAGIC("\x55\xAA"), NO_SECOND, ntfs_from_search_primary},
    {"netware", 1, MAGIC("Nw_PaRtItIoN"), NO_SECOND, netware_from_search},
    {"xfs", 0, MAGIC("XFSB"), NO_SECOND, recover_xfs},
    {"fatx", 0, MAGIC("FATX"), NO_SECOND, fatx_from_search},
    {"luks", 0, MAGIC("LUKS\xBA\xBE"), NO_SECOND, luks_from_search},
    {"refs", 3, MAGIC("ReFS"), 16, MAGIC("FSRS"), refs_from_search},
    {"md 1.1", 4, MAGIC("\x01\x00\x00\x00"), NO_SECOND, md_from_search},
    {"wbfs", 0, MAGIC("WBFS"), NO_SECOND, wbfs_from_search},
    {"cramfs", 0, MAGIC("\x45\x3D\xCD\x28"), NO_SECOND, recover_cramfs},
};

// Sector 1 (base 512 of the head buffer).
const search_row_t kSearch1[] = {
    {"bsd", 0, MAGIC("\x57\x45\x56\x82"), 132, MAGIC("\x57\x45\x56\x82"), bsd_from_search},
    {"befs", 32, MAGIC("\x31\x53\x46\x42"), NO_SECOND, befs_from_search},
    {"cramfs", 0, MAGIC("\x45\x3D\xCD\x28"), NO_SECOND, recover_cramfs},
    {"sysv4", 504, MAGIC("\x20\x7E\x18\xFD"), NO_SECOND, recover_sysv4},
    {"sysv4", 504, MAGIC("\xFD\x18\x7E\x20"), NO_SECOND, recover_sysv4},
    {"lvm2", 24, MAGIC("LVM2 001"), NO_SECOND, lvm2_from_search},
    {"sun", 12, MAGIC("\xEE\xDE\x0D\x60"), NO_SECOND, recover_sun},
};

// 1024 bytes at 1024 (base 1024 of the head buffer).
const search_row_t kSearch2[] = {
    {"ext2", 56, MAGIC("\x53\xEF"), NO_SECOND, recover_EXT2},
    {"hfs", 0, MAGIC("BD"), NO_SECOND, hfs_from_search},
    {"hfs+", 2, MAGIC("\x00\x04"), NO_SECOND, hfsplus_from_search},
    {"hfs+", 2, MAGIC("\x00\x05"), NO_SECOND, hfsplus_from_search},
    {"f2fs", 0, MAGIC("\x10\x20\xF5\xF2"), NO_SECOND, f2fs_from_search},
};

// MD 1.2 superblock at 4096.
const search_row_t kSearch8[] = {
    {"md 1.2", 4, MAGIC("\x01\x00\x00\x00"), NO_SECOND, md_from_search},
};

// The UFS magics 0x00011954 and 0x19540119, in either byte order.
#define UFS_ROWS(base)                                                  \
  {"ufs", (base) + 1372, MAGIC("\x54\x19\x01\x00"), NO_SECOND, ufs_from_search}, \
  {"ufs", (base) + 1372, MAGIC("\x00\x01\x19\x54"), NO_SECOND, ufs_from_search}, \
  {"ufs", (base) + 1372, MAGIC("\x19\x01\x54\x19"), NO_SECOND, ufs_from_search}, \
  {"ufs", (base) + 1372, MAGIC("\x19\x54\x01\x19"), NO_SECOND, ufs_from_search}

// 1536 bytes at 8192.
const search_row_t kSearch16[] = {
    UFS_ROWS(0),
    {"zfs", 0, MAGIC("\x0C\xB1\x07\xB0\xF5\x02\x00\x00"), NO_SECOND, zfs_from_search},
};

// 1536 bytes at 32256; JFS's superblock at 32768 (base 512).
const search_row_t kSearch64[] = {
    {"jfs", 0, MAGIC("JFS1"), NO_SECOND, recover_JFS},
};

// 5632 bytes at 64512; the structures at 65536 (base 1024).
const search_row_t kSearch128[] = {
    {"reiserfs 3", 52, MAGIC("ReIs"), NO_SECOND, recover_rfs},
    {"reiserfs 4", 0, "ReIsEr4\0", 8, NO_SECOND, recover_rfs},
    UFS_ROWS(0),
    {"btrfs", 64, MAGIC("_BHRfS_M"), NO_SECOND, recover_btrfs},
    {"gfs2", 0, MAGIC("\x01\x16\x19\x70"), 16, MAGIC("\x00\x00\x00\x64"), gfs2_from_search},
};

// 1024 bytes at 1 MiB.
const search_row_t kSearch2048[] = {
    {"vmfs", 0, MAGIC("\x0D\xD0\x01\xC0"), NO_SECOND, vmfs_from_search},
};

#undef UFS_ROWS
#undef NO_SECOND
#undef MAGIC

bool has_magic(const uint8_t* buf, size_t len, size_t off, const char* magic, size_t n) {
  return fits(off, n, len) && memcmp(buf + off, magic, n) == 0;
}

// Runs rows over buf[base, len): 1 at the first recogniser that accepts.
// Only bytes that were really read are looked at: a row whose magic lies
// past them is skipped.
template <size_t N>
int run_rows(const search_row_t (&rows)[N], const uint8_t* buf, size_t len, size_t base, disk_dev_t* disk,
             part_rec_t* part) {
  if (base >= len) return 0;
  const uint8_t* at = buf + base;
  const size_t avail = len - base;
  for (const search_row_t& row : rows) {
    if (!has_magic(at, avail, row.off, row.magic, row.magic_len)) continue;
    if (row.magic2 != nullptr && !has_magic(at, avail, row.off2, row.magic2, row.magic2_len)) continue;
    if (row.recognise(at, avail, disk, part) == 0) return 1;
  }
  return 0;
}

// Bytes that really came back from a read: the disk's pread reports how
// much of the request it delivered (the rest is zero-fill, not data).
size_t read_valid(disk_dev_t* disk, uint8_t* buf, uint32_t count, uint64_t offset) {
  const int32_t got = disk->pread(disk, buf, count, offset);
  if (got <= 0) return 0;
  return static_cast<uint32_t>(got) > count ? count : static_cast<size_t>(got);
}

// A step that reads its own bytes: -1 when the read is not complete.
template <size_t N>
int own_read_step(const search_row_t (&rows)[N], part_rec_t* part, disk_dev_t* disk, uint64_t distance,
                  uint32_t count, size_t base) {
  std::vector<uint8_t> buf(count);
  if (disk->pread(disk, buf.data(), count, part->part_offset + distance) != static_cast<int32_t>(count)) return -1;
  return run_rows(rows, buf.data(), buf.size(), base, disk, part);
}

// The backup steps read one boot sector's worth.
constexpr uint32_t kBackupSectorRead = 512;

// ext2 backup superblocks: the first block of block group 3 for block sizes
// 1024, 2048 and 4096 (groups of 8 x block size blocks; with 1 KiB blocks
// the groups start one block in).
constexpr uint64_t kExt2Group3Offsets[] = {25166848, 100663296, 402653184};

}  // namespace

int search_type_0(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  return run_rows(kSearch0, head, len, 0, disk, part);
}

int search_type_1(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  return run_rows(kSearch1, head, len, 512, disk, part);
}

int search_type_2(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  // The superblocks here are 1024 bytes long.
  return run_rows(kSearch2, head, len < 2048 ? len : 2048, 1024, disk, part);
}

int search_type_8(part_rec_t* part, disk_dev_t* disk) { return own_read_step(kSearch8, part, disk, 4096, 4096, 0); }

int search_type_16(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch16, part, disk, 8192, 1536, 0);
}

int search_type_64(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch64, part, disk, 32256, 1536, 512);
}

int search_type_128(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch128, part, disk, 64512, 5632, 1024);
}

int search_type_2048(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch2048, part, disk, 1048576, 1024, 0);
}

int probe_fat32_backup_boot(disk_dev_t* disk, part_rec_t* part) {
  part->part_offset = kFat32BackupBootOffset;
  uint8_t sector[kBackupSectorRead];
  if (disk->pread(disk, sector, sizeof sector, part->part_offset) != static_cast<int32_t>(sizeof sector)) return 0;
  if (read_le16(sector, sizeof sector, kBootSignatureOff) != 0xAA55) return 0;
  if (recover_FAT(sector, sizeof sector, disk, part, 1) != 0) return 0;
  // Only a FAT32 backup places the volume at byte 0; a FAT12/16 boot sector
  // here starts a volume at 3072, which is not a file system of the whole
  // disk.
  return part->part_offset == 0 ? 1 : 0;
}

int probe_exfat_backup_boot(disk_dev_t* disk, part_rec_t* part) {
  const uint64_t ss = disk->sector_size;
  if (ss == 0) return 0;
  part->part_offset = kExfatBootRegionSectors * ss;
  uint8_t sector[kBackupSectorRead];
  if (disk->pread(disk, sector, sizeof sector, part->part_offset) != static_cast<int32_t>(sizeof sector)) return 0;
  if (read_le16(sector, sizeof sector, kBootSignatureOff) != 0xAA55) return 0;
  if (exfat_from_search(sector, sizeof sector, disk, part) != 0) return 0;
  // A main boot sector of another sector size found here starts a volume
  // elsewhere: not a file system at byte 0.
  return part->part_offset == 0 ? 1 : 0;
}

int probe_ntfs_backup_boot(disk_dev_t* disk, part_rec_t* part) {
  const uint64_t ss = disk->sector_size;
  if (ss < kBackupSectorRead || disk->usable_size <= ss) return 0;
  part->part_offset = disk->usable_size - ss;
  uint8_t sector[kBackupSectorRead];
  if (disk->pread(disk, sector, sizeof sector, part->part_offset) != static_cast<int32_t>(sizeof sector)) return 0;
  if (read_le16(sector, sizeof sector, kBootSignatureOff) != 0xAA55) return 0;
  if (ntfs_from_search(sector, sizeof sector, disk, part, 1) != 0) return 0;
  return part->part_offset == 0 ? 1 : 0;
}

int probe_ext2_backup_superblocks(disk_dev_t* disk, part_rec_t* part) {
  uint8_t sb[1024];
  for (uint64_t offset : kExt2Group3Offsets) {
    part->part_offset = offset;
    if (disk->pread(disk, sb, sizeof sb, offset) != static_cast<int32_t>(sizeof sb)) continue;
    if (read_le16(sb, sizeof sb, 90) == 0 || read_le16(sb, sizeof sb, 56) != 0xEF53) continue;
    if (recover_EXT2(sb, sizeof sb, disk, part) == 0 && part->part_offset == 0) return 1;
  }
  return 0;
}

int whole_disk_search(disk_dev_t* disk, part_rec_t* part, int verbose) {
  // An MD member is reported as such even when a file system shows at byte
  // 0: the array, not the member, holds that file system.
  part->part_offset = 0;
  part->part_size = disk->usable_size;
  if (probe_md_at_disk_end(disk, part) == 1) return 1;

  // From here the record's size is 0, so no size test of a recogniser can
  // refuse a volume against a partition size that is not yet known.
  part_reset(part, &partition_none);
  part->part_offset = 0;

  // A recogniser that refuses may have moved the candidate start: every step
  // starts from its own.
  std::vector<uint8_t> head(kSearchHeadBytes);
  const size_t head_len = read_valid(disk, head.data(), kSearchHeadBytes, 0);
  if (search_type_2(part, head.data(), head_len, disk) == 1) return 1;
  part->part_offset = 0;
  if (search_type_1(part, head.data(), head_len, disk) == 1) return 1;
  part->part_offset = 0;
  if (search_type_0(part, head.data(), head_len, disk) == 1) return 1;
  part->part_offset = 0;
  if (search_type_8(part, disk) == 1) return 1;
  part->part_offset = 0;
  if (search_type_16(part, disk) == 1) return 1;
  part->part_offset = 0;
  std::vector<uint8_t> at_32k(1536);
  const size_t at_32k_len = read_valid(disk, at_32k.data(), 1536, 32256);
  if (at_32k_len == at_32k.size() && search_type_64(part, disk) == 1) return 1;
  part->part_offset = 0;
  // The ISO 9660 primary volume descriptor at 32768: the second 512 bytes of
  // that read, when they came back.
  if (at_32k_len > 512 && iso_from_search(at_32k.data() + 512, at_32k_len - 512, part) == 0) return 1;
  if (search_type_128(part, disk) == 1) return 1;
  part->part_offset = 0;
  if (search_type_2048(part, disk) == 1) return 1;
  if (probe_fat32_backup_boot(disk, part) == 1) return 1;
  part_reset(part, &partition_none);
  if (probe_exfat_backup_boot(disk, part) == 1) return 1;
  part_reset(part, &partition_none);
  if (probe_ntfs_backup_boot(disk, part) == 1) return 1;
  part_reset(part, &partition_none);
  if (probe_ext2_backup_superblocks(disk, part) == 1) return 1;
  part_reset(part, &partition_none);
  part->part_offset = 0;
  return 0;
}
