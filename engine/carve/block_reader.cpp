#include "engine/carve/block_reader.h"

#include <algorithm>
#include <cmath>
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

// One read of a unit where the run first read data, asked of the device
// itself: the read cache may still hold those bytes from before the source
// stopped answering. True when it read; a failure is counted, not judged.
bool source_answers(block_reader_t* r) {
  const uint64_t at = r->map->first_good;
  if (at == UINT64_MAX || r->device_gone) return false;
  r->reads++;
  const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(r->unit, device_end(r->disk) - at));
  const int32_t n = disk_is_cached(r->disk) ? read_cache_pread_uncached(r->disk, r->probe.data(), len, at)
                                            : r->disk->pread(r->disk, r->probe.data(), len, at);
  if (n == static_cast<int32_t>(len)) {
    tally(r->reads_ok);
    note_good(r, at);
    return true;
  }
  tally(r->reads_failed);
  r->map->failed_reads++;
  if (block_reader_device_gone()) r->device_gone = true;
  return false;
}

// The lost rule. Nothing has been readable for kMaxConsecutiveFailedReads
// reads, or for as many bytes as the scanned range holds: either the source
// answers nothing any more, or the reads all fell on areas that are bad
// (coming back to the stretches stepped over reads nothing else). One read
// where the source read before tells the two apart; only a source that
// fails there too is lost.
void check_lost(block_reader_t* r) {
  read_map_t* m = r->map;
  if (m->lost) return;
  if (m->consecutive_failures < kMaxConsecutiveFailedReads && m->stepped_since_good < scan_size(r)) return;
  const uint32_t failures = m->consecutive_failures;
  const uint64_t stepped = m->stepped_since_good;
  if (source_answers(r)) {
    log_write(ENGINE_LOG_INFO, "%u reads failed in a row, but the source still reads at 0x%llX: bad areas, not a lost source\n",
              failures, static_cast<unsigned long long>(m->first_good));
    return;
  }
  m->lost = true;
  log_write(ENGINE_LOG_ERROR,
            "Nothing could be read for %u reads over %llu bytes, nor where the source read before: the source is lost (%llu failed reads in all)\n",
            failures, static_cast<unsigned long long>(stepped), static_cast<unsigned long long>(m->failed_reads));
}

// A read fell short after stepping over `stepped` bytes since the last one.
void note_failure(block_reader_t* r, uint64_t stepped) {
  read_map_t* m = r->map;
  m->failed_reads++;
  m->consecutive_failures++;
  m->stepped_since_good += stepped;
  check_lost(r);
}

// The source was lost with reading at x: nothing from there to the end of
// the scanned range is read while it stays lost (read_map_t::lost_from).
void note_lost_from(block_reader_t* r, uint64_t x) {
  r->map->lost_from = std::min(r->map->lost_from, x);
}

void note_area_bad(block_reader_t* r, uint64_t x, uint64_t end);

