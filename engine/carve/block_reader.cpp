#include "engine/carve/block_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"

namespace {

// The sector size when it divides the read area, else 512: the unit of the
// probe reads and of a failed read's good part.
uint32_t probe_unit(const disk_dev_t* disk) {
  const uint32_t ss = disk != nullptr ? disk->sector_size : 0;
  if (ss >= 512 && ss <= kPassReadSize && kPassReadSize % ss == 0) return ss;
  return 512;
}

// The smaller of the disk's two sizes: no byte at or past it exists.
uint64_t device_end(const disk_dev_t* disk) {
  uint64_t end = disk->device_size;
  if (disk->usable_size != 0 && disk->usable_size < end) end = disk->usable_size;
  return end;
}

// Where reading stops: the device's end, or the scanned range's when the
// run set one.
uint64_t scan_limit(const block_reader_t* r) {
  const uint64_t end = device_end(r->disk);
  return r->map->scan_end != 0 && r->map->scan_end < end ? r->map->scan_end : end;
}

// Bytes of the scanned range, measured against by the lost rule.
uint64_t scan_size(const block_reader_t* r) {
  if (r->map->scan_end > r->map->scan_first) return r->map->scan_end - r->map->scan_first;
  return device_end(r->disk);
}

// The end of the known-unreadable range that holds x, or 0. Skipped ranges
// count only outside the come-back walk, which reads them.
uint64_t unreadable_end_at(const block_reader_t* r, uint64_t x) {
  const uint64_t bad = ranges_end_at(r->map->bad, x);
  if (bad != 0) return bad;
  return r->map->retrying ? 0 : ranges_end_at(r->map->skipped, x);
}

// Bytes from x (at most len) before the next known-unreadable range.
uint32_t before_unreadable(const block_reader_t* r, uint64_t x, uint32_t len) {
  uint64_t next = ranges_next_start(r->map->bad, x);
  if (!r->map->retrying) next = std::min(next, ranges_next_start(r->map->skipped, x));
  return next - x < len ? static_cast<uint32_t>(next - x) : len;
}

// The first offset at or after x on the block grid of the current area.
uint64_t grid_up(const block_reader_t* r, uint64_t x) {
  if (x <= r->area_offset) return r->area_offset;
  const uint64_t d = x - r->area_offset;
  return r->area_offset + (d + r->bs - 1) / r->bs * r->bs;
}

bool stop_asked(const block_reader_t* r) {
  return block_reader_lost(r) || (r->stop != nullptr && r->stop->load(std::memory_order_relaxed) != 0);
}

void tally(std::atomic<uint64_t>* counter) {
  if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
}

// A read delivered data at x: the failing stretch, if any, has ended.
void note_good(block_reader_t* r, uint64_t x) {
  r->map->consecutive_failures = 0;
  r->map->stepped_since_good = 0;
  if (r->map->first_good == UINT64_MAX) r->map->first_good = x;
}

// Declares the source lost when nothing has been readable for too long.
void check_lost(block_reader_t* r) {
  read_map_t* m = r->map;
  if (m->lost) return;
  if (m->consecutive_failures >= kMaxConsecutiveFailedReads || m->stepped_since_good >= scan_size(r)) {
    m->lost = true;
    log_write(ENGINE_LOG_ERROR,
              "Nothing could be read for %u reads over %llu bytes: the source is lost (%llu failed reads in all)\n",
              m->consecutive_failures, static_cast<unsigned long long>(m->stepped_since_good),
              static_cast<unsigned long long>(m->failed_reads));
  }
}

// A read fell short after stepping over `stepped` bytes since the last one.
void note_failure(block_reader_t* r, uint64_t stepped) {
  read_map_t* m = r->map;
  m->failed_reads++;
  m->consecutive_failures++;
  m->stepped_since_good += stepped;
  if (m->retrying) m->retry_failures++;
  check_lost(r);
}

// Reads one unit at x; true when it came back whole. Counts the read and,
// on failure, whether the device went.
bool probe_unit_at(block_reader_t* r, uint64_t x) {
  r->reads++;
  const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(r->unit, device_end(r->disk) - x));
  const int32_t n = disk_pread_once(r->disk, r->probe.data(), len, x);
  if (n == static_cast<int32_t>(len)) {
    tally(r->reads_ok);
    note_good(r, x);
    return true;
  }
  tally(r->reads_failed);
  if (block_reader_device_gone()) r->device_gone = true;
  return false;
}

