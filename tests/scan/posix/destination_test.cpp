// The destination rule on Linux, with Windows paths: the test works in a
// folder of its own, where "E:\out" and "\\server\share" are plain folder
// names that exist, so the rule's own text handling of drive letters, long-
// path prefixes and UNC names is what decides. Drive letters and their
// devices come from a test volume provider.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "scan/destination.h"
#include "scan/scan_context.h"
#include "tests/support/posix/loop_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

// C: lies on physical drive 0 (the system's first), E: and F: on drive 2,
// G: on drive 3.
int32_t TestLetterDevice(char letter) {
  if (letter == 'C') return 0;
  if (letter == 'E' || letter == 'F') return 2;
  if (letter == 'G') return 3;
  return -1;
}

const os_volume_provider_t kTestLetters = {
    [] { return (1u << ('C' - 'A')) | (1u << ('E' - 'A')) | (1u << ('F' - 'A')) | (1u << ('G' - 'A')); },
    TestLetterDevice,
    [](char, uint64_t*, uint64_t*) { return false; },
    [](char, std::string*) { return false; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The test's own folder as the working folder, and the test letters, for as
// long as it lives.
class LetterFolders {
 public:
  LetterFolders() {
    EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    os_set_volume_provider(&kTestLetters);
  }
  ~LetterFolders() {
    os_set_volume_provider(nullptr);
    EXPECT_EQ(chdir(old_), 0);
  }
  // Makes a folder of that name in the working folder.
  void Make(const std::string& name) { EXPECT_EQ(mkdir(name.c_str(), 0755), 0) << name; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  char old_[4096] = {};
};

struct RuleCase {
  const char* what;
  std::string dest;
  std::string root;  // the chosen volume's root
  bool whole_disk;   // the scan covers the disk behind the root's letters
  DestinationRefusal expected;
};

void RunTable(const std::vector<RuleCase>& cases, const disk_dev_t* disk, bool record_known = false) {
  for (const RuleCase& c : cases) {
    RecoverySource source;
    source.root = c.root;
    source.whole_disk = c.whole_disk ? disk : nullptr;
    source.record_known = record_known;
    EXPECT_EQ(CheckDestination(c.dest, source), c.expected) << c.what << ": " << c.dest;
  }
}

constexpr auto kNone = DestinationRefusal::kNone;
constexpr auto kNoFolder = DestinationRefusal::kNoFolder;
constexpr auto kMissing = DestinationRefusal::kMissing;
constexpr auto kTooLong = DestinationRefusal::kTooLong;
constexpr auto kOnSource = DestinationRefusal::kOnSource;
constexpr auto kNotWritable = DestinationRefusal::kNotWritable;

// Test that a drive letter names the same volume in either case and behind
// the long-path and device prefixes, that a UNC path names no volume of the
// source, and that a missing folder is refused before anything else.
TEST(DestinationRule, VolumeSourceTable) {
  LetterFolders here;
  for (const char* name : {"E:\\out", "e:\\out", "E:", "F:\\out", "f:", "f:/out", "\\\\?\\e:\\out", "\\\\.\\E:\\out",
                           "\\\\server\\share", "\\\\?\\UNC\\server\\E$", "out"})
    here.Make(name);
  RunTable(
      {
          {"same letter", "E:\\out", "E:\\", false, kOnSource},
          {"same letter, lower case", "e:\\out", "E:\\", false, kOnSource},
          {"lower-case root", "E:\\out", "e:\\", false, kOnSource},
          {"lower-case letter, upper-case root, forward slash", "f:/out", "F:\\", false, kOnSource},
          {"the bare drive", "E:", "E:\\", false, kOnSource},
          {"long-path prefix", "\\\\?\\e:\\out", "E:\\", false, kOnSource},
          {"device prefix", "\\\\.\\E:\\out", "E:\\", false, kOnSource},
          {"another letter", "F:\\out", "E:\\", false, kNone},
          {"another letter, forward slash", "f:/out", "E:\\", false, kNone},
          {"UNC share", "\\\\server\\share", "E:\\", false, kNone},
          {"long-path UNC", "\\\\?\\UNC\\server\\E$", "E:\\", false, kNone},
          {"no letter", "out", "E:\\", false, kNone},
          // Nothing chosen yet, or the whole-disk row's marker: no volume.
          {"no source", "E:\\out", "", false, kNone},
          {"whole-disk marker", "E:\\out", "A", false, kNone},
          {"missing folder on the source", "E:\\gone", "E:\\", false, kMissing},
          {"missing folder", "G:\\gone", "E:\\", false, kMissing},
          {"empty", "", "E:\\", false, kNoFolder},
      },
      nullptr);
}

// Test that a whole-disk scan of \\.\PhysicalDriveN refuses every volume of
// that drive, whatever its letter and case, and accepts the others; a disk
// opened by its letter stands for that letter's drive, and one whose letter
// has no known drive refuses no other volume.
TEST(DestinationRule, WholeDiskSourceTable) {
  LetterFolders here;
  for (const char* name : {"E:\\out", "f:\\out", "\\\\?\\F:\\out", "G:\\out", "g:\\out", "C:\\out", "c:\\out",
                           "\\\\server\\share"})
    here.Make(name);
  disk_dev_t* drive = mem_disk_new(1 << 20, 512, "\\\\.\\PhysicalDrive2");
  drive->by_letter = 0;
  drive->drive_id = 2;
  const std::vector<RuleCase> on_drive2 = {
      {"a volume of the drive", "E:\\out", "", true, kOnSource},
      {"another volume of the drive, lower case", "f:\\out", "", true, kOnSource},
      {"long-path form", "\\\\?\\F:\\out", "", true, kOnSource},
      {"a volume of another drive", "G:\\out", "", true, kNone},
      {"UNC share", "\\\\server\\share", "", true, kNone},
      // The whole-disk row keeps the last lettered volume chosen: G: then,
      // in whatever case the folder names it.
      {"the last lettered choice", "G:\\out", "G:\\", true, kOnSource},
      {"the last lettered choice, lower case", "g:\\out", "G:\\", true, kOnSource},
      // Only the chosen volume counts when the scan is not of the whole disk.
      {"a volume source", "f:\\out", "E:\\", false, kNone},
  };
  RunTable(on_drive2, drive);
  drive->release(drive);

  // The first physical drive is drive number 0, a number like any other.
  disk_dev_t* first = mem_disk_new(1 << 20, 512, "\\\\.\\PhysicalDrive0");
  first->by_letter = 0;
  first->drive_id = 0;
  RunTable({{"a volume of the first drive", "C:\\out", "", true, kOnSource},
            {"a volume of the first drive, lower case", "c:\\out", "", true, kOnSource},
            {"a volume of another drive", "E:\\out", "", true, kNone}},
           first);
  first->release(first);

  disk_dev_t* volume = mem_disk_new(1 << 20, 512, "\\\\.\\F:");
  volume->by_letter = 1;
  volume->drive_id = 'F';
  RunTable({{"the letter's drive", "E:\\out", "", true, kOnSource}, {"another drive", "G:\\out", "", true, kNone}},
           volume);
  volume->release(volume);

  disk_dev_t* unknown = mem_disk_new(1 << 20, 512, "\\\\.\\Q:");
  unknown->by_letter = 1;
  unknown->drive_id = 'Q';
  RunTable({{"a letter without a known drive", "E:\\out", "", true, kNone}}, unknown);
  unknown->release(unknown);

  // An image file opened by its path stands for no drive: not for the first
  // one, whose volume C: is the usual place to recover to.
  TempDir images;
  const std::string image = images.file("card.img");
  {
    FILE* f = fopen(image.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<char> zeros(1 << 20, 0);
    ASSERT_EQ(fwrite(zeros.data(), 1, zeros.size(), f), zeros.size());
    fclose(f);
  }
  disk_dev_t* file = disk_open(image.c_str());
  ASSERT_NE(file, nullptr);
  RunTable({{"a volume of the first drive", "C:\\out", "", true, kNone},
            {"a volume of another drive", "E:\\out", "", true, kNone}},
           file);
  file->release(file);
}

// Test that the scan's record decides whether the disk counts whole: the
// rows the listing shows as the whole disk carry the whole-disk order.
TEST(DestinationRule, SourceOfTheScannedRecord) {
  disk_dev_t* drive = mem_disk_new(1 << 20, 512, "\\\\.\\PhysicalDrive2");
  part_rec_t part = {};
  part.disk = drive;
  part.display_order = PART_ORDER_NONE;
  EXPECT_EQ(RecoverySourceOf(&part, "A").whole_disk, drive);
  part.display_order = 1;
  EXPECT_EQ(RecoverySourceOf(&part, "E:\\").whole_disk, nullptr);
  EXPECT_EQ(RecoverySourceOf(&part, "E:\\").root, "E:\\");
  EXPECT_EQ(RecoverySourceOf(nullptr, "").whole_disk, nullptr);
  drive->release(drive);
}

// Test the length bound: a path the scan context holds whole (259 bytes) is
// taken, one byte more is refused, and so is one past MAX_PATH; a long path
// that does not exist is refused for its length.
TEST(DestinationRule, LengthBound) {
  TempDir dir;
  // Components of at most 100 bytes, up to exactly the bound.
  std::string at_bound = dir.path();
  while (at_bound.size() < kPathSize - 1) {
    const size_t left = kPathSize - 1 - at_bound.size();
    if (left < 2) {
      at_bound.pop_back();  // too short for "/x": lengthen the last name instead
      continue;
    }
    at_bound += "/" + std::string(std::min<size_t>(left - 1, 100), 'd');
  }
  ASSERT_EQ(at_bound.size(), kPathSize - 1);
  ASSERT_TRUE(make_folder(at_bound));
  const std::string over = at_bound + "/e";
  ASSERT_TRUE(make_folder(over));
  const std::string past_max_path = over + "/" + std::string(100, 'f');
  ASSERT_TRUE(make_folder(past_max_path));
  RunTable(
      {
          {"at the bound", at_bound, "", false, kNone},
          {"one past it", at_bound + "/", "", false, kTooLong},
          {"a folder past it", over, "", false, kTooLong},
          {"over MAX_PATH", past_max_path, "", false, kTooLong},
          {"long and missing", "E:\\" + std::string(300, 'x'), "", false, kTooLong},
      },
      nullptr);
}

// A folder nothing can be created in: mode 0555 for an ordinary user; a
// read-only tmpfs for root, whom permissions do not stop. Not mounted
// (root without the right to mount): the test is skipped.
struct ReadOnlyFolder {
  explicit ReadOnlyFolder(const TempDir& dir) : path(dir.file("ro")) {
    os_create_directory(path);
    if (geteuid() != 0)
      ready = chmod(path.c_str(), 0555) == 0;
    else
      ready = mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
  }
  ~ReadOnlyFolder() {
    if (mounted) umount(path.c_str());
    chmod(path.c_str(), 0755);
  }
  std::string path;
  bool ready = false, mounted = false;
};

// Test that a read-only folder is refused, a file is no folder, and a
// writable folder next to them is taken; with the scan's record known the
// rule also makes a file in the folder, which is gone again at once.
TEST(DestinationRule, FolderThatCannotTakeFiles) {
  TempDir dir;
  ReadOnlyFolder ro(dir);
  if (!ro.ready) GTEST_SKIP() << "cannot make a read-only folder here (root without mount rights)";
  const std::string file = dir.file("file");
  ASSERT_TRUE(write_file(file, "x", 1));
  const std::string writable = dir.file("rw");
  ASSERT_TRUE(os_create_directory(writable));
  const std::vector<RuleCase> table = {
      {"read-only folder", ro.path, "", false, kNotWritable},
      {"a file", file, "", false, kMissing},
      {"writable folder", writable, "", false, kNone},
  };
  RunTable(table, nullptr);
  EXPECT_EQ(count_entries(ro.path), 0) << "the check writes nothing";
  RunTable(table, nullptr, true);
  EXPECT_EQ(count_entries(ro.path), 0);
  EXPECT_EQ(count_entries(writable), 0) << "the file the check made is still there";
}

// Test the new-file check itself: it answers for the folder as the file
// system does, and leaves nothing behind where it could make its file.
TEST(DestinationRule, NewFileCheckLeavesNothing) {
  TempDir dir;
  const std::string folder = dir.file("dest");
  ASSERT_TRUE(os_create_directory(folder));
  EXPECT_TRUE(os_folder_accepts_files(folder));
  EXPECT_TRUE(os_folder_accepts_files(folder + "/"));
  EXPECT_EQ(count_entries(folder), 0);
  EXPECT_FALSE(os_folder_accepts_files(dir.file("missing")));
  EXPECT_FALSE(os_folder_accepts_files(""));
  // The process file system takes no new file, whoever asks.
  EXPECT_FALSE(os_folder_accepts_files("/proc/sys"));
  ReadOnlyFolder ro(dir);
  if (ro.ready) {
    EXPECT_FALSE(os_folder_accepts_files(ro.path));
  }
}

// Test that the rule never tries its new file in a folder on the area the
// scan reads: with the scanned record known (the first page's Next, once it
// has listed the disk), a folder inside a file system mounted from the
// scanned image or from its loop device, named without a drive letter --
// directly, through a symbolic link or through a bind mount -- is refused as
// on the source before anything is written, and the image keeps its bytes;
// a folder elsewhere is taken.
TEST(DestinationRule, NothingIsTriedOnTheScannedArea) {
  TempDir dir;
  LoopMount fs(dir);
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a loop device here (" << fs.why << "): source guard not tested";
  ASSERT_TRUE(fs.MakeWaysIn(dir));
  const std::string &inside = fs.inside, &link = fs.link, &bind = fs.bind, &elsewhere = fs.elsewhere;
  const std::vector<uint8_t> before = fs.Bytes();
  ASSERT_FALSE(before.empty());

  const struct Row {
    const char* what;
    std::string source, dest;
    DestinationRefusal expected;
  } rows[] = {
      {"image, folder inside its mount", fs.image, inside, kOnSource},
      {"image, through a symbolic link", fs.image, link, kOnSource},
      {"image, through a bind mount", fs.image, bind, kOnSource},
      {"loop device, folder inside its mount", fs.loop, inside, kOnSource},
      {"loop device, through a symbolic link", fs.loop, link, kOnSource},
      {"loop device, through a bind mount", fs.loop, bind, kOnSource},
      {"image, folder elsewhere", fs.image, elsewhere, kNone},
      {"loop device, folder elsewhere", fs.loop, elsewhere, kNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t* disk = mem_disk_new(16 << 20, 512, r.source.c_str());
    // The volume's row, not the whole disk's: only the record tells where
    // the scan reads.
    part_rec_t volume = {};
    volume.disk = disk;
    volume.display_order = 1;
    volume.part_size = disk->device_size;
    EXPECT_EQ(CheckDestination(r.dest, RecoverySourceOf(&volume, "")), r.expected);
    disk->release(disk);
    EXPECT_EQ(count_entries(inside), 0) << "a file was tried on the source";
    EXPECT_EQ(count_entries(elsewhere), 0) << "the file the check made is still there";
  }
  EXPECT_TRUE(fs.Bytes() == before) << "the source image changed";
}

// Test the two ways a source reaches a folder without sharing its name:
// a whole disk (a loop device over a partitioned image) whose partition's
// own device holds the folder, and a second loop device over the image
// whose first loop device holds it. Scanned as the loop device, as the
// second one or as the image itself, the folder is refused as on the source
// before anything is tried in it, and the image keeps its bytes; a folder
// elsewhere is taken.
TEST(DestinationRule, NothingIsTriedOnAPartitionOrThroughASecondLoopDevice) {
  TempDir dir;
  PartitionedLoop disk(dir);
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a partition of a loop device here (" << disk.why << ")";
  LoopMount fs(dir);
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a loop device here (" << fs.why << ")";
  const std::string second = fs.SecondLoop();
  if (second.empty()) GTEST_SKIP() << "no second loop device here";
  const std::string on_partition = disk.mnt + "/dest", inside = fs.mnt + "/dest", elsewhere = dir.file("elsewhere");
  ASSERT_TRUE(os_create_directory(on_partition));
  ASSERT_TRUE(os_create_directory(inside));
  ASSERT_TRUE(os_create_directory(elsewhere));
  // The file systems note their mount point when first looked into; that
  // is done before their bytes are taken.
  ASSERT_EQ(count_entries(on_partition), 0);
  ASSERT_EQ(count_entries(inside), 0);
  const std::vector<uint8_t> disk_before = disk.Bytes(), fs_before = fs.Bytes();

  const struct Row {
    const char* what;
    std::string source, dest;
    DestinationRefusal expected;
  } rows[] = {
      {"whole loop disk, folder on its partition's device", disk.loop, on_partition, kOnSource},
      {"the partitioned image, folder on its partition's device", disk.image, on_partition, kOnSource},
      {"second loop device, folder on the first one", second, inside, kOnSource},
      {"first loop device while a second one exists", fs.loop, inside, kOnSource},
      {"whole loop disk, folder elsewhere", disk.loop, elsewhere, kNone},
      {"second loop device, folder elsewhere", second, elsewhere, kNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t* d = mem_disk_new(8 << 20, 512, r.source.c_str());
    part_rec_t whole = {};
    whole.disk = d;
    whole.display_order = PART_ORDER_NONE;
    whole.part_size = d->device_size;
    EXPECT_EQ(CheckDestination(r.dest, RecoverySourceOf(&whole, "")), r.expected);
    d->release(d);
    EXPECT_EQ(count_entries(on_partition), 0) << "a file was tried in the folder";
    EXPECT_EQ(count_entries(inside), 0) << "a file was tried in the folder";
    EXPECT_EQ(count_entries(elsewhere), 0) << "the file the check made is still there";
  }
  EXPECT_TRUE(disk.Bytes() == disk_before) << "the partitioned image changed";
  EXPECT_TRUE(fs.Bytes() == fs_before) << "the image changed";
}

// Removes a folder mounted in a test and its loop devices, in that order.
struct MountedLoops {
  ~MountedLoops() {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount(it->c_str());
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) loop_detach(*it);
  }
  // An ext2 file system made on dev and mounted at mnt, with a folder
  // "dest" in it; that folder, or empty when it could not be made.
  std::string Dest(const std::string& dev, const std::string& mnt) {
    if (dev.empty() || std::system(("mke2fs -q -F -t ext2 -b 1024 '" + dev + "' >/dev/null 2>&1").c_str()) != 0 ||
        !os_create_directory(mnt) || !loop_mount_ext2(dev, mnt))
      return std::string();
    mounts.push_back(mnt);
    return os_create_directory(mnt + "/dest") ? mnt + "/dest" : std::string();
  }
  std::string Attach(const std::string& image, const std::string& options) {
    const std::string dev = loop_attach(image, options);
    if (!dev.empty()) loops.push_back(dev);
    return dev;
  }
  std::vector<std::string> mounts, loops;
};

// The partition records the program lists for a disk (table read as the
// disk page reads it), by partition number; 0 is the whole disk, listed as
// the page lists it. Each carries display_order as the listing sets it.
std::map<int, part_rec_t> ListedPartitions(const std::string& device) {
  std::map<int, part_rec_t> out;
  CScanContext ctx;
  ctx.disk_source = [device]() { return disk_list_add(nullptr, disk_open(device.c_str())); };
  ctx.RefreshDiskList();
  if (ctx.partition_lists.empty()) return out;
  for (const part_node_t* n = ctx.partition_lists.back(); n != nullptr; n = n->next) {
    part_rec_t rec = *n->part;
    const int number = rec.part_order == PART_ORDER_NONE ? 0 : static_cast<int>(rec.part_order);
    rec.display_order = rec.part_order;
    rec.disk = nullptr;  // the context releases its disk; the rows give one of their own
    out[number] = rec;
  }
  return out;
}

// Test the rule against sources that end where a destination begins, made
// by the system's own tools: a partition table (sfdisk) whose second
// partition starts on the sector after the first one's last, served by a
// loop device that lists both (losetup -P), and a loop device that serves
// only the first 4 MiB of an image (losetup --sizelimit), beside loop
// devices over other parts of it (losetup --offset). A destination on the
// partition right after the scanned one, or on what lies past the size
// limit, is taken; one on the scanned partition, on the whole disk's other
// partition when the whole disk is scanned, or inside the limit, is refused
// before anything is tried in it.
TEST(DestinationRule, SourcesThatEndWhereTheDestinationBegins) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  MountedLoops held;

  // Two partitions side by side: 1 MiB to 4 MiB, and 4 MiB to the end.
  const std::string table = dir.file("table.img");
  ASSERT_TRUE(write_file(table, "", 0));
  ASSERT_EQ(truncate(table.c_str(), 12 << 20), 0);
  if (std::system(("printf 'label: dos\\nstart=2048, size=6144, type=83\\nstart=8192, type=83\\n' | sfdisk -q '" +
                   table + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "sfdisk failed";
  const std::string disk = held.Attach(table, "-P");
  if (disk.empty()) GTEST_SKIP() << "losetup refused";
  const std::string second_dest = held.Dest(loop_partition_node(disk, 2), dir.file("p2"));
  const std::string first_dest = held.Dest(loop_partition_node(disk, 1), dir.file("p1"));
  if (second_dest.empty() || first_dest.empty()) GTEST_SKIP() << "the partitions could not be mounted";
  std::map<int, part_rec_t> listed = ListedPartitions(disk);
  ASSERT_EQ(listed.count(1), 1u);
  ASSERT_EQ(listed.count(2), 1u);
  ASSERT_EQ(listed.count(0), 1u);
  EXPECT_EQ(listed[1].part_offset + listed[1].part_size, listed[2].part_offset) << "the partitions touch";

  // The first 4 MiB of an image as a device of its own, and file systems
  // on loop devices over its parts: one past the limit, one inside it.
  const std::string image = dir.file("limited.img");
  ASSERT_TRUE(write_file(image, "", 0));
  ASSERT_EQ(truncate(image.c_str(), 12 << 20), 0);
  const std::string limited = held.Attach(image, "--sizelimit 4194304");
  const std::string past_dest = held.Dest(held.Attach(image, "--offset 4194304"), dir.file("past"));
  const std::string inside_dest =
      held.Dest(held.Attach(image, "--offset 1048576 --sizelimit 2097152"), dir.file("inside"));
  if (limited.empty() || past_dest.empty() || inside_dest.empty()) GTEST_SKIP() << "the loop devices could not be made";
  const struct Row {
    const char* what;
    std::string device;
    int partition;  // 0: the whole device
    std::string dest;
    DestinationRefusal expected;
  } rows[] = {
      {"the partition right after the scanned one", disk, 1, second_dest, kNone},
      {"the partition right before the scanned one", disk, 2, first_dest, kNone},
      {"the scanned partition itself", disk, 2, second_dest, kOnSource},
      {"a partition of the disk scanned whole", disk, 0, second_dest, kOnSource},
      {"the partitioned image, the partition after the scanned one", table, 1, second_dest, kNone},
      {"past the size limit of the scanned loop device", limited, 0, past_dest, kNone},
      {"inside the size limit of the scanned loop device", limited, 0, inside_dest, kOnSource},
      {"the image behind the limited loop device, scanned whole", image, 0, past_dest, kOnSource},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::map<int, part_rec_t> records = r.device == disk ? listed : ListedPartitions(r.device);
    ASSERT_EQ(records.count(r.partition), 1u);
    part_rec_t scanned = records[r.partition];
    disk_dev_t* source = disk_open(r.device.c_str());
    ASSERT_NE(source, nullptr);
    scanned.disk = source;
    if (r.partition == 0) EXPECT_EQ(scanned.part_size, source->usable_size);
    EXPECT_EQ(CheckDestination(r.dest, RecoverySourceOf(&scanned, "")), r.expected);
    source->release(source);
    // Nothing tried on the source; the file tried elsewhere is gone again.
    EXPECT_EQ(count_entries(r.dest), 0);
  }
}

// Test that the destination is kept under the one key in the settings file
// only when that file exists (the agreement makes it), and read back; the
// names match in any case, as the system's profile calls match them (a
// hand-edited file).
TEST(DestinationSettings, StoredOnlyInAnExistingFile) {
  const std::string file = SettingsFile();
  EXPECT_EQ(file, os_temp_folder() + "RecoverINI.ini");
  std::remove(file.c_str());
  std::string got;
  EXPECT_FALSE(StoreDestination("D:\\out"));
  EXPECT_FALSE(os_file_exists(file)) << "never created here";
  EXPECT_FALSE(ReadStoredDestination(&got));

  ASSERT_TRUE(write_file(file, "", 0));
  EXPECT_FALSE(ReadStoredDestination(&got));
  EXPECT_TRUE(StoreDestination("D:\\out"));
  ASSERT_TRUE(ReadStoredDestination(&got));
  EXPECT_EQ(got, "D:\\out");
  std::string text;
  ASSERT_TRUE(os_profile_read(file, "Setting", "DestPath", &text));
  EXPECT_EQ(text, "D:\\out");

  const char kOther[] = "[setting]\ndestpath=E:\\kept\n";
  ASSERT_TRUE(write_file(file, kOther, sizeof kOther - 1));
  ASSERT_TRUE(ReadStoredDestination(&got));
  EXPECT_EQ(got, "E:\\kept");
  std::remove(file.c_str());
}

}  // namespace
