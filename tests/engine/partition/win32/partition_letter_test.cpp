// Partition tables through the Win32 backend on a raw drive letter. Under
// Wine a link $WINEPREFIX/dosdevices/p:: pointing at an image file makes
// "\\.\P:" open that file raw, as a disk would open on Windows: the MBR and
// GPT fixtures must be detected and listed there as they are from files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"
#include "engine/partition/partition.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

typedef char*(__cdecl* unix_name_fn)(const wchar_t*);

// The Unix path of a Windows path, through Wine's own converter; empty when
// not running under Wine.
std::string unix_path_of(const std::string& windows_path) {
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  auto fn = reinterpret_cast<unix_name_fn>(reinterpret_cast<void*>(GetProcAddress(k32, "wine_get_unix_file_name")));
  if (fn == nullptr) return "";
  std::wstring w(windows_path.begin(), windows_path.end());
  char* u = fn(w.c_str());
  if (u == nullptr) return "";
  std::string out = u;
  HeapFree(GetProcessHeap(), 0, u);
  return out;
}

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs a Unix shell command from inside Wine and waits for its marker file:
// Wine starts Unix programs but cannot wait for them.
bool run_unix(const std::string& command, const std::string& marker_windows, const std::string& marker_unix) {
  DeleteFileA(marker_windows.c_str());
  std::string line = "/bin/sh -c \"" + command + " && : > '" + marker_unix + "'\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 200 && !file_exists(marker_windows); i++) Sleep(25);
  return file_exists(marker_windows);
}

struct letter_row_t {
  char letter;
  const char* image;
  const arch_kind_t* kind;
  size_t listed;  // partitions in the list, links included
};

const letter_row_t kRows[] = {
    // 3 primary entries, 3 logical partitions and their 2 links.
    {'P', "mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m", &partition_i386, 8},
    {'O', "gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m", &partition_gpt, 3},
    {'N', "gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m_primary_header_byte_flipped", &partition_gpt, 3},
};

class PartitionLetter : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prefix = getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == 0) GTEST_SKIP() << "WINEPREFIX is not set: no drive letter can be mapped";
    prefix_ = prefix;
    if (unix_path_of(test_temp_dir()).empty()) GTEST_SKIP() << "not running under Wine";
  }
  void TearDown() override {
    for (const std::string& link : links_) {
      const std::string marker = test_temp_dir() + "\\unlinked";
      run_unix("rm -f '" + link + "'", marker, unix_path_of(test_temp_dir()) + "/unlinked");
    }
  }

  // Maps the letter to the unpacked image; returns the raw path.
  std::string map_letter(const letter_row_t& row) {
    const std::string image = image_fixture_path("partition", row.image);
    const std::string link = prefix_ + "/dosdevices/" + static_cast<char>(tolower(row.letter)) + "::";
    const std::string marker = test_temp_dir() + "\\linked";
    const bool ok = run_unix("ln -sfn '" + unix_path_of(image) + "' '" + link + "'", marker,
                             unix_path_of(test_temp_dir()) + "/linked");
    EXPECT_TRUE(ok) << "could not link " << link;
    links_.push_back(link);
    return std::string("\\\\.\\") + row.letter + ":";
  }

  std::string prefix_;
  std::vector<std::string> links_;
};

// Test that detect_arch picks the kind of each table on a raw letter, and
// that the kind's reader lists its partitions there, through the cache.
TEST_F(PartitionLetter, DetectsAndLists) {
  for (const letter_row_t& row : kRows) {
    SCOPED_TRACE(row.image);
    const std::string raw = map_letter(row);
    disk_dev_t* opened = win32_open_disk(raw.c_str());
    ASSERT_NE(opened, nullptr) << raw;
    EXPECT_EQ(opened->sector_size, 512u);
    disk_dev_t* disk = wrap_read_cache(opened);
    detect_arch(disk);
    EXPECT_EQ(disk->arch_detected, row.kind);
    ASSERT_EQ(disk->arch, row.kind);
    part_node_t* list = disk->arch->read_table(disk, 0, 0);
    EXPECT_EQ(part_list_count(list), row.listed);
    size_t named = 0;
    for (part_node_t* n = list; n != nullptr; n = n->next) named += n->part->fs_kind != FS_UNKNOWN;
    EXPECT_GE(named, 2u);
    part_list_destroy(list);
    disk->release(disk);
  }
}

}  // namespace