// Nothing read from a failure to the end of the scanned range: either the
// area runs to the end, or the source no longer reads at all. One read
// where the run first read data tells them apart; when it fails as well,
// the source is lost.
void confirm_alive(block_reader_t* r) {
  const uint64_t at = r->map->first_good;
  if (block_reader_lost(r) || at == UINT64_MAX || stop_asked(r)) return;
  // Asked of the device itself: the read cache may still hold those bytes
  // from before the source stopped reading.
  r->reads++;
  const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(r->unit, device_end(r->disk) - at));
  const int32_t n = disk_is_cached(r->disk) ? read_cache_pread_uncached(r->disk, r->probe.data(), len, at)
                                            : r->disk->pread(r->disk, r->probe.data(), len, at);
  if (n == static_cast<int32_t>(len)) {
    tally(r->reads_ok);
    note_good(r, at);
    return;
  }
  tally(r->reads_failed);
  if (block_reader_device_gone()) r->device_gone = true;
  note_failure(r, 0);
  if (!r->map->lost) {
    r->map->lost = true;
    log_write(ENGINE_LOG_ERROR, "Read error at 0x%llX, where the source read before: the source is lost\n",
              static_cast<unsigned long long>(at));
  }
}

// Steps over the failing area that starts at fail_at: one probe read per
// stride, the strides doubling, until a probe reads or the scanned range
// ends. The stretch stepped over is remembered as skipped. Returns where
// reading goes on.
uint64_t step_over(block_reader_t* r, uint64_t fail_at) {
  const uint64_t limit = scan_limit(r);
  uint64_t stride = kFirstStride;
  uint64_t last = fail_at;  // where the stepping stands
  uint64_t probe_at = grid_up(r, fail_at + stride);
  uint32_t probes = 0;
  for (;;) {
    if (stop_asked(r) && !block_reader_lost(r)) {
      // Stopped by the user: only what was stepped over counts.
      ranges_add(r->map->skipped, fail_at, std::max(last, fail_at + r->unit));
      return std::max(last, fail_at + r->unit);
    }
    if (probe_at >= limit || block_reader_lost(r)) {
      if (!block_reader_lost(r)) r->map->stepped_since_good += limit - last;
      ranges_add(r->map->skipped, fail_at, limit);
      check_lost(r);
      confirm_alive(r);
      return limit;
    }
    // Already known unreadable there: step past it without a read.
    const uint64_t known = unreadable_end_at(r, probe_at);
    if (known != 0) {
      r->map->stepped_since_good += known - last;
      last = known;
      probe_at = grid_up(r, known);
      continue;
    }
    probes++;
    if (r->publish != nullptr) __atomic_store_n(r->publish, probe_at, __ATOMIC_RELAXED);
    if (probe_unit_at(r, probe_at)) {
      ranges_add(r->map->skipped, fail_at, probe_at);
      log_write(ENGINE_LOG_INFO, "Read error at 0x%llX: stepped over 0x%llX bytes in %u reads\n",
                static_cast<unsigned long long>(fail_at), static_cast<unsigned long long>(probe_at - fail_at), probes);
      return probe_at;
    }
    note_failure(r, probe_at - last);
    last = probe_at;
    stride *= 2;
    probe_at = grid_up(r, probe_at + stride);
  }
}

bool retry_budget_left(const block_reader_t* r, uint32_t failures_here) {
  return r->map->retry_failures < kMaxRetryFailedReads && failures_here < kMaxRetryFailuresPerStretch &&
         !stop_asked(r);
}

