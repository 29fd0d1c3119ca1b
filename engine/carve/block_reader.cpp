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
    if (probe_at_x >= limit || block_reader_lost(r)) {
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

// Pieces a failed read is cut into once the spacing of the bad sectors is
// trusted: up to this many mean gaps between them, so that most pieces
// hold a bad sector or more and one failed read of a piece is shared by
// them. Each failing piece is then read unit by unit, each bad unit failing
// once: a worn card costs about 1.4 failed reads per bad sector, where
// smaller pieces (each holding about one) cost two.
constexpr uint64_t kPieceGaps = 3;
// A failing part this small (in units) is read unit by unit rather than
// halved: each halving level fails once for the half that holds the bad
// unit, reading the units alone fails only at the bad ones.
constexpr uint64_t kScrapeUnits = 4;

// Bad units read again, straight from the device, before the pieces are
// trusted: a flaky card's units that failed once at random read now.
constexpr int kTrustChecks = 2;

// Whether a failed read may be read unit by unit at once, in pieces of a
// few mean gaps. Not before the run has found a few bad units (their
// spacing is not known), nor on a source whose reads fail without a bad
// unit to show for it (a flaky card): reading a whole area unit by unit
// there costs a thousand reads per failure, and takes the units that fail
// at random for bad. Halving costs such a card a few reads per failure. The
// first time the run has found enough bad units, kTrustChecks of them are
// read again: a source on which one reads now is flaky, and its failed
// reads are halved for the rest of the run.
bool pieces_trusted(block_reader_t* r) {
  read_map_t* m = r->map;
  if (m->bad_bytes_found < kMinBadForSpacing * r->unit || m->flaky) return false;
  if (!m->bad_checked) {
    m->bad_checked = true;
    int checked = 0;
    for (auto it = m->bad.begin(); it != m->bad.end() && checked < kTrustChecks && !m->flaky; ++it, ++checked) {
      const uint64_t at = it->first;
      const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(r->unit, it->second - at));
      r->reads++;
      const int32_t n = disk_is_cached(r->disk) ? read_cache_pread_uncached(r->disk, r->probe.data(), len, at)
                                                : r->disk->pread(r->disk, r->probe.data(), len, at);
      if (n == static_cast<int32_t>(len)) {
        tally(r->reads_ok);
        note_good(r, at);
        m->flaky = true;
        log_write(ENGINE_LOG_INFO, "A sector found bad at 0x%llX reads now: the source fails reads at random\n",
                  static_cast<unsigned long long>(at));
      } else {
        tally(r->reads_failed);
        m->failed_reads++;
        if (block_reader_device_gone()) r->device_gone = true;
      }
    }
  }
  return !m->flaky && m->failures_unexplained * 8 <= m->failures_explained;
}

// The size of the pieces a failed read of len bytes is cut into: len
// itself when it spans at most kPieceGaps mean gaps between bad sectors
// (it is then read unit by unit at once), else equal pieces of at most
// that many gaps.
uint64_t piece_bytes(const block_reader_t* r, uint64_t len) {
  const read_map_t* m = r->map;
  const uint64_t most = std::max<uint64_t>(m->bytes_tried / m->bad_bytes_found * kPieceGaps, 1);  // in units
  const uint64_t units = (len + r->unit - 1) / r->unit;
  if (units <= most) return len;
  const uint64_t pieces = (units + most - 1) / most;
  return std::min<uint64_t>((units + pieces - 1) / pieces * r->unit, len);
}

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

