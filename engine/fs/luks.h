// LUKS encrypted volumes (versions 1 and 2): the header's magic "LUKS"
// BA BE at the volume's start names it, with its big-endian version word.
// Nothing behind the header is read.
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
constexpr fs_kind_t FS_LUKS = 27;

constexpr char kLuksMagic[] = "LUKS\xBA\xBE";  // at 0
constexpr size_t kLuksMagicLen = sizeof kLuksMagic - 1;
constexpr size_t kLuksOffVersion = 6;  // u16 BE
constexpr uint32_t kLuksProbeBytes = 512;

// Whether the header's magic stands at the buffer's start.
bool luks_header_test(const uint8_t* header, size_t len);

// fs_kind := FS_LUKS and the version in info_text ("(Data size unknown)"
// while the record has no size yet, as during the whole-disk search); the
// label is left alone.
void luks_fill_info(const uint8_t* header, size_t len, part_rec_t* part);

// Reads 512 bytes at part_offset, tests, fills. Fits the probe registry.
probe_result_t luks_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the header at the volume's start.
probe_result_t luks_from_search(const uint8_t* header, size_t len, disk_dev_t* disk, part_rec_t* part);
