// The format page under Wine + Xvfb, through the real host dialog, main
// window, question boxes and information boxes, and the real start of the
// formatter: the command line "format.com ..." finds the test's stand-in
// (format_com_stub.cpp, built beside this program), which records what it
// was given, asks for labels as the real formatter does and ends with the
// code the test chose. The disk is a memory copy of an MBR disk with one
// FAT32 partition made by sfdisk and mkfs.fat; the drive letter F: comes
// from a test volume provider. Nothing is ever formatted.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/disk/disk.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/refs.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "tests/app/win32/app_rig.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "ui/pages/format_page.h"

namespace {

using app_rig::ClickMain;
using app_rig::HostRig;
using app_rig::PostClick;
using app_rig::Script;
using popup_test::Control;
using popup_test::FindPopup;
using popup_test::FindPopupWith;

constexpr char kFixture[] = "mbr_sfdisk_fat32_mkfsfat_offset2048_n_INPART_48m";
constexpr int32_t kDeviceNumber = 5;
constexpr char kLetter = 'F';
constexpr uint64_t kGiB = uint64_t{1} << 30;

// --- The test's volume provider: letter F: on device 5 ---------------------

struct ProviderState {
  std::atomic<bool> letter_present{true};
  std::atomic<uint64_t> offset{0}, length{0};
  std::atomic<os_volume_use_t> use{OS_VOLUME_FREE};
  std::mutex name_lock;
  bool fs_known = true;
  std::string fs_name = "FAT32";
  std::string label = "INPART";
};
ProviderState g_provider;

void SetSystemFsName(bool known, const std::string& name) {
  std::lock_guard<std::mutex> hold(g_provider.name_lock);
  g_provider.fs_known = known;
  g_provider.fs_name = name;
}

void SetSystemLabel(const std::string& label) {
  std::lock_guard<std::mutex> hold(g_provider.name_lock);
  g_provider.label = label;
}

const os_volume_provider_t kProvider = {
    [] { return g_provider.letter_present.load() ? uint32_t{1} << (kLetter - 'A') : uint32_t{0}; },
    [](char letter) { return letter == kLetter ? kDeviceNumber : int32_t{-1}; },
    [](char letter, uint64_t* offset, uint64_t* length) {
      if (letter != kLetter) return false;
      *offset = g_provider.offset.load();
      *length = g_provider.length.load();
      return true;
    },
    [](char letter, std::string* name) {
      std::lock_guard<std::mutex> hold(g_provider.name_lock);
      if (letter != kLetter || !g_provider.fs_known) return false;
      *name = g_provider.fs_name;
      return true;
    },
    [](char letter) { return letter == kLetter ? uint32_t{DRIVE_REMOVABLE} : uint32_t{DRIVE_NO_ROOT_DIR}; },
    [](char letter, std::string* label) {
      std::lock_guard<std::mutex> hold(g_provider.name_lock);
      if (letter != kLetter) return false;
      *label = g_provider.label;
      return true;
    },
    [](char letter) { return letter == kLetter ? g_provider.use.load() : OS_VOLUME_USE_UNKNOWN; },
};

struct ProviderScope {
  ProviderScope() {
    g_provider.letter_present = true;
    g_provider.use = OS_VOLUME_FREE;
    SetSystemFsName(true, "FAT32");
    SetSystemLabel("INPART");
    os_set_volume_provider(&kProvider);
  }
  ~ProviderScope() { os_set_volume_provider(nullptr); }
};

// --- The stand-in formatter -----------------------------------------------------

// Where the stand-in lies: beside this program, found first by the start.
std::wstring StubPath() {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"format.com";
}

// How the stand-in runs in one case.
struct StubPlan {
  int exit_code = 0;
  bool hang = false;     // never ends on its own
  bool locked = false;   // its file is held open, so it cannot be started
};

// What the stand-in recorded of one run, key by key ("pid", "command",
// "current", "new", "end").
using StubRecord = std::map<std::string, std::string>;

// Sets the stand-in's environment for a case and reads its record back.
class StubScope {
 public:
  StubScope() : log_(dir_.file("format_stub.log")) {
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_LOG", log_.c_str());
  }
  ~StubScope() {
    Unlock();
    for (const char* name : {"TORVA_FORMAT_STUB_LOG", "TORVA_FORMAT_STUB_LABEL", "TORVA_FORMAT_STUB_EXIT",
                             "TORVA_FORMAT_STUB_HANG"})
      SetEnvironmentVariableA(name, nullptr);
    SetFormatWaitForTests(0);
  }
  // Before a case: a fresh record, the case's exit code and the volume's
  // label as the formatter finds it.
  void Prepare(const StubPlan& plan, const std::string& label) {
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_LABEL", label.c_str());
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_EXIT", std::to_string(plan.exit_code).c_str());
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_HANG", plan.hang ? "1" : "0");
    // A formatter that never ends is given up on sooner here than after a
    // minute, yet late enough for the stand-in to have started on a busy
    // machine.
    SetFormatWaitForTests(plan.hang ? 10000 : 0);
    Unlock();
    if (plan.locked)
      lock_ = CreateFileW(StubPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  bool Locked() const { return lock_ != INVALID_HANDLE_VALUE; }
  void Unlock() {
    if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
    lock_ = INVALID_HANDLE_VALUE;
  }
  StubRecord Record() const {
    StubRecord record;
    std::istringstream in(app_rig::ReadAll(FwUtf8ToWide(log_)));
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
  }

 private:
  TempDir dir_;
  std::string log_;
  HANDLE lock_ = INVALID_HANDLE_VALUE;
};

// Whether the process with this id has ended (or is gone).
bool ProcessEnded(const std::string& pid) {
  if (pid.empty()) return true;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  if (!h) return true;
  const bool ended = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// --- The disk -----------------------------------------------------------------

// A fresh memory copy of the fixture at every refresh, with the writes made
// since applied, as a real disk read anew after a format would be.
struct FixtureSupply {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
  std::function<disk_node_t*()> Source() {
    return [this]() -> disk_node_t* {
      disk_dev_t* disk = fs_fixture_disk(kFixture, 512);
      if (!disk) return nullptr;
      disk->drive_id = kDeviceNumber;
      for (const auto& w : writes) mem_disk_write(disk, w.first, w.second.data(), w.second.size());
      return disk_list_add(nullptr, disk);
    };
  }
};

// The fixture's first MBR entry: where F: lies.
bool ReadFirstPartition(uint64_t* offset, uint64_t* length) {
  disk_dev_t* disk = fs_fixture_disk(kFixture, 512);
  if (!disk) return false;
  uint8_t mbr[512] = {};
  bool ok = disk->pread(disk, mbr, sizeof mbr, 0) == 512;
  disk->release(disk);
  if (!ok) return false;
  *offset = uint64_t{byte_view(mbr, sizeof mbr).le32(0x1BE + 8)} * 512;
  *length = uint64_t{byte_view(mbr, sizeof mbr).le32(0x1BE + 12)} * 512;
  return *length > 0;
}

// --- Driving the page -------------------------------------------------------------

CFormatDiskPage& Page(HostRig& rig) { return rig.Main().FormatPage(); }

std::wstring MsgText(HWND box) {
  CControlUI* c = Control(box, L"txtMsg");
  return c ? c->GetText() : L"<none>";
}

std::wstring RowText(CListUI* list, int i) {
  CControlUI* row = list && i < list->GetCount() ? list->GetItemAt(i) : nullptr;
  return row ? row->GetText() : L"<none>";
}

// Clicks the format tab and waits for its listing to end.
std::vector<Script::Step> OpenFormatTab(HostRig& rig, uint32_t* ended_before) {
  return {
      [&rig, ended_before] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        *ended_before = Page(rig).ListingsEnded();
        return ClickMain(rig.Main(), L"btnFormat");
      },
      [&rig, ended_before] {
        return Page(rig).ListingsEnded() > *ended_before && Page(rig).ListingsEnded() == Page(rig).ListingsStarted();
      },
  };
}

// What one run of the page's Format button showed.
struct Seen {
  std::vector<std::wstring> questions;  // texts of the question boxes
  bool ok_disabled_before_tick = false;
  bool ok_enabled_after_tick = false;
  bool progress_shown = false;
  std::vector<std::wstring> infos;  // texts of the information boxes
  std::vector<std::wstring> info_images;
  bool finished = false;
};

// Answers every popup the Format click brings up, in order, until none is
// left: the warning (ticked and confirmed or cancelled), the in-use
// question, the information boxes. The formatter itself runs while the
// user-interface thread waits for it, between two ticks.
class FormatClickDriver {
 public:
  FormatClickDriver(HostRig& rig, Seen& seen, bool accept_warning, bool accept_in_use,
                    std::function<void()> on_result)
      : rig_(rig), seen_(seen), accept_warning_(accept_warning), accept_in_use_(accept_in_use),
        on_result_(std::move(on_result)) {}

  // One tick: true once the click's handling is over.
  bool Step() {
    HWND owner = rig_.Hwnd();
    if (FindPopupWith(owner, L"disprogress")) seen_.progress_shown = true;
    if (HWND info = FindPopupWith(owner, L"lbImage")) {
      if (info == last_info_) return false;  // its click is on the way
      last_info_ = info;
      seen_.infos.push_back(MsgText(info));
      CControlUI* image = Control(info, L"lbImage");
      seen_.info_images.push_back(image ? image->GetBkImage() : L"");
      if (on_result_) on_result_();
      popup_test::PostClick(info, L"btnOK");
      return false;
    }
    if (HWND question = FindPopupWith(owner, L"hlCancel")) {
      Question(question);
      return false;
    }
    // Popups run in nested loops; with none open the handler has returned.
    if (FindPopup(owner)) return false;
    seen_.finished = true;
    return true;
  }

 private:
  void Question(HWND box) {
    if (box == last_question_ && phase_ == 2) return;
    if (box != last_question_) {
      last_question_ = box;
      phase_ = 0;
      seen_.questions.push_back(MsgText(box));
    }
    auto* ok = Control(box, L"btnOK");
    const bool warning = MsgText(box) == LoadResString(IDS_FORMAT_WARNING);
    if (warning && accept_warning_) {
      if (phase_ == 0) {
        seen_.ok_disabled_before_tick = ok && !ok->IsEnabled();
        popup_test::PostClick(box, L"btnFormat");  // the "Confirm format" tick
        phase_ = 1;
        return;
      }
      if (phase_ == 1) {
        seen_.ok_enabled_after_tick = ok && ok->IsEnabled();
        popup_test::PostClick(box, L"btnOK");
        phase_ = 2;
      }
      return;
    }
    const bool accept = warning ? false : accept_in_use_;
    popup_test::PostClick(box, accept ? L"btnOK" : L"btnCancel");
    phase_ = 2;
  }

  HostRig& rig_;
  Seen& seen_;
  bool accept_warning_, accept_in_use_;
  std::function<void()> on_result_;
  HWND last_info_ = nullptr;
  HWND last_question_ = nullptr;
  int phase_ = 0;
};

// --- File system and cluster size ------------------------------------------

// Test that the file system and cluster size follow the recognised volume,
// or the system's report when no cluster size is recorded.
TEST(FormatChoice, FileSystemAndClusterSizeFollowTheVolume) {
  ProviderScope provider;
  struct Case {
    const char* name;
    fs_kind_t kind;
    uint64_t size;
    uint32_t blocksize;
    bool system_known;
    const char* system_name;
    const char* fs;
    uint32_t cluster;
  } cases[] = {
      {"FAT32 15 GiB, 4 KiB known", FS_FAT32, 15 * kGiB, 4096, true, "FAT32", "FAT32", 4096},
      {"FAT32 15 GiB, size unknown", FS_FAT32, 15 * kGiB, 0, true, "FAT32", "FAT32", 8192},
      {"FAT32 just below 16 GiB", FS_FAT32, 16 * kGiB - 512, 0, true, "FAT32", "FAT32", 8192},
      {"FAT32 16 GiB, size unknown", FS_FAT32, 16 * kGiB, 0, true, "FAT32", "FAT32", 16384},
      {"FAT32 just below 32 GiB", FS_FAT32, 32 * kGiB - 512, 32768, true, "FAT32", "FAT32", 32768},
      {"FAT32 64 GiB, 32 KiB known", FS_FAT32, 64 * kGiB, 32768, true, "FAT32", "exFAT", 32768},
      {"FAT32 32 GiB, 32 KiB known", FS_FAT32, 32 * kGiB, 32768, true, "FAT32", "exFAT", 32768},
      // The system would refuse FAT32 this large whoever named it.
      {"system FAT32 at 64 GiB", FS_FAT32, 64 * kGiB, 0, true, "FAT32", "exFAT", 16384},
      {"NTFS, size unknown", FS_NTFS, 100 * kGiB, 0, true, "NTFS", "NTFS", 4096},
      {"NTFS 64 KiB known", FS_NTFS, 100 * kGiB, 65536, true, "NTFS", "NTFS", 65536},
      {"exFAT 128 KiB known", FS_EXFAT, 64 * kGiB, 131072, true, "exFAT", "exFAT", 131072},
      {"exFAT, size unknown", FS_EXFAT, 8 * kGiB, 0, true, "exFAT", "exFAT", 131072},
      {"unrecognised, no system name", FS_UNKNOWN, 8 * kGiB, 0, false, "", "exFAT", 131072},
      {"unrecognised, empty system name", FS_UNKNOWN, 8 * kGiB, 0, true, "", "exFAT", 131072},
      {"unrecognised, system NTFS", FS_UNKNOWN, 8 * kGiB, 0, true, "NTFS", "NTFS", 4096},
      // The system's report wins over the record when no size is recorded.
      {"recognised FAT32, system NTFS", FS_FAT32, 8 * kGiB, 0, true, "NTFS", "NTFS", 4096},
      // The record's text ("FAT16, blocksize=...") is no name the system
      // formatter knows; FAT12 and FAT16 are its "FAT".
      {"FAT16 2 KiB known", FS_FAT16, 512u << 20, 2048, true, "FAT", "FAT", 2048},
      {"FAT12 512 known", FS_FAT12, 8u << 20, 512, true, "FAT", "FAT", 512},
      // FAT cannot have 128 KiB clusters: the system picks.
      {"FAT16, system FAT, size unknown", FS_FAT16, 512u << 20, 0, true, "FAT", "FAT", 0},
      // A kind the system cannot make is formatted as exFAT.
      {"ext4 4 KiB known", FS_EXT4, 8 * kGiB, 4096, true, "", "exFAT", 4096},
      {"ext4, system FAT32", FS_EXT4, 8 * kGiB, 0, true, "FAT32", "FAT32", 8192},
      {"ReFS 64 KiB known", FS_REFS, 100 * kGiB, 65536, true, "ReFS", "ReFS", 65536},
      // Sizes a damaged volume can record: left to the system.
      {"FAT32 with 3000-byte clusters", FS_FAT32, 8 * kGiB, 3000, true, "FAT32", "FAT32", 0},
      {"FAT32 with 128 KiB clusters", FS_FAT32, 8 * kGiB, 131072, true, "FAT32", "FAT32", 0},
      {"NTFS with 256-byte clusters", FS_NTFS, 8 * kGiB, 256, true, "NTFS", "NTFS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSystemFsName(c.system_known, c.system_name);
    part_rec_t part = {};
    part.fs_kind = c.kind;
    part.part_size = c.size;
    part.blocksize = c.blocksize;
    snprintf(part.info_text, sizeof part.info_text, "%s, blocksize=%u", c.system_name, c.blocksize);
    VolumeFormatChoice choice = ChooseVolumeFormat(part, kLetter);
    EXPECT_EQ(choice.fs_name, c.fs);
    EXPECT_EQ(choice.cluster_size, c.cluster);
    EXPECT_EQ(part.blocksize, c.blocksize) << "the record is left as it was";
  }
}

// Test that the letter is found by device number, offset and length alike.
TEST(FormatChoice, LetterNeedsDeviceOffsetAndLengthToAgree) {
  ProviderScope provider;
  g_provider.offset = 1 << 20;
  g_provider.length = 46u << 20;
  struct Case {
    int number;
    uint64_t offset, length;
    bool found;
  } cases[] = {
      {kDeviceNumber, 1 << 20, 46u << 20, true},
      {kDeviceNumber + 1, 1 << 20, 46u << 20, false},
      {kDeviceNumber, 2 << 20, 46u << 20, false},
      {kDeviceNumber, 1 << 20, 45u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    SCOPED_TRACE(c.offset);
    char letter = 0;
    EXPECT_EQ(FindFormatVolumeLetter(c.number, c.offset, c.length, &letter), c.found);
    EXPECT_EQ(letter, c.found ? kLetter : 0);
  }
  g_provider.letter_present = false;
  char letter = 0;
  EXPECT_FALSE(FindFormatVolumeLetter(kDeviceNumber, 1 << 20, 46u << 20, &letter)) << "no letters at all";
}

// --- The command line ------------------------------------------------------------

// Test the cluster text: bytes up to 8196, whole KiB with a K above.
TEST(FormatCommand, ClusterTextInBytesUpTo8196ThenInKiB) {
  struct Case {
    uint32_t bytes;
    const char* text;
  } cases[] = {
      {512, "512"},     {4096, "4096"},   {8192, "8192"},   {8196, "8196"},      {8197, "8K"},
      {9216, "9K"},     {16384, "16K"},   {32768, "32K"},   {131072, "128K"},    {32u << 20, "32768K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatClusterText(c.bytes), c.text);
  }
}

// Test the whole command line for the volumes the format page meets.
TEST(FormatCommand, CommandLineOfEachKindOfVolume) {
  ProviderScope provider;
  struct Case {
    const char* name;
    char letter;
    fs_kind_t kind;
    uint64_t size;
    uint32_t blocksize;
    bool system_known;
    const char* system_name;
    const char* line;
  } cases[] = {
      {"FAT32 15 GiB, 4 KiB known", 'F', FS_FAT32, 15 * kGiB, 4096, true, "FAT32",
       "format.com F: /FS:FAT32 /Q /A:4096 /Y"},
      {"FAT32 15 GiB, size unknown", 'F', FS_FAT32, 15 * kGiB, 0, true, "FAT32",
       "format.com F: /FS:FAT32 /Q /A:8192 /Y"},
      {"FAT32 16 GiB, size unknown", 'F', FS_FAT32, 16 * kGiB, 0, true, "FAT32",
       "format.com F: /FS:FAT32 /Q /A:16K /Y"},
      {"FAT32 64 GiB, 32 KiB known", 'F', FS_FAT32, 64 * kGiB, 32768, true, "FAT32",
       "format.com F: /FS:exFAT /Q /A:32K /Y"},
      {"NTFS, size unknown", 'F', FS_NTFS, 100 * kGiB, 0, true, "NTFS", "format.com F: /FS:NTFS /Q /A:4096 /Y"},
      {"unrecognised, no system name", 'F', FS_UNKNOWN, 8 * kGiB, 0, false, "",
       "format.com F: /FS:exFAT /Q /A:128K /Y"},
      // A size the file system cannot have is left to the system.
      {"FAT16, system FAT, size unknown", 'F', FS_FAT16, 512u << 20, 0, true, "FAT", "format.com F: /FS:FAT /Q /Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSystemFsName(c.system_known, c.system_name);
    part_rec_t part = {};
    part.fs_kind = c.kind;
    part.part_size = c.size;
    part.blocksize = c.blocksize;
    EXPECT_EQ(FormatCommandLine(c.letter, ChooseVolumeFormat(part, c.letter)), c.line);
  }
}

// Test that no file-system name the system can report and no cluster size
// makes the command line longer than 63 characters.
TEST(FormatCommand, NeverLongerThan63Characters) {
  const std::string longest_name(19, 'N');  // the system's name buffer holds 19
  for (const char* fs : {"FAT", "FAT32", "exFAT", "NTFS", "ReFS", longest_name.c_str()}) {
    for (uint32_t cluster : {0u, 512u, 8196u, 65536u, 0x80000000u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << fs << " " << cluster);
      const std::string line = FormatCommandLine('Z', VolumeFormatChoice{fs, cluster});
      EXPECT_LE(line.size(), 63u) << line;
      EXPECT_EQ(line.rfind("format.com Z: /FS:", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - 3), " /Y") << line;
    }
  }
}

// Test the formatter's answers: the current label for each question, in the
// console's code page; none for a volume without a label.
TEST(FormatCommand, AnswersGiveTheCurrentLabelToEachQuestion) {
  EXPECT_EQ(FormatterAnswers("INPART"), "INPART\r\nINPART\r\nINPART\r\n");
  EXPECT_EQ(FormatterAnswers(""), "\r\n\r\n\r\n");
  const std::wstring wide = L"Fotos \u00c4";
  char oem[32] = {};
  const int n = WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, oem, sizeof oem, nullptr, nullptr);
  ASSERT_GT(n, 1);
  const std::string line = std::string(oem) + "\r\n";
  EXPECT_EQ(FormatterAnswers(FwWideToUtf8(wide)), line + line + line);
}

// --- The page's whole flow ------------------------------------------------------

struct FlowCase {
  const char* name;
  uint16_t lang;
  bool choose_row;         // click the volume row before Format
  bool accept_warning;     // tick and OK, else Cancel
  os_volume_use_t use;     // what the in-use probe answers
  bool accept_in_use;      // OK on "other programs are using the disk"
  bool letter_gone;        // F: vanishes between listing and Format
  const char* label;       // the volume's label as the system reports it
  StubPlan stub;
  // Expected.
  std::vector<uint32_t> questions;
  bool started;            // the formatter ran
  std::vector<uint32_t> infos;
  bool success_picture;    // of the last information box
  bool relisted;           // the disks were read again afterwards
};

const FlowCase kFlows[] = {
    {"success", kLangEnglish, true, true, OS_VOLUME_FREE, true, false, "INPART", {0, false, false},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_SUCCESS}, true, true},
    {"success in Chinese, no label", kLangChinese, true, true, OS_VOLUME_FREE, true, false, "", {0, false, false},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_SUCCESS}, true, true},
    {"formatter fails", kLangEnglish, true, true, OS_VOLUME_FREE, true, false, "INPART", {4, false, false},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_FAILED}, false, true},
    {"formatter never ends", kLangEnglish, true, true, OS_VOLUME_FREE, true, false, "INPART", {0, true, false},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_FAILED}, false, true},
    {"formatter cannot start", kLangEnglish, true, true, OS_VOLUME_FREE, true, false, "INPART", {0, false, true},
     {IDS_FORMAT_WARNING}, false, {IDS_FORMAT_FAILED}, false, true},
    {"in use, confirmed", kLangEnglish, true, true, OS_VOLUME_IN_USE, true, false, "INPART", {0, false, false},
     {IDS_FORMAT_WARNING, IDS_DISK_IN_USE}, true, {IDS_FORMAT_SUCCESS}, true, true},
    {"in use, declined", kLangEnglish, true, true, OS_VOLUME_IN_USE, false, false, "INPART", {0, false, false},
     {IDS_FORMAT_WARNING, IDS_DISK_IN_USE}, false, {}, false, false},
    {"warning cancelled", kLangEnglish, true, false, OS_VOLUME_FREE, true, false, "INPART", {0, false, false},
     {IDS_FORMAT_WARNING}, false, {}, false, false},
    {"no volume chosen, Chinese", kLangChinese, false, true, OS_VOLUME_FREE, true, false, "INPART", {0, false, false},
     {}, false, {IDS_SELECT_FORMAT_DISK}, true, false},
    {"letter gone, Chinese", kLangChinese, true, true, OS_VOLUME_FREE, true, true, "INPART", {0, false, false},
     {IDS_FORMAT_WARNING}, false, {IDS_FORMAT_FAILED}, false, true},
};

// What one case saw, read while the window was open.
struct FlowRun {
  Seen seen;
  std::vector<std::wstring> rows_before, rows_after;
  uint32_t volume_blocksize = 0;
  fs_kind_t volume_kind = FS_UNKNOWN;
  std::wstring page_caption, page_button;
  uint32_t listings_before_click = 0;
  uint32_t ended_before = 0;
  int tab_after = -1;
  bool locked = false;
  std::string command;  // the page's command line
  StubRecord stub;      // what the stand-in recorded
};

// Test that one click of the page's Format button shows the boxes of each
// case, starts the formatter only when everything was confirmed, with the
// command line and the label answers the real one needs, reports what it
// ended with, and reads the disks again after a format was tried. The cases
// run one after another in one window; each starts from the format tab's
// own refresh of an unformatted disk.
TEST(FormatFlow, ClickRunsTheFormatterOnlyWhenConfirmedAndReportsItsEnd) {
  ProviderScope provider;
  uint64_t offset = 0, length = 0;
  ASSERT_TRUE(ReadFirstPartition(&offset, &length));
  g_provider.offset = offset;
  g_provider.length = length;
  StubScope stub;
  FixtureSupply supply;
  HostRig rig(supply.Source());

  const size_t n = std::size(kFlows);
  std::vector<FlowRun> runs(n);
  std::vector<std::unique_ptr<FormatClickDriver>> drivers;
  for (size_t i = 0; i < n; i++) {
    const FlowCase& c = kFlows[i];
    // What a real format changed: the volume's boot sector and its backup,
    // read anew by the refresh after the box.
    auto formatted = [&supply, &c, offset] {
      if (!c.started || c.stub.exit_code != 0 || c.stub.hang || !supply.writes.empty()) return;
      std::vector<uint8_t> zero(512, 0);
      supply.writes.push_back({offset, zero});
      supply.writes.push_back({offset + 6 * 512, zero});
    };
    drivers.push_back(std::make_unique<FormatClickDriver>(rig, runs[i].seen, c.accept_warning, c.accept_in_use, formatted));
  }

  std::vector<Script::Step> steps;
  steps.push_back([&] { return IsWindowVisible(rig.Hwnd()) != FALSE; });
  for (size_t i = 0; i < n; i++) {
    const FlowCase& c = kFlows[i];
    FlowRun& run = runs[i];
    // The case's language, an unformatted disk and the stand-in's plan.
    steps.push_back([&] {
      SetUiLanguage(c.lang);
      rig.Main().ApplyTexts();
      supply.writes.clear();
      g_provider.use = c.use;
      g_provider.letter_present = true;
      SetSystemLabel(c.label);
      stub.Prepare(c.stub, c.label);
      run.locked = stub.Locked();
      return true;
    });
    for (Script::Step& s : OpenFormatTab(rig, &run.ended_before)) steps.push_back(std::move(s));
    steps.push_back([&, clicked = false]() mutable {
      CListUI* list = Page(rig).VolumeList();
      if (!clicked) {
        run.rows_before.clear();
        for (int r = 0; list && r < list->GetCount(); r++) run.rows_before.push_back(RowText(list, r));
        if (!Page(rig).RowVolumes().empty()) {
          run.volume_blocksize = Page(rig).RowVolumes()[0]->blocksize;
          run.volume_kind = Page(rig).RowVolumes()[0]->fs_kind;
        }
        run.page_caption = Page(rig).FindPageControl(L"txtSelectFormatDisk")->GetText();
        run.page_button = Page(rig).FindPageControl(L"btnFormat")->GetText();
        popup_test::SaveShot(popup_test::CaptureWindow(rig.Hwnd()), c.lang == kLangChinese ? "format_page_zh" : "format_page_en");
        if (!c.choose_row) return true;
      }
      if (list && list->GetCurSel() == 0) return true;
      clicked = PostClick(rig.Main(), list ? list->GetItemAt(0) : nullptr) || clicked;
      return false;
    });
    steps.push_back([&] {
      if (c.letter_gone) g_provider.letter_present = false;
      run.listings_before_click = Page(rig).ListingsStarted();
      return PostClick(rig.Main(), Page(rig).FindPageControl(L"btnFormat"));
    });
    steps.push_back([&, i] { return drivers[i]->Step(); });
    // After a format was tried the same disk is listed again.
    steps.push_back([&] {
      if (c.relisted && (Page(rig).ListingsStarted() == run.listings_before_click ||
                         Page(rig).ListingsEnded() != Page(rig).ListingsStarted()))
        return false;
      CListUI* list = Page(rig).VolumeList();
      for (int r = 0; list && r < list->GetCount(); r++) run.rows_after.push_back(RowText(list, r));
      run.tab_after = rig.Main().TabMain()->GetCurSel();
      run.command = Page(rig).LastCommandLine();
      run.stub = stub.Record();
      stub.Unlock();
      return true;
    });
  }
  steps.push_back([&] {
    g_provider.letter_present = true;
    return ClickMain(rig.Main(), L"btnClose");
  });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun() << " of " << steps.size();

  std::string previous_command;
  for (size_t i = 0; i < n; i++) {
    const FlowCase& c = kFlows[i];
    const FlowRun& run = runs[i];
    const Seen& seen = run.seen;
    SCOPED_TRACE(c.name);
    // The page in the case's language.
    EXPECT_EQ(run.page_caption, LoadResStringFor(IDS_SELECT_FORMAT_DISK, c.lang));
    EXPECT_EQ(run.page_button, LoadResStringFor(IDS_FORMAT, c.lang));
    // One lettered row: the whole disk is never offered.
    ASSERT_EQ(run.rows_before.size(), 1u);
    EXPECT_EQ(run.rows_before[0], L"DRIVE_REMOVABLE (F:)    FAT32      " + std::to_wstring(length >> 20) + L"M");
    EXPECT_EQ(run.volume_kind, FS_FAT32);

    ASSERT_EQ(seen.questions.size(), c.questions.size());
    for (size_t q = 0; q < c.questions.size(); q++) {
      EXPECT_EQ(seen.questions[q], LoadResStringFor(c.questions[q], c.lang));
    }
    if (c.accept_warning && !c.questions.empty()) {
      EXPECT_TRUE(seen.ok_disabled_before_tick);
      EXPECT_TRUE(seen.ok_enabled_after_tick);
    }
    // No progress window: the formatter runs while the page waits.
    EXPECT_FALSE(seen.progress_shown);

    if (c.stub.locked) {
      EXPECT_TRUE(run.locked) << "the test could not hold the stand-in's file";
    }
    const bool tried = c.started || c.stub.locked;
    if (tried) {
      // The volume's recorded cluster size, in the formatter's own words.
      ASSERT_NE(run.volume_blocksize, 0u);
      EXPECT_EQ(run.command, "format.com F: /FS:FAT32 /Q /A:" + FormatClusterText(run.volume_blocksize) + " /Y");
    } else {
      EXPECT_EQ(run.command, previous_command) << "no new command line";
    }
    previous_command = run.command;
    if (c.started) {
      // The stand-in was found first, beside the program, and given the
      // command line as it is.
      EXPECT_EQ(run.stub.count("command"), 1u);
      const std::string recorded = run.stub.count("command") ? run.stub.at("command") : "";
      EXPECT_EQ(recorded, run.command);
      // Its label questions were answered on its input.
      if (*c.label) {
        EXPECT_EQ(run.stub.count("current") ? run.stub.at("current") : "<unasked>", c.label);
      } else {
        EXPECT_EQ(run.stub.count("current"), 0u) << "no label, no check";
      }
      if (c.stub.hang) {
        EXPECT_EQ(run.stub.count("new"), 0u);
        EXPECT_EQ(run.stub.count("end") ? run.stub.at("end") : "", "hanging");
        EXPECT_TRUE(ProcessEnded(run.stub.count("pid") ? run.stub.at("pid") : "")) << "stopped after the wait";
      } else {
        EXPECT_EQ(run.stub.count("new") ? run.stub.at("new") : "<unasked>", c.label) << "the label is kept";
        EXPECT_EQ(run.stub.count("end") ? run.stub.at("end") : "", std::to_string(c.stub.exit_code));
      }
    } else {
      EXPECT_TRUE(run.stub.empty()) << "the formatter was not started";
    }

    ASSERT_EQ(seen.infos.size(), c.infos.size());
    for (size_t k = 0; k < c.infos.size(); k++) {
      EXPECT_EQ(seen.infos[k], LoadResStringFor(c.infos[k], c.lang));
    }
    if (!c.infos.empty()) {
      EXPECT_EQ(seen.info_images.back(), c.success_picture ? L"30.png" : L"31.png");
    }

    EXPECT_EQ(run.tab_after, kTabFormat);
    if (c.started && c.stub.exit_code == 0 && !c.stub.hang) {
      // Read anew, the volume no longer holds the FAT32 it held.
      ASSERT_EQ(run.rows_after.size(), 1u);
      EXPECT_NE(run.rows_after[0].find(L" (F:)    "), std::wstring::npos) << FwWideToUtf8(run.rows_after[0]);
      EXPECT_EQ(run.rows_after[0].find(L"FAT32"), std::wstring::npos) << FwWideToUtf8(run.rows_after[0]);
    } else if (c.letter_gone) {
      EXPECT_TRUE(run.rows_after.empty()) << "without its letter the volume is not offered";
    } else {
      EXPECT_EQ(run.rows_after, run.rows_before);
    }
  }
}

}  // namespace