// The bad units of [first + good, end), a failed read of the current area
// that delivered its first `good` bytes, found in pieces of a few mean gaps
// (piece_bytes): each piece is read whole, and a failing one unit by unit.
// The last piece of a read known to fail, with no bad unit found before
// it, is read unit by unit without a read of it whole.
split_result_t split_in_pieces(block_reader_t* r, uint64_t first, uint64_t end, uint32_t good) {
  bool explained = false;
  for (uint64_t x = first + good; x < end;) {
    if (stop_asked(r)) return {SPLIT_STOPPED, x, explained};
    uint64_t piece = piece_bytes(r, end - x);
    uint64_t from = x;
    if (x + piece < end || explained) {
      const area_read_t got = read_area(r, x, static_cast<uint32_t>(piece));
      if (got.ok) {
        x += piece;
        continue;
      }
      if (block_reader_lost(r)) return {SPLIT_STOPPED, x + got.good, explained};
      from = x + got.good;
    }
    const split_result_t part = scrape(r, from, x + piece);
    explained = explained || part.found_bad;
    if (part.end != SPLIT_RESOLVED) return {part.end, part.at, explained};
    x += piece;
  }
  return {SPLIT_RESOLVED, end, explained};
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

// The bad units of [first + good, end), found by halving while the spacing
// of the bad sectors is not trusted (pieces_trusted): a read of it failed
// after delivering `good` bytes (state PART_FAILED), or reads around it did
// (PART_INFERRED). A part known to fail is read in halves, and when its
// first half reads the second is known to fail without a read. A part of
// kScrapeUnits units or fewer known or thought to fail is read unit by
// unit, and a unit is bad only when a read of it alone failed, so a read
// that failed once without cause (a flaky card) costs a few reads and no
// data. When a failed read delivered part of its bytes, the unit where the
// device stopped is tried first: a device that reports where it stopped has
// its bad units found in one read each. Units are resolved in order, so a
// run of adjacent bad units is seen as soon as it is long enough to call
// the area failing.
split_result_t split_by_halves(block_reader_t* r, uint64_t first, uint64_t end, uint32_t good, part_state_t state) {
  const uint64_t u = r->unit;
  bool found = false;
  std::vector<part_t> todo;  // processed from the back: the leftmost part last in
  // A read of [a, b) failed after delivering `good` bytes: queue what it
  // says, trying the unit where the device stopped first.
  auto failed_read = [&](uint64_t a, uint64_t b, uint32_t got) -> uint64_t {
    const uint64_t at = a + got;
    if (got == 0 || b - at <= u) {
      todo.push_back({at, b, PART_FAILED});
      return 0;
    }
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(u, b - at));
    if (read_area(r, at, len).ok) {
      todo.push_back({at + len, b, PART_INFERRED});
      return 0;
    }
    todo.push_back({at + len, b, PART_UNKNOWN});
    found = true;
    return note_bad(r, at, at + len);
  };
  if (state == PART_FAILED) {
    const uint64_t dense = failed_read(first, end, good);
    if (dense != 0) return {SPLIT_DENSE, dense, found};
  } else {
    todo.push_back({first + good, end, state});
  }
  while (!todo.empty()) {
    if (stop_asked(r)) return {SPLIT_STOPPED, todo.back().first, found};
    part_t part = todo.back();
    todo.pop_back();
    const uint32_t len = static_cast<uint32_t>(part.end - part.first);
    if (part.state == PART_UNKNOWN) {
      const area_read_t got = read_area(r, part.first, len);
      if (got.ok) continue;
      if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first + got.good, found};
      const uint64_t dense = failed_read(part.first, part.end, got.good);
      if (dense != 0) return {SPLIT_DENSE, dense, found};
      continue;
    }
    if (len <= kScrapeUnits * u) {
      const split_result_t units = scrape(r, part.first, part.end);
      found = found || units.found_bad;
      if (units.end != SPLIT_RESOLVED) return {units.end, units.at, found};
      continue;
    }
    const uint64_t mid = part.first + (len / u + 1) / 2 * u;
    const area_read_t left = read_area(r, part.first, static_cast<uint32_t>(mid - part.first));
    if (left.ok) {
      todo.push_back({mid, part.end, PART_INFERRED});
      continue;
    }
    if (block_reader_lost(r)) return {SPLIT_STOPPED, part.first + left.good, found};
    todo.push_back({mid, part.end, PART_UNKNOWN});
    const uint64_t dense = failed_read(part.first, mid, left.good);
    if (dense != 0) return {SPLIT_DENSE, dense, found};
  }
  return {SPLIT_RESOLVED, end, found};
}

