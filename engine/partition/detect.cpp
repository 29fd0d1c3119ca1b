// Choosing the partition-table kind of a disk, the table of kinds and the
// whole-disk entry of a volume list.
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/partition/partition.h"

const arch_kind_t* const arch_kinds[] = {
    &partition_xbox, &partition_sun,   &partition_none, &partition_mac,
    &partition_i386, &partition_humax, &partition_gpt,  nullptr,
};

void detect_arch(disk_dev_t* disk) {
  const arch_kind_t* kept = nullptr;
  part_node_t* trial = nullptr;
  {
    // The trial reads write nothing to the log.
    ScopedLogMute mute;
    // A file system at the very first byte wins before any table kind: a
    // card formatted without a partition table has a boot sector, which
    // could pass for an MBR.
    disk->arch = &partition_none;
    trial = partition_none.read_table ? partition_none.read_table(disk, 0, 0) : nullptr;
    if (trial != nullptr && trial->part->fs_kind != FS_UNKNOWN) {
      kept = &partition_none;
    } else {
      part_list_destroy(trial);
      trial = nullptr;
      // XBox and GPT before Intel: a GPT disk also carries a valid
      // protective MBR. Sun and Mac last: their signatures are weak.
      static const arch_kind_t* const kOrder[] = {&partition_xbox, &partition_gpt, &partition_humax,
                                                  &partition_i386, &partition_sun, &partition_mac};
      for (const arch_kind_t* kind : kOrder) {
        disk->arch = kind;
        if (kind->read_table == nullptr) continue;
        trial = kind->read_table(disk, 0, 0);
        if (trial != nullptr) {
          kept = kind;
          break;
        }
      }
    }
  }
  if (kept != nullptr) {
    disk->arch = kept;
    disk->arch_detected = kept;
    log_write(ENGINE_LOG_INFO, "Partition table type (auto): %s\n", kept->name);
    part_list_destroy(trial);
  } else {
    disk->arch_detected = nullptr;
    disk->arch = &partition_none;
    log_write(ENGINE_LOG_INFO, "Partition table type defaults to %s\n", partition_none.name);
  }
}

part_node_t* part_list_add_whole_disk(part_node_t* list, disk_dev_t* disk) {
  part_rec_t* whole = part_new(disk->arch != nullptr ? disk->arch : &partition_none);
  whole->part_offset = 0;
  whole->part_size = disk->usable_size;
  engine_snprintf(whole->volume_name, sizeof whole->volume_name, "%s", kWholeDiskName);
  return part_list_insert_or_free(list, whole);
}
