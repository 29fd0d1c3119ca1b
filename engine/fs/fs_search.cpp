// The whole-disk search: its steps in their fixed order, the signature rows
// of each search_type_N, and the backup-copy probes.
#include "engine/fs/fs_search.h"

#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/ext2.h"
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

probe_result_t recover_FAT_primary(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part) {
  return recover_FAT(buf, len, disk, part, 0);
}

probe_result_t ntfs_from_search_primary(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part) {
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

// Runs rows over bytes: PROBE_FOUND at the first recogniser that accepts.
// Only bytes that were really read are looked at: a row whose magic lies
// past them is skipped. A recogniser that could not read does not stop the
// rows after it.
template <size_t N>
probe_result_t run_rows(const search_row_t (&rows)[N], byte_view bytes, disk_dev_t* disk, part_rec_t* part) {
  return run_in_order(rows, [&](const search_row_t& row) {
    if (!bytes.equals(row.off, row.magic, row.magic_len)) return PROBE_NONE;
    if (row.magic2 != nullptr && !bytes.equals(row.off2, row.magic2, row.magic2_len)) return PROBE_NONE;
    return row.recognise(bytes.data, static_cast<size_t>(bytes.size), disk, part);
  });
}

// A step that reads its own bytes at the candidate start plus distance and
// runs its rows from base in them.
template <size_t N>
probe_result_t own_read_step(const search_row_t (&rows)[N], part_rec_t* part, disk_dev_t* disk, uint64_t distance,
                             uint32_t count, size_t base) {
  std::vector<uint8_t> buf(count);
  const disk_read_t r = disk_read_at(disk, buf.data(), count, part->part_offset, distance);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  return run_rows(rows, byte_view(buf.data(), buf.size()).from(base), disk, part);
}

// What the disk holds of a range the search looks at whatever a read gives:
// the bytes delivered (a range that runs past the disk's end is cut there),
// and whether the device failed.
struct seen_bytes_t {
  std::vector<uint8_t> buf;
  uint32_t got = 0;
  bool failed = false;
  byte_view view() const { return byte_view(buf.data(), got); }
};

seen_bytes_t read_what_exists(disk_dev_t* disk, uint64_t offset, uint32_t count) {
  seen_bytes_t seen;
  seen.buf.assign(count, 0);
  if (offset >= disk->usable_size) return seen;
  const uint64_t left = disk->usable_size - offset;
  const uint32_t want = left < count ? static_cast<uint32_t>(left) : count;
  seen.failed = disk_read(disk, seen.buf.data(), want, offset, &seen.got) == DISK_READ_ERROR;
  return seen;
}

// The backup steps read one boot sector's worth.
constexpr uint32_t kBackupSectorRead = 512;

// A backup boot sector at the candidate start: read, 55 AA, then the
// family's recogniser with its backup rule. A hit counts only when the
// volume it describes begins at byte 0.
probe_result_t backup_boot_step(disk_dev_t* disk, part_rec_t* part, fs_search_fn recognise) {
  uint8_t sector[kBackupSectorRead];
  const disk_read_t r = disk_read(disk, sector, sizeof sector, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (byte_view(sector, sizeof sector).le16(kBootSignatureOff) != 0xAA55) return PROBE_NONE;
  const probe_result_t found = recognise(sector, sizeof sector, disk, part);
  if (found != PROBE_FOUND) return found;
  return part->part_offset == 0 ? PROBE_FOUND : PROBE_NONE;
}

probe_result_t recover_FAT_backup(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part) {
  return recover_FAT(buf, len, disk, part, 1);
}

probe_result_t ntfs_from_search_backup(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part) {
  return ntfs_from_search(buf, len, disk, part, 1);
}

// ext2 backup superblocks: the first block of block group 3 for block sizes
// 1024, 2048 and 4096 (groups of 8 x block size blocks; with 1 KiB blocks
// the groups start one block in).
constexpr uint64_t kExt2Group3Offsets[] = {25166848, 100663296, 402653184};

// The ISO 9660 primary volume descriptor's fields lie in its first 1024
// bytes (the second and third 512 bytes of the step's read at 32256).
constexpr uint32_t kIsoSearchBytes = 1024;

}  // namespace

probe_result_t search_type_0(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  return run_rows(kSearch0, byte_view(head, len), disk, part);
}

probe_result_t search_type_1(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  return run_rows(kSearch1, byte_view(head, len).from(512), disk, part);
}

probe_result_t search_type_2(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  // The superblocks here are 1024 bytes long.
  return run_rows(kSearch2, byte_view(head, len < 2048 ? len : 2048).from(1024), disk, part);
}

probe_result_t search_type_8(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch8, part, disk, 4096, 4096, 0);
}

