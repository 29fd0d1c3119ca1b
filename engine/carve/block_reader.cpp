#include "engine/carve/block_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/common/common.h"
#include "engine/disk/disk.h"

void block_reader_init(block_reader_t* r, disk_dev_t* disk, uint32_t bs) {
  r->disk = disk;
  r->bs = bs;
  r->window = bs > kHeaderWindowMin ? bs : kHeaderWindowMin;
  r->buf_size = bs + kPassReadSize;
  r->buf = static_cast<unsigned char*>(alloc_or_exit(r->buf_size));
  r->prev = r->buf;
  r->cur = r->buf + bs;
  r->cur_offset = 0;
  r->valid_end = 0;
  r->last_read = 0;
  r->last_read_failed = false;
  r->reads_ok = nullptr;
  r->reads_failed = nullptr;
}

void block_reader_free(block_reader_t* r) {
  free(r->buf);
  r->buf = nullptr;
  r->prev = r->cur = nullptr;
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

  // What the device holds at offset: a read that crosses its end is complete
  // when it delivers everything up to the end.
  uint64_t device_end = r->disk->device_size;
  if (r->disk->usable_size != 0 && r->disk->usable_size < device_end) device_end = r->disk->usable_size;
  const uint64_t expected = offset >= device_end ? 0
                            : device_end - offset < kPassReadSize ? device_end - offset
                                                                  : kPassReadSize;
  const int32_t n = r->disk->pread(r->disk, area, kPassReadSize, offset);
  r->last_read = n;
  const uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
  // Backends zero the unread tail; do it here too so stale bytes of an
  // earlier read can never stand in for bytes that were not read.
  if (got < kPassReadSize) memset(area + got, 0, kPassReadSize - got);
  r->last_read_failed = got < expected;
  r->valid_end = r->last_read_failed ? offset + got : offset + kPassReadSize;
  // A read wholly past the device's end reads nothing and fails nothing.
  std::atomic<uint64_t>* tally = r->last_read_failed ? r->reads_failed : expected > 0 ? r->reads_ok : nullptr;
  if (tally) tally->fetch_add(1, std::memory_order_relaxed);
  return !r->last_read_failed;
}

bool block_reader_device_gone() {
#ifdef _WIN32
  return GetLastError() == ERROR_DEV_NOT_EXIST;
#else
  return errno == ENODEV || errno == ENXIO;
#endif
}
