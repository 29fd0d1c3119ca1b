// One meaning for the answer of every recogniser: the partition probes, the
// whole-disk search's recognisers and steps, and the partition-table kinds'
// recognise operations.
//
// PROBE_FOUND is 0 so that "0 = recognised" stays true wherever a caller
// tests a probe's answer against 0. A read error is never "not recognised":
// a device that could not be read may hold the structure all the same, and
// the caller must learn it. A range past the disk's end is not an error:
// the structure cannot be there.
#pragma once

#include "engine/disk/disk_read.h"

enum probe_result_t : int {
  PROBE_ERROR = -1,  // a read the answer needed failed; nothing was recognised
  PROBE_FOUND = 0,   // recognised, and the record filled
  PROBE_NONE = 1,    // read, and not this structure
};

// The answer of a probe whose read did not succeed: PROBE_ERROR when the
// device failed, PROBE_NONE when the range lies past the disk's end.
inline probe_result_t probe_read_miss(disk_read_t r) { return r == DISK_READ_ERROR ? PROBE_ERROR : PROBE_NONE; }

// Tries the items in order with try_one (item -> probe_result_t) and stops
// at the first PROBE_FOUND. A PROBE_ERROR does not stop the others; it is
// remembered: the answer is PROBE_FOUND at a hit, else PROBE_ERROR when any
// item failed to read, else PROBE_NONE.
template <typename Items, typename TryOne>
probe_result_t run_in_order(const Items& items, TryOne&& try_one) {
  bool failed = false;
  for (const auto& item : items) {
    const probe_result_t r = try_one(item);
    if (r == PROBE_FOUND) return PROBE_FOUND;
    if (r == PROBE_ERROR) failed = true;
  }
  return failed ? PROBE_ERROR : PROBE_NONE;
}

// The answer of a later group of recognisers tried because an earlier group
// found nothing: the later hit wins, and an error of either is kept.
inline probe_result_t probe_join(probe_result_t earlier, probe_result_t later) {
  if (later == PROBE_FOUND) return PROBE_FOUND;
  return earlier == PROBE_ERROR || later == PROBE_ERROR ? PROBE_ERROR : PROBE_NONE;
}
