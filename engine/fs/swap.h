// Linux swap areas: the signature at the end of the first page names the
// area ("SWAP-SPACE" for the old version-1 layout, "SWAPSPACE2" for the
// current one) and the page size it was made for (4 KiB or 8 KiB). Nothing
// inside is read: the area holds no file system.
//
// Not thread safe: the probes read the disk through its record, under the
// engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_SWAP = 22;
constexpr fs_kind_t FS_SWAP2 = 23;
constexpr fs_kind_t FS_SWAP_8K = 24;
constexpr fs_kind_t FS_SWAP2_8K = 25;
constexpr fs_kind_t FS_SWAP2_8K_BE = 26;

constexpr size_t kSwapSigLen = 10;
constexpr size_t kSwapSigOff4K = 4096 - kSwapSigLen;  // 4086
constexpr size_t kSwapSigOff8K = 8192 - kSwapSigLen;  // 8182
constexpr size_t kSwapOffVersion = 1024;
constexpr uint32_t kSwapProbeBytes = 8192;  // the largest first page

// 0 when one of the two signatures ends a 4 KiB or an 8 KiB page; 1
// otherwise (also when the page is shorter than the signature's place).
int swap_sig_test(const uint8_t* page, size_t len);

// Fills fs_kind, blocksize (the page size), info_text and volume_name
// (emptied) from a page that passed swap_sig_test. A big-endian area is
// told by its version word: stored the other way round it reads as a
// number larger than its swapped form.
void swap_fill_info(part_rec_t* part, const uint8_t* page, size_t len);

// Reads 8 KiB at part_offset, tests, fills. Fits the probe registry.
probe_result_t swap_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the first 8 KiB, confirmed by swap_sig_test.
probe_result_t swap_from_search(const uint8_t* page, size_t len, disk_dev_t* disk, part_rec_t* part);
