// End to end through the carving core: test files copied into a FAT image
// by mkfs.fat and mcopy are carved block by block (adoption, growth,
// finishing), listed, rebuilt from the image, and compared with the
// originals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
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

struct Original {
  const char* name;
  test_file_kind_t kind;
  size_t size;
  bool listed;  // a format that writes no file is never listed
};

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return test_file_write_at(path.c_str(), 0, bytes);
}

// Test that every file of a FAT image made by real tools is found once and
// rebuilt byte-exact, that nothing else is listed, and that no temporary
// file is left behind.
TEST(CarveFatTest, RebuildMatchesOriginals) {
  if (!test_have_program("mkfs.fat") || !test_have_program("mcopy") || !test_have_program("cmp")) {
    GTEST_SKIP() << "mkfs.fat, mcopy or cmp not installed (dosfstools, mtools, diffutils): FAT carving test skipped";
  }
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
  ASSERT_EQ(system(mkfs.c_str()), 0) << mkfs;
  ASSERT_EQ(system(copy_cmd.c_str()), 0) << copy_cmd;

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
    std::vector<uint8_t> unused;
    const std::string probe = dir + "/work/" + g;
    EXPECT_EQ(system(("[ -z \"$(ls -A '" + probe + "')\" ]").c_str()), 0) << probe << " is not empty";
  }

  // Rebuild everything listed.
  const std::string out = dir + "/out";
  ASSERT_EQ(system(("mkdir -p '" + out + "'").c_str()), 0);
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
    EXPECT_EQ(system(cmp.c_str()), 0) << cmp;
  }
  EXPECT_EQ(listed, expected_listed);
  DestroyFoundFileList();
}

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
