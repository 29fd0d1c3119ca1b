#include "tests/support/fault_disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct fault_state {
  disk_dev_t* inner;
  fault_disk_options_t options;
  uint64_t reads = 0;
  uint64_t short_bytes_asked = 0;
};

fault_state* state_of(const disk_dev_t* disk) { return static_cast<fault_state*>(disk->backend_data); }

void set_error(bool gone) {
#ifdef _WIN32
  SetLastError(gone ? ERROR_DEV_NOT_EXIST : ERROR_CRC);
#else
  errno = gone ? ENODEV : EIO;
#endif
}

int32_t fault_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  fault_state* s = state_of(disk);
  s->reads++;
  if (s->options.before_read) s->options.before_read(s->reads, offset);
  if (s->options.vanish_at_read != 0 && s->reads >= s->options.vanish_at_read) {
    memset(buffer, 0, count);
    set_error(true);
    return 0;
  }
  const int32_t n = s->inner->pread(s->inner, buffer, count, offset);
  const fault_disk_options_t& o = s->options;
  if (o.short_end > o.short_start && offset < o.short_end && offset + count > o.short_start) {
    const uint64_t from = offset > o.short_start ? offset : o.short_start;
    const uint64_t to = offset + count < o.short_end ? offset + count : o.short_end;
    s->short_bytes_asked += to - from;
    const uint64_t keep = offset < o.short_start ? o.short_start - offset : 0;
    if (keep < count) memset(static_cast<unsigned char*>(buffer) + keep, 0, count - keep);
    set_error(false);
    int64_t delivered = n < 0 ? 0 : n;
    if (delivered > static_cast<int64_t>(keep)) delivered = static_cast<int64_t>(keep);
    return static_cast<int32_t>(delivered);
  }
  return n;
}

int32_t fault_pwrite(disk_dev_t*, const void*, uint32_t, uint64_t) { return -1; }
int fault_flush(disk_dev_t*) { return 0; }
const char* fault_describe(disk_dev_t* disk) { return disk->description_buf; }

void fault_release(disk_dev_t* disk) {
  fault_state* s = state_of(disk);
  s->inner->release(s->inner);
  delete s;
  free(disk);
}

}  // namespace

disk_dev_t* fault_disk_new(disk_dev_t* inner, const fault_disk_options_t& options) {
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
  disk->backend_data = new fault_state{inner, options};
  return disk;
}

fault_disk_options_t& fault_disk_options(disk_dev_t* disk) { return state_of(disk)->options; }

uint64_t fault_disk_read_count(const disk_dev_t* disk) { return state_of(disk)->reads; }

uint64_t fault_disk_short_bytes_asked(const disk_dev_t* disk) { return state_of(disk)->short_bytes_asked; }