// The come-back read of the skipped stretch [.., end) failed at fail_at.
// Finds where the stretch reads again: first the unit right after the
// failing one (a lone bad sector costs no more), else its readable tail, by
// probing backwards from its end (one unit, then twice as far each time,
// then halving between the last failed and the first good probe). Returns
// where reading goes on; what lies before it from fail_at is unreadable.
uint64_t find_readable_tail(block_reader_t* r, uint64_t fail_at, uint64_t end) {
  const uint64_t u = r->unit;
  uint64_t bad_at = fail_at;  // the last offset known to fail
  uint64_t good_from = end;   // probes from here to end read
  uint32_t failures = 0;
  if (fail_at + u < end && retry_budget_left(r, failures)) {
    if (probe_unit_at(r, fail_at + u)) return fail_at + u;
    failures++;
    note_failure(r, u);
    bad_at = fail_at + u;
  }
  uint64_t step = u;
  // Gallop backwards.
  while (bad_at + u < good_from && retry_budget_left(r, failures)) {
    uint64_t p = end - bad_at > step ? end - step : bad_at;
    p = fail_at + (p - fail_at) / u * u;
    if (p <= bad_at) p = bad_at + u;
    if (probe_unit_at(r, p)) {
      good_from = p;
      step *= 2;
      continue;
    }
    failures++;
    note_failure(r, good_from - p);
    bad_at = p;
    break;
  }
  // Halve the gap between the failed and the good probe.
  while (bad_at + u < good_from && retry_budget_left(r, failures)) {
    uint64_t mid = bad_at + (good_from - bad_at) / 2;
    mid = fail_at + (mid - fail_at) / u * u;
    if (mid <= bad_at) mid = bad_at + u;
    if (probe_unit_at(r, mid)) {
      good_from = mid;
    } else {
      failures++;
      note_failure(r, 0);
      bad_at = mid;
    }
  }
  log_write(ENGINE_LOG_INFO, "Come-back read of 0x%llX-0x%llX: 0x%llX bytes unreadable, %u failed reads\n",
            static_cast<unsigned long long>(fail_at), static_cast<unsigned long long>(end),
            static_cast<unsigned long long>(good_from - fail_at), failures + 1);
  return good_from;
}

// Zeroes the read area from `from` on: bytes not read never stand for data.
void zero_area_from(block_reader_t* r, uint32_t from) {
  if (from < kPassReadSize) memset(r->buf + r->bs + from, 0, kPassReadSize - from);
}

uint32_t area_bytes_to(const block_reader_t* r, uint64_t x) {
  return x - r->area_offset < kPassReadSize ? static_cast<uint32_t>(x - r->area_offset) : kPassReadSize;
}

// The device went during a read at x: nothing from there to the end of the
// scanned range will be read, and the run says so in its unreadable count.
void mark_gone(block_reader_t* r, uint64_t x) {
  r->device_gone = true;
  const uint64_t limit = scan_limit(r);
  if (x < limit) ranges_add(r->map->skipped, x, limit);
}

// What one read of part of the area gave: all of it, or the whole units
// before the place where it fell short.
struct area_read_t {
  bool ok;
  uint32_t good;
};

// Reads [x, x + len) of the current area into its place in the buffer, as
// the device answers (no retry by pieces). Counts the read; a failure is
// counted in the run's failures, or marks the device gone.
area_read_t read_area(block_reader_t* r, uint64_t x, uint32_t len) {
  r->reads++;
  unsigned char* at = r->buf + r->bs + (x - r->area_offset);
  const int32_t n = disk_pread_once(r->disk, at, len, x);
  uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (got >= len) {
    tally(r->reads_ok);
    note_good(r, x);
    if (r->map->retrying) ranges_remove(r->map->skipped, x, x + len);
    return {true, len};
  }
  const bool gone = block_reader_device_gone();  // before anything else may touch the error
  tally(r->reads_failed);
  const uint32_t good = got / r->unit * r->unit;
  memset(at + good, 0, len - good);
  if (good > 0) {
    note_good(r, x);
    if (r->map->retrying) ranges_remove(r->map->skipped, x, x + good);
  }
  note_failure(r, 0);
  if (gone) mark_gone(r, x + good);
  return {false, good};
}

// Remembers [x, end) as bad, in the run's map and in the disk's cache.
// Returns the end of the run of adjacent bad bytes that now holds it when
// that run is long enough to call the area failing (kDenseRunUnits), else 0.
uint64_t note_bad(block_reader_t* r, uint64_t x, uint64_t end) {
  // Passed over without a byte read, as a stride steps over: a dead source
  // found bad from its first sector on is lost once the rest is stepped
  // over too.
  r->map->stepped_since_good += end - x;
  r->map->bad_bytes_found += end - x;
  ranges_add(r->map->bad, x, end);
  disk_note_unreadable(r->disk, x, end);
  auto it = r->map->bad.upper_bound(x);
  --it;
  return it->second - it->first >= static_cast<uint64_t>(kDenseRunUnits) * r->unit ? it->second : 0;
}

