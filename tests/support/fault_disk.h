// A wrapper disk for scan tests that injects the faults a carving pass must
// survive: a device that vanishes after some reads, ranges that read short,
// and a hook run before every read (to request a stop mid-scan, say).
// Reads otherwise go to the inner disk unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/disk/disk.h"

struct fault_disk_options_t {
  // From this read on (counting from 1) every read delivers nothing and the
  // platform's error says the device is gone. 0 = never.
  uint64_t vanish_at_read = 0;
  // Reads touching [short_start, short_end) deliver only the bytes before
  // short_start, with an ordinary I/O error. Empty when start == end.
  uint64_t short_start = 0;
  uint64_t short_end = 0;
  // Called before each read with its number (from 1) and offset.
  std::function<void(uint64_t read_no, uint64_t offset)> before_read;
};

// Wraps inner, which the wrapper owns and releases with itself.
disk_dev_t* fault_disk_new(disk_dev_t* inner, const fault_disk_options_t& options);
fault_disk_options_t& fault_disk_options(disk_dev_t* disk);
uint64_t fault_disk_read_count(const disk_dev_t* disk);
// Bytes of [short_start, short_end) that reads have asked for, summed over
// every read: what a device with bad sectors there would have had to try.
uint64_t fault_disk_short_bytes_asked(const disk_dev_t* disk);