probe_result_t search_type_16(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch16, part, disk, 8192, 1536, 0);
}

probe_result_t search_type_64(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch64, part, disk, 32256, 1536, 512);
}

probe_result_t search_type_128(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch128, part, disk, 64512, 5632, 1024);
}

probe_result_t search_type_2048(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(kSearch2048, part, disk, 1048576, 1024, 0);
}

probe_result_t probe_fat32_backup_boot(disk_dev_t* disk, part_rec_t* part) {
  // Only a FAT32 backup places the volume at byte 0; a FAT12/16 boot sector
  // here starts a volume at 3072, which is not a file system of the whole
  // disk.
  part->part_offset = kFat32BackupBootOffset;
  return backup_boot_step(disk, part, recover_FAT_backup);
}

probe_result_t probe_exfat_backup_boot(disk_dev_t* disk, part_rec_t* part) {
  // A main boot sector of another sector size found here starts a volume
  // elsewhere: not a file system at byte 0.
  const uint64_t ss = disk->sector_size;
  if (ss == 0) return PROBE_NONE;
  part->part_offset = kExfatBootRegionSectors * ss;
  return backup_boot_step(disk, part, exfat_from_search);
}

probe_result_t probe_ntfs_backup_boot(disk_dev_t* disk, part_rec_t* part) {
  const uint64_t ss = disk->sector_size;
  if (ss < kBackupSectorRead || disk->usable_size <= ss) return PROBE_NONE;
  part->part_offset = disk->usable_size - ss;
  return backup_boot_step(disk, part, ntfs_from_search_backup);
}

probe_result_t probe_ext2_backup_superblocks(disk_dev_t* disk, part_rec_t* part) {
  return run_in_order(kExt2Group3Offsets, [&](uint64_t offset) {
    part->part_offset = offset;
    uint8_t buf[kExt2SuperblockSize];
    const disk_read_t r = disk_read(disk, buf, sizeof buf, offset);
    if (r != DISK_READ_OK) return probe_read_miss(r);
    const byte_view sb(buf, sizeof buf);
    if (sb.le16(kExt2OffBlockGroupNr) == 0 || sb.le16(kExt2OffMagic) != kExt2Magic) return PROBE_NONE;
    if (recover_EXT2(buf, sizeof buf, disk, part) != PROBE_FOUND || part->part_offset != 0) return PROBE_NONE;
    return PROBE_FOUND;
  });
}

