#include "engine/carve/block_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"

namespace {

// The sector size when it divides the read area, else 512: the unit in which
// a failed area is read again.
uint32_t isolation_unit(const disk_dev_t* disk) {
  const uint32_t ss = disk != nullptr ? disk->sector_size : 0;
  if (ss >= 512 && ss <= kPassReadSize && kPassReadSize % ss == 0) return ss;
  return 512;
}

// True when [first, end) lies inside a range found bad.
bool known_bad(const block_reader_t* r, uint64_t first, uint64_t end) {
  auto it = r->bad_ranges->upper_bound(first);
  if (it == r->bad_ranges->begin()) return false;
  --it;
  return it->second >= end;
}

// Bytes from source offset `at` (at most `len`) that lie before the first
// sector known to be bad: what a read may ask for without trying those again.
uint32_t before_known_bad(const block_reader_t* r, uint64_t at, uint32_t len) {
  auto it = r->bad_ranges->upper_bound(at);
  if (it != r->bad_ranges->begin()) {
    auto before = std::prev(it);
    if (before->second > at) return 0;
  }
  if (it != r->bad_ranges->end() && it->first < at + len) return static_cast<uint32_t>(it->first - at);
  return len;
}

// Notes [first, end) as bad, joined with the ranges it touches.
void add_bad(block_reader_t* r, uint64_t first, uint64_t end) {
  auto& map = *r->bad_ranges;
  auto it = map.upper_bound(first);
  if (it != map.begin()) {
    auto before = std::prev(it);
    if (before->second >= first) {
      first = before->first;
      if (before->second > end) end = before->second;
      it = map.erase(before);
    }
  }
  while (it != map.end() && it->first <= end) {
    if (it->second > end) end = it->second;
    it = map.erase(it);
  }
  map[first] = end;
}

bool stop_asked(const block_reader_t* r) {
  return r->device_gone || (r->stop != nullptr && r->stop->load(std::memory_order_relaxed) != 0);
}

// Finds the bad sectors of the area from `from` (a unit boundary) up to
// `expected`. A unit that a read did not deliver is read alone: when that
// fails too it is bad. After a good unit the rest of the area is asked for in
// one read again, which delivers everything up to the next bad sector; so a
// run of bad sectors costs one read per sector and the good ones around it a
// few reads in all. A device that fails every read of several sectors
// (nothing delivered, though the first sector alone reads) is then read unit
// by unit. Stops early, marking the rest bad, when the device is gone or a
// stop is requested.
void isolate_bad_sectors(block_reader_t* r, uint32_t from, uint32_t expected) {
  unsigned char* area = r->buf + r->bs;
  const uint32_t unit = r->unit;
  uint32_t pos = from;
  bool whole_reads_fail = false;
  uint32_t empty_read_at = UINT32_MAX;  // where a read of the rest gave nothing
  while (pos < expected) {
    const uint32_t len = expected - pos < unit ? expected - pos : unit;
    const uint64_t at = r->area_offset + pos;
    bool failed = true;
    if (!stop_asked(r) && !known_bad(r, at, at + len)) {
      r->reads++;
      const int32_t n = r->disk->pread(r->disk, area + pos, len, at);
      failed = n != static_cast<int32_t>(len);
      if (failed && block_reader_device_gone()) r->device_gone = true;
      if (!failed && pos == empty_read_at) whole_reads_fail = true;
    }
    if (failed) {
      r->bad[pos / unit] = 1;
      memset(area + pos, 0, len);
      // Only what the device refused is remembered; units merely not asked
      // (a stop, a lost device) may be read again another time.
      if (!stop_asked(r) || r->device_gone) add_bad(r, at, at + len);
    }
    pos += len;
    if (failed || whole_reads_fail || pos >= expected || stop_asked(r)) continue;
    // A good unit: ask for the rest at once, short of known bad sectors.
    const uint64_t rest_at = r->area_offset + pos;
    const uint32_t rest = before_known_bad(r, rest_at, expected - pos);
    if (rest < unit) continue;
    r->reads++;
    const int32_t n = r->disk->pread(r->disk, area + pos, rest, rest_at);
    const uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (got >= rest) {
      pos += rest;
      continue;
    }
    if (block_reader_device_gone()) r->device_gone = true;
    const uint32_t whole = got / unit * unit;
    memset(area + pos + whole, 0, expected - pos - whole);
    pos += whole;
    if (got == 0) empty_read_at = pos;
  }
}

}  // namespace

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
  r->unit = isolation_unit(disk);
  r->bad.clear();
  r->own_bad.clear();
  r->bad_ranges = &r->own_bad;
  r->last_read = 0;
  r->last_read_failed = false;
  r->reads_ok = nullptr;
  r->reads_failed = nullptr;
  r->device_gone = false;
  r->reads = 0;
  r->stop = nullptr;
}

