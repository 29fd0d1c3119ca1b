// The whole-disk search: looks for a file system that begins at byte 0 of a
// disk without a partition table (a card or stick formatted whole), at the
// fixed places near the start and at a few backup copies. The None kind runs
// it on its one record.
//
// The search never steps over the disk: it reads a handful of fixed offsets.
// Each search_type_N tests the signatures that lie N 512-byte sectors from
// the candidate start, in a fixed order: the first recogniser that accepts
// makes the hit. Search-time recognisers fill the record and may move its
// part_offset (the candidate start) back to where a backup copy says the
// volume begins.
//
// Not thread safe: recognisers write the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// A search-time recogniser: buf holds the structure at its place (len bytes
// that were really read); 0 when recognised and the record filled, else 1.
typedef int (*fs_search_fn)(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);

// Runs the search on part (whose part_offset is 0): 1 when a file system was
// found at byte 0 and the record filled, 0 otherwise. Fits the None kind's
// search slot.
int whole_disk_search(disk_dev_t* disk, part_rec_t* part, int verbose);

// How many bytes of the disk's start the search reads for the first three
// steps.
constexpr uint32_t kSearchHeadBytes = 8192;

// The steps. search_type_0/1/2 test a buffer holding the first bytes at the
// candidate start (len: how many were really read); the others read their
// own data at part_offset plus their distance. 1 on a hit, 0 when nothing
// accepted, -1 when their read failed.
int search_type_0(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk);
int search_type_1(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk);
int search_type_2(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk);
int search_type_8(part_rec_t* part, disk_dev_t* disk);
int search_type_16(part_rec_t* part, disk_dev_t* disk);
int search_type_64(part_rec_t* part, disk_dev_t* disk);
int search_type_128(part_rec_t* part, disk_dev_t* disk);
int search_type_2048(part_rec_t* part, disk_dev_t* disk);

// The backup steps; each sets the candidate start itself. 1 on a hit that
// places the file system at byte 0, else 0.
int probe_fat32_backup_boot(disk_dev_t* disk, part_rec_t* part);
int probe_exfat_backup_boot(disk_dev_t* disk, part_rec_t* part);
int probe_ntfs_backup_boot(disk_dev_t* disk, part_rec_t* part);
int probe_ext2_backup_superblocks(disk_dev_t* disk, part_rec_t* part);

// --- Search-time recognisers of the families ---------------------------------
// FAT and exFAT live in fat/fat.h, ISO 9660 in iso9660.h; ext2/3/4
// (recover_EXT2) in ext2.cpp, NTFS in ntfs.cpp, ReFS in refs.cpp, HPFS and
// OS/2 Multiboot in hpfs.cpp. Each confirms the structure itself: the
// search's magic only nominates it. The families not built yet answer 1
// (not recognised), see pending_recognisers.cpp.

// MD RAID member: the 0.90 superblock near the disk's end. 1 on a hit.
int probe_md_at_disk_end(disk_dev_t* disk, part_rec_t* part);

int swap_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int lvm_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int hpfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int os2mb_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int ntfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part, int backup);
int netware_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_xfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int fatx_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int luks_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int refs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int md_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int wbfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_cramfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int bsd_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int befs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_sysv4(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int lvm2_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_sun(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_EXT2(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int hfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int hfsplus_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int f2fs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int ufs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int zfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_JFS(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_rfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int recover_btrfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int gfs2_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
int vmfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
