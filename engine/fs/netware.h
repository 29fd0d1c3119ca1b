// NetWare: a NetWare partition's first sector carries "Nw_PaRtItIoN" from
// its second byte on. Only the kind is known from it.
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
constexpr fs_kind_t FS_NETWARE = 32;

constexpr uint32_t kNetwareSectorRead = 512;
constexpr size_t kNetwareOffSignature = 1;
constexpr char kNetwareSignature[] = "Nw_PaRtItIoN";

// The partition probe: 512 bytes at part_offset; sets the kind and nothing
// else. Fits the probe registry.
probe_result_t netware_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: sector 0 with the signature; sets the kind and
// empties the texts.
probe_result_t netware_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
