// Windows: whether the work folder lies on the scanned drive, by device
// number. A volume's device number is that of the physical drive it lies on,
// so the temporary folder on a partition of the scanned whole disk counts as
// the scanned disk. The drive letters come from a provider of the test's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "engine/disk/disk.h"
#include "platform/os/os.h"
#include "scan/work_device.h"

namespace {

char g_temp_letter = 'C';

uint32_t all_letters() { return 0x3FFFFFF; }
// The temporary folder's letter lies on drive 3, letter E on drive 3 too
// (another partition of it), letter F on drive 7.
int32_t device_of(char letter) {
  const char c = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
  if (c == g_temp_letter || c == 'E') return 3;
  if (c == 'F') return 7;
  return -1;
}
bool no_partition(char, uint64_t*, uint64_t*) { return false; }
bool no_name(char, std::string*) { return false; }

const os_volume_provider_t kLetters = {all_letters, device_of, no_partition, no_name, nullptr, nullptr, nullptr};

// Test, row by row, the scanned drive against the temporary folder's drive.
TEST(WorkDeviceWin32, DeviceNumberOfTheScannedDrive) {
  const std::string temp = os_temp_folder();
  ASSERT_GE(temp.size(), 2u);
  ASSERT_EQ(temp[1], ':');
  g_temp_letter = static_cast<char>(toupper(static_cast<unsigned char>(temp[0])));
  os_set_volume_provider(&kLetters);
  const struct Row {
    const char* name;
    const char* path;
    int32_t by_letter, drive_id;
    bool on_source;
  } rows[] = {
      {"the whole disk the temporary folder's partition lies on", "\\\\.\\PhysicalDrive3", 0, 3, true},
      {"another whole disk", "\\\\.\\PhysicalDrive4", 0, 4, false},
      {"another partition of the same disk, by letter", "\\\\.\\E:", 1, 'E', true},
      {"a volume of another disk, by letter", "\\\\.\\F:", 1, 'F', false},
      {"an image file opened as a disk", "C:\\images\\card.img", 0, 3, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    disk_dev_t disk;
    memset(&disk, 0, sizeof disk);
    disk.device_name = const_cast<char*>(r.path);
    disk.by_letter = r.by_letter;
    disk.drive_id = r.drive_id;
    EXPECT_EQ(WorkFolderOnSource(&disk, temp), r.on_source);
  }
  os_set_volume_provider(nullptr);
}

}  // namespace
