/*
 * Tells whether a folder lies on the bytes a disk record or a scanned partition covers, and which
 * physical drive a disk record stands for. FolderAgainstScan picks the byte range, and
 * FolderAgainstDisk asks the system about that range through the record's device name.
 */
#include "scan/work_device.h"

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"

int32_t DiskDriveNumber(const disk_dev_t* disk) {
  if (disk == nullptr) return -1;
  // A disk opened by its letter keeps the letter in drive_id, so the volume provider maps that
  // letter to its drive number.
  if (disk->by_letter) return os_volume_provider()->letter_device_number(static_cast<char>(disk->drive_id));
  return disk->drive_id;
}

SourceProof FolderAgainstDisk(const disk_dev_t* disk, uint64_t offset, uint64_t length, const std::string& folder) {
  // A record without a name was opened from nothing the system holds.
  if (disk == nullptr || disk->device_name == nullptr || disk->device_name[0] == 0) return SourceProof::kOff;
  switch (os_folder_against_source(folder, disk->device_name, offset, length)) {
    case STORAGE_OFF_SOURCE:
      return SourceProof::kOff;
    case STORAGE_ON_SOURCE:
      return SourceProof::kOn;
    // Any verdict besides the two named ones yields kNotProven.
    default:
      return SourceProof::kNotProven;
  }
}

SourceProof FolderAgainstScan(const part_rec_t* scanned, const std::string& folder) {
  if (scanned == nullptr || scanned->disk == nullptr) return SourceProof::kOff;
  const disk_dev_t* disk = scanned->disk;
  // For the whole-disk row, the range starts at 0 with length UINT64_MAX, so it reaches the disk's
  // end.
  if (scanned->display_order == PART_ORDER_NONE) return FolderAgainstDisk(disk, 0, UINT64_MAX, folder);
  return FolderAgainstDisk(disk, scanned->part_offset, scanned->part_size, folder);
}
