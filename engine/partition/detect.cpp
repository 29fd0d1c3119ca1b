// Choosing the partition-table kind of a disk, the table of kinds and the
// whole-disk entry of a volume list.
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/partition/partition.h"

namespace {

// Every partition-table kind once: the rows in the order they are laid out,
// each with its place among detect_arch's trials. The None kind goes first:
// a file system at the very first byte wins before any table kind, since a
// card formatted without a partition table has a boot sector that could
// pass for an MBR. XBox and GPT before Intel: a GPT disk also carries a
// valid protective MBR. Sun and Mac last: their signatures are weak.
#define ARCH_KIND_TABLE(ROW) \
  ROW(partition_xbox, 1)     \
  ROW(partition_sun, 5)      \
  ROW(partition_none, 0)     \
  ROW(partition_mac, 6)      \
  ROW(partition_i386, 4)     \
  ROW(partition_humax, 3)    \
  ROW(partition_gpt, 2)

struct arch_row_t {
  const arch_kind_t* kind;
  size_t trial;
};
#define ARCH_ROW(kind, trial) {&kind, trial},
constexpr arch_row_t kArchRows[] = {ARCH_KIND_TABLE(ARCH_ROW)};
#undef ARCH_ROW
constexpr size_t kArchCount = sizeof kArchRows / sizeof kArchRows[0];

// The kinds in the order detect_arch tries them.
constexpr std::array<const arch_kind_t*, kArchCount> trial_order() {
  std::array<const arch_kind_t*, kArchCount> order{};
  for (const arch_row_t& row : kArchRows) order[row.trial] = row.kind;
  return order;
}
constexpr std::array<const arch_kind_t*, kArchCount> kTrialOrder = trial_order();

// Each place among the trials is taken by exactly one kind. (Asked of the
// places, not of the kinds' addresses: a sanitizer build does not take the
// address of another unit's object for a constant.)
constexpr bool every_kind_tried() {
  for (size_t place = 0; place < kArchCount; place++) {
    size_t kinds = 0;
    for (const arch_row_t& row : kArchRows) kinds += row.trial == place ? 1 : 0;
    if (kinds != 1) return false;
  }
  return true;
}
static_assert(every_kind_tried(), "each kind takes its own place among the trials");

}  // namespace

#define ARCH_KIND_ADDRESS(kind, trial) &kind,
const arch_kind_t* const arch_kinds[] = {ARCH_KIND_TABLE(ARCH_KIND_ADDRESS) nullptr};
#undef ARCH_KIND_ADDRESS

probe_result_t detect_arch(disk_dev_t* disk, part_node_t** list) {
  const uint32_t failed_before = disk->failed_reads;
  const arch_kind_t* kept = nullptr;
  part_node_t* trial = nullptr;
  part_node_t* none_list = nullptr;  // the whole-disk list, for a disk of no kind
  {
    // The trial reads write nothing to the log.
    ScopedLogMute mute;
    for (const arch_kind_t* kind : kTrialOrder) {
      disk->arch = kind;
      if (kind->read_table == nullptr) continue;
      part_node_t* read = kind->read_table(disk, 0, 0);
      if (kind == &partition_none) {
        // The None kind always reads its one partition; it is kept only
        // where a file system begins at byte 0. Otherwise its list stands
        // for the disk when no table kind answers.
        if (read != nullptr && read->part->fs_kind != FS_UNKNOWN) {
          trial = read;
          kept = kind;
          break;
        }
        none_list = read;
        continue;
      }
      if (read != nullptr) {
        trial = read;
        kept = kind;
        break;
      }
    }
    if (kept != nullptr) {
      part_list_destroy(none_list);
      none_list = nullptr;
    }
  }
  probe_result_t answer = PROBE_FOUND;
  if (kept != nullptr) {
    disk->arch = kept;
    disk->arch_detected = kept;
    log_write(ENGINE_LOG_INFO, "Partition table type (auto): %s\n", kept->name);
  } else {
    disk->arch_detected = nullptr;
    disk->arch = &partition_none;
    log_write(ENGINE_LOG_INFO, "Partition table type defaults to %s\n", partition_none.name);
    // The None kind's list was read with the None kind in place, as a
    // second reading would be.
    trial = none_list;
    answer = disk->failed_reads != failed_before ? PROBE_ERROR : PROBE_NONE;
  }
  disk->arch_answer = answer;
  if (list != nullptr) {
    *list = trial;
  } else {
    // Unasked for, the list goes as the trial lists go: silently.
    ScopedLogMute mute;
    part_list_destroy(trial);
  }
  return answer;
}

part_node_t* part_list_add_whole_disk(part_node_t* list, disk_dev_t* disk) {
  part_rec_t* whole = part_new(disk->arch != nullptr ? disk->arch : &partition_none);
  whole->part_offset = 0;
  whole->part_size = disk->usable_size;
  engine_snprintf(whole->volume_name, sizeof whole->volume_name, "%s", kWholeDiskName);
  return part_list_insert_or_free(list, whole);
}

void disk_apply_table_geometry(disk_dev_t* disk) {
  if (!disk->geometry_detected || disk->arch == nullptr || disk->arch->geometry_from_table == nullptr) return;
  const uint32_t ss = disk->sector_size ? disk->sector_size : 512;
  // Never less than a boot sector: the kinds' geometry fields lie in the
  // first 512 bytes.
  const uint32_t size = ss < 512 ? 512 : ss;
  auto* sector = static_cast<uint8_t*>(alloc_or_exit(size));
  if (disk_read(disk, sector, ss, 0) == DISK_READ_OK) {
    disk_geometry_t g{};
    disk->arch->geometry_from_table(byte_view(sector, size), 0, &g);
    disk->geometry.heads = g.heads ? g.heads : 255;
    disk->geometry.sectors = g.sectors ? g.sectors : 63;
    if (g.sector_bytes) disk->sector_size = g.sector_bytes;
    disk->geometry.cylinders = 0;
    disk_fix_size(disk);
  }
  free(sector);
}

void disk_list_update_geometry(disk_node_t* list) {
  for (disk_node_t* n = list; n != nullptr; n = n->next) disk_apply_table_geometry(n->disk);
}
