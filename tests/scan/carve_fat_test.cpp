// End to end through the carving core: the test files of a committed FAT
// image made by mkfs.fat and mcopy are carved block by block (adoption,
// growth, finishing), listed, rebuilt from the image, and compared with the
// manifest. (posix/carve_fat_tools_test.cpp makes such an image at test
// time, with larger files.)
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/carve/search_space.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "scan/found_files.h"
#include "tests/support/carve_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_format.h"

namespace {

// Test the committed image (made by make_fat_carve_fixture.py with
// mkfs.fat and mcopy): every listed file of its manifest is rebuilt once
// with the original's size and CRC-32, on every platform the tests run on.
TEST(CarveFatTest, FixtureImageRebuildMatchesManifest) {
  const std::string fixture = std::string(TORVA_FIXTURE_DIR) + "/carve/fat12_s4_mcopy_testfiles";
  struct Expect {
    std::string name;
    uint64_t size;
    uint32_t crc;
    int listed;
  };
  std::vector<Expect> manifest;
  {
    FILE* m = temp_stream_open((fixture + ".txt").c_str(), "r");
    ASSERT_NE(m, nullptr) << "manifest missing";
    char name[64];
    unsigned long long size;
    unsigned crc;
    int listed;
    while (fscanf(m, "%63s %llu %x %d", name, &size, &crc, &listed) == 4) manifest.push_back({name, size, crc, listed});
    fclose(m);
  }
  ASSERT_EQ(manifest.size(), 9u);

  const TempDir tmp;
  const std::string& dir = tmp.path();
  const std::string image = dir + "/fat.img";
  {
    gzFile gz = gzopen((fixture + ".img.gz").c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    FILE* out = temp_stream_open(image.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> chunk(1 << 16);
    int n;
    while ((n = gzread(gz, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
      ASSERT_EQ(fwrite(chunk.data(), 1, static_cast<size_t>(n), out), static_cast<size_t>(n));
    ASSERT_EQ(n, 0) << "corrupt fixture";
    gzclose(gz);
    ASSERT_EQ(fclose(out), 0);
  }
  disk_dev_t* disk = test_file_disk_open(image.c_str());
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(disk->device_size, 4096u * 1024);
  CFoundFileList* list = GetFoundFileList();
  list->Clear();
  list->SetSourceDisk(share_disk(disk));
  carve_driver_t run;
  carve_driver_init(&run, disk, 0, disk->device_size, test_format_enable_list, dir + "/work", 0);
  EXPECT_EQ(run.params.blocksize % 2048, 0u);
  ASSERT_EQ(carve_driver_pass(&run), STEP_OK);
  std::string why;
  EXPECT_TRUE(sp_check_invariants(&run.space, 0, disk->device_size - 1, &why)) << why;
  carve_driver_free(&run);

  const std::string out = dir + "/out";
  ASSERT_TRUE(make_folder(out));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rebuilt;
  uint64_t done = 0;
  for (uint32_t group : {GROUP_PICTURE, GROUP_VIDEO, GROUP_MUSIC, GROUP_OTHER}) {
    for (const auto& f : list->Snapshot(group)) {
      ASSERT_TRUE(f->Rebuild(out.c_str(), done, 1)) << f->name;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(test_read_file(out + "/" + f->name, &bytes)) << f->name;
      rebuilt.push_back({f->name, bytes});
    }
  }
  size_t expected = 0;
  for (const Expect& e : manifest) {
    SCOPED_TRACE(e.name);
    if (!e.listed) continue;
    expected++;
    int matches = 0;
    for (const auto& r : rebuilt) {
      if (r.second.size() == e.size && (crc32_update(0xFFFFFFFFu, r.second.data(), r.second.size()) ^ 0xFFFFFFFFu) == e.crc)
        matches++;
    }
    EXPECT_EQ(matches, 1);
  }
  EXPECT_EQ(rebuilt.size(), expected);
  DestroyFoundFileList();
}

}  // namespace
