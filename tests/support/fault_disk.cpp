/*
 * Wraps a disk record so that its reads pass through fault injection set by fault_disk_options_t,
 * with the options and counters kept in a state object in the record's backend_data. Each read
 * first counts itself and calls the hook. It then tries, in order, vanishing, failing from a read
 * number and a random failure, and only after those reads the inner disk. The inner result may
 * then be cut for a shrunk source, a short range or a failing offset. Writes are refused, and
 * releasing the wrapper releases the inner disk too.
 */
#include "tests/support/fault_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct fault_state {
  disk_dev_t* inner;
  fault_disk_options_t options;
  uint64_t reads = 0;
  uint64_t failed_reads = 0;
  uint64_t short_bytes_asked = 0;
  std::mt19937_64 random;
  // The seed last given to the generator, so a changed random_seed restarts its sequence.
  uint64_t seeded_with = 0;
  bool seeded = false;
};

fault_state* state_of(const disk_dev_t* disk) { return static_cast<fault_state*>(disk->backend_data); }

enum class fault_error { io, gone };

void set_error(fault_error e) {
#ifdef _WIN32
  SetLastError(e == fault_error::gone ? ERROR_DEV_NOT_EXIST : ERROR_CRC);
#else
  errno = e == fault_error::gone ? ENODEV : EIO;
#endif
}

// Delivers only the bytes before `limit` of a read of count bytes at offset
// that already holds n bytes: the rest of buffer is zeroed.
int32_t cut_at(void* buffer, uint32_t count, uint64_t offset, int32_t n, uint64_t limit) {
  // A 4096-byte read at 8192 with limit 10000 keeps 1808 bytes and zeroes the other 2288; an
  // offset at or past the limit keeps nothing, and a negative inner result counts as 0 delivered.
  const uint64_t keep = offset < limit ? std::min<uint64_t>(limit - offset, count) : 0;
  if (keep < count) memset(static_cast<unsigned char*>(buffer) + keep, 0, count - keep);
  int64_t delivered = n < 0 ? 0 : n;
  if (delivered > static_cast<int64_t>(keep)) delivered = static_cast<int64_t>(keep);
  return static_cast<int32_t>(delivered);
}

int32_t faulted_read(fault_state* s, void* buffer, uint32_t count, uint64_t offset) {
  const fault_disk_options_t& o = s->options;
  // The read counter is incremented before this call, so vanish_at_read 3 fails read 3 and every
  // later one; these first checks run before the inner read, so such a read never reaches the
  // inner disk.
  if (o.vanish_at_read != 0 && s->reads >= o.vanish_at_read) {
    memset(buffer, 0, count);
    set_error(fault_error::gone);
    return 0;
  }
  if (o.fail_from_read != 0 && s->reads >= o.fail_from_read) {
    memset(buffer, 0, count);
    set_error(fault_error::io);
    return 0;
  }
  if (o.random_fail_rate > 0) {
    // Reseeds on first use and whenever the seed in the options changes; one draw is taken for
    // each read that gets this far.
    if (!s->seeded || s->seeded_with != o.random_seed) {
      s->random.seed(o.random_seed);
      s->seeded = true;
      s->seeded_with = o.random_seed;
    }
    const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(s->random);
    if (draw < o.random_fail_rate) {
      memset(buffer, 0, count);
      set_error(fault_error::io);
      return 0;
    }
  }
  int32_t n = s->inner->pread(s->inner, buffer, count, offset);
  // Shrinking applies only to reads ending past shrink_to, and it is checked before the short
  // range and the failing offset.
  if (o.shrink_at_read != 0 && s->reads >= o.shrink_at_read && offset + count > o.shrink_to) {
    n = cut_at(buffer, count, offset, n, o.shrink_to);
    set_error(fault_error::io);
    return n;
  }
  if (o.short_end > o.short_start && offset < o.short_end && offset + count > o.short_start) {
    // The read's overlap with the short range is added to the asked bytes: with range [1000,
    // 2000), a 512-byte read at 768 adds 280 and delivers the 232 bytes before 1000.
    const uint64_t from = offset > o.short_start ? offset : o.short_start;
    const uint64_t to = offset + count < o.short_end ? offset + count : o.short_end;
    s->short_bytes_asked += to - from;
    set_error(fault_error::io);
    return cut_at(buffer, count, offset, n, o.short_start);
  }
  if (offset + count > o.fail_from_offset) {
    set_error(fault_error::io);
    return cut_at(buffer, count, offset, n, o.fail_from_offset);
  }
  return n;
}

int32_t fault_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  fault_state* s = state_of(disk);
  s->reads++;
  if (s->options.before_read) s->options.before_read(s->reads, offset);
  const int32_t n = faulted_read(s, buffer, count, offset);
  // What the device holds there: a read crossing its end is complete when
  // it delivers everything up to the end.
  const uint64_t size = disk->device_size;
  // With a device size of 10000, a 4096-byte read at 8192 expects 1808 bytes; a read at or past
  // the end expects 0 and so never counts as failed.
  const uint64_t expected = offset >= size ? 0 : std::min<uint64_t>(size - offset, count);
  if (n < 0 || static_cast<uint64_t>(n) < expected) s->failed_reads++;
  return n;
}

// Writes always fail with -1, and flush reports success without doing anything.
int32_t fault_pwrite(disk_dev_t*, const void*, uint32_t, uint64_t) { return -1; }
int fault_flush(disk_dev_t*) { return 0; }
const char* fault_describe(disk_dev_t* disk) { return disk->description_buf; }

// Releases the inner disk, then the state, then the wrapper record, which fault_disk_new allocated
// with calloc.
void fault_release(disk_dev_t* disk) {
  fault_state* s = state_of(disk);
  s->inner->release(s->inner);
  delete s;
  free(disk);
}

}  // namespace

disk_dev_t* fault_disk_new(disk_dev_t* inner, const fault_disk_options_t& options) {
  // Starts as a byte copy of inner so that size and other fields match; the function pointers are
  // then replaced with the fault versions.
  disk_dev_t* disk = static_cast<disk_dev_t*>(calloc(1, sizeof(disk_dev_t)));
  memcpy(disk, inner, sizeof(disk_dev_t));
  // The copy shares the inner record's texts and buffers; it must not own them.
  disk->device_name = inner->device_name;
  disk->model_str = disk->serial_str = disk->firmware_str = nullptr;
  disk->read_bounce = disk->write_bounce = nullptr;
  disk->read_bounce_size = disk->write_bounce_size = 0;
  disk->describe = fault_describe;
  disk->describe_short = fault_describe;
  disk->pread = fault_pread;
  disk->pwrite = fault_pwrite;
  disk->flush = fault_flush;
  disk->release = fault_release;
  auto* s = new fault_state();
  s->inner = inner;
  s->options = options;
  disk->backend_data = s;
  return disk;
}

fault_disk_options_t& fault_disk_options(disk_dev_t* disk) { return state_of(disk)->options; }

uint64_t fault_disk_read_count(const disk_dev_t* disk) { return state_of(disk)->reads; }

uint64_t fault_disk_failed_read_count(const disk_dev_t* disk) { return state_of(disk)->failed_reads; }

uint64_t fault_disk_short_bytes_asked(const disk_dev_t* disk) { return state_of(disk)->short_bytes_asked; }

// The short-byte total is not reset here.
void fault_disk_reset_counts(disk_dev_t* disk) {
  state_of(disk)->reads = 0;
  state_of(disk)->failed_reads = 0;
}
