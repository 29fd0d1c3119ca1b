// Windows: the scanned drive's device number against the device number of
// the folder's volume. A volume's device number is the number of the
// physical drive it lies on, so a partition of the scanned whole disk has
// the disk's own number.
#include "scan/work_device.h"

#include "platform/os/os.h"

bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder) {
  const int32_t source_number = SourceDriveNumber(source);
  if (source_number < 0) return false;
  uint64_t folder_number = 0;
  if (!os_path_device_id(folder, &folder_number)) return false;
  return static_cast<uint64_t>(source_number) == folder_number;
}

bool FolderPartitionRange(const disk_dev_t* source, const std::string& folder, uint64_t* offset, uint64_t* length) {
  const int32_t source_number = SourceDriveNumber(source);
  const char letter = os_path_volume_letter(folder);
  if (source_number < 0 || letter == 0) return false;
  const os_volume_provider_t* volumes = os_volume_provider();
  if (volumes->letter_device_number(letter) != source_number) return false;
  return volumes->letter_partition_info(letter, offset, length);
}
