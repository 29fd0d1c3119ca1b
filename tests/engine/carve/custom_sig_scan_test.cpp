// The user signature file in a whole scan: its signatures carve files of
// their own extension into the Other group, and the lines that could name
// another folder or reach outside the lookup window are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "engine/carve/custom_sig.h"
#include "engine/carve/registry.h"
#include "tests/support/scan_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"

namespace {

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// Points the signature file search at dir for the test's lifetime.
class SignatureHome {
 public:
  explicit SignatureHome(const std::string& dir) {
    const char* home = getenv("HOME");
    had_home_ = home != nullptr;
    if (had_home_) saved_home_ = home;
    set_env("USERPROFILE", nullptr);
    set_env("HOMEPATH", nullptr);
    set_env("HOME", dir.c_str());
  }
  ~SignatureHome() {
    set_env("HOME", had_home_ ? saved_home_.c_str() : nullptr);
    custom_sig_free_all();
  }

 private:
  bool had_home_ = false;
  std::string saved_home_;
};

format_enable_t g_enable[] = {
    {&format_custom, 1}, {&format_tst, 1}, {&format_tsf, 1}, {&format_tsc, 1}, {&format_tsn, 1}, {nullptr, 0},
};

// Test that user signatures carve files of their extension into the Other
// group, that unsafe lines carve nothing, and that every file stays in its
// group folder.
TEST(CustomSigScan, CarvesIntoOtherAndRefusesUnsafeLines) {
  TempDir home;
  const char* sig =
      "# user signatures\n"
      "myx 0 \"MYSIG-HEADER\"\n"
      "../evil 0 \"EVIL-HEADER\"\n"
      "a\\b 0 \"BACK-HEADER\"\n"
      "far 65530 \"FAR-HEADER\"\n"
      "mid 16 0x00112233445566778899\n";
  ASSERT_TRUE(write_file(home.file(".gleaner.sig"), sig, strlen(sig)));
  SignatureHome env(home.path());

  disk_dev_t* disk = mem_disk_new(1 << 20, 512, "custom");
  mem_disk_write(disk, 8192, "MYSIG-HEADER", 12);
  mem_disk_write(disk, 0x20000, "EVIL-HEADER", 11);
  mem_disk_write(disk, 0x30000, "BACK-HEADER", 11);
  const unsigned char mid[10] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  mem_disk_write(disk, 0x40000 + 16, mid, sizeof(mid));
  const std::vector<uint8_t> tst = test_file_make(TEST_FILE_LENGTH, 3000, 1, 7);
  mem_disk_write(disk, 0x10000, tst.data(), tst.size());
  mem_disk_write(disk, 0x50000, tst.data(), tst.size());

  ScanHarness h(g_enable);
  h.scan(disk);
  EXPECT_EQ(h.params.blocksize, 4096u);
  int custom_files = 0;
  for (const auto& entry : h.sink.files) {
    const found_record_t& f = entry.second;
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.name.find_first_of("/\\"), std::string::npos);
    if (f.ext == ".tst") continue;
    custom_files++;
    EXPECT_EQ(f.group, static_cast<uint32_t>(GROUP_OTHER));
    EXPECT_TRUE(f.kept);
    ASSERT_FALSE(f.blocks.empty());
    if (f.blocks[0].first == 8192) {
      EXPECT_EQ(f.ext, ".myx");
      // No checks: the file runs until the next recognised header.
      EXPECT_EQ(f.size, 0x10000u - 8192);
    } else {
      EXPECT_EQ(f.blocks[0].first, 0x40000u);
      EXPECT_EQ(f.ext, ".mid");
      EXPECT_EQ(f.size, 0x10000u);
    }
  }
  EXPECT_EQ(custom_files, 2);
  EXPECT_EQ(h.temp_files_left(), 0);
  disk->release(disk);
}

// Test that a file still in progress where the search space ends is
// finished like any other, also when the partition ends inside a block: it
// keeps exactly the bytes up to the partition's end.
TEST(CustomSigScan, FileRunningToTheEnd) {
  TempDir home;
  const char* sig = "end 0 \"END-RUNNER\"\n";
  ASSERT_TRUE(write_file(home.file(".gleaner.sig"), sig, strlen(sig)));
  SignatureHome env(home.path());
  struct Row {
    const char* name;
    uint64_t disk_size, part_size, file_at;
  } rows[] = {
      {"on the grid", 1 << 20, 1 << 20, 0xF0000},
      {"partition ends mid-block", 1 << 20, (1 << 20) - 1536, 0xF0000},
      {"disk ends mid-block", (1 << 20) + 1536, (1 << 20) + 1536, 0xF0000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    disk_dev_t* disk = mem_disk_new(r.disk_size, 512, r.name);
    mem_disk_write(disk, r.file_at, "END-RUNNER", 10);
    ScanHarness h(g_enable);
    h.scan(disk, 0, r.part_size);
    ASSERT_EQ(h.sink.files.size(), 1u);
    const found_record_t& f = h.sink.files.begin()->second;
    EXPECT_TRUE(f.kept);
    EXPECT_EQ(f.ext, ".end");
    EXPECT_EQ(f.size, r.part_size - r.file_at);
    EXPECT_EQ(h.rebuild(disk, f).size(), r.part_size - r.file_at);
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

}  // namespace
