// A wrapper disk for scan tests that injects the faults a scan must
// survive: a device that vanishes after some reads, a range that reads
// short, a card that dies (every read failing from a read number or from an
// offset on), reads that fail at random at a fixed rate, a source that
// shrinks, and a hook run before every read (to request a stop mid-scan,
// say). Reads otherwise go to the inner disk unchanged. It counts the reads
// that reach it and the ones that failed, so tests measure a failing
// source's cost in reads, never in time.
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
  // A card that dies but stays present: from this read on (counting from 1)
  // every read delivers nothing, with an ordinary I/O error. 0 = never.
  uint64_t fail_from_read = 0;
  // Reads touching [fail_from_offset, end) deliver only the bytes before
  // it, with an ordinary I/O error. UINT64_MAX = never.
  uint64_t fail_from_offset = UINT64_MAX;
  // Each read fails (delivers nothing, ordinary I/O error) with this
  // probability, drawn from a generator seeded with random_seed: the same
  // seed fails the same reads.
  double random_fail_rate = 0;
  uint64_t random_seed = 1;
  // From this read on (counting from 1) the source holds only shrink_to
  // bytes: reads past it deliver what lies before it, with an ordinary I/O
  // error (the device is still there, as the POSIX backend says of an image
  // that shrank). 0 = never.
  uint64_t shrink_at_read = 0;
  uint64_t shrink_to = 0;
  // Called before each read with its number (from 1) and offset.
  std::function<void(uint64_t read_no, uint64_t offset)> before_read;
};

// Wraps inner, which the wrapper owns and releases with itself.
disk_dev_t* fault_disk_new(disk_dev_t* inner, const fault_disk_options_t& options);
fault_disk_options_t& fault_disk_options(disk_dev_t* disk);
uint64_t fault_disk_read_count(const disk_dev_t* disk);
// Reads that delivered fewer bytes than asked for, of those that lie inside
// the device (a read past its end is not a failure).
uint64_t fault_disk_failed_read_count(const disk_dev_t* disk);
// Bytes of [short_start, short_end) that reads have asked for, summed over
// every read: what a device with bad sectors there would have had to try.
uint64_t fault_disk_short_bytes_asked(const disk_dev_t* disk);
// Sets both counters back to 0.
void fault_disk_reset_counts(disk_dev_t* disk);
