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

typedef std::map<uint64_t, uint64_t> range_map;

// The sector size when it divides the read area, else 512: the unit of the
// probe reads and of a failed read's good part.
uint32_t probe_unit(const disk_dev_t* disk) {
  const uint32_t ss = disk != nullptr ? disk->sector_size : 0;
  if (ss >= 512 && ss <= kPassReadSize && kPassReadSize % ss == 0) return ss;
  return 512;
}

// The end of the range of m that holds x, or 0 when none does.
uint64_t range_end_at(const range_map& m, uint64_t x) {
  auto it = m.upper_bound(x);
  if (it == m.begin()) return 0;
  --it;
  return it->second > x ? it->second : 0;
}

// The start of the first range of m that begins after x, or UINT64_MAX.
uint64_t next_range_start(const range_map& m, uint64_t x) {
  auto it = m.upper_bound(x);
  return it == m.end() ? UINT64_MAX : it->first;
}

// Adds [first, end), joined with the ranges it touches.
void range_add(range_map& m, uint64_t first, uint64_t end) {
  if (first >= end) return;
  auto it = m.upper_bound(first);
  if (it != m.begin()) {
    auto before = std::prev(it);
    if (before->second >= first) {
      first = before->first;
      end = std::max(end, before->second);
      it = m.erase(before);
    }
  }
  while (it != m.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = m.erase(it);
  }
  m[first] = end;
}

// Takes [first, end) out of m, cutting the ranges it overlaps.
void range_remove(range_map& m, uint64_t first, uint64_t end) {
  if (first >= end) return;
  auto it = m.upper_bound(first);
  if (it != m.begin()) --it;
  while (it != m.end() && it->first < end) {
    const uint64_t a = it->first, b = it->second;
    if (b <= first) {
      ++it;
      continue;
    }
    it = m.erase(it);
    if (a < first) m[a] = first;
    if (b > end) {
      m[end] = b;
      break;
    }
  }
}

uint64_t clipped_sum(const range_map& m, uint64_t first, uint64_t end) {
  uint64_t sum = 0;
  for (const auto& r : m) {
    const uint64_t a = std::max(r.first, first), b = std::min(r.second, end);
    if (a < b) sum += b - a;
  }
  return sum;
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
  const uint64_t bad = range_end_at(r->map->bad, x);
  if (bad != 0) return bad;
  return r->map->retrying ? 0 : range_end_at(r->map->skipped, x);
}

// Bytes from x (at most len) before the next known-unreadable range.
uint32_t before_unreadable(const block_reader_t* r, uint64_t x, uint32_t len) {
  uint64_t next = next_range_start(r->map->bad, x);
  if (!r->map->retrying) next = std::min(next, next_range_start(r->map->skipped, x));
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
  const int32_t n = r->disk->pread(r->disk, r->probe.data(), len, x);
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
      range_add(r->map->skipped, fail_at, std::max(last, fail_at + r->unit));
      return std::max(last, fail_at + r->unit);
    }
    if (probe_at >= limit || block_reader_lost(r)) {
      if (!block_reader_lost(r)) r->map->stepped_since_good += limit - last;
      range_add(r->map->skipped, fail_at, limit);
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
      range_add(r->map->skipped, fail_at, probe_at);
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

}  // namespace

void read_map_reset(read_map_t* map, uint64_t first, uint64_t end) {
  *map = read_map_t();
  map->scan_first = first;
  map->scan_end = end;
}

void read_map_close(read_map_t* map) {
  for (const auto& r : map->skipped) range_add(map->bad, r.first, r.second);
  map->skipped.clear();
  map->retrying = false;
}