// Reads [x, x + len) into a buffer of its own (the bytes are not kept);
// true when it came back whole. Counts the read and, on failure, whether
// the device went.
bool probe_at(block_reader_t* r, uint64_t x, uint32_t len) {
  r->reads++;
  len = static_cast<uint32_t>(std::min<uint64_t>(len, device_end(r->disk) - x));
  if (r->probe.size() < len) r->probe.resize(len);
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
  if (block_reader_lost(r) || r->map->first_good == UINT64_MAX || stop_asked(r)) return;
  if (source_answers(r)) return;
  r->map->consecutive_failures++;
  if (!r->map->lost) {
    r->map->lost = true;
    log_write(ENGINE_LOG_ERROR, "Read error at 0x%llX, where the source read before: the source is lost\n",
              static_cast<unsigned long long>(r->map->first_good));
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
  uint64_t probe_at_x = grid_up(r, fail_at + stride);
  uint32_t probes = 0;
  for (;;) {
    if (stop_asked(r) && !block_reader_lost(r)) {
      // Stopped by the user: only what was stepped over counts.
      ranges_add(r->map->skipped, fail_at, std::max(last, fail_at + r->unit));
      return std::max(last, fail_at + r->unit);
    }
    if (block_reader_lost(r)) {
      note_lost_from(r, fail_at);
      return limit;
    }
    if (probe_at_x >= limit) {
      if (!block_reader_lost(r)) r->map->stepped_since_good += limit - last;
      ranges_add(r->map->skipped, fail_at, limit);
      check_lost(r);
      confirm_alive(r);
      return limit;
    }
    // Already known unreadable there: step past it without a read.
    const uint64_t known = unreadable_end_at(r, probe_at_x);
    if (known != 0) {
      r->map->stepped_since_good += known - last;
      last = known;
      probe_at_x = grid_up(r, known);
      continue;
    }
    probes++;
    if (r->publish != nullptr) __atomic_store_n(r->publish, probe_at_x, __ATOMIC_RELAXED);
    if (probe_at(r, probe_at_x, r->unit)) {
      ranges_add(r->map->skipped, fail_at, probe_at_x);
      log_write(ENGINE_LOG_INFO, "Read error at 0x%llX: stepped over 0x%llX bytes in %u reads\n",
                static_cast<unsigned long long>(fail_at), static_cast<unsigned long long>(probe_at_x - fail_at), probes);
      return probe_at_x;
    }
    note_failure(r, probe_at_x - last);
    if (!block_reader_lost(r)) note_area_bad(r, probe_at_x, probe_at_x + r->unit);
    last = probe_at_x;
    stride *= 2;
    probe_at_x = grid_up(r, probe_at_x + stride);
  }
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
  note_lost_from(r, x);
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

// Bad sectors found before their spacing is trusted.
constexpr uint64_t kMinBadForSpacing = 4;

// Adjacent bad units that make a failing area (see kDenseRunUnits).
uint64_t dense_run_units(const block_reader_t* r) {
  const read_map_t* m = r->map;
  if (m->bad_bytes_found < kMinBadForSpacing * r->unit) return kDenseRunUnits;
  return m->bytes_tried / m->bad_bytes_found >= kSparseBadGap ? kSparseRunUnits : kDenseRunUnits;
}

// Remembers [x, end) as bad, in the run's map and in the disk's cache:
// units a read of them alone found unreadable. Returns the end of the run
// of adjacent bad bytes that now holds it when that run is long enough to
// call the area failing (dense_run_units), else 0.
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
  return it->second - it->first >= dense_run_units(r) * r->unit ? it->second : 0;
}

// How the search for the bad units of a failed read ended.
enum split_end_t {
  SPLIT_RESOLVED,  // every unit was read into the area or found bad
  SPLIT_DENSE,     // a run of adjacent bad units: a failing area, at ends there
  SPLIT_STOPPED,   // stopped, lost or gone: nothing is known from at on
};

struct split_result_t {
  split_end_t end;
  uint64_t at;
  bool found_bad;  // a unit of the range failed a read of it alone
};

// Reads [first, end) of the current area unit by unit, each into its place
// in the buffer; a unit that fails alone is bad. Stops where a run of
// adjacent bad units is long enough to call the area failing.
split_result_t scrape(block_reader_t* r, uint64_t first, uint64_t end) {
  bool found = false;
  for (uint64_t x = first; x < end; x += r->unit) {
    if (stop_asked(r)) return {SPLIT_STOPPED, x, found};
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(r->unit, end - x));
    if (read_area(r, x, len).ok) continue;
    if (block_reader_lost(r)) return {SPLIT_STOPPED, x, found};
    found = true;
    const uint64_t dense = note_bad(r, x, x + len);
    if (dense != 0) return {SPLIT_DENSE, dense, found};
  }
  return {SPLIT_RESOLVED, end, found};
}

// The price of a failed read, in reads that deliver: a card that retries a
// bad sector answers a read of it in about 20 ms where a good read takes
// about one. The search for a failed read's bad units weighs its reads by
// these prices.
constexpr double kFailedReadPrice = 20;
// Units of the prior the density of scattered bad units starts from: one
// bad unit in a pass read, before any is found.
constexpr double kPriorUnits = kPassReadSize / 512.0;

// How thick scattered bad units lie, as a share of the units: those found
// by reading them alone over those the passes asked for, from a prior of
// one in a pass read.
double bad_density(const block_reader_t* r) {
  const double found = static_cast<double>(r->map->bad_bytes_found / r->unit);
  const double tried = static_cast<double>(r->map->bytes_tried / r->unit);
  return std::min(0.5, (found + 1) / (tried + kPriorUnits));
}

