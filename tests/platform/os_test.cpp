#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/os/os.h"
#include "platform/os/profile.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A private folder under the temporary folder; the tree delete itself
// removes it, with what the test left in it, at the end of the test.
class TempBase : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tmp_.path();
    leaf_ = base_.substr(base_.find_last_of("/\\") + 1);
    ASSERT_TRUE(os_is_directory(base_));
  }
  void TearDown() override {
    EXPECT_TRUE(os_delete_tree(base_, leaf_.c_str()));
    EXPECT_FALSE(os_file_exists(base_));
  }
  std::string MakeDir(const char* leaf) {
    std::string dir = base_ + "/" + leaf;
    EXPECT_TRUE(os_create_directory(dir));
    return dir;
  }
  TempDir tmp_;
  std::string leaf_, base_;
};
using OsDeleteTree = TempBase;
using OsProfileFile = TempBase;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(OsFolders, TempFolderEndsWithSeparator) {
  std::string t = os_temp_folder();
  ASSERT_FALSE(t.empty());
  EXPECT_TRUE(t.back() == '/' || t.back() == '\\');
  EXPECT_TRUE(os_is_directory(t));
  uint64_t free_bytes = 0, total = 0;
  EXPECT_TRUE(os_disk_free_space(t, &free_bytes, &total));
  EXPECT_GT(total, 0u);
}

// Test that the tree delete refuses a path whose last component is not the
// expected folder, and removes the expected one with everything inside.
TEST_F(OsDeleteTree, RefusesUnexpectedLeafAndDeletesExpected) {
  std::string dir = MakeDir("work");
  ASSERT_TRUE(os_create_directory(dir + "/Picture"));
  ASSERT_TRUE(os_create_directory(dir + "/Picture/Thumbnail"));
  WriteFile(dir + "/Picture/f1.jpg", "x");
  WriteFile(dir + "/top.txt", "y");
  EXPECT_FALSE(os_delete_tree(dir, "other"));
  EXPECT_TRUE(os_file_exists(dir + "/top.txt"));
  EXPECT_FALSE(os_delete_tree(dir + "/top.txt", "work"));
  EXPECT_TRUE(os_delete_tree(dir, "work"));
  EXPECT_FALSE(os_file_exists(dir));
  EXPECT_TRUE(os_delete_tree(dir, "work"));  // already gone counts as done
}

#ifndef _WIN32
// Test that a symbolic link inside the tree is removed as a link and the
// folder it points at survives with its contents.
TEST_F(OsDeleteTree, NeverFollowsLinks) {
  std::string dir = MakeDir("work");
  std::string canary_dir = MakeDir("canary");
  WriteFile(canary_dir + "/keep.txt", "keep");
  ASSERT_EQ(symlink(canary_dir.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(symlink((canary_dir + "/keep.txt").c_str(), (dir + "/filelink").c_str()), 0);
  EXPECT_TRUE(os_delete_tree(dir, "work"));
  EXPECT_TRUE(os_file_exists(canary_dir + "/keep.txt"));
  // A link standing where the folder itself should be is left alone.
  std::string linked = dir;
  ASSERT_EQ(symlink(canary_dir.c_str(), linked.c_str()), 0);
  EXPECT_FALSE(os_delete_tree(linked, "work"));
  EXPECT_TRUE(os_file_exists(canary_dir + "/keep.txt"));
  unlink(linked.c_str());
}
#endif

TEST(OsProfile, TextReadWriteTable) {
  struct Row {
    const char* before;
    const char* value;
    const char* after;
  } rows[] = {
      {"", "D:\\out", "[Setting]\nDestPath=D:\\out\n"},
      {"[Setting]\nDestPath=C:\\a\n", "E:\\b", "[Setting]\nDestPath=E:\\b\n"},
      {"[Other]\nx=1\n", "F:\\", "[Other]\nx=1\n[Setting]\nDestPath=F:\\\n"},
      {"[setting]\nDESTPATH = C:\\a\n[Other]\nx=1\n", "G:\\", "[setting]\nDestPath=G:\\\n[Other]\nx=1\n"},
      {"[Setting]\ny=2\n[Other]\nx=1\n", "H:\\", "[Setting]\ny=2\nDestPath=H:\\\n[Other]\nx=1\n"},
  };
  for (const Row& r : rows) {
    std::string after = profile_text_write(r.before, "Setting", "DestPath", r.value);
    EXPECT_EQ(after, r.after) << r.before;
    std::string got;
    ASSERT_TRUE(profile_text_read(after, "Setting", "DestPath", &got));
    EXPECT_EQ(got, r.value);
  }
  std::string got;
  EXPECT_FALSE(profile_text_read("[Other]\nDestPath=x\n", "Setting", "DestPath", &got));
}

TEST_F(OsProfileFile, RoundTripWithWideText) {
  std::string dir = MakeDir("profile");
  std::string file = dir + "/RecoverINI.ini";
  std::string value = "D:\\\xE6\x81\xA2\xE5\xA4\x8D";  // D:\ + two CJK characters
  ASSERT_TRUE(os_profile_write(file, "Setting", "DestPath", value));
  std::string got;
  ASSERT_TRUE(os_profile_read(file, "Setting", "DestPath", &got));
  EXPECT_EQ(got, value);
  EXPECT_FALSE(os_profile_read(file, "Setting", "Missing", &got));
}

// Test that an installed provider replaces the system's and null restores it.
TEST(OsVolumeProvider, InstallAndRestore) {
  static const os_volume_provider_t fake = {
      [] { return 1u << ('X' - 'A'); }, [](char c) { return c == 'X' ? 7 : -1; },
      [](char c, uint64_t* off, uint64_t* len) {
        *off = 1048576;
        *len = 8u << 20;
        return c == 'X';
      },
      [](char, std::string* n) {
        *n = "FAT32";
        return true;
      },
      nullptr, nullptr, nullptr, nullptr, nullptr};
  const os_volume_provider_t* system = os_volume_provider();
  os_set_volume_provider(&fake);
  EXPECT_EQ(os_volume_provider()->letter_device_number('X'), 7);
  os_set_volume_provider(nullptr);
  EXPECT_EQ(os_volume_provider(), system);
}

}  // namespace