uint64_t read_map_unreadable_bytes(const read_map_t* map) {
  const uint64_t first = map->scan_first;
  const uint64_t end = map->scan_end > first ? map->scan_end : UINT64_MAX;
  range_map all = map->bad;
  for (const auto& r : map->skipped) range_add(all, r.first, r.second);
  return clipped_sum(all, first, end);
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
  r->last_read = 0;
  r->last_read_failed = false;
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

bool block_reader_block_readable(const block_reader_t* r) {
  if (r->cur_offset < r->area_offset) return false;
  return r->cur_offset - r->area_offset + r->bs <= r->area_good;
}

bool block_reader_refill(block_reader_t* r, uint64_t offset, bool keep_prev) {
  if (keep_prev) {
    memmove(r->buf, r->cur, r->bs);
  } else {
    memset(r->buf, 0, r->bs);
  }
  r->prev = r->buf;
  r->cur = r->buf + r->bs;
  r->cur_offset = offset;
  r->area_offset = offset;
  r->area_good = 0;
  r->area_known = 0;
  r->last_read = 0;
  unsigned char* area = r->buf + r->bs;

  // What the device holds at offset: a read that crosses its end is complete
  // when it delivers everything up to the end. Past the end nothing is read
  // and nothing fails.
  const uint64_t end = device_end(r->disk);
  const uint32_t expected = offset >= end ? 0 : end - offset < kPassReadSize ? static_cast<uint32_t>(end - offset)
                                                                             : kPassReadSize;
  r->last_read_failed = false;
  if (expected == 0) {
    zero_area_from(r, 0);
    r->area_good = r->area_known = kPassReadSize;
    return true;
  }
  // Nothing more is asked of a lost source, nor for bytes known unreadable.
  const uint64_t unreadable_end = unreadable_end_at(r, offset);
  if (block_reader_lost(r) || unreadable_end != 0) {
    zero_area_from(r, 0);
    r->area_known = block_reader_lost(r) ? kPassReadSize : area_bytes_to(r, unreadable_end);
    r->last_read_failed = true;
    return false;
  }
  const uint32_t ask = before_unreadable(r, offset, expected);
  r->reads++;
  const int32_t n = r->disk->pread(r->disk, area, ask == expected ? kPassReadSize : ask, offset);
  r->last_read = n;
  uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (got > ask) got = ask;
  if (got >= ask) {
    tally(r->reads_ok);
    note_good(r, offset);
    if (r->map->retrying) range_remove(r->map->skipped, offset, offset + ask);
    if (ask == expected) {
      // Backends zero the tail past the device's end; do it here too so
      // stale bytes of an earlier read can never stand in for it.
      zero_area_from(r, got);
      r->area_good = r->area_known = kPassReadSize;
      return true;
    }
    // The read stopped short of a known-unreadable range.
    zero_area_from(r, ask);
    r->area_good = ask;
    const uint64_t next_end = unreadable_end_at(r, offset + ask);
    r->area_known = next_end != 0 ? area_bytes_to(r, next_end) : ask;
    r->last_read_failed = true;
    return false;
  }

  // Short: the bytes delivered are good up to their last whole unit.
  tally(r->reads_failed);
  r->last_read_failed = true;
  const uint32_t good = got / r->unit * r->unit;
  zero_area_from(r, good);
  r->area_good = good;
  if (block_reader_device_gone()) {
    r->device_gone = true;
    r->area_known = kPassReadSize;
    return false;
  }
  if (good > 0) note_good(r, offset);
  if (r->map->retrying) range_remove(r->map->skipped, offset, offset + good);
  note_failure(r, 0);
  const uint64_t fail_at = offset + good;
  uint64_t resume;
  const uint64_t skipped_end = r->map->retrying ? range_end_at(r->map->skipped, fail_at) : 0;
  if (skipped_end != 0) {
    // Coming back to a stretch stepped over earlier: the part from the
    // failure to where it reads again is bad; the rest of the stretch is
    // still to be read by the come-back walk.
    resume = retry_budget_left(r, 0) ? find_readable_tail(r, fail_at, skipped_end) : skipped_end;
    if (stop_asked(r) && !block_reader_lost(r)) resume = std::max<uint64_t>(resume, fail_at + r->unit);
    range_remove(r->map->skipped, fail_at, resume);
    range_add(r->map->bad, fail_at, resume);
    // The rest of the block where reading goes on is not carved (the block
    // holds bad bytes) but may well read: ask for it, so that only bytes the
    // device refused count as unreadable.
    const uint64_t block_end = std::min(grid_up(r, resume), skipped_end);
    if (resume < block_end && !stop_asked(r)) {
      std::vector<unsigned char> rest(block_end - resume);
      r->reads++;
      const int32_t n = r->disk->pread(r->disk, rest.data(), static_cast<uint32_t>(rest.size()), resume);
      if (n == static_cast<int32_t>(rest.size())) {
        tally(r->reads_ok);
        range_remove(r->map->skipped, resume, block_end);
      } else {
        tally(r->reads_failed);
        if (block_reader_device_gone()) r->device_gone = true;
      }
    }
  } else {
    log_write(ENGINE_LOG_INFO, "Read error at 0x%llX\n", static_cast<unsigned long long>(fail_at));
    resume = step_over(r, fail_at);
  }
  r->area_known = block_reader_lost(r) ? kPassReadSize : std::max(area_bytes_to(r, resume), good);
  return false;
}