// Expected prices (in reads, kFailedReadPrice for a failure) of finding the
// bad units of n units at density p, with the choice they lead to, as a
// small table for one search: known = n units known to hold a bad one,
// unknown = n units not read yet.
class split_prices_t {
 public:
  explicit split_prices_t(double p) : log_good_(std::log1p(-p)), p_(p) {}

  // Whether n units known to hold a bad one are best read unit by unit;
  // otherwise their first half is read, and the rest searched by what it
  // answers.
  bool scrape(uint64_t n) { return known(n).scrape; }
  // Whether n units not read yet are best read unit by unit at once, where
  // bad units lie so thick that a read of them all would fail anyway.
  bool scrape_unread(uint64_t n) {
    unknown(n);
    return at(n).scrape_unread;
  }

 private:
  struct entry_t {
    uint64_t n;
    double known, unknown;
    bool scrape, scrape_unread, has_known, has_unknown;
  };
  // The chance that n units hold a bad one.
  double fails(uint64_t n) const { return -std::expm1(static_cast<double>(n) * log_good_); }
  entry_t& at(uint64_t n) {
    for (entry_t& e : table_)
      if (e.n == n) return e;
    table_.push_back({n, 0, 0, false, false, false, false});
    return table_.back();
  }
  const entry_t& known(uint64_t n) {
    if (at(n).has_known) return at(n);
    const double q = fails(n);
    // Each unit read once, each bad one (n p of them, given one) failing.
    double best = static_cast<double>(n) * (1 + kFailedReadPrice * p_ / q);
    bool scrape = true;
    if (n >= 2) {
      const uint64_t m = n / 2;
      const double left_fails = fails(m) / q;
      const double split = 1 + kFailedReadPrice * left_fails + left_fails * (known(m).known + unknown(n - m)) +
                           (1 - left_fails) * known(n - m).known;
      if (split < best) {
        best = split;
        scrape = false;
      }
    }
    entry_t& e = at(n);
    e.known = best;
    e.scrape = scrape;
    e.has_known = true;
    return e;
  }
  double unknown(uint64_t n) {
    if (at(n).has_unknown) return at(n).unknown;
    const double q = fails(n);
    const double read_first = 1 + kFailedReadPrice * q + q * known(n).known;
    const double one_by_one = static_cast<double>(n) * (1 + kFailedReadPrice * p_);
    entry_t& e = at(n);
    e.unknown = std::min(read_first, one_by_one);
    e.scrape_unread = one_by_one < read_first;
    e.has_unknown = true;
    return e.unknown;
  }
  double log_good_;
  double p_;
  std::vector<entry_t> table_;
};

// A part of the failed range: what is known of it, and where it lies.
struct part_t {
  uint64_t first, end;
  bool failing;  // known to hold a bad unit; else not read yet
};

