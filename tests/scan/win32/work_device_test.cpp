// Windows: whether a folder lies on what a scan reads, by the disk extents
// of the folder's volume (its drive letter's, or the one mounted into a
// folder on its path) against the scanned drive or volume. The extents come
// from a provider of the test's; what Wine itself answers is asked too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/disk/disk.h"
#include "platform/os/os.h"
#include "scan/work_device.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

bool starts(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// C: is the first 100 GiB of drive 3 and E: the next 100 GiB of it; F:
// lies on drive 7; a card's volume (drive 5, from 1 MiB) is mounted into
// the folder C:\mnt\card; G: is a drive the system says nothing about.
bool folder_extents(const std::string& folder, std::vector<os_disk_extent_t>* out) {
  if (starts(folder, "C:\\mnt\\card")) out->push_back({5, 1 << 20, 15 << 20});
  else if (starts(folder, "C:")) out->push_back({3, 0, 100 * kGiB});
  else if (starts(folder, "E:")) out->push_back({3, 100 * kGiB, 100 * kGiB});
  else if (starts(folder, "F:")) out->push_back({7, 0, 10 * kGiB});
  else return false;
  return true;
}

bool device_extents(const std::string& device, std::vector<os_disk_extent_t>* out) {
  if (device == "\\\\.\\E:") out->push_back({3, 100 * kGiB, 100 * kGiB});
  else if (device == "\\\\.\\F:") out->push_back({7, 0, 10 * kGiB});
  else if (starts(device, "\\\\.\\PhysicalDrive")) out->push_back({static_cast<uint32_t>(atoi(device.c_str() + 17)), 0, UINT64_MAX});
  else return false;
  return true;
}

const os_volume_provider_t kExtents = {
    [] { return 0u; }, [](char) { return -1; }, [](char, uint64_t*, uint64_t*) { return false; },
    [](char, std::string*) { return false; }, nullptr, nullptr, nullptr, folder_extents, device_extents};

// Test, row by row, a folder against the drive or volume a scan reads: the
// whole drive, one partition's range of it, another drive, a volume by its
// letter, a folder that another disk's volume is mounted into, and a folder
// whose volume the system does not place.
TEST(WorkDeviceWin32, FolderVolumeAgainstTheScannedDrive) {
  os_set_volume_provider(&kExtents);
  const struct Row {
    const char* what;
    const char* folder;
    const char* source;
    uint64_t offset, length;
    SourceProof expected;
  } rows[] = {
      {"a volume of the drive scanned whole", "C:\\out", "\\\\.\\PhysicalDrive3", 0, UINT64_MAX, SourceProof::kOn},
      {"another partition of the drive than the scanned one", "C:\\out", "\\\\.\\PhysicalDrive3", 150 * kGiB, kGiB,
       SourceProof::kOff},
      {"the scanned partition's range", "E:\\out", "\\\\.\\PhysicalDrive3", 150 * kGiB, kGiB, SourceProof::kOn},
      {"another drive", "C:\\out", "\\\\.\\PhysicalDrive4", 0, UINT64_MAX, SourceProof::kOff},
      {"a volume mounted into a folder, from the scanned drive", "C:\\mnt\\card\\dest", "\\\\.\\PhysicalDrive5", 0,
       UINT64_MAX, SourceProof::kOn},
      {"that folder, another drive scanned", "C:\\mnt\\card\\dest", "\\\\.\\PhysicalDrive3", 0, UINT64_MAX,
       SourceProof::kOff},
      {"the scanned volume by its letter", "E:\\out", "\\\\.\\E:", 0, UINT64_MAX, SourceProof::kOn},
      {"another volume of the same drive", "C:\\out", "\\\\.\\E:", 0, UINT64_MAX, SourceProof::kOff},
      {"past the end of the scanned volume", "E:\\out", "\\\\.\\E:", 200 * kGiB, kGiB, SourceProof::kOff},
      {"a volume the system does not place", "G:\\out", "\\\\.\\PhysicalDrive3", 0, UINT64_MAX,
       SourceProof::kNotProven},
      {"a source no storage holds", "C:\\out", "mem0", 0, UINT64_MAX, SourceProof::kOff},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t* disk = mem_disk_new(1 << 20, 512, r.source);
    EXPECT_EQ(FolderAgainstDisk(disk, r.offset, r.length, r.folder), r.expected);
    disk->release(disk);
  }
  os_set_volume_provider(nullptr);
}

// Test what the system itself answers here (under Wine: the Unix tables
// read through Wine): a folder beside an image file is off it, and a drive
// whose device Wine names no file of (its fake first drive) is not proven.
TEST(WorkDeviceWin32, WhatTheSystemAnswers) {
  TempDir dir;
  const std::string image = dir.file("card.img"), folder = dir.file("dest");
  ASSERT_TRUE(write_file(image, "image", 5));
  ASSERT_TRUE(os_create_directory(folder));
  EXPECT_EQ(os_folder_against_source(folder, image, 0, UINT64_MAX), STORAGE_OFF_SOURCE);
  const storage_proof_t first_drive = os_folder_against_source(folder, "\\\\.\\PhysicalDrive0", 0, UINT64_MAX);
  EXPECT_NE(first_drive, STORAGE_ON_SOURCE);
  std::printf("first drive against a temporary folder: %s\n",
              first_drive == STORAGE_OFF_SOURCE ? "off" : "not proven");
  EXPECT_EQ(count_entries(folder), 0) << "a question wrote into the folder";
}

}  // namespace
