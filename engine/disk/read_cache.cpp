#include "engine/disk/read_cache.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/common/common.h"

namespace {

read_cache_t* cache_of(disk_dev_t* disk) { return static_cast<read_cache_t*>(disk->backend_data); }

// How a request may be served: whether a small miss may read ahead, and
// whether the first short read of a failure streak is retried by sectors.
struct fetch_mode_t {
  bool readahead;
  bool retry;
};

int32_t read_cache_fetch(disk_dev_t* disk, uint8_t* buffer, uint32_t count, uint64_t offset, fetch_mode_t mode);

// The first failure of a multi-sector read: read it again sector by sector,
// and stop at the first piece that is not complete. The first `from` bytes
// of buffer (whole sectors) are the ones the failed read did deliver: they
// are not asked for again. The count returned is the bytes up to the first
// failing piece that really were read; the rest of buffer is zero.
int32_t retry_by_sectors(disk_dev_t* disk, uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t from) {
  const uint32_t ss = cache_of(disk)->wrapped->sector_size;
  memset(buffer + from, 0, count - from);
  for (uint32_t p = from; p < count; p += ss) {
    const uint32_t piece = std::min(ss, count - p);
    const int32_t got = read_cache_fetch(disk, buffer + p, piece, offset + p, fetch_mode_t{false, true});
    if (got != static_cast<int32_t>(piece)) {
      const uint32_t good = p + static_cast<uint32_t>(std::max(got, 0));
      memset(buffer + good, 0, count - good);
      return static_cast<int32_t>(good);
    }
  }
  return static_cast<int32_t>(count);
}

// Whole sectors of a failed read's result: what it delivered for sure.
uint32_t whole_sectors(int32_t result, uint32_t count, uint32_t ss) {
  const uint32_t got = result > 0 ? std::min(static_cast<uint32_t>(result), count) : 0;
  return got / ss * ss;
}

// Takes the slot after the last one filled, with a buffer of at least size
// bytes, and empties it.
cache_slot_t& next_slot(read_cache_t* rc, uint32_t size) {
  rc->current = (rc->current + 1) % kReadCacheSlots;
  cache_slot_t& slot = rc->slots[rc->current];
  if (slot.capacity < size) {
    free(slot.buffer);
    slot.buffer = nullptr;
    slot.capacity = 0;
  }
  if (slot.buffer == nullptr) {
    const uint32_t cap = std::max(size, kReadCacheMinBuffer);
    slot.buffer = static_cast<uint8_t*>(alloc_or_exit(cap));
    slot.capacity = cap;
  }
  slot.length = 0;
  return slot;
}

// A large request that missed: read into buffer directly (see
// kReadCacheDirectMin), keeping its tail in a slot when it came back whole.
int32_t read_direct(disk_dev_t* disk, uint8_t* buffer, uint32_t count, uint64_t offset, bool retry) {
  read_cache_t* rc = cache_of(disk);
  disk_dev_t* wrapped = rc->wrapped;
  const int32_t result = wrapped->pread(wrapped, buffer, count, offset);
  if (result >= static_cast<int32_t>(count)) {
    rc->failed_reads = 0;
    const uint32_t keep = std::min(count, kReadCacheTail);
    cache_slot_t& slot = next_slot(rc, keep);
    memcpy(slot.buffer, buffer + (count - keep), keep);
    slot.offset = offset + (count - keep);
    slot.length = keep;
    slot.result = static_cast<int32_t>(keep);
    return static_cast<int32_t>(count);
  }
  // Short: as a short read through a slot, with nothing kept. One failure
  // in a streak is retried sector by sector; later ones report what came.
  rc->failed_reads++;
  const uint32_t ss = wrapped->sector_size;
  if (!retry || ss == 0 || count <= ss || rc->failed_reads > 1) {
    const uint32_t delivered = static_cast<uint32_t>(std::max(result, 0));
    memset(buffer + delivered, 0, count - delivered);
    return result;
  }
  return retry_by_sectors(disk, buffer, count, offset, whole_sectors(result, count, ss));
}

// Serves count bytes at offset from the slots or the wrapped disk. The
// caller holds the cache's lock. Returns count, or the number of bytes from
// offset that were really read, with the rest of buffer zero-filled.
int32_t read_cache_fetch(disk_dev_t* disk, uint8_t* buffer, uint32_t count, uint64_t offset, fetch_mode_t mode) {
  read_cache_t* rc = cache_of(disk);
  disk_dev_t* wrapped = rc->wrapped;
  if (count == 0) return 0;

  // 0. A remembered unreadable sector is not asked for again: the request
  // ends short where it meets one, as the device would answer.
  const uint64_t next_bad = ranges_next_start(rc->unreadable, offset);
  if (ranges_end_at(rc->unreadable, offset) != 0) {
    memset(buffer, 0, count);
    return 0;
  }
  if (next_bad - offset < count) {
    const uint32_t good = static_cast<uint32_t>(next_bad - offset);
    memset(buffer + good, 0, count - good);
    return read_cache_fetch(disk, buffer, good, offset, mode);
  }

  // 1. Lookup, most recent slot first.
  for (int i = 0; i < kReadCacheSlots; i++) {
    cache_slot_t& slot = rc->slots[(rc->current + kReadCacheSlots - i) % kReadCacheSlots];
    if (slot.buffer == nullptr || slot.length == 0) continue;
    if (offset < slot.offset || offset - slot.offset >= slot.length) continue;
    const uint32_t skip = static_cast<uint32_t>(offset - slot.offset);
    const uint32_t avail = slot.length - skip;
    if (slot.result < static_cast<int32_t>(slot.length)) {
      // A slot that keeps a failed one-sector read: the failure is served
      // again as the device gave it, without asking the device again.
      const uint32_t good = slot.result > 0 ? static_cast<uint32_t>(slot.result) : 0;
      const uint32_t n = std::min(skip < good ? good - skip : 0u, count);
      memcpy(buffer, slot.buffer + skip, n);
      memset(buffer + n, 0, count - n);
      if (n == count) return static_cast<int32_t>(count);
      return slot.result < 0 ? slot.result : static_cast<int32_t>(n);
    }
    // Any other slot holds only bytes the device delivered (see the miss
    // below), so everything it serves is good data.
    if (avail < count) {
      memcpy(buffer, slot.buffer + skip, avail);
      const int32_t rest = read_cache_fetch(disk, buffer + avail, count - avail, slot.offset + slot.length, mode);
      return static_cast<int32_t>(avail) + (rest > 0 ? rest : 0);
    }
    memcpy(buffer, slot.buffer + skip, count);
    return static_cast<int32_t>(count);
  }

  if (count >= kReadCacheDirectMin) return read_direct(disk, buffer, count, offset, mode.retry);

  // 2. Miss: read ahead for small requests, but only when the read-ahead
  // ends before the device's end, and never into a remembered bad sector.
  uint32_t size = count;
  if (mode.readahead && count < rc->readahead_size && offset + rc->readahead_size < wrapped->device_size)
    size = static_cast<uint32_t>(std::min<uint64_t>(rc->readahead_size, next_bad - offset));

  // 3. Take the slot after the last one filled.
  cache_slot_t& slot = next_slot(rc, size);

  // 4. Read.
  slot.offset = offset;
  slot.result = wrapped->pread(wrapped, slot.buffer, size, offset);
  const uint32_t ss = wrapped->sector_size;
  const uint32_t delivered = static_cast<uint32_t>(std::max(slot.result, 0));
  // A complete read is kept whole, and so is a failed read of one sector:
  // the recognisers ask for the same sectors again and again, and a bad one
  // is then not asked of the device each time (a failed read on a dying
  // card can take seconds). Of a longer failed read only what the device
  // delivered is kept: which of its other sectors are bad is not known, so
  // a later read of them asks the device again.
  const bool keep_failure = slot.result < static_cast<int32_t>(size) && ss != 0 && size <= ss;
  slot.length = slot.result >= static_cast<int32_t>(size) || keep_failure ? size : delivered;

  // 5. Complete.
  if (slot.result >= static_cast<int32_t>(count)) {
    rc->failed_reads = 0;
    memcpy(buffer, slot.buffer, count);
    return static_cast<int32_t>(count);
  }

  // 6. Short. One sector, or a failure streak already under way: report
  // what the device gave, with the rest zero-filled.
  rc->failed_reads++;
  if (!mode.retry || size <= ss || ss == 0 || rc->failed_reads > 1) {
    const uint32_t n = std::min(delivered, count);
    memcpy(buffer, slot.buffer, n);
    memset(buffer + n, 0, count - n);
    return slot.result;
  }

  // 7. First failure of a multi-sector read.
  slot.length = 0;
  const uint32_t kept = whole_sectors(slot.result, count, ss);
  memcpy(buffer, slot.buffer, kept);
  return retry_by_sectors(disk, buffer, count, offset, kept);
}

}  // namespace