// The bad units of [first + good, end), a failed read of the current area
// that delivered its first `good` bytes, found at the least expected price
// at the density the run has seen (split_prices_t): a part known to hold a
// bad unit is halved, its first half read and, when that reads, the second
// known to fail without a read, until reading its units one by one is
// cheaper. Where bad units lie thin that is a handful of halvings and a
// few units; where they lie thick, every unit of the read. A unit is bad
// only when a read of it alone failed, so a read that failed once without
// cause (a flaky card) costs a few reads and no data. When a failed read
// delivered part of its bytes, the unit where the device stopped is tried
// first: a device that reports where it stopped has its bad units found in
// one read each. Units are resolved in order, so a run of adjacent bad
// units is seen as soon as it is long enough to call the area failing.
split_result_t split_failing(block_reader_t* r, uint64_t first, uint64_t end, uint32_t good) {
  const uint64_t u = r->unit;
  split_prices_t prices(bad_density(r));
  bool found = false;
  std::vector<part_t> todo;  // processed from the back: the leftmost part last in
  // A read of [a, b) failed after delivering `got` bytes: queue what it
  // says, trying the unit where the device stopped first.
  auto failed_read = [&](uint64_t a, uint64_t b, uint32_t got) -> uint64_t {
    const uint64_t at = a + got;
    if (got == 0 || b - at <= u) {
      todo.push_back({at, b, true});
      return 0;
    }
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(u, b - at));
    if (read_area(r, at, len).ok) {
      todo.push_back({at + len, b, true});
      return 0;
    }
    todo.push_back({at + len, b, false});
    found = true;
    return note_bad(r, at, at + len);
  };
  const uint64_t first_dense = failed_read(first, end, good);
  if (first_dense != 0) return {SPLIT_DENSE, first_dense, found};
  while (!todo.empty()) {
    if (stop_asked(r)) return {SPLIT_STOPPED, todo.back().first, found};
    const part_t part = todo.back();
    todo.pop_back();
    const uint32_t len = static_cast<uint32_t>(part.end - part.first);
    const uint64_t units = (len + u - 1) / u;
    if (!part.failing && units > 1 && prices.scrape_unread(units)) {
      const split_result_t one_by_one = scrape(r, part.first, part.end);
      found = found || one_by_one.found_bad;
      if (one_by_one.end != SPLIT_RESOLVED) return {one_by_one.end, one_by_one.at, found};
      continue;
    }
    if (!part.failing) {
      const area_read_t got = read_area(r, part.first, len);
      if (got.ok) continue;
      if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first + got.good, found};
      const uint64_t dense = failed_read(part.first, part.end, got.good);
      if (dense != 0) return {SPLIT_DENSE, dense, found};
      continue;
    }
    if (units <= 1 || prices.scrape(units)) {
      const split_result_t one_by_one = scrape(r, part.first, part.end);
      found = found || one_by_one.found_bad;
      if (one_by_one.end != SPLIT_RESOLVED) return {one_by_one.end, one_by_one.at, found};
      continue;
    }
    const uint64_t mid = part.first + units / 2 * u;
    const area_read_t left = read_area(r, part.first, static_cast<uint32_t>(mid - part.first));
    if (left.ok) {
      todo.push_back({mid, part.end, true});
      continue;
    }
    if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first + left.good, found};
    todo.push_back({mid, part.end, false});
    const uint64_t dense = failed_read(part.first, mid, left.good);
    if (dense != 0) return {SPLIT_DENSE, dense, found};
  }
  return {SPLIT_RESOLVED, end, found};
}

// Remembers [x, end) as part of a failing area, in the run's map and the
// disk's cache. Not counted in the density of scattered bad units: an
// area's sectors say nothing of how thick they lie elsewhere.
void note_area_bad(block_reader_t* r, uint64_t x, uint64_t end) {
  if (x >= end) return;
  ranges_add(r->map->bad, x, end);
  disk_note_unreadable(r->disk, x, end);
}

// One unit read alone at x while an area is searched; a failure is counted
// and the unit remembered bad. True when it read.
bool probe_unit_at(block_reader_t* r, uint64_t x, uint32_t* failures) {
  if (ranges_end_at(r->map->bad, x) != 0) return false;
  if (probe_at(r, x, r->unit)) return true;
  (*failures)++;
  note_failure(r, 0);
  if (!block_reader_lost(r)) note_area_bad(r, x, x + r->unit);
  return false;
}

// Halves the distance between a unit that failed (bad) and one that read
// (good), in either order, until the two lie side by side: an edge of a
// failing area, found in log2 of the distance reads. Returns false when
// the run stopped or the source was lost on the way.
bool halve_to_edge(block_reader_t* r, uint64_t* bad, uint64_t* good, uint32_t* failures) {
  const uint64_t u = r->unit;
  for (;;) {
    const uint64_t lo = std::min(*bad, *good), hi = std::max(*bad, *good);
    if (hi - lo <= u) return true;
    if (stop_asked(r)) return false;
    const uint64_t mid = lo + (hi - lo) / u / 2 * u;
    if (probe_unit_at(r, mid, failures)) {
      *good = mid;
    } else {
      if (block_reader_lost(r)) return false;
      *bad = mid;
    }
  }
}

// Inside a failing area, two units this far apart that both failed are
// taken to hold only bad units between them; a readable gap between two
// areas at least this long is always found, and read. In an area longer
// than kAreaChecks times that, the gaps found are those of at least a
// kAreaChecks-th of it, so that searching an area costs a bounded number
// of failed reads however large it is.
constexpr uint64_t kMaxUncheckedGap = 0x10000;
constexpr uint64_t kAreaChecks = 16;

