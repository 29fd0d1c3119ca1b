// The one way file-system recognisers, the whole-disk search and the
// partition-table readers read a disk: a range is read only when it lies
// wholly inside the disk's usable size, and a read that does not deliver
// every byte asked for is a failed read, told apart from a range that lies
// past the disk's end (where a structure simply cannot be).
//
// Not thread safe: reads go through the disk record, which one thread reads
// at a time (partition listing and scans run under the engine lock).
#pragma once

#include <cstdint>

#include "engine/disk/disk.h"

enum disk_read_t : int {
  DISK_READ_OK = 0,        // all count bytes were read
  DISK_READ_PAST_END = 1,  // the range does not lie wholly inside usable_size: nothing was read
  DISK_READ_ERROR = -1,    // the device delivered fewer bytes than asked for
};

// Reads count bytes at offset into buf. The range [offset, offset + count)
// must lie inside [0, usable_size), computed in 64 bits without wrapping;
// otherwise nothing is read from the device and DISK_READ_PAST_END is
// returned. A device read that returns anything but count is
// DISK_READ_ERROR. Whatever the answer, buf holds count bytes afterwards:
// the bytes really read, then zeros. When delivered is given it receives
// how many bytes at the start of buf came from the disk (count when the
// read was complete, 0 when nothing was read), for the few callers that use
// what a failed read did deliver.
disk_read_t disk_read(disk_dev_t* disk, void* buf, uint32_t count, uint64_t offset, uint32_t* delivered = nullptr);

// disk_read at base + delta (a structure at a fixed place from a partition's
// start): DISK_READ_PAST_END, with buf zeroed, when the sum passes 2^64.
disk_read_t disk_read_at(disk_dev_t* disk, void* buf, uint32_t count, uint64_t base, uint64_t delta);

// Whether [offset, offset + count) lies wholly inside the disk's usable size.
bool disk_range_inside(const disk_dev_t* disk, uint64_t offset, uint64_t count);
