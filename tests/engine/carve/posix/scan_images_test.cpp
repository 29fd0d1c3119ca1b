// Whole scans of file-system images made at test time by the real tools
// (mkfs.fat and mtools, mke2fs), holding test-format files: every planted
// file must come back byte for byte, whatever grid the file system put its
// clusters on, also when one process scans differently aligned images one
// after the other. Native only; scripts/setup installs the tools, and a
// missing one fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "tests/support/posix/host_tools.h"
#include "tests/support/scan_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_format.h"

namespace {

struct Planted {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Test files of every kind that produces a file, small and spanning several
// 512 KiB reads; the container holds two files that must stay inside it.
std::vector<Planted> make_files(size_t max_size) {
  std::vector<Planted> files;
  auto add = [&](const char* name, std::vector<uint8_t> bytes) {
    if (!bytes.empty() && bytes.size() <= max_size) files.push_back({name, std::move(bytes)});
  };
  add("a.tst", test_file_make(TEST_FILE_LENGTH, 1000, 1600000000, 1));
  add("b.tst", test_file_make(TEST_FILE_LENGTH, 5000, 1600000001, 2));
  add("c.tsf", test_file_make(TEST_FILE_FOOTER, 3000, 1600000002, 3));
  add("d.tsc", test_file_make_container(10000,
                                        {test_file_make(TEST_FILE_LENGTH, 2000, 1, 4),
                                         test_file_make(TEST_FILE_FOOTER, 1500, 2, 5)},
                                        1600000003, 6));
  add("e.tst", test_file_make(TEST_FILE_LENGTH, 12288, 1600000004, 7));
  add("f.tsf", test_file_make(TEST_FILE_FOOTER, 70000, 1600000005, 8));
  add("g.tst", test_file_make(TEST_FILE_LENGTH, 1300000, 1600000006, 9));
  add("h.tst", test_file_make(TEST_FILE_LENGTH, 777, 1600000007, 10));
  return files;
}

// Writes the files into dir; false on failure.
bool write_files(const TempDir& dir, const std::string& sub, const std::vector<Planted>& files) {
  if (!make_folder(dir.file(sub))) return false;
  for (const Planted& f : files)
    if (!write_file(dir.file(sub + "/" + f.name), f.bytes.data(), f.bytes.size())) return false;
  return true;
}

// A FAT image of size_kib KiB made by mkfs.fat with extra_options, the files
// copied in with mcopy.
bool make_fat_image(const TempDir& dir, const std::string& image, const std::string& extra_options, int size_kib,
                    const std::vector<Planted>& files) {
  if (!run_command("mkfs.fat -C " + extra_options + " '" + image + "' " + std::to_string(size_kib) +
                   " >/dev/null 2>&1"))
    return false;
  for (const Planted& f : files) {
    const std::string src = dir.file("src-" + f.name);
    if (!write_file(src, f.bytes.data(), f.bytes.size())) return false;
    if (!run_command("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + src + "' ::/" + f.name + " >/dev/null 2>&1"))
      return false;
  }
  return true;
}

// Checks that every planted file is among the kept files, byte for byte, and
// that no temporary file is left behind.
void expect_all_found(ScanHarness& h, disk_dev_t* disk, const std::vector<Planted>& files) {
  const std::vector<std::vector<uint8_t>> kept = h.kept_contents(disk);
  for (const Planted& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(std::find(kept.begin(), kept.end(), f.bytes) != kept.end())
        << "not found among " << kept.size() << " kept files (block size " << h.params.blocksize << ")";
  }
  EXPECT_EQ(h.temp_files_left(), 0);
  EXPECT_TRUE(h.run_failures.empty());
}

struct ImageRow {
  const char* name;
  const char* tool;
  std::string options;  // for mkfs.fat; empty for ext2
  bool ext2;
  int size_kib;
};

const ImageRow kImageRows[] = {
    {"fat16 default", "mkfs.fat", "-F 16", false, 40 * 1024},
    {"fat16 misaligned data start", "mkfs.fat", "-F 16 -a -R 33 -s 4", false, 40 * 1024},
    // FAT32 needs 65525 clusters: 80 MiB of 1 KiB clusters.
    {"fat32 misaligned data start", "mkfs.fat", "-F 32 -a -R 33 -s 2", false, 80 * 1024},
    {"ext2 1024-byte blocks", "mke2fs", "", true, 8 * 1024},
};

bool make_image(const TempDir& dir, const ImageRow& row, const std::string& image, std::vector<Planted>* files) {
  if (row.ext2) {
    // Files beyond 12 blocks would get an indirect block inside their data,
    // which no pass of a normal run skips; keep to direct blocks.
    *files = make_files(12 * 1024);
    return write_files(dir, "root", *files) &&
           run_command("mke2fs -q -F -t ext2 -b 1024 -d '" + dir.file("root") + "' '" + image + "' " + std::to_string(row.size_kib) + " >/dev/null 2>&1");
  }
  *files = make_files(~size_t{0});
  return make_fat_image(dir, image, row.options, row.size_kib, *files);
}

// Empty when every tool is there; else which are missing.
std::string tools_missing() { return missing_programs({"mkfs.fat", "mcopy", "mke2fs"}); }

// Test that a scan of each image finds every planted file.
TEST(ScanImages, EveryPlantedFileFound) {
  ASSERT_EQ(tools_missing(), "") << "not installed (dosfstools, mtools, e2fsprogs: scripts/setup installs them)";
  for (const ImageRow& row : kImageRows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string image = dir.file("image.img");
    std::vector<Planted> files;
    ASSERT_TRUE(make_image(dir, row, image, &files));
    disk_dev_t* disk = disk_open(image.c_str());
    ASSERT_NE(disk, nullptr);
    ScanHarness h;
    h.scan(disk);
    expect_all_found(h, disk, files);
    disk->release(disk);
  }
}

// Test that one process scanning differently aligned images one after the
// other finds every file on each: the block size found on one source is not
// forced onto another.
TEST(ScanImages, SecondScanOfDifferentlyAlignedImage) {
  ASSERT_EQ(tools_missing(), "") << "not installed (dosfstools, mtools, e2fsprogs: scripts/setup installs them)";
  ScanHarness h;
  const ImageRow* order[] = {&kImageRows[0], &kImageRows[1], &kImageRows[3], &kImageRows[2], &kImageRows[0]};
  for (const ImageRow* row : order) {
    SCOPED_TRACE(row->name);
    TempDir dir;
    const std::string image = dir.file("image.img");
    std::vector<Planted> files;
    ASSERT_TRUE(make_image(dir, *row, image, &files));
    disk_dev_t* disk = disk_open(image.c_str());
    ASSERT_NE(disk, nullptr);
    h.scan(disk);
    expect_all_found(h, disk, files);
    disk->release(disk);
  }
}

}  // namespace
