// Under Wine: a destination folder inside a file system that a loop device
// serves from the scanned image, reached only through Unix paths (Z:, a
// symbolic link, a drive letter mapped onto the mount), is refused as on
// the source before anything is tried in it, while a folder elsewhere is
// taken. run_wine_loop_destination.sh makes the mount and the prefix
// (root only); without them the test skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "scan/destination.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

TEST(WineDestination, ReachedThroughAUnixPathOfTheScannedImage) {
  const std::string dest = Env("TORVA_LOOP_DEST"), link = Env("TORVA_LOOP_LINK"), drive = Env("TORVA_LOOP_DRIVE"),
                    elsewhere = Env("TORVA_LOOP_ELSEWHERE");
  if (dest.empty()) GTEST_SKIP() << "no loop-mounted image here (run_wine_loop_destination.sh as root makes one)";
  const struct Row {
    const char* what;
    std::string folder;
    DestinationRefusal expected;
  } rows[] = {
      {"inside the mount, through Z:", dest, DestinationRefusal::kOnSource},
      {"through a symbolic link", link, DestinationRefusal::kOnSource},
      {"through a drive letter of its own", drive, DestinationRefusal::kOnSource},
      {"elsewhere", elsewhere, DestinationRefusal::kNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The scan's record of the whole of physical drive 1, the image.
    disk_dev_t* disk = mem_disk_new(16 << 20, 512, "\\\\.\\PhysicalDrive1");
    disk->by_letter = 0;
    disk->drive_id = 1;
    part_rec_t whole = {};
    whole.disk = disk;
    whole.display_order = PART_ORDER_NONE;
    whole.part_size = disk->device_size;
    EXPECT_EQ(CheckDestination(r.folder, RecoverySourceOf(&whole, "")), r.expected) << r.folder;
    // What the system itself answers, for the record.
    const storage_proof_t proof = os_folder_against_source(r.folder, "\\\\.\\PhysicalDrive1", 0, UINT64_MAX);
    std::printf("%s: %s\n", r.what,
                proof == STORAGE_ON_SOURCE ? "on the source" : proof == STORAGE_OFF_SOURCE ? "off" : "not proven");
    disk->release(disk);
    EXPECT_EQ(count_entries(dest), 0) << "a file was tried in the folder on the image";
  }
}

}  // namespace