int32_t read_cache_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  read_cache_t* rc = cache_of(disk);
  // A count the result cannot report as complete is refused, not cached
  // (no such buffer exists on the 32-bit product).
  if (count > static_cast<uint32_t>(INT32_MAX)) return -1;
  std::lock_guard<std::mutex> hold(rc->lock);
  return read_cache_fetch(disk, static_cast<uint8_t*>(buffer), count, offset, fetch_mode_t{rc->failed_reads == 0, true});
}

int32_t read_cache_pread_once(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  read_cache_t* rc = cache_of(disk);
  if (count > static_cast<uint32_t>(INT32_MAX)) return -1;
  std::lock_guard<std::mutex> hold(rc->lock);
  return read_cache_fetch(disk, static_cast<uint8_t*>(buffer), count, offset, fetch_mode_t{false, false});
}

void read_cache_note_unreadable(disk_dev_t* disk, uint64_t first, uint64_t end) {
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  if (rc->unreadable.size() < kReadCacheMaxUnreadableRanges) ranges_add(rc->unreadable, first, end);
}

int32_t read_cache_pread_uncached(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  read_cache_t* rc = cache_of(disk);
  if (count > static_cast<uint32_t>(INT32_MAX)) return -1;
  std::lock_guard<std::mutex> hold(rc->lock);
  return rc->wrapped->pread(rc->wrapped, buffer, count, offset);
}

