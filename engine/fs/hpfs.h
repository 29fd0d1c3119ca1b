// HPFS and the OS/2 Boot Manager partition ("OS2 Multiboot"): the two
// boot-sector file systems of OS/2. Both are recognised by their boot
// sector alone: HPFS by the OEM name "IBM" that its formatter writes, the
// Boot Manager by the type text "FAT     " in a sector that is not a FAT
// boot sector (the search tries FAT first).
//
// Not thread safe: the probes write the process-wide text buffer and log
// and read the disk through its record, under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_HPFS = 19;
constexpr fs_kind_t FS_OS2MB = 35;

constexpr size_t kHpfsOffOem = 0x03;          // "IBM"
constexpr size_t kOs2mbOffTypeText = 0x36;    // "FAT     "
constexpr size_t kOs2BootSectorBytes = 512;   // the fields read lie in it

// 0 when 55 AA stands at 510 and "IBM" at 3; 1 otherwise.
int test_HPFS(const uint8_t* boot, size_t len, disk_dev_t* disk, const part_rec_t* part, int verbose);

// 0 when 55 AA stands at 510 and "FAT     " at 54; 1 otherwise.
int test_OS2MB(const uint8_t* boot, size_t len, disk_dev_t* disk, const part_rec_t* part, int verbose);

// The partition probes: read one sector (never less than 512 bytes) at
// part_offset; PROBE_FOUND when recognised, with fs_kind set and info_text
// and volume_name left as they were. Fit the probe registry.
probe_result_t check_HPFS(disk_dev_t* disk, part_rec_t* part, int verbose);
probe_result_t check_OS2MB(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recognisers: a sector 0 that ends in 55 AA, confirmed by
// test_HPFS or test_OS2MB; they set the kind and empty the texts.
probe_result_t hpfs_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t os2mb_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);
