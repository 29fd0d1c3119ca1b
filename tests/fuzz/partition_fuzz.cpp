// libFuzzer target for the partition-table readers: the input is a list of
// sectors, each {u32 sector number, 512 bytes}, placed on a disk that ends
// after the highest sector placed (so a backup GPT at the end is found) and
// reads as zeros elsewhere; numbers past 1 GiB wrap around. The MBR and
// GPT readers and detect_arch run on it at 512- and 4096-byte sectors; in
// the second run each number counts 4096-byte sectors and the 512 bytes
// fill the start of that sector. The seeds are the MBR, EBR and GPT sectors
// of the partition fixtures (make_partition_seeds.py).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/partition/gpt.h"
#include "engine/partition/i386.h"
#include "engine/partition/partition.h"

namespace {

constexpr uint64_t kMaxDiskSize = 1ull << 30;
constexpr uint64_t kMinDiskSize = 1ull << 20;
constexpr size_t kRecord = 4 + 512;

struct fuzz_disk_t {
  disk_dev_t dev;
  uint64_t size;
  std::map<uint64_t, const uint8_t*> sectors;  // byte offset -> 512 bytes of the input
};

int32_t fuzz_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  fuzz_disk_t* f = reinterpret_cast<fuzz_disk_t*>(disk);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, count);
  if (offset >= f->size) return 0;
  const uint64_t avail = f->size - offset;
  const uint32_t n = count < avail ? count : static_cast<uint32_t>(avail);
  // Copy every placed piece that meets [offset, offset + n).
  auto it = f->sectors.lower_bound(offset >= 511 ? offset - 511 : 0);
  for (; it != f->sectors.end() && it->first < offset + n; ++it) {
    const uint64_t lo = std::max(it->first, offset), hi = std::min(it->first + 512, offset + n);
    if (lo < hi) memcpy(out + (lo - offset), it->second + (lo - it->first), hi - lo);
  }
  return static_cast<int32_t>(n);
}

int32_t fuzz_pwrite(disk_dev_t*, const void*, uint32_t, uint64_t) { return -1; }
const char* fuzz_describe(disk_dev_t* disk) { return disk->description_buf; }
int fuzz_flush(disk_dev_t*) { return 0; }
void fuzz_release(disk_dev_t*) {}

void run_all(const uint8_t* data, size_t size, uint32_t sector_size) {
  fuzz_disk_t f;
  disk_dev_t* disk = &f.dev;
  memset(disk, 0, sizeof *disk);
  disk->describe = fuzz_describe;
  disk->describe_short = fuzz_describe;
  disk->pread = fuzz_pread;
  disk->pwrite = fuzz_pwrite;
  disk->flush = fuzz_flush;
  disk->release = fuzz_release;
  const uint64_t max_sectors = kMaxDiskSize / sector_size;
  f.size = kMinDiskSize;
  for (size_t pos = 0; pos + kRecord <= size; pos += kRecord) {
    const uint32_t n = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                       static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
    const uint64_t at = (n % max_sectors) * sector_size;
    f.sectors[at] = data + pos + 4;
    f.size = std::max(f.size, at + sector_size);
  }
  disk->usable_size = f.size;
  disk->device_size = f.size;
  disk->sector_size = sector_size;
  disk->geometry.heads = 255;
  disk->geometry.sectors = 63;
  disk->geometry.cylinders = static_cast<uint32_t>(f.size / sector_size / 255 / 63);
  disk->display_unit = 2;
  disk->arch = &partition_none;
  part_list_destroy(read_part_i386(disk, 0, 0));
  part_list_destroy(read_part_gpt(disk, 0, 0));
  detect_arch(disk);
  if (disk->arch != nullptr && disk->arch->read_table != nullptr) {
    part_node_t* list = disk->arch->read_table(disk, 0, 0);
    for (part_node_t* n = list; n != nullptr; n = n->next) part_line_text(n->part, disk);
    part_list_destroy(list);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine_log_mask = 0;
  run_all(data, size, 512);
  run_all(data, size, 4096);
  return 0;
}
