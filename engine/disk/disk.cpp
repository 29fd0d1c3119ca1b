// Disk record helpers shared by every backend: initialisation, size
// correction, descriptions, the sector-exact bounce read and CHS arithmetic.
#include "engine/disk/disk.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"

// Fields not set here are left to the caller: device_name, backend_data, geometry, sector_size,
// device_size, open_mode and the short description. disk_dev_free frees device_name and
// backend_data, so they must be valid or null.
void disk_dev_init(disk_dev_t* disk) {
  disk->description_buf[0] = 0;
  disk->usable_size = 0;
  disk->base_offset = 0;
  disk->read_bounce = nullptr;
  disk->write_bounce = nullptr;
  disk->read_bounce_size = 0;
  disk->write_bounce_size = 0;
  disk->model_str = nullptr;
  disk->serial_str = nullptr;
  disk->firmware_str = nullptr;
  disk->writes_done = 0;
  disk->geometry_detected = 0;
  disk->display_unit = 2;
  // Opened by a path, not from the system's list of drives: no drive number
  // is known (the list sets it), so no drive letter is taken for this disk's.
  disk->by_letter = 0;
  // -1 means no drive number is known.
  disk->drive_id = -1;
}

// The record owns every string and buffer freed here, and the record itself.
void disk_dev_free(disk_dev_t* disk) {
  if (disk == nullptr) return;
  free(disk->device_name);
  free(disk->model_str);
  free(disk->serial_str);
  free(disk->firmware_str);
  free(disk->backend_data);
  free(disk->read_bounce);
  free(disk->write_bounce);
  free(disk);
}

void disk_fix_size(disk_dev_t* disk) {
  disk_geometry_t& g = disk->geometry;
  // Some devices report sectors per track but no heads (or neither); every
  // CHS division below and in the partition texts needs both.
  if (g.heads == 0) g.heads = 1;
  if (g.sectors == 0) g.sectors = 1;
  if (disk->sector_size == 0) disk->sector_size = 512;

  // With no reported size, the size comes from CHS: 512 × 63 × 255 × 1024 bytes for a typical
  // geometry.
  if (disk->device_size == 0 && g.cylinders > 0) {
    log_write(ENGINE_LOG_WARNING, "Fix disk size using CHS\n");
    disk->device_size = static_cast<uint64_t>(disk->sector_size) * g.sectors * g.heads * g.cylinders;
  }
  if (disk->device_size != 0) {
    // Chained integer division floors the total. A 1 GiB disk with 255 heads, 63 sectors and
    // 512-byte sectors gives 2097152 / 16065 = 130 cylinders.
    uint64_t c = disk->device_size / g.heads / g.sectors / disk->sector_size;
    // A one-head, one-sector geometry of a large image has more cylinders
    // than the field holds; keep the largest count it can.
    if (c > UINT32_MAX) c = UINT32_MAX;
    // A size below one cylinder (c = 0) keeps the reported count.
    if (c > 0 && c != g.cylinders) {
      log_write(ENGINE_LOG_DEBUG, "Fix cylinder count for %s: number of cylinders %lu != %lu (calculated)\n",
                disk->device_name ? disk->device_name : "", static_cast<unsigned long>(g.cylinders),
                static_cast<unsigned long>(c));
      g.cylinders = static_cast<uint32_t>(c);
    }
  }
  if (g.cylinders == 0) g.cylinders = 1;
  // The usable size starts as the whole device.
  disk->usable_size = disk->device_size;
}

char disk_path_letter(const char* path) {
  if (path == nullptr || strlen(path) < 6) return 0;
  // Only the "\\.\X:" form, at least 6 characters, yields X; any other path gives 0.
  if (path[0] == '\\' && path[1] == '\\' && path[2] == '.' && path[3] == '\\' && path[5] == ':') return path[4];
  return 0;
}

// The text lives in the record's buffer, valid until the next call for this disk. An overlong text
// is cut by engine_snprintf.
const char* disk_format_description(disk_dev_t* disk, bool read_only) {
  char size[16];
  size_to_text(size, disk->usable_size);
  const char* ro = read_only ? " (RO)" : "";
  const char* name = disk->device_name ? disk->device_name : "";
  char letter = disk_path_letter(name);
  const disk_geometry_t& g = disk->geometry;
  if (letter)
    engine_snprintf(disk->description_buf, sizeof disk->description_buf, "Drive %c: - %s - CHS %lu %u %u%s", letter,
                    size, static_cast<unsigned long>(g.cylinders), g.heads, g.sectors, ro);
  else
    engine_snprintf(disk->description_buf, sizeof disk->description_buf, "Disk %s - %s - CHS %lu %u %u%s", name, size,
                    static_cast<unsigned long>(g.cylinders), g.heads, g.sectors, ro);
  return disk->description_buf;
}

