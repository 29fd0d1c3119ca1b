// The System V release 4 file system (s5): its superblock in the volume's
// second sector, told by its magic in either byte order.
//
// Not thread safe: the probe reads the disk through its record, under the
// engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_SYSV4 = 42;

constexpr uint64_t kSysv4SuperblockOffset = 512;
constexpr uint32_t kSysv4SuperblockBytes = 512;
constexpr size_t kSysv4OffFname = 438;
constexpr size_t kSysv4FnameLen = 6;
constexpr size_t kSysv4OffMagic = 504;
constexpr uint32_t kSysv4Magic = 0xFD187E20;
constexpr uint32_t kSysv4MagicSwapped = 0x207E18FD;

// 0 when the magic stands in either byte order; 1 otherwise.
int sysv4_sb_test(const uint8_t* sb, size_t len);
// FS_SYSV4, "SysV4" and the file-system name as label.
void sysv4_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);
// Reads the superblock at part_offset + 512, tests, fills. Fits the probe
// registry.
probe_result_t sysv4_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: sector 1, confirmed by sysv4_sb_test.
probe_result_t recover_sysv4(const uint8_t* sb, size_t len, disk_dev_t* disk, part_rec_t* part);
