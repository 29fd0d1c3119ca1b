// LVM physical volumes: the LVM1 header at the volume's start ("HM") and
// the LVM2 label in its second sector ("LVM2 001"). They name the volume;
// the logical volumes inside are not looked at.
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
constexpr fs_kind_t FS_LVM = 28;
constexpr fs_kind_t FS_LVM2 = 29;

// LVM1 physical-volume header (little-endian).
constexpr char kLvm1Magic[] = "HM";             // at 0
constexpr size_t kLvm1OffVersion = 2;           // u16, 1 or 2
constexpr size_t kLvm1OffPeAreaSize = 40;       // u32, bytes of the extent map
constexpr size_t kLvm1OffVgName = 172;          // 128 bytes
constexpr size_t kLvm1VgNameField = 128;
constexpr size_t kLvm1VgNameMax = 64;
constexpr size_t kLvm1OffStatus = 436;
constexpr size_t kLvm1OffAllocatable = 440;
constexpr size_t kLvm1OffSize = 444;
constexpr size_t kLvm1OffLvCur = 448;
constexpr size_t kLvm1OffPeSize = 452;
constexpr size_t kLvm1OffPeTotal = 456;
constexpr size_t kLvm1OffPeAllocated = 460;
constexpr uint32_t kLvm1ProbeBytes = 1024;

// LVM2 label header, in sector 1.
constexpr size_t kLvm2OffHeaderOffset = 20;     // u32, where the PV header starts in the label sector
constexpr size_t kLvm2OffType = 24;
constexpr char kLvm2Type[] = "LVM2 001";
constexpr uint32_t kLvm2MaxHeaderOffset = 400;
constexpr uint32_t kLvm2LabelSector = 512;

// 0 when the LVM1 header's fields hold together; 1 otherwise.
int lvm_pv_test(const uint8_t* header, size_t len);

// 0 when the label type stands at 24 with a header offset of at most 400.
int lvm2_label_test(const uint8_t* sector, size_t len);

// Read at part_offset (LVM1: 1024 bytes) or part_offset + 512 (LVM2: one
// sector), test, then fs_kind, info_text "LVM" / "LVM2", volume_name
// emptied. Fit the probe registry.
probe_result_t lvm_probe(disk_dev_t* disk, part_rec_t* part, int verbose);
probe_result_t lvm2_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recognisers: the LVM1 header of sector 0 and the LVM2
// label of sector 1, confirmed by lvm_pv_test and lvm2_label_test.
probe_result_t lvm_from_search(const uint8_t* header, size_t len, disk_dev_t* disk, part_rec_t* part);
probe_result_t lvm2_from_search(const uint8_t* sector, size_t len, disk_dev_t* disk, part_rec_t* part);