void block_reader_free(block_reader_t* r) {
  free(r->buf);
  r->buf = nullptr;
  r->prev = r->cur = nullptr;
  r->bad.clear();
  r->own_bad.clear();
}

bool block_reader_block_readable(const block_reader_t* r) {
  if (r->cur_offset < r->area_offset || r->cur_offset + r->bs > r->area_offset + kPassReadSize) return false;
  if (r->bad.empty()) return true;
  const uint64_t first = (r->cur_offset - r->area_offset) / r->unit;
  const uint64_t end = (r->cur_offset - r->area_offset + r->bs + r->unit - 1) / r->unit;
  for (uint64_t u = first; u < end && u < r->bad.size(); u++)
    if (r->bad[u] != 0) return false;
  return true;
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
  unsigned char* area = r->buf + r->bs;

  r->area_offset = offset;
  r->bad.clear();

  // What the device holds at offset: a read that crosses its end is complete
  // when it delivers everything up to the end.
  uint64_t device_end = r->disk->device_size;
  if (r->disk->usable_size != 0 && r->disk->usable_size < device_end) device_end = r->disk->usable_size;
  const uint32_t expected = offset >= device_end                      ? 0
                            : device_end - offset < kPassReadSize ? static_cast<uint32_t>(device_end - offset)
                                                                  : kPassReadSize;
  int32_t n = 0;
  // Nothing more is asked of a device that is gone, nor for sectors already
  // found bad: the read stops short of them.
  const uint32_t ask = expected == 0 ? kPassReadSize : before_known_bad(r, offset, expected);
  const bool skip = r->device_gone || ask == 0;
  if (!skip) {
    r->reads++;
    n = r->disk->pread(r->disk, area, ask == expected ? kPassReadSize : ask, offset);
  }
  r->last_read = n;
  uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (got > ask && ask < expected) got = ask;
  // Backends zero the unread tail; do it here too so stale bytes of an
  // earlier read can never stand in for bytes that were not read.
  if (got < kPassReadSize) memset(area + got, 0, kPassReadSize - got);
  r->last_read_failed = got < expected;
  // A read wholly past the device's end reads nothing and fails nothing.
  std::atomic<uint64_t>* tally = r->last_read_failed ? r->reads_failed : expected > 0 ? r->reads_ok : nullptr;
  if (tally) tally->fetch_add(1, std::memory_order_relaxed);
  if (!r->last_read_failed) return true;

  if (!skip && got < ask && block_reader_device_gone()) r->device_gone = true;
  r->bad.assign(kPassReadSize / r->unit, 0);
  // The bytes delivered before the failure are good up to their last whole
  // unit; everything from there is read again one unit at a time.
  const uint32_t good_units = got / r->unit;
  log_write(ENGINE_LOG_INFO, "Read error at 0x%llX: reading 0x%X bytes sector by sector\n",
            static_cast<unsigned long long>(offset + static_cast<uint64_t>(good_units) * r->unit),
            expected - good_units * r->unit);
  isolate_bad_sectors(r, good_units * r->unit, expected);
  return false;
}

bool block_reader_device_gone() {
#ifdef _WIN32
  return GetLastError() == ERROR_DEV_NOT_EXIST;
#else
  return errno == ENODEV || errno == ENXIO;
#endif
}
