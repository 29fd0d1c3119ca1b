// The whole-disk search: its steps in their fixed order, the magic rows of
// each search_type_N (taken from the table of probers), and the backup-copy
// probes.
#include "engine/fs/fs_search.h"

#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fs_table.h"
#include "engine/fs/iso9660.h"
#include "engine/fs/md.h"
#include "engine/fs/ntfs.h"

namespace {

// Whether the row's magics stand in the bytes. Only bytes that were really
// read are looked at: a magic that lies past them does not stand.
bool magic_stands(const fs_magic_t& row, byte_view bytes) {
  if (!bytes.equals(row.off, row.magic.bytes, row.magic.len)) return false;
  return row.magic2.len == 0 || bytes.equals(row.off2, row.magic2.bytes, row.magic2.len);
}

// Runs the magic rows of one step over its bytes, prober by prober in table
// order: PROBE_FOUND at the first recogniser that accepts. A recogniser
// that could not read does not stop the rows after it.
probe_result_t run_rows(search_type_t step, byte_view bytes, disk_dev_t* disk, part_rec_t* part) {
  return run_in_order(fs_probers, [&](const fs_prober_t* prober) {
    return run_in_order(prober->magics, [&](const fs_magic_t& row) {
      if (row.at != step || !magic_stands(row, bytes)) return PROBE_NONE;
      return prober->from_search(bytes.data, static_cast<size_t>(bytes.size), disk, part);
    });
  });
}

// A step that reads its own bytes at the candidate start plus distance and
// runs its rows from base in them.
probe_result_t own_read_step(search_type_t step, part_rec_t* part, disk_dev_t* disk, uint64_t distance,
                             uint32_t count, size_t base) {
  std::vector<uint8_t> buf(count);
  const disk_read_t r = disk_read_at(disk, buf.data(), count, part->part_offset, distance);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  return run_rows(step, byte_view(buf.data(), buf.size()).from(base), disk, part);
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
  if (byte_view(sector, sizeof sector).le16(kBootSignatureOff) != kBootSignature) return PROBE_NONE;
  const probe_result_t found = recognise(sector, sizeof sector, disk, part);
  if (found != PROBE_FOUND) return found;
  return part->part_offset == 0 ? PROBE_FOUND : PROBE_NONE;
}

// The backup copies' rules of the FAT and NTFS recognisers.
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
  return run_rows(SEARCH_TYPE_0, byte_view(head, len), disk, part);
}

probe_result_t search_type_1(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  return run_rows(SEARCH_TYPE_1, byte_view(head, len).from(512), disk, part);
}

probe_result_t search_type_2(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk) {
  // The superblocks here are 1024 bytes long.
  return run_rows(SEARCH_TYPE_2, byte_view(head, len < 2048 ? len : 2048).from(1024), disk, part);
}

probe_result_t search_type_8(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(SEARCH_TYPE_8, part, disk, 4096, 4096, 0);
}

probe_result_t search_type_16(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(SEARCH_TYPE_16, part, disk, 8192, 1536, 0);
}

probe_result_t search_type_64(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(SEARCH_TYPE_64, part, disk, 32256, 1536, 512);
}

probe_result_t search_type_128(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(SEARCH_TYPE_128, part, disk, 64512, 5632, 1024);
}

probe_result_t search_type_2048(part_rec_t* part, disk_dev_t* disk) {
  return own_read_step(SEARCH_TYPE_2048, part, disk, 1048576, 1024, 0);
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