// The come-back walk reads a stretch [first, end) that was stepped over
// right after a run of adjacent bad units ended at `first` (first - unit is
// bad); its end read when the strides stepped to it, or is the end of the
// scanned range. Its failing areas are told from the readable stretches
// between them by halving distances, never unit by unit:
// - the far edge: halving between the last unit known bad and the end, so
//   the area's end costs log2 of the stretch in reads, about half of them
//   failing;
// - the rest of it, back to `first`: a unit halfway between two that failed
//   is read, down to kMaxUncheckedGap apart; one that reads shows a gap
//   between two areas, whose edges are found by halving again.
// What lies between two failed units closer than that is taken for bad;
// the gaps and the stretch after the far edge are left to be read as any
// other stretch (a bad sector there is found as anywhere else). What could
// not be decided (a stop, a lost source) stays skipped.
void trim_stretch(block_reader_t* r, uint64_t first, uint64_t end) {
  const uint64_t u = r->unit;
  uint32_t failures = 0;
  uint64_t bad = first - u, good = end;
  // The last unit known bad inside the stretch (a stride that failed, or
  // the cache of an earlier scan): halving starts from there.
  auto known = r->map->bad.lower_bound(end);
  if (known != r->map->bad.begin() && (--known)->second > first) bad = std::min(known->second, end) - u;
  if (good >= scan_limit(r)) {
    // No unit past the stretch is known to read: its last one is the
    // other end to halve towards.
    good = scan_limit(r);
    if (bad + u < good && probe_unit_at(r, good - u, &failures)) good -= u;
    else if (bad + u < good) bad = good - u;
  }
  bool edge = !block_reader_lost(r) && halve_to_edge(r, &bad, &good, &failures);
  // An edge is the area's when the unit before it failed too: a bad sector
  // of its own past the area (where they lie thick) is no edge, and the
  // area's edge lies before it.
  while (edge && bad > first) {
    uint64_t before_bad = bad - u;
    if (ranges_end_at(r->map->bad, before_bad) != 0 || !probe_unit_at(r, before_bad, &failures)) break;
    uint64_t probe_bad = first - u;
    edge = !block_reader_lost(r) && halve_to_edge(r, &probe_bad, &before_bad, &failures);
    bad = probe_bad;
  }
  if (!edge) {
    log_write(ENGINE_LOG_INFO, "Come-back read of 0x%llX-0x%llX: stopped\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(end));
    return;
  }
  // The rest of the block the edge lies in: the walk may not come back to
  // that block (a file cut at the area took it), so its units are read
  // here, one by one where they fail together.
  const uint64_t block_end = std::min(end, grid_up(r, bad + u));
  if (bad + u < block_end && !probe_at(r, bad + u, static_cast<uint32_t>(block_end - bad - u))) {
    note_failure(r, 0);
    failures++;
    for (uint64_t x = bad + u; x < block_end && !stop_asked(r); x += u) probe_unit_at(r, x, &failures);
  }
  const uint64_t gap = std::max(kMaxUncheckedGap, (bad - (first - u)) / kAreaChecks);
  // [good, end) is to be read; the interior, back to the run, is searched
  // for gaps between pairs of failed units.
  std::vector<std::pair<uint64_t, uint64_t>> todo{{first - u, bad}};  // both ends failed
  bool decided = true;
  while (!todo.empty()) {
    const auto span = todo.back();
    todo.pop_back();
    const uint64_t a = span.first, b = span.second;
    if (b <= a || b - a <= gap) {
      note_area_bad(r, a, b + u);
      continue;
    }
    if (stop_asked(r)) {
      decided = false;
      break;
    }
    const uint64_t mid = a + (b - a) / u / 2 * u;
    if (!probe_unit_at(r, mid, &failures)) {
      if (block_reader_lost(r)) {
        decided = false;
        break;
      }
      todo.push_back({mid, b});
      todo.push_back({a, mid});
      continue;
    }
    // A gap: its two edges, each by halving towards the nearest failure.
    uint64_t left_bad = a, left_good = mid, right_bad = b, right_good = mid;
    if (!halve_to_edge(r, &left_bad, &left_good, &failures) ||
        !halve_to_edge(r, &right_bad, &right_good, &failures)) {
      decided = false;
      break;
    }
    todo.push_back({right_bad, b});
    todo.push_back({a, left_bad});
  }
  if (decided) ranges_remove(r->map->skipped, first, end);
  else ranges_remove(r->map->skipped, bad + u, end);
  // The bad ranges found count as unreadable also where the walk stopped.
  log_write(ENGINE_LOG_INFO, "Come-back read of 0x%llX-0x%llX: 0x%llX bytes unreadable, %u failed reads\n",
            static_cast<unsigned long long>(first), static_cast<unsigned long long>(end),
            static_cast<unsigned long long>(ranges_sum_inside(r->map->bad, first - u, end)), failures);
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
  if (map->lost_from != UINT64_MAX) ranges_add(map->bad, map->lost_from, map->scan_end > map->lost_from ? map->scan_end : UINT64_MAX);
  map->retrying = false;
}

uint64_t read_map_unreadable_bytes(const read_map_t* map) {
  const uint64_t first = map->scan_first;
  const uint64_t end = map->scan_end > first ? map->scan_end : UINT64_MAX;
  byte_ranges_t all = map->bad;
  for (const auto& r : map->skipped) ranges_add(all, r.first, r.second);
  if (map->lost_from != UINT64_MAX) ranges_add(all, map->lost_from, end);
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
  r->clobbered_to = 0;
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

// The stretch stepped over that holds x while the come-back walk runs, as
// [first, end), when a run of bad units ends where it starts (the stretch
// was stepped over after that run): it is first read from its other end
// (trim_stretch). False otherwise.
bool stretch_after_run(const block_reader_t* r, uint64_t x, uint64_t* first, uint64_t* end) {
  if (!r->map->retrying) return false;
  *end = ranges_end_at(r->map->skipped, x);
  if (*end == 0) return false;
  auto it = r->map->skipped.upper_bound(x);
  --it;
  *first = it->first;
  return ranges_start_before(r->map->bad, *first) != *first;
}

// Reads the area's bytes [from, expected) (from the bytes it already holds
// on): the known-unreadable ranges are passed over without a read, every
// other stretch is read whole, and a stretch whose read fails is split for
// its bad units. Stops early where a failing area begins (which is then
// stepped over), or when the source is lost or the run stopped. Coming back
// to a stretch stepped over after a failing area, the stretch is first read
// from its far end, to find where the area ends. Sets area_good and
// area_known.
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
    uint64_t stretch_first = 0, stretch_end = 0;
    if (stretch_after_run(r, x, &stretch_first, &stretch_end)) {
      trim_stretch(r, stretch_first, stretch_end);
      // What could not be decided stays skipped, and a stop ends the fill.
      if (ranges_end_at(r->map->skipped, x) != 0) {
        r->area_good = r->area_known = p;
        if (block_reader_lost(r)) {
          note_lost_from(r, x);
          r->area_known = kPassReadSize;
        }
        r->last_read_failed = true;
        return;
      }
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
    const uint64_t fail_at = x + got.good;
    if (block_reader_lost(r)) {
      note_lost_from(r, fail_at);
      r->area_good = p + got.good;
      r->area_known = kPassReadSize;
      return;
    }
    split_result_t split{SPLIT_DENSE, fail_at, false};
    if (r->map->bad.size() < kMaxScatteredBadRanges) {
      split = split_failing(r, x, x + len, got.good);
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
        note_lost_from(r, split.at);
        r->area_known = kPassReadSize;
      }
      return;
    }
    // A failing area. Coming back to a stretch stepped over, where it ends
    // is found from the stretch's far end; the fill then goes on past it.
    const uint64_t in_stretch = r->map->retrying ? ranges_end_at(r->map->skipped, split.at) : 0;
    if (in_stretch != 0) {
      trim_stretch(r, split.at, in_stretch);
      p = area_bytes_to(r, split.at);
      continue;
    }
    log_write(ENGINE_LOG_INFO, "Read error at 0x%llX\n", static_cast<unsigned long long>(split.at));
    const uint64_t resume = step_over(r, split.at);
    // Met while coming back (an area behind a gap that the halving took
    // for the far edge of the one before): no later pass would come back
    // to what was just stepped over, so it is searched now, as a stretch
    // stepped over in the first pass is.
    const uint64_t stepped = r->map->retrying && !block_reader_lost(r) ? ranges_end_at(r->map->skipped, split.at) : 0;
    if (stepped != 0) {
      trim_stretch(r, split.at, stepped);
      if (ranges_end_at(r->map->skipped, split.at) == 0) {
        p = area_bytes_to(r, split.at);
        continue;
      }
    }
    r->area_known = block_reader_lost(r) ? kPassReadSize : std::max(area_bytes_to(r, resume), r->area_good);
    return;
  }
  r->area_good = r->area_known = kPassReadSize;
}

