// The part of the source-device question that needs no system call of its
// own: which drive a disk record stands for. Drive letters come from the
// volume provider, so tests can present any letters.
#include "scan/work_device.h"

#include <cstring>

#include "engine/disk/disk.h"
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
