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