int32_t read_cache_pwrite(disk_dev_t* disk, const void* buffer, uint32_t count, uint64_t offset) {
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  if (count > 0) {
    const uint64_t last = offset + count - 1;
    for (cache_slot_t& slot : rc->slots) {
      if (slot.length == 0) continue;
      const uint64_t slot_last = slot.offset + slot.length - 1;
      if (slot.offset <= last && offset <= slot_last) slot.length = 0;
    }
  }
  disk->writes_done = 1;
  return rc->wrapped->pwrite(rc->wrapped, buffer, count, offset);
}

int read_cache_flush(disk_dev_t* disk) {
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  return rc->wrapped->flush(rc->wrapped);
}

static void copy_geometry_down(disk_dev_t* disk) {
  disk_dev_t* w = cache_of(disk)->wrapped;
  w->geometry.cylinders = disk->geometry.cylinders;
  w->geometry.heads = disk->geometry.heads;
  w->geometry.sectors = disk->geometry.sectors;
  w->usable_size = disk->usable_size;
}

const char* read_cache_describe(disk_dev_t* disk) {
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  copy_geometry_down(disk);
  return rc->wrapped->describe(rc->wrapped);
}

const char* read_cache_describe_short(disk_dev_t* disk) {
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  copy_geometry_down(disk);
  return rc->wrapped->describe_short(rc->wrapped);
}

