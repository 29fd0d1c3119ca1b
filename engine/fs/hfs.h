// Apple HFS, HFS+ and HFSX: the HFS master directory block and the HFS+
// volume header, both 1024 bytes into the volume and big-endian. HFS+
// keeps a copy of its header 1024 bytes before the volume's end; the probe
// says when that copy is intact too.
//
// Not thread safe: the probes read the disk through their record, under
// the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_HFS = 16;
constexpr fs_kind_t FS_HFSPLUS = 17;
constexpr fs_kind_t FS_HFSX = 18;

constexpr uint64_t kHfsHeaderOffset = 1024;
constexpr uint32_t kHfsHeaderBytes = 512;  // the fields read lie in it

// HFS master directory block.
constexpr char kHfsSignature[] = "BD";     // at 0
constexpr size_t kHfsOffAllocBlocks = 18;   // u16 BE
constexpr size_t kHfsOffBlockSize = 20;     // u32 BE
constexpr size_t kHfsOffFirstBlock = 28;    // u16 BE, in 512-byte sectors
constexpr size_t kHfsOffFreeBlocks = 34;    // u16 BE
constexpr size_t kHfsOffNameLen = 36;
constexpr size_t kHfsOffName = 37;
constexpr size_t kHfsNameMax = 27;
// The largest volume an HFS block map can describe, with its boot blocks:
// 2 TiB + 1 GiB.
constexpr uint64_t kHfsMaxVolumeBytes = 2200096997376ull;

// HFS+ volume header.
constexpr size_t kHfsPlusOffVersion = 2;    // u16 BE
constexpr uint16_t kHfsPlusVersion = 4;     // "H+"
constexpr uint16_t kHfsxVersion = 5;        // "HX"
constexpr size_t kHfsPlusOffBlockSize = 40; // u32 BE
constexpr size_t kHfsPlusOffTotalBlocks = 44;
constexpr size_t kHfsPlusOffFreeBlocks = 48;

// 0 when the master directory block holds together; 1 otherwise.
int hfs_mdb_test(const uint8_t* mdb, size_t len);
// FS_HFS, the allocation block size, "HFS blocksize=%u" and the volume name.
void hfs_fill_info(part_rec_t* part, const uint8_t* mdb, size_t len);

// 0 when the volume header holds together ("H+" version 4 or "HX" version
// 5); 1 otherwise.
int hfsplus_vh_test(const uint8_t* vh, size_t len);
// FS_HFSPLUS or FS_HFSX, the block size and its text; no volume name (it
// lies in the catalog, which is not read).
void hfsplus_fill_info(part_rec_t* part, const uint8_t* vh, size_t len);

// The partition probes: read the header at part_offset + 1024, test, fill.
// HFS+ then looks for the alternate header 1024 bytes before the
// partition's end and appends " + Backup" when it is intact. Fit the probe
// registry.
probe_result_t hfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);
probe_result_t hfsplus_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recognisers: the header at 1 KiB, confirmed by
// hfs_mdb_test or hfsplus_vh_test. The HFS+ one also looks for the
// alternate header at the end of the volume the header describes.
probe_result_t hfs_from_search(const uint8_t* mdb, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t hfsplus_from_search(const uint8_t* vh, size_t len, disk_dev_t* disk, part_rec_t* part);