const char* disk_format_short_description(disk_dev_t* disk, bool read_only) {
  char size[16];
  size_to_text(size, disk->usable_size);
  const char* ro = read_only ? " (RO)" : "";
  const char* name = disk->device_name ? disk->device_name : "";
  char letter = disk_path_letter(name);
  char* out = disk->short_description_buf;
  const size_t n = sizeof disk->short_description_buf;
  // The model is appended only when the device reported one.
  if (disk->model_str == nullptr) {
    if (letter)
      engine_snprintf(out, n, "Drive %c: - %s%s", letter, size, ro);
    else
      engine_snprintf(out, n, "Disk %s - %s%s", name, size, ro);
  } else {
    if (letter)
      engine_snprintf(out, n, "Drive %c: - %s%s - %s", letter, size, ro, disk->model_str);
    else
      engine_snprintf(out, n, "Disk %s - %s%s - %s", name, size, ro, disk->model_str);
  }
  return out;
}

// The first bounce buffer is 64 KiB; it grows by doubling.
static constexpr uint32_t kBounceStart = 65536;

// The raw function is always given whole sectors at sector-aligned device offsets. Unaligned
// requests go through the record's read bounce buffer. A short or failed read leaves the rest of
// the caller's buffer zeroed.
int32_t disk_aligned_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset, disk_raw_read_fn raw) {
  if (count == 0) return 0;
  // The result must be able to say "complete"; larger requests are refused.
  if (count > static_cast<uint32_t>(INT32_MAX)) return -1;
  const uint32_t ss = disk->sector_size ? disk->sector_size : 512;
  const uint64_t a = offset + disk->base_offset;
  const uint32_t r = static_cast<uint32_t>(a % ss);
  // Example: ss 512 and a = 1000 give r = 488. A count of 100 gives span (488+100+511)/512×512 =
  // 1024, so 1024 bytes are read from offset 512 and copying starts at 488.
  const uint64_t span = (static_cast<uint64_t>(r) + count + ss - 1) / ss * ss;

  // span equals count only when r is 0 and count is a whole number of sectors.
  bool direct = span == count;
  // In aligned-buffer mode, the caller's buffer must also sit on a sector boundary, unless it is
  // the bounce buffer itself.
  if (direct && (disk->open_mode & kOpenModeAlignedBuffers)) {
    const bool buffer_aligned = reinterpret_cast<uintptr_t>(buffer) % ss == 0;
    const bool is_bounce = buffer == disk->read_bounce && disk->read_bounce_size >= span;
    direct = buffer_aligned || is_bounce;
  }
  if (direct) return raw(disk, buffer, count, a);

  if (span > static_cast<uint64_t>(INT32_MAX)) {
    memset(buffer, 0, count);
    return -1;
  }
  if (disk->read_bounce == nullptr || disk->read_bounce_size < span) {
    // Example: a span of 200000 grows 65536 to 131072 to 262144. The old contents are not kept.
    uint64_t size = disk->read_bounce_size ? disk->read_bounce_size : kBounceStart;
    while (size < span) size *= 2;
    free(disk->read_bounce);
    disk->read_bounce = static_cast<uint8_t*>(alloc_or_exit(static_cast<size_t>(size)));
    disk->read_bounce_size = static_cast<uint32_t>(size);
  }
  const int32_t got = raw(disk, disk->read_bounce, static_cast<uint32_t>(span), a - r);
  // Only the bytes of the caller's range that the device delivered count: a
  // read that crosses the device end is short, never complete.
  int64_t useful = static_cast<int64_t>(got) - r;
  if (useful < 0) useful = 0;
  if (useful > count) useful = count;
  memcpy(buffer, disk->read_bounce + r, static_cast<size_t>(useful));
  memset(static_cast<uint8_t*>(buffer) + useful, 0, count - static_cast<size_t>(useful));
  // On a failed raw read, whatever useful bytes came back are kept and the rest is zeroed, but the
  // call still reports -1.
  if (got < 0) return -1;
  return static_cast<int32_t>(useful);
}

uint64_t chs_to_offset(uint32_t cylinder, uint32_t head, uint32_t sector, const disk_dev_t* disk) {
  const uint64_t heads = disk->geometry.heads;
  const uint64_t sectors = disk->geometry.sectors;
  // Sectors count from 1: C0 H1 S1 with 63 sectors and 512-byte sectors gives 63×512 = 32256.
  return ((cylinder * heads + head) * sectors + sector - 1) * disk->sector_size;
}

