// The whole-disk search: looks for a file system that begins at byte 0 of a
// disk without a partition table (a card or stick formatted whole), at the
// fixed places near the start and at a few backup copies. The None kind runs
// it on its one record.
//
// The search never steps over the disk: it reads a handful of fixed offsets.
// Each search_type_N tests the magic rows that the probers (fs_table.h) put
// N 512-byte sectors from the candidate start, in the table's order: the
// first search-time recogniser that accepts makes the hit. Search-time
// recognisers fill the record and may move its part_offset (the candidate
// start) back to where a backup copy says the volume begins.
//
// Not thread safe: recognisers write the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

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
