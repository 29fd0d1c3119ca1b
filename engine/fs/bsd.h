// The BSD disklabel in the second sector of a BSD slice: FreeBSD and NetBSD
// labels with up to 8 partitions, OpenBSD's with up to 16. The label is
// protected by a 16-bit XOR checksum over its header and partition table.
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
constexpr fs_kind_t FS_FREEBSD = 13;
constexpr fs_kind_t FS_OPENBSD = 34;

constexpr uint32_t kBsdMagic = 0x82564557;
constexpr uint64_t kBsdLabelOffset = 512;
constexpr uint32_t kBsdLabelBytes = 512;
constexpr size_t kBsdOffMagic = 0;
constexpr size_t kBsdOffPackName = 24;
constexpr size_t kBsdPackNameLen = 16;
constexpr size_t kBsdOffMagic2 = 132;
constexpr size_t kBsdOffPartCount = 138;   // u16
constexpr size_t kBsdOffParts = 148;
constexpr size_t kBsdPartBytes = 16;

// 0 when both magics stand, the label has at most max_parts partitions and
// its checksum holds; 1 otherwise (a bad checksum is logged).
int bsd_label_test(const uint8_t* label, size_t len, unsigned max_parts);

// Reads the label at part_offset + 512 and, when it passes with the given
// maximum, sets volume_name to its pack name; nothing else: the record's
// kind comes from its partition type. Fit the probe registry.
probe_result_t bsd_probe8(disk_dev_t* disk, part_rec_t* part, int verbose);
probe_result_t bsd_probe16(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the label in sector 1; FS_FREEBSD when it
// passes with at most 8 partitions, FS_OPENBSD with at most 16.
probe_result_t bsd_from_search(const uint8_t* label, size_t len, disk_dev_t* disk, part_rec_t* part);