// How the search for the bad sectors of a failed read ended.
enum split_end_t {
  SPLIT_RESOLVED,  // every unit was read into the area or found bad
  SPLIT_DENSE,     // a run of adjacent bad units: a failing area, at ends there
  SPLIT_STOPPED,   // stopped, lost or gone: nothing is known from at on
};

struct split_result_t {
  split_end_t end;
  uint64_t at;
};

// Bad sectors the run must have found before their spacing is trusted.
constexpr uint64_t kMinBadForSpacing = 4;

// The size of the pieces a failed read of len bytes is first cut into: the
// largest power of two of units up to half the mean gap between the bad
// sectors found so far, when that makes at least two pieces of two units;
// else 0 (halve it). Halving alone spends a failed read on each halving
// that holds a bad sector; pieces that most likely hold none read instead.
uint64_t first_piece(const block_reader_t* r, uint64_t len) {
  const read_map_t* m = r->map;
  if (m->bad_bytes_found < kMinBadForSpacing * r->unit) return 0;
  const uint64_t half_gap = m->bytes_tried / m->bad_bytes_found / 2;  // in units
  uint64_t units = 1;
  while (units * 2 <= half_gap) units *= 2;
  const uint64_t piece = units * r->unit;
  return units >= 2 && piece * 2 <= len ? piece : 0;
}

// A part of the failed range: what is known of it, and where it lies.
enum part_state_t : uint8_t {
  PART_UNKNOWN,   // not read yet
  PART_FAILED,    // a read of it (or of it and the good bytes before it) failed
  PART_INFERRED,  // holds a bad unit because a read around it failed and the rest read
};

struct part_t {
  uint64_t first, end;
  part_state_t state;
};

// Finds the bad units of [first + good, end), a range of the current area
// known to hold one: its read failed after delivering `good` bytes (state
// PART_FAILED), or reads around it did (PART_INFERRED). By splitting: a part
// known to fail is read in halves, and when its first half reads the
// second is known to fail without a read. A single unit is bad only when a
// read of it alone failed, so a read that failed once without cause (a
// flaky card) costs a few reads and no data. When a failed read delivered
// part of its bytes, the unit where the device stopped is tried first: a
// device that reports where it stopped has its bad units found in one read
// each. Units are resolved in order, so a run of adjacent bad units is seen
// as soon as it is long enough to call the area failing.
split_result_t split_failing(block_reader_t* r, uint64_t first, uint64_t end, uint32_t good, part_state_t state) {
  const uint64_t u = r->unit;
  std::vector<part_t> todo;  // processed from the back: the leftmost part last in
  // A read of [a, b) failed after delivering `good` bytes: queue what it
  // says, trying the unit where the device stopped first.
  auto failed_read = [&](uint64_t a, uint64_t b, uint32_t good) -> uint64_t {
    const uint64_t at = a + good;
    if (good == 0 || b - at <= u) {
      todo.push_back({at, b, PART_FAILED});
      return 0;
    }
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(u, b - at));
    if (read_area(r, at, len).ok) {
      todo.push_back({at + len, b, PART_INFERRED});
      return 0;
    }
    todo.push_back({at + len, b, PART_UNKNOWN});
    return note_bad(r, at, at + len);
  };
  const uint64_t piece = first_piece(r, end - first);
  if (state == PART_FAILED && good == 0 && piece != 0) {
    // Bad sectors known to lie far apart: pieces first, most of which read.
    for (uint64_t at = first + (end - first - 1) / piece * piece;; at -= piece) {
      todo.push_back({at, std::min(at + piece, end), PART_UNKNOWN});
      if (at == first) break;
    }
  } else if (state == PART_FAILED) {
    const uint64_t dense = failed_read(first, end, good);
    if (dense != 0) return {SPLIT_DENSE, dense};
  } else {
    todo.push_back({first + good, end, state});
  }
  while (!todo.empty()) {
    if (stop_asked(r)) return {SPLIT_STOPPED, todo.back().first};
    part_t part = todo.back();
    todo.pop_back();
    const uint32_t len = static_cast<uint32_t>(part.end - part.first);
    if (part.state == PART_UNKNOWN) {
      const area_read_t got = read_area(r, part.first, len);
      if (got.ok) continue;
      if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first + got.good};
      const uint64_t dense = failed_read(part.first, part.end, got.good);
      if (dense != 0) return {SPLIT_DENSE, dense};
      continue;
    }
    if (len <= u) {
      if (part.state == PART_INFERRED) {
        const area_read_t got = read_area(r, part.first, len);
        if (got.ok) continue;
        if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first};
      }
      const uint64_t dense = note_bad(r, part.first, part.end);
      if (dense != 0) return {SPLIT_DENSE, dense};
      continue;
    }
    const uint64_t mid = part.first + (len / u + 1) / 2 * u;
    const area_read_t left = read_area(r, part.first, static_cast<uint32_t>(mid - part.first));
    if (left.ok) {
      todo.push_back({mid, part.end, PART_INFERRED});
      continue;
    }
    if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first + left.good};
    todo.push_back({mid, part.end, PART_UNKNOWN});
    const uint64_t dense = failed_read(part.first, mid, left.good);
    if (dense != 0) return {SPLIT_DENSE, dense};
  }
  return {SPLIT_RESOLVED, end};
}

