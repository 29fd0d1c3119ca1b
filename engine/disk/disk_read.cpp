/*
 * Checks a range against usable_size before any device read, then calls the record's pread and
 * maps its result to one of three answers, leaving all count bytes of buf written either way.
 * disk_read_at checks the offset sum for overflow, then calls disk_read.
 */
#include "engine/disk/disk_read.h"

#include <cstring>

bool disk_range_inside(const disk_dev_t* disk, uint64_t offset, uint64_t count) {
  const uint64_t size = disk->usable_size;
  return offset <= size && count <= size - offset;
}

disk_read_t disk_read(disk_dev_t* disk, void* buf, uint32_t count, uint64_t offset, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  // Testing count against size - offset avoids wrapping: offset 2^64-10 with count 20 is refused
  // here.
  if (!disk_range_inside(disk, offset, count)) {
    if (count != 0) memset(buf, 0, count);
    return DISK_READ_PAST_END;
  }
  if (count == 0) return DISK_READ_OK;
  const int32_t got = disk->pread(disk, buf, count, offset);
  if (got >= 0 && static_cast<uint32_t>(got) == count) {
    if (delivered != nullptr) *delivered = count;
    return DISK_READ_OK;
  }
  // Backends zero-fill what they did not deliver; the answer does not rest
  // on it.
  const uint32_t kept = got > 0 && static_cast<uint32_t>(got) < count ? static_cast<uint32_t>(got) : 0;
  memset(static_cast<uint8_t*>(buf) + kept, 0, count - kept);
  if (delivered != nullptr) *delivered = kept;
  disk->failed_reads++;
  return DISK_READ_ERROR;
}

disk_read_t disk_read_at(disk_dev_t* disk, void* buf, uint32_t count, uint64_t base, uint64_t delta) {
  // Checks for wrapping without computing the sum.
  if (base > UINT64_MAX - delta) {
    if (count != 0) memset(buf, 0, count);
    return DISK_READ_PAST_END;
  }
  return disk_read(disk, buf, count, base + delta);
}
