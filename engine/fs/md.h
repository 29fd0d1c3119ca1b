// Linux MD RAID members: the array superblock of versions 0.90 (near the
// member's end, in 64 KiB steps), 1.0 (8 KiB before the end), 1.1 (at the
// start) and 1.2 (4 KiB in), each little- or big-endian. A member is named
// with its set, level and slot; the array's contents are not looked at.
//
// Not thread safe: the probes read the disk through their record and write
// the process-wide log, under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_MD_090 = 30;
constexpr fs_kind_t FS_MD_1X = 31;

constexpr uint32_t kMdMagic = 0xA92B4EFC;
constexpr uint32_t kMdSuperblockBytes = 4096;

// Both versions.
constexpr size_t kMdOffMagic = 0;
constexpr size_t kMdOffMajor = 4;
constexpr uint32_t kMd1Major = 1;  // of every 1.x superblock, 1.0 to 1.2
// 0.90.
constexpr size_t kMd090OffMinor = 8;
constexpr size_t kMd090OffPatch = 12;
constexpr size_t kMd090OffSizeKib = 32;
constexpr size_t kMd090OffLevel = 28;
constexpr size_t kMd090OffMdMinor = 44;
constexpr size_t kMd090OffChunk = 260;
constexpr size_t kMd090OffDisks = 512;
constexpr size_t kMd090DiskBytes = 128;
constexpr unsigned kMd090Disks = 27;
constexpr size_t kMd090OffThisDisk = 3968;
// 1.x.
constexpr size_t kMd1OffSetName = 32;
constexpr size_t kMd1SetNameLen = 32;
constexpr size_t kMd1OffLevel = 72;
constexpr size_t kMd1OffSize = 80;
constexpr size_t kMd1OffSuperOffset = 144;
constexpr size_t kMd1OffDevNumber = 160;
constexpr size_t kMd1OffMaxDev = 220;
constexpr size_t kMd1OffRoles = 256;
constexpr uint32_t kMd1MaxListedRoles = 384;

// Where each version's superblock lies in a member of part_size bytes, in
// 512-byte sectors from its start. false when the member is too small to
// hold it there: 0.90 needs 64 KiB, 1.0 more than 8 KiB.
bool md_090_sector(uint64_t part_size, uint64_t* sector);
bool md_10_sector(uint64_t part_size, uint64_t* sector);

// 0 when the magic matches in that byte order and the major version is at
// most 1; 1 otherwise. Logs the candidate's place and apparent size once
// the magic matched. sb holds at least kMdSuperblockBytes for a pass.
int md_sb_test_le(const part_rec_t* part, disk_dev_t* disk, const uint8_t* sb, size_t len);
int md_sb_test_be(const part_rec_t* part, disk_dev_t* disk, const uint8_t* sb, size_t len);

// fs_kind, volume_name and info_text from a superblock that passed the
// test of the same byte order.
void md_fill_info_le(const uint8_t* sb, size_t len, part_rec_t* part, int verbose);
void md_fill_info_be(const uint8_t* sb, size_t len, part_rec_t* part, int verbose);

// The partition probe: the 1.1, 1.2, 0.90 and 1.0 places in that order,
// each little- then big-endian, with the version and the superblock's own
// place agreeing. Fits the probe registry.
probe_result_t check_MD(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: a superblock of either byte order, confirmed
// by md_sb_test_le or md_sb_test_be.
probe_result_t md_from_search(const uint8_t* sb, size_t len, disk_dev_t* disk, part_rec_t* part);

// MD RAID member: the superblocks near the disk's end (step 0 of the
// search, with the record spanning the disk). PROBE_FOUND on a hit.
probe_result_t probe_md_at_disk_end(disk_dev_t* disk, part_rec_t* part);