// The area's known-unreadable ranges among its first area_good bytes.
void collect_holes(block_reader_t* r) {
  r->holes.clear();
  const uint64_t first = r->area_offset, end = r->area_offset + r->area_good;
  for (const byte_ranges_t* m : {&r->map->bad, &r->map->skipped}) {
    if (m == &r->map->skipped && r->map->retrying) continue;
    auto it = m->upper_bound(first);
    if (it != m->begin()) --it;
    for (; it != m->end() && it->first < end; ++it) {
      const uint64_t a = std::max(it->first, first), b = std::min(it->second, end);
      if (a < b) r->holes.push_back({static_cast<uint32_t>(a - first), static_cast<uint32_t>(b - first)});
    }
  }
  // A stretch stepped over may cover bad ranges found before: join what
  // overlaps, so the holes lie in order of their ends too.
  std::sort(r->holes.begin(), r->holes.end());
  size_t n = 0;
  for (const auto& h : r->holes) {
    if (n > 0 && h.first <= r->holes[n - 1].second) {
      r->holes[n - 1].second = std::max(r->holes[n - 1].second, h.second);
    } else {
      r->holes[n++] = h;
    }
  }
  r->holes.resize(n);
  for (const auto& h : r->holes) memset(r->buf + r->bs + h.first, 0, h.second - h.first);
}

}  // namespace

void read_map_reset(read_map_t* map, uint64_t first, uint64_t end) {
  *map = read_map_t();
  map->scan_first = first;
  map->scan_end = end;
}

void read_map_close(read_map_t* map) {
  for (const auto& r : map->skipped) ranges_add(map->bad, r.first, r.second);
  map->skipped.clear();
  map->retrying = false;
}

uint64_t read_map_unreadable_bytes(const read_map_t* map) {
  const uint64_t first = map->scan_first;
  const uint64_t end = map->scan_end > first ? map->scan_end : UINT64_MAX;
  byte_ranges_t all = map->bad;
  for (const auto& r : map->skipped) ranges_add(all, r.first, r.second);
  return ranges_sum_inside(all, first, end);
}

void block_reader_init(block_reader_t* r, disk_dev_t* disk, uint32_t bs) {
  r->disk = disk;
  r->bs = bs;
  r->window = bs > kHeaderWindowMin ? bs : kHeaderWindowMin;
  r->buf_size = bs + kPassReadSize;
  r->buf = static_cast<unsigned char*>(alloc_or_exit(r->buf_size));
  r->prev = r->buf;
  r->cur = r->buf + bs;
  r->cur_offset = 0;
  r->area_offset = 0;
  r->area_good = 0;
  r->area_known = 0;
  r->unit = probe_unit(disk);
  r->own_map = read_map_t();
  r->map = &r->own_map;
  r->probe.assign(r->unit, 0);
  r->last_read_failed = false;
  r->holes.clear();
  r->reads_ok = nullptr;
  r->reads_failed = nullptr;
  r->device_gone = false;
  r->reads = 0;
  r->stop = nullptr;
  r->publish = nullptr;
}