void read_cache_release(disk_dev_t* disk) {
  if (disk == nullptr) return;
  read_cache_t* rc = cache_of(disk);
  rc->wrapped->release(rc->wrapped);
  for (disk_dev_t* old : rc->retired) old->release(old);
  for (cache_slot_t& slot : rc->slots) free(slot.buffer);
  delete rc;
  // The texts belonged to the wrapped record and went with it.
  free(disk);
}

disk_dev_t* wrap_read_cache(disk_dev_t* disk) {
  auto* rc = new (std::nothrow) read_cache_t();
  if (rc == nullptr) engine_out_of_memory(sizeof(read_cache_t));
  rc->wrapped = disk;
  rc->current = 0;
  rc->readahead_size = kReadCacheReadahead;
  rc->failed_reads = 0;

  auto* cached = static_cast<disk_dev_t*>(alloc_or_exit(sizeof(disk_dev_t)));
  *cached = *disk;
  cached->backend_data = rc;
  cached->writes_done = 0;
  cached->read_bounce = nullptr;
  cached->write_bounce = nullptr;
  cached->read_bounce_size = 0;
  cached->write_bounce_size = 0;
  cached->describe = read_cache_describe;
  cached->describe_short = read_cache_describe_short;
  cached->pread = read_cache_pread;
  cached->pwrite = read_cache_pwrite;
  cached->flush = read_cache_flush;
  cached->release = read_cache_release;
  return cached;
}

bool disk_is_cached(const disk_dev_t* disk) { return disk != nullptr && disk->release == read_cache_release; }

int32_t disk_pread_once(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  if (disk_is_cached(disk)) return read_cache_pread_once(disk, buffer, count, offset);
  return disk->pread(disk, buffer, count, offset);
}

void disk_note_unreadable(disk_dev_t* disk, uint64_t first, uint64_t end) {
  if (disk_is_cached(disk)) read_cache_note_unreadable(disk, first, end);
}

void disk_known_unreadable(disk_dev_t* disk, uint64_t first, uint64_t end, byte_ranges_t* out) {
  if (!disk_is_cached(disk) || first >= end) return;
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  auto it = rc->unreadable.upper_bound(first);
  if (it != rc->unreadable.begin()) --it;
  for (; it != rc->unreadable.end() && it->first < end; ++it) {
    const uint64_t a = std::max(it->first, first), b = std::min(it->second, end);
    if (a < b) ranges_add(*out, a, b);
  }
}

bool disk_source_answers(disk_dev_t* disk, uint64_t offset) {
  const uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
  const uint64_t end = disk->device_size;
  if (offset >= end) offset = 0;
  const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(ss, end - offset));
  std::vector<uint8_t> sector(len);
  if (!disk_is_cached(disk)) return disk->pread(disk, sector.data(), len, offset) == static_cast<int32_t>(len);
  read_cache_t* rc = cache_of(disk);
  std::lock_guard<std::mutex> hold(rc->lock);
  disk_dev_t* old = rc->wrapped;
  if (old->pread(old, sector.data(), len, offset) == static_cast<int32_t>(len)) return true;
  if (old->device_name == nullptr) return false;
  disk_dev_t* fresh = disk_open(old->device_name);
  if (fresh == nullptr) return false;
  // Another card in the same reader is not the source: it must measure the
  // same, and read where the source did.
  if (fresh->device_size != old->device_size || fresh->sector_size != old->sector_size ||
      fresh->pread(fresh, sector.data(), len, offset) != static_cast<int32_t>(len)) {
    fresh->release(fresh);
    return false;
  }
  fresh->usable_size = old->usable_size;
  fresh->geometry = old->geometry;
  fresh->arch = old->arch;
  fresh->by_letter = old->by_letter;
  fresh->drive_id = old->drive_id;
  rc->retired.push_back(old);
  rc->wrapped = fresh;
  for (cache_slot_t& slot : rc->slots) slot.length = 0;
  rc->failed_reads = 0;
  return true;
}
