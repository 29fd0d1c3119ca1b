// Windows: the scanned drive's device number against the device number of
// the folder's volume. A volume's device number is the number of the
// physical drive it lies on, so a partition of the scanned whole disk has
// the disk's own number.
#include "scan/work_device.h"

#include <cstring>

#include "engine/disk/disk.h"
#include "platform/os/os.h"

namespace {

// Only a drive or a volume opened by its device path has a device number to
// compare; an image file opened as a disk (tests, the headless driver) is
// not a device, and writing beside it cannot touch its bytes.
bool is_device_path(const char* name) {
  if (name == nullptr) return false;
  static const char kDrive[] = "\\\\.\\PhysicalDrive";
  if (strncmp(name, kDrive, sizeof kDrive - 1) == 0) return true;
  return disk_path_letter(name) != 0;
}

}  // namespace

bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder) {
  if (source == nullptr || !is_device_path(source->device_name)) return false;
  uint64_t folder_number = 0;
  if (!os_path_device_id(folder, &folder_number)) return false;
  const int32_t source_number = source->by_letter
                                    ? os_volume_provider()->letter_device_number(static_cast<char>(source->drive_id))
                                    : source->drive_id;
  return source_number >= 0 && static_cast<uint64_t>(source_number) == folder_number;
}