void block_reader_free(block_reader_t* r) {
  free(r->buf);
  r->buf = nullptr;
  r->prev = r->cur = nullptr;
  r->own_map = read_map_t();
  r->probe.clear();
}

uint32_t block_reader_readable_part(const block_reader_t* r) {
  if (r->cur_offset < r->area_offset) return 0;
  const uint64_t pos = r->cur_offset - r->area_offset;
  uint64_t end = std::min<uint64_t>(pos + r->bs, r->area_good);
  if (end <= pos) return 0;
  // The first hole that ends after the block's start.
  auto it = std::upper_bound(r->holes.begin(), r->holes.end(), pos,
                             [](uint64_t p, const std::pair<uint32_t, uint32_t>& h) { return p < h.second; });
  if (it != r->holes.end() && it->first < end) end = std::max<uint64_t>(it->first, pos);
  return static_cast<uint32_t>(end - pos);
}

bool block_reader_block_readable(const block_reader_t* r) { return block_reader_readable_part(r) == r->bs; }

namespace {

// A failed read at fail_at inside a stretch stepped over, while the passes
// come back to those: the part from the failure to where the stretch reads
// again is bad. Returns where reading goes on.
uint64_t come_back_failure(block_reader_t* r, uint64_t fail_at, uint64_t skipped_end) {
  uint64_t resume = retry_budget_left(r, 0) ? find_readable_tail(r, fail_at, skipped_end) : skipped_end;
  if (stop_asked(r) && !block_reader_lost(r)) resume = std::max<uint64_t>(resume, fail_at + r->unit);
  ranges_remove(r->map->skipped, fail_at, resume);
  ranges_add(r->map->bad, fail_at, resume);
  // The rest of the block where reading goes on is not carved (the block
  // holds bad bytes) but may well read: ask for it, so that only bytes the
  // device refused count as unreadable.
  const uint64_t block_end = std::min(grid_up(r, resume), skipped_end);
  if (resume < block_end && !stop_asked(r)) {
    std::vector<unsigned char> rest(block_end - resume);
    r->reads++;
    const int32_t n = disk_pread_once(r->disk, rest.data(), static_cast<uint32_t>(rest.size()), resume);
    if (n == static_cast<int32_t>(rest.size())) {
      tally(r->reads_ok);
      ranges_remove(r->map->skipped, resume, block_end);
    } else {
      tally(r->reads_failed);
      r->map->failed_reads++;
      if (block_reader_device_gone()) mark_gone(r, resume);
    }
  }
  return resume;
}

// Reads the area's bytes [from, expected) (from the bytes it already holds
// on): the known-unreadable ranges are passed over without a read, every
// other stretch is read whole, and a stretch whose read fails is split for
// its bad units. Stops early where a failing area begins (which is then
// stepped over), or when the source is lost or the run stopped. Sets
// area_good and area_known.
void fill_area(block_reader_t* r, uint32_t from, uint32_t expected) {
  uint32_t p = from;
  const uint64_t offset = r->area_offset;
  while (p < expected) {
    if (stop_asked(r)) {
      r->area_good = r->area_known = p;
      if (block_reader_lost(r)) r->area_known = kPassReadSize;
      return;
    }
    const uint64_t x = offset + p;
    const uint64_t known = unreadable_end_at(r, x);
    if (known != 0) {
      p = known - offset < expected ? static_cast<uint32_t>(known - offset) : expected;
      r->last_read_failed = true;
      continue;
    }
    const uint32_t len = before_unreadable(r, x, expected - p);
    r->map->bytes_tried += len;
    const area_read_t got = read_area(r, x, len);
    if (got.ok) {
      p += len;
      continue;
    }
    r->last_read_failed = true;
    uint64_t fail_at = x + got.good;
    part_state_t state = PART_FAILED;
    if (block_reader_lost(r)) {
      ranges_add(r->map->skipped, fail_at, scan_limit(r));
      r->area_good = p + got.good;
      r->area_known = kPassReadSize;
      return;
    }
    // Coming back to a stretch stepped over, a failure next to a known bad
    // range may be the failing area going on: when its first unit fails
    // alone too, find where the area ends.
    const uint64_t skipped_end = r->map->retrying ? ranges_end_at(r->map->skipped, fail_at) : 0;
    if (skipped_end != 0 && ranges_start_before(r->map->bad, fail_at) != fail_at) {
      const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(r->unit, x + len - fail_at));
      if (!read_area(r, fail_at, first).ok) {
        if (block_reader_lost(r)) ranges_add(r->map->skipped, fail_at, scan_limit(r));
        const uint64_t resume = block_reader_lost(r) ? fail_at : come_back_failure(r, fail_at, skipped_end);
        r->area_good = p + got.good;
        r->area_known = block_reader_lost(r) ? kPassReadSize : std::max(area_bytes_to(r, resume), r->area_good);
        return;
      }
      fail_at += first;
      state = PART_INFERRED;
      if (fail_at >= x + len) {  // the read failed, its parts did not
        p += len;
        continue;
      }
    }
    split_result_t split{SPLIT_DENSE, fail_at};
    if (r->map->bad.size() < kMaxScatteredBadRanges) {
      split = split_failing(r, x, x + len, static_cast<uint32_t>(fail_at - x), state);
    } else {
      log_write(ENGINE_LOG_INFO, "Read error at 0x%llX: too many bad sectors to find them one by one\n",
                static_cast<unsigned long long>(fail_at));
    }
    if (split.end == SPLIT_RESOLVED) {
      p += len;
      continue;
    }
    r->area_good = area_bytes_to(r, split.at);
    if (split.end == SPLIT_STOPPED) {
      r->area_known = r->area_good;
      if (block_reader_lost(r)) {
        ranges_add(r->map->skipped, split.at, scan_limit(r));
        r->area_known = kPassReadSize;
      }
      return;
    }
    // A failing area: step over it from the end of the bad run, or, coming
    // back to a stretch stepped over, find where the stretch reads again.
    uint64_t resume;
    const uint64_t stretch_end = r->map->retrying ? ranges_end_at(r->map->skipped, split.at) : 0;
    if (stretch_end != 0) {
      resume = come_back_failure(r, split.at - r->unit, stretch_end);
    } else {
      log_write(ENGINE_LOG_INFO, "Read error at 0x%llX\n", static_cast<unsigned long long>(split.at));
      resume = step_over(r, split.at);
    }
    r->area_known = block_reader_lost(r) ? kPassReadSize : std::max(area_bytes_to(r, resume), r->area_good);
    return;
  }
  r->area_good = r->area_known = kPassReadSize;
}

}  // namespace