// The bad units of a failed read of [first, end) of the current area that
// delivered its first `good` bytes: in pieces once they are trusted, else
// by halves. Counts whether the failure had a bad unit to show for it.
split_result_t split_failing(block_reader_t* r, uint64_t first, uint64_t end, uint32_t good) {
  const split_result_t result = pieces_trusted(r) ? split_in_pieces(r, first, end, good)
                                                  : split_by_halves(r, first, end, good, PART_FAILED);
  if (result.end != SPLIT_STOPPED) (result.found_bad ? r->map->failures_explained : r->map->failures_unexplained)++;
  return result;
}

// The come-back walk reads a stretch that was stepped over right after a
// run of adjacent bad units ended at `first` (the run's start, with
// dense_run_units of it, is known bad; how far it goes is not). Where the
// run ends is found from the stretch's other end, which read when the
// strides stepped to it (or is the end of the scanned range): unit by unit
// backwards, so the run's end costs one failed read (the first unit that
// fails) and the units after it are all read. A second failing unit right
// below that one shows the run's end; the units between it and the run's
// start are taken for the run without a read each (a run of bad sectors
// costs a few failed reads at its two ends, not one per sector). A unit
// that fails with a good one below it is a bad sector of its own, and the
// walk backwards goes on below it. Long readable tails are read in pieces
// that double after kTrimSingles units. What could not be decided (a stop,
// a lost source) stays skipped.
void trim_stretch(block_reader_t* r, uint64_t first, uint64_t end) {
  const uint64_t u = r->unit;
  uint64_t pos = end;  // [pos, end) is decided
  uint64_t piece = u;
  uint32_t good_units = 0;
  uint32_t failures = 0;
  // Whether the unit below x fails: known bad (found before, or by the
  // cache of an earlier scan: no read), else read alone.
  auto fails_below = [&](uint64_t x) {
    if (ranges_end_at(r->map->bad, x - u) != 0) return true;
    if (probe_at(r, x - u, static_cast<uint32_t>(u))) return false;
    note_failure(r, 0);
    failures++;
    if (!block_reader_lost(r)) note_bad(r, x - u, x);
    return true;
  };
  while (pos > first && !stop_asked(r)) {
    uint64_t a = pos - std::min(piece, pos - first);
    // A piece stops above the bad units known inside it.
    auto known = r->map->bad.lower_bound(pos);
    if (known != r->map->bad.begin() && (--known)->second > a) a = std::min(known->second, pos);
    if (a < pos && probe_at(r, a, static_cast<uint32_t>(pos - a))) {
      pos = a;
      if (++good_units >= kTrimSingles && piece < kPassReadSize) piece *= 2;
      continue;
    }
    if (a < pos) {
      note_failure(r, 0);
      failures++;
      if (block_reader_lost(r)) break;
      if (pos - a > u) {  // a piece failed: find its failing unit one by one from its top
        piece = u;
        good_units = 0;
        continue;
      }
      note_bad(r, a, pos);
    } else {
      a = pos - u;  // the unit below pos is known bad
    }
    pos = a;
    if (pos == first) break;
    if (fails_below(pos)) {
      if (block_reader_lost(r)) break;
      // The run's end: what lies between it and the run's start is the run.
      const uint64_t below = pos - u;
      if (below > first) {
        ranges_add(r->map->bad, first, below);
        r->map->stepped_since_good += below - first;
      }
      pos = first;
      break;
    }
    pos -= u;
    piece = u;
    good_units = 1;
  }
  ranges_remove(r->map->skipped, pos, end);
  log_write(ENGINE_LOG_INFO, "Come-back read of 0x%llX-0x%llX: 0x%llX bytes unreadable, %u failed reads\n",
            static_cast<unsigned long long>(first), static_cast<unsigned long long>(end),
            static_cast<unsigned long long>(ranges_sum_inside(r->map->bad, first, end)), failures);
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
          ranges_add(r->map->skipped, x, scan_limit(r));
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
      ranges_add(r->map->skipped, fail_at, scan_limit(r));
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
        ranges_add(r->map->skipped, split.at, scan_limit(r));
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
    r->area_known = block_reader_lost(r) ? kPassReadSize : std::max(area_bytes_to(r, resume), r->area_good);
    return;
  }
  r->area_good = r->area_known = kPassReadSize;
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