// Reads the current area from its byte `kept` on (the bytes before it were
// moved there from the last area), at the area's offset, and notes its
// holes. Returns what block_reader_refill does.
bool read_current_area(block_reader_t* r, uint32_t kept) {
  const uint64_t offset = r->area_offset;
  // What the device holds at offset: a read that crosses its end is complete
  // when it delivers everything up to the end. Past the end nothing is read
  // and nothing fails.
  const uint64_t end = device_end(r->disk);
  const uint32_t expected = offset >= end ? 0 : end - offset < kPassReadSize ? static_cast<uint32_t>(end - offset)
                                                                             : kPassReadSize;
  kept = std::min(kept, expected);
  r->area_good = 0;
  r->area_known = 0;
  r->last_read_failed = false;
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
    // However it was lost, nothing from where reading stopped was read.
    if (block_reader_lost(r)) note_lost_from(r, offset + r->area_good);
  }
  collect_holes(r);
  return !r->last_read_failed && r->holes.empty() && r->area_good == kPassReadSize;
}

}  // namespace

bool block_reader_refill(block_reader_t* r, uint64_t offset, bool keep_prev) {
  const bool whole = !r->last_read_failed && r->holes.empty() && r->area_good == kPassReadSize;
  // A block of the area with its window in what the area knows, and zeros
  // before it: the cursors move there and the block in front of it is
  // zeroed in place, without a read. The area is read on as a whole when
  // it runs out, so the source is read in reads of about the area's size
  // however often files end (a worn card's failed reads are shared by the
  // more bad sectors the larger the read). Only forward of every block so
  // zeroed: a move back (to a header a finished file held) reads the area anew, or it
  // would see those zeros in place of the source's bytes.
  if (!keep_prev && offset >= r->area_offset && offset - r->area_offset >= r->clobbered_to &&
      offset - r->area_offset + r->window <= r->area_known) {
    const uint32_t pos = static_cast<uint32_t>(offset - r->area_offset);
    r->cur = r->buf + r->bs + pos;
    r->prev = r->cur - r->bs;
    memset(r->prev, 0, r->bs);
    r->cur_offset = offset;
    // Those bytes of the area no longer hold what was read.
    r->clobbered_to = std::max(r->clobbered_to, pos);
    return whole;
  }
  // Bytes of the last area from offset on that were read (their holes
  // included) stay: they are moved to the front instead of read again.
  uint32_t kept = 0;
  if (offset >= r->area_offset && offset - r->area_offset < r->area_good &&
      offset - r->area_offset >= r->clobbered_to)
    kept = r->area_good - static_cast<uint32_t>(offset - r->area_offset);
  r->clobbered_to = 0;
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
  return read_current_area(r, kept);
}

bool block_reader_wait_for_source(block_reader_t* r, source_wait_fn wait, void* host) {
  for (uint32_t attempt = 0; block_reader_lost(r); attempt++) {
    if (wait == nullptr || !wait(host, attempt)) return false;
    const uint64_t at = r->map->first_good != UINT64_MAX ? r->map->first_good : r->area_offset;
    if (!disk_source_answers(r->disk, at)) continue;
    log_write(ENGINE_LOG_WARNING, "The source reads again at 0x%llX: reading goes on at 0x%llX\n",
              static_cast<unsigned long long>(at), static_cast<unsigned long long>(r->area_offset));
    read_map_t* m = r->map;
    r->device_gone = false;
    m->lost = false;
    m->lost_from = UINT64_MAX;
    m->consecutive_failures = 0;
    m->stepped_since_good = 0;
    // The area is read again from its first byte; the cursors stand at its
    // start, with the previous block in front as it was.
    r->clobbered_to = 0;
    zero_area_from(r, 0);
    read_current_area(r, 0);
  }
  return true;
}