bool block_reader_refill(block_reader_t* r, uint64_t offset, bool keep_prev) {
  // Bytes of the last area from offset on that were read (their holes
  // included) stay: they are moved to the front instead of read again.
  uint32_t kept = 0;
  if (offset >= r->area_offset && offset - r->area_offset < r->area_good)
    kept = r->area_good - static_cast<uint32_t>(offset - r->area_offset);
  if (keep_prev) {
    memmove(r->buf, r->cur, r->bs);
  } else {
    memset(r->buf, 0, r->bs);
  }
  unsigned char* area = r->buf + r->bs;
  if (kept > 0) memmove(area, area + (offset - r->area_offset), kept);
  r->prev = r->buf;
  r->cur = area;
  r->cur_offset = offset;
  r->area_offset = offset;
  r->area_good = 0;
  r->area_known = 0;
  r->last_read_failed = false;
  zero_area_from(r, kept);

  // What the device holds at offset: a read that crosses its end is complete
  // when it delivers everything up to the end. Past the end nothing is read
  // and nothing fails.
  const uint64_t end = device_end(r->disk);
  const uint32_t expected = offset >= end ? 0 : end - offset < kPassReadSize ? static_cast<uint32_t>(end - offset)
                                                                             : kPassReadSize;
  kept = std::min(kept, expected);
  if (block_reader_lost(r)) {
    // Nothing more is asked of a lost source.
    r->area_good = kept;
    r->area_known = kPassReadSize;
    r->last_read_failed = true;
  } else {
    // Sectors the disk's cache already knows unreadable (found by an
    // earlier scan of it) are not asked for again.
    disk_known_unreadable(r->disk, offset + kept, offset + expected, &r->map->bad);
    fill_area(r, kept, expected);
  }
  collect_holes(r);
  return !r->last_read_failed && r->holes.empty() && r->area_good == kPassReadSize;
}
