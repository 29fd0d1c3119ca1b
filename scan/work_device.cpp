// The part of the source-device question that needs no system call of its
// own: which drive a disk record stands for. Drive letters come from the
// volume provider, so tests can present any letters.
#include "scan/work_device.h"

#include <cstring>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"

int32_t DiskDriveNumber(const disk_dev_t* disk) {
  if (disk == nullptr) return -1;
  if (disk->by_letter) return os_volume_provider()->letter_device_number(static_cast<char>(disk->drive_id));
  return disk->drive_id;
}

int32_t SourceDriveNumber(const disk_dev_t* source) {
  if (source == nullptr || source->device_name == nullptr) return -1;
  static const char kDrive[] = "\\\\.\\PhysicalDrive";
  const bool drive = strncmp(source->device_name, kDrive, sizeof kDrive - 1) == 0;
  if (!drive && disk_path_letter(source->device_name) == 0) return -1;
  return DiskDriveNumber(source);
}

bool FolderOnScannedArea(const part_rec_t* scanned, const std::string& folder) {
  if (scanned == nullptr || scanned->disk == nullptr) return false;
  const disk_dev_t* disk = scanned->disk;
  if (!WorkFolderOnSource(disk, folder)) return false;
  const bool whole = scanned->display_order == PART_ORDER_NONE ||
                     (scanned->part_offset == 0 && scanned->part_size >= disk->usable_size);
  uint64_t offset = 0, length = 0;
  if (whole || !FolderPartitionRange(disk, folder, &offset, &length)) return true;
  const uint64_t scan_end = scanned->part_offset + scanned->part_size;
  const uint64_t folder_end = offset + length;
  // Another partition of the same disk: only an overlap touches the scan.
  return offset < scan_end && scanned->part_offset < folder_end;
}