namespace {

// What the record holds when a step starts.
enum step_start_t {
  kStartAsIs,        // the step sets the candidate start itself
  kStartAtZero,      // candidate start 0; what a refusing recogniser wrote stays
  kStartReset,       // part_reset for the None kind, candidate start 0
};

struct search_step_t {
  const char* name;  // for the log
  step_start_t start;
  probe_result_t (*run)(disk_dev_t* disk, part_rec_t* part, seen_bytes_t* head);
};

probe_result_t step_md_at_end(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  // The record spans the disk: the MD superblocks sit at its end.
  part->part_size = disk->usable_size;
  return probe_md_at_disk_end(disk, part);
}

probe_result_t step_read_head(disk_dev_t* disk, part_rec_t*, seen_bytes_t* head) {
  *head = read_what_exists(disk, 0, kSearchHeadBytes);
  return head->failed ? PROBE_ERROR : PROBE_NONE;
}

// The head steps test what the read delivered, even when it failed part
// way: a readable boot sector in front of a bad sector is still found.
probe_result_t step_type_2(disk_dev_t* disk, part_rec_t* part, seen_bytes_t* head) {
  return search_type_2(part, head->buf.data(), head->got, disk);
}
probe_result_t step_type_1(disk_dev_t* disk, part_rec_t* part, seen_bytes_t* head) {
  return search_type_1(part, head->buf.data(), head->got, disk);
}
probe_result_t step_type_0(disk_dev_t* disk, part_rec_t* part, seen_bytes_t* head) {
  return search_type_0(part, head->buf.data(), head->got, disk);
}
probe_result_t step_type_8(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) { return search_type_8(part, disk); }
probe_result_t step_type_16(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) { return search_type_16(part, disk); }
probe_result_t step_type_64(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) { return search_type_64(part, disk); }

// The ISO 9660 test on whatever the read at 32768 gave.
probe_result_t step_iso(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  const seen_bytes_t desc = read_what_exists(disk, kIsoPvdOffset, kIsoSearchBytes);
  if (desc.got > 0 && iso_from_search(desc.buf.data(), desc.got, part) == PROBE_FOUND) return PROBE_FOUND;
  return desc.failed ? PROBE_ERROR : PROBE_NONE;
}

probe_result_t step_type_128(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) { return search_type_128(part, disk); }
probe_result_t step_type_2048(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  return search_type_2048(part, disk);
}
probe_result_t step_fat32_backup(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  return probe_fat32_backup_boot(disk, part);
}
probe_result_t step_exfat_backup(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  return probe_exfat_backup_boot(disk, part);
}
probe_result_t step_ntfs_backup(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  return probe_ntfs_backup_boot(disk, part);
}
probe_result_t step_ext2_backup(disk_dev_t* disk, part_rec_t* part, seen_bytes_t*) {
  return probe_ext2_backup_superblocks(disk, part);
}

// The order is fixed; the first hit ends the search.
const search_step_t kSearchSteps[] = {
    // An MD member is reported as such even when a file system shows at
    // byte 0: the array, not the member, holds that file system.
    {"probe_md_at_disk_end", kStartAtZero, step_md_at_end},
    // From here the record's size is 0, so no size test of a recogniser can
    // refuse a volume against a partition size that is not yet known.
    {"read at 0", kStartReset, step_read_head},
    // ext2 before sector 0, and sector 1 (BSD) before sector 0 (FAT): a
    // label or superblock there outranks a boot sector in front of it.
    {"search_type_2", kStartAtZero, step_type_2},
    {"search_type_1", kStartAtZero, step_type_1},
    {"search_type_0", kStartAtZero, step_type_0},
    {"search_type_8", kStartAtZero, step_type_8},
    {"search_type_16", kStartAtZero, step_type_16},
    {"search_type_64", kStartAtZero, step_type_64},
    {"iso9660", kStartAtZero, step_iso},
    {"search_type_128", kStartAtZero, step_type_128},
    {"search_type_2048", kStartAtZero, step_type_2048},
    {"probe_fat32_backup_boot", kStartAsIs, step_fat32_backup},
    {"probe_exfat_backup_boot", kStartReset, step_exfat_backup},
    {"probe_ntfs_backup_boot", kStartReset, step_ntfs_backup},
    {"probe_ext2_backup_superblocks", kStartReset, step_ext2_backup},
};

}  // namespace

probe_result_t whole_disk_search(disk_dev_t* disk, part_rec_t* part, int) {
  seen_bytes_t head;
  const probe_result_t found = run_in_order(kSearchSteps, [&](const search_step_t& step) {
    if (step.start == kStartReset) part_reset(part, &partition_none);
    if (step.start != kStartAsIs) part->part_offset = 0;
    const probe_result_t r = step.run(disk, part, &head);
    if (r == PROBE_ERROR) log_write(ENGINE_LOG_ERROR, "whole disk search: read error in %s\n", step.name);
    return r;
  });
  if (found == PROBE_FOUND) return PROBE_FOUND;
  part_reset(part, &partition_none);
  part->part_offset = 0;
  return found;
}
