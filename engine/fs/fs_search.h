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
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// A search-time recogniser: buf holds the structure at its place (len bytes;
// read them through a byte_view). PROBE_FOUND when recognised and the
// record filled, else PROBE_NONE; one that reads more of the disk itself
// (through disk_read) answers PROBE_ERROR when that read fails.
typedef probe_result_t (*fs_search_fn)(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);

// Runs the search on part (whose part_offset is 0): PROBE_FOUND when a file
// system was found at byte 0 and the record filled. When nothing was found:
// PROBE_ERROR when some read of the search failed (it is logged; an error
// in one step never stops the next), else PROBE_NONE. Fits the None kind's
// search slot.
probe_result_t whole_disk_search(disk_dev_t* disk, part_rec_t* part, int verbose);

// How many bytes of the disk's start the search reads for the first three
// steps.
constexpr uint32_t kSearchHeadBytes = 8192;

// The steps. search_type_0/1/2 test a buffer holding the first bytes at the
// candidate start (len: the bytes that were really read, which a failed
// read may cut short);
// the others read their own data at part_offset plus their distance.
// PROBE_FOUND on a hit, PROBE_NONE when nothing accepted (or their bytes lie
// past the disk's end), PROBE_ERROR when their read failed or a recogniser
// could not read.
probe_result_t search_type_0(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk);
probe_result_t search_type_1(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk);
probe_result_t search_type_2(part_rec_t* part, const uint8_t* head, size_t len, disk_dev_t* disk);
probe_result_t search_type_8(part_rec_t* part, disk_dev_t* disk);
probe_result_t search_type_16(part_rec_t* part, disk_dev_t* disk);
probe_result_t search_type_64(part_rec_t* part, disk_dev_t* disk);
probe_result_t search_type_128(part_rec_t* part, disk_dev_t* disk);
probe_result_t search_type_2048(part_rec_t* part, disk_dev_t* disk);

// The backup steps; each sets the candidate start itself. PROBE_FOUND on a
// hit that places the file system at byte 0, PROBE_ERROR when a read
// failed, else PROBE_NONE.
probe_result_t probe_fat32_backup_boot(disk_dev_t* disk, part_rec_t* part);
probe_result_t probe_exfat_backup_boot(disk_dev_t* disk, part_rec_t* part);
probe_result_t probe_ntfs_backup_boot(disk_dev_t* disk, part_rec_t* part);
probe_result_t probe_ext2_backup_superblocks(disk_dev_t* disk, part_rec_t* part);

// --- Search-time recognisers of the families ---------------------------------
// FAT and exFAT live in fat/fat.h, ISO 9660 in iso9660.h, ext2/3/4
// (recover_EXT2) in ext2.h; NTFS in ntfs.cpp, ReFS in refs.cpp, HPFS and
// OS/2 Multiboot in hpfs.cpp. Each confirms the structure itself: the
// search's magic only nominates it. The families not built yet answer
// PROBE_NONE, see pending_recognisers.cpp.

// MD RAID member: the superblocks near the disk's end (step 0 of the
// search, with the record spanning the disk). PROBE_FOUND on a hit.
probe_result_t probe_md_at_disk_end(disk_dev_t* disk, part_rec_t* part);

probe_result_t swap_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t lvm_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t hpfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t os2mb_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t ntfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part, int backup);
probe_result_t netware_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_xfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t fatx_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t luks_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t refs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t md_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t wbfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_cramfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t bsd_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t befs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_sysv4(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t lvm2_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_sun(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t hfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t hfsplus_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t f2fs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t ufs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t zfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_JFS(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_rfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t recover_btrfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t gfs2_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t vmfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