// Geometry divisors, never 0 even for a record that was not opened.
static uint64_t heads_of(const disk_dev_t* d) { return d->geometry.heads ? d->geometry.heads : 1; }
static uint64_t sectors_of(const disk_dev_t* d) { return d->geometry.sectors ? d->geometry.sectors : 1; }
static uint64_t sector_size_of(const disk_dev_t* d) { return d->sector_size ? d->sector_size : 512; }

// The inverse of chs_to_offset: offset 32256 with 63 sectors per track gives sector 63 % 63 + 1 =
// 1.
uint32_t offset_to_sector(const disk_dev_t* disk, uint64_t offset) {
  return static_cast<uint32_t>((offset / sector_size_of(disk)) % sectors_of(disk) + 1);
}

uint32_t offset_to_head(const disk_dev_t* disk, uint64_t offset) {
  return static_cast<uint32_t>((offset / sector_size_of(disk) / sectors_of(disk)) % heads_of(disk));
}

// The cylinder is not reduced by any limit, only truncated to 32 bits.
uint32_t offset_to_cylinder(const disk_dev_t* disk, uint64_t offset) {
  return static_cast<uint32_t>(offset / sector_size_of(disk) / sectors_of(disk) / heads_of(disk));
}

void offset_to_chs(const disk_dev_t* disk, uint64_t offset, uint32_t* cylinder, uint32_t* head, uint32_t* sector) {
  *cylinder = offset_to_cylinder(disk, offset);
  *head = offset_to_head(disk, offset);
  *sector = offset_to_sector(disk, offset);
}

// --- Disk list --------------------------------------------------------------

static disk_node_t* new_disk_node(disk_dev_t* disk) {
  // calloc leaves prev and next null.
  auto* node = static_cast<disk_node_t*>(calloc(1, sizeof(disk_node_t)));
  if (node == nullptr) engine_out_of_memory(sizeof(disk_node_t));
  node->disk = disk;
  return node;
}

// Returns the list head, which is new when the list was empty. A disk whose name matches a listed
// one is released, so the caller must not use it afterwards. Unnamed disks never match.
disk_node_t* disk_list_add(disk_node_t* list, disk_dev_t* disk) {
  if (disk == nullptr) return list;
  disk_node_t* tail = nullptr;
  for (disk_node_t* n = list; n != nullptr; n = n->next) {
    const char* a = n->disk->device_name;
    if (a != nullptr && disk->device_name != nullptr && strcmp(a, disk->device_name) == 0) {
      disk->release(disk);
      return list;
    }
    tail = n;
  }
  disk_node_t* node = new_disk_node(disk);
  if (tail == nullptr) return node;
  tail->next = node;
  node->prev = tail;
  return list;
}

static bool same_physical_disk(const disk_dev_t* a, const disk_dev_t* b) {
  if (a->sector_size != b->sector_size) return false;
  // Two records are the same disk when they have the same sector size and the same model, or when
  // neither has a model and their usable sizes match.
  if (a->model_str != nullptr && b->model_str != nullptr) return strcmp(a->model_str, b->model_str) == 0;
  if (a->model_str == nullptr && b->model_str == nullptr) return a->usable_size == b->usable_size;
  return false;
}

disk_node_t* disk_list_add_letter(disk_node_t* list, disk_dev_t* disk) {
  if (disk == nullptr) return list;
  // Only 512- and 4096-byte-sector disks are matched by physical identity. The name check in
  // disk_list_add still applies to every disk.
  if (disk->sector_size == 512 || disk->sector_size == 4096) {
    for (disk_node_t* n = list; n != nullptr; n = n->next) {
      if (same_physical_disk(disk, n->disk)) {
        disk->release(disk);
        return list;
      }
    }
  }
  return disk_list_add(list, disk);
}

void disk_list_destroy(disk_node_t* list) {
  while (list != nullptr) {
    disk_node_t* next = list->next;
    // Each disk is released through its own release function before its node is freed.
    if (list->disk != nullptr) list->disk->release(list->disk);
    free(list);
    list = next;
  }
}

namespace {
const arch_kind_t* g_initial_arch = nullptr;
}

// Only the pointer is kept; the record does not own the kind.
void disk_set_initial_arch(const arch_kind_t* kind) { g_initial_arch = kind; }

const arch_kind_t* disk_initial_arch() { return g_initial_arch; }
