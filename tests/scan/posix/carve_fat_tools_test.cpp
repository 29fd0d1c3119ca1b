// End to end through the carving core: test files copied into a FAT image
// made at test time by mkfs.fat and mcopy are carved block by block
// (adoption, growth, finishing), listed, rebuilt from the image, and
// compared with the originals, also by cmp. Native only: scripts/setup
// installs the tools, and a missing one fails the test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/carve/search_space.h"
#include "scan/found_files.h"
#include "tests/support/carve_driver.h"
#include "tests/support/posix/host_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_format.h"

namespace {

struct Original {
  const char* name;
  test_file_kind_t kind;
  size_t size;
  bool listed;  // a format that writes no file is never listed
};

// Test that every file of a FAT image made by real tools is found once and
// rebuilt byte-exact, that nothing else is listed, and that no temporary
// file is left behind.
TEST(CarveFatTest, RebuildMatchesOriginals) {
  ASSERT_EQ(missing_programs({"mkfs.fat", "mcopy", "cmp"}), "")
      << "not installed (dosfstools, mtools, diffutils: scripts/setup installs them)";
  const TempDir tmp;
  const std::string& dir = tmp.path();
  const Original originals[] = {
      {"A.TST", TEST_FILE_LENGTH, 5000, true},
      {"B.TSF", TEST_FILE_FOOTER, 7777, true},
      {"C.TST", TEST_FILE_LENGTH, 2048, true},
      {"D.TST", TEST_FILE_LENGTH, 1048579, true},
      {"E.TSF", TEST_FILE_FOOTER, 40000, true},
      {"F.TSN", TEST_FILE_NO_FILE, 9000, false},
      {"G.TST", TEST_FILE_LENGTH, 32, true},
      {"H.TSC", TEST_FILE_CONTAINER, 60000, true},
      {"I.TST", TEST_FILE_LENGTH, 300001, true},
  };
  std::vector<std::vector<uint8_t>> contents;
  std::string copy_cmd = "mcopy -i '" + dir + "/fat.img'";
  uint32_t seed = 11;
  for (const Original& o : originals) {
    std::vector<uint8_t> bytes;
    if (o.kind == TEST_FILE_CONTAINER) {
      bytes = test_file_make_container(o.size, {test_file_make(TEST_FILE_LENGTH, 3000, 1000, 77)}, 1600000000 + seed,
                                       seed);
    } else {
      bytes = test_file_make(o.kind, o.size, 1600000000 + seed, seed);
    }
    ASSERT_EQ(bytes.size(), o.size) << o.name;
    ASSERT_TRUE(write_file(dir + "/" + o.name, bytes)) << o.name;
    contents.push_back(bytes);
    copy_cmd += " '" + dir + "/" + o.name + "'";
    seed++;
  }
  copy_cmd += " ::/";
  const std::string mkfs = "mkfs.fat -C -s 4 -n TORVA '" + dir + "/fat.img' 16384 >/dev/null 2>&1";
  ASSERT_TRUE(run_command(mkfs)) << mkfs;
  ASSERT_TRUE(run_command(copy_cmd)) << copy_cmd;

  disk_dev_t* disk = test_file_disk_open((dir + "/fat.img").c_str());
  ASSERT_NE(disk, nullptr);
  CFoundFileList* list = GetFoundFileList();
  list->Clear();
  list->SetSourceDisk(share_disk(disk));

  carve_driver_t run;
  carve_driver_init(&run, disk, 0, disk->device_size, test_format_enable_list, dir + "/work", 0);
  // Clusters of 4 sectors: every header starts on a 2048-byte grid.
  EXPECT_EQ(run.params.blocksize % 2048, 0u);
  EXPECT_EQ(run.headers_marked, 9u);
  ASSERT_EQ(carve_driver_pass(&run), STEP_OK);
  std::string why;
  EXPECT_TRUE(sp_check_invariants(&run.space, 0, disk->device_size - 1, &why)) << why;
  carve_driver_free(&run);

  // Nothing is left in the work folders.
  for (const char* g : {"Picture", "Video", "Music", "Other"}) {
    const std::string probe = dir + "/work/" + g;
    EXPECT_EQ(count_entries(probe), 0) << probe << " is not empty";
  }

  // Rebuild everything listed.
  const std::string out = dir + "/out";
  ASSERT_TRUE(make_folder(out));
  std::map<std::string, std::vector<uint8_t>> rebuilt;
  uint64_t done = 0;
  size_t listed = 0;
  for (uint32_t group : {GROUP_PICTURE, GROUP_VIDEO, GROUP_MUSIC, GROUP_OTHER}) {
    for (const auto& f : list->Snapshot(group)) {
      ASSERT_TRUE(f->disk) << "entry without a disk";
      listed++;
      ASSERT_TRUE(f->Rebuild(out.c_str(), done, 1)) << f->name;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(test_read_file(out + "/" + f->name, &bytes)) << f->name;
      EXPECT_EQ(bytes.size(), f->size) << f->name;
      rebuilt[f->name] = bytes;
    }
  }
  EXPECT_EQ(list->Count(GROUP_ALL), listed);

  size_t expected_listed = 0;
  for (size_t i = 0; i < sizeof(originals) / sizeof(originals[0]); i++) {
    const Original& o = originals[i];
    SCOPED_TRACE(o.name);
    if (!o.listed) continue;
    expected_listed++;
    std::string match;
    for (const auto& r : rebuilt) {
      if (r.second == contents[i]) {
        EXPECT_TRUE(match.empty()) << "found twice: " << match << " and " << r.first;
        match = r.first;
      }
    }
    ASSERT_FALSE(match.empty()) << "not rebuilt";
    // And under cmp, as the user would check it.
    const std::string cmp = "cmp -s '" + dir + "/" + o.name + "' '" + out + "/" + match + "'";
    EXPECT_TRUE(run_command(cmp)) << cmp;
  }
  EXPECT_EQ(listed, expected_listed);
  DestroyFoundFileList();
}

}  // namespace
