// The disk and destination page under Wine + Xvfb, through the real host
// dialog and main window: the volume rows of each kind of disk, the free
// space of the chosen volume, Next's checks and what it hands on, the
// settings file, the folder chooser and the language-dependent hint. The
// disks are committed images and memory disks handed to the scan context;
// the drive letters, their partitions and drive types come from a test
// volume provider.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/fs/fat/fat.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "tests/app/win32/app_rig.h"
#include "tests/support/fault_disk.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/app/host_dlg.h"
#include "ui/windows/main_wnd.h"

namespace {

using app_rig::PostClick;
using app_rig::Script;
using app_rig::SettingsFileScope;
using popup_test::Control;
using popup_test::FindPopupWith;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kSector = 512;

// --- The disks and their letters -----------------------------------------------

const char kMbrImage[] = "mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m";
const char kCardImage[] = "exfat_mkfsexfat_L_CARDX_64m";

// Device numbers of the disks, in disk-list order.
enum : int32_t { kMbrDevice = 5, kCardDevice = 6, kBlankDevice = 7 };

// The disks of the machine, as the combo lists them: a partitioned disk, a
// card with exFAT and no partition table, a blank disk and a stick opened by
// drive letter.
disk_node_t* MakeDisks() {
  disk_node_t* list = nullptr;
  if (disk_dev_t* mbr = image_fixture_disk("partition", kMbrImage, 512)) {
    mbr->drive_id = kMbrDevice;
    list = disk_list_add(list, mbr);
  }
  if (disk_dev_t* card = fs_fixture_disk(kCardImage, 512)) {
    card->drive_id = kCardDevice;
    list = disk_list_add(list, card);
  }
  disk_dev_t* blank = mem_disk_new(8 * kMiB, 512, "blank");
  blank->drive_id = kBlankDevice;
  list = disk_list_add(list, blank);
  disk_dev_t* stick = mem_disk_new(4 * kMiB, 512, "stick");
  stick->by_letter = 1;
  stick->drive_id = 'Q';
  list = disk_list_add(list, stick);
  return list;
}

struct LetterRow {
  char letter;
  int32_t device;
  uint64_t offset, length;
  uint32_t drive_type;
};

// C: and Z: exist in every Wine prefix, so their free space can be read;
// the others exist only here.
const LetterRow kLetters[] = {
    {'E', kMbrDevice, 2048 * kSector, 32768 * kSector, DRIVE_REMOVABLE},   // p1 FAT16
    {'C', kMbrDevice, 34816 * kSector, 69632 * kSector, DRIVE_FIXED},      // p2 FAT32
    {'Z', kMbrDevice, 116736 * kSector, 16384 * kSector, DRIVE_REMOTE},    // l6 exFAT
    {'H', kMbrDevice, 135168 * kSector, 28672 * kSector, 9},               // l7, no file system
    {'X', kCardDevice, 0, 64 * kMiB, DRIVE_REMOVABLE},                     // the whole card
};
// The device behind C:, where the destination folders lie: the partitioned
// disk (C: is its FAT32 partition) unless a test moves it elsewhere.
std::atomic<int32_t> g_destinationDevice{kMbrDevice};

const LetterRow* FindLetter(char letter) {
  for (const LetterRow& r : kLetters)
    if (r.letter == letter) return &r;
  return nullptr;
}

const os_volume_provider_t kTestLetters = {
    [] {
      uint32_t mask = 0;
      for (const LetterRow& r : kLetters) mask |= 1u << (r.letter - 'A');
      return mask;
    },
    [](char letter) {
      if (letter == 'C') return g_destinationDevice.load();
      const LetterRow* r = FindLetter(letter);
      return r ? r->device : int32_t{-1};
    },
    [](char letter, uint64_t* offset, uint64_t* length) {
      const LetterRow* r = FindLetter(letter);
      if (!r) return false;
      *offset = r->offset;
      *length = r->length;
      return true;
    },
    [](char, std::string* name) { return false; },
    [](char letter) {
      const LetterRow* r = FindLetter(letter);
      return r ? r->drive_type : uint32_t{DRIVE_NO_ROOT_DIR};
    },
    nullptr,
    nullptr,
};

// The program's host dialog over the test disks, in English, with the test
// letters installed.
struct PageRig : app_rig::HostRig {
  explicit PageRig(uint16_t lang = kLangEnglish) : HostRig(MakeDisks, lang) {
    g_destinationDevice = kMbrDevice;
    os_set_volume_provider(&kTestLetters);
  }
  ~PageRig() { os_set_volume_provider(nullptr); }
  CSelectRecoveryDiskPage& Page() { return Main().DiskPage(); }
  bool Listed() {
    auto* recovery = dynamic_cast<COptionUI*>(Main().PaintManager().FindControl(L"btnRecovery"));
    return recovery && recovery->IsEnabled();
  }
  // Chooses a disk in the combo; the step is done when its listing is.
  Script::Step ChooseDisk(int row) {
    return [this, row, started = false]() mutable {
      if (!started) {
        if (!IsWindowVisible(Hwnd()) || !Listed()) return false;
        started = true;
        // Listed anew even when the row is chosen already.
        Page().DiskCombo()->SelectItem(-1, false);
        Page().DiskCombo()->SelectItem(row, true);
        return false;
      }
      return Listed();
    };
  }
  // Clicks a row of the volume list (scrolled into view first); done once
  // the click has chosen it.
  Script::Step ClickRow(int row) {
    return [this, row, clicked = false]() mutable {
      CListUI* list = Page().VolumeList();
      if (!list || row >= list->GetCount()) return false;
      if (clicked) return list->GetCurSel() == row;
      clicked = PostClick(Main(), list->GetItemAt(row));
      return false;
    };
  }
  Script::Step SetDestination(std::wstring dest) {
    return [this, dest] {
      Page().FindPageControl(L"txtSavePath")->SetText(dest);
      return true;
    };
  }
  Script::Step ClickNext() {
    return [this] { return PostClick(Main(), Page().FindPageControl(L"btnNext")); };
  }
  // Waits for an information box, notes its text and closes it.
  Script::Step CloseInfoBox(std::wstring* text) { return app_rig::CloseInfoBox(Main(), text); }
  Script::Step NoBox() {
    return [this] { return !app_rig::InfoBox(Main()); };
  }
};

std::vector<std::wstring> RowTexts(CListUI* list) {
  std::vector<std::wstring> rows;
  for (int i = 0; list && i < list->GetCount(); i++) rows.push_back(list->GetItemAt(i)->GetText());
  return rows;
}

std::string Joined(const std::vector<std::wstring>& rows) {
  std::string out;
  for (const std::wstring& r : rows) out += "[" + FwWideToUtf8(r) + "]";
  return out;
}

// A destination folder on C: that exists while the test runs.
class DestinationFolder {
 public:
  DestinationFolder() {
    std::wstring dir = FwUtf8ToWide(parent_.file("dest"));
    CreateDirectoryW(dir.c_str(), nullptr);
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(dir.c_str(), MAX_PATH, full, nullptr);
    path_ = full;
  }
  operator const std::wstring&() const { return path_; }
  const std::wstring& Path() const { return path_; }

 private:
  TempDir parent_;
  std::wstring path_;
};

// --- Row texts ------------------------------------------------------------------

TEST(DiskPageRows, DriveTypeWords) {
  struct Case {
    uint32_t type;
    const char* word;
  } cases[] = {
      {DRIVE_UNKNOWN, "DRIVE_UNKNOWN"},     {DRIVE_NO_ROOT_DIR, "DRIVE_NO_ROOT_DIR"}, {DRIVE_REMOVABLE, "DRIVE_REMOVABLE"},
      {DRIVE_FIXED, "DRIVE_FIXED"},         {DRIVE_REMOTE, "DRIVE_UNKNOWN"},          {DRIVE_CDROM, "DRIVE_CDROM"},
      {DRIVE_RAMDISK, "DRIVE_RAMDISK"},     {7, "DRIVE_UNKNOWN"},                     {0xFFFFFFFFu, "DRIVE_UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(DriveTypeWord(c.type), c.word);
  }
}

TEST(DiskPageRows, TextsOfACardAndItsWholeDisk) {
  part_rec_t part = {};
  part.fs_kind = FS_EXFAT;
  part.part_size = uint64_t{15271} * kMiB + 12345;
  EXPECT_EQ(LetterRowText(&part, 'E', DRIVE_REMOVABLE), L"DRIVE_REMOVABLE (E:)    exFAT      15271M");
  part.fs_kind = FS_UNKNOWN;
  EXPECT_EQ(LetterRowText(&part, 'F', DRIVE_FIXED), L"DRIVE_FIXED (F:)    Unknown      15271M");
  part.fs_kind = FS_EXTENDED;  // a kind without a display name
  EXPECT_EQ(LetterRowText(&part, 'G', DRIVE_CDROM), L"DRIVE_CDROM (G:)    (null)      15271M");
  part_rec_t whole = {};
  whole.part_size = uint64_t{15272} * kMiB;
  EXPECT_EQ(WholeDiskRowText(&whole), L"DRIVE_RAMDISK   Whole disk     15272M");
  // Sizes print as the low 32 bits of the MiB count, signed.
  whole.part_size = (uint64_t{1} << 52) + 3 * kMiB;
  EXPECT_EQ(WholeDiskRowText(&whole), L"DRIVE_RAMDISK   Whole disk     3M");
  whole.part_size = uint64_t{0xFFFFFFFF} << 20;
  EXPECT_EQ(WholeDiskRowText(&whole), L"DRIVE_RAMDISK   Whole disk     -1M");
}

// --- Listing ----------------------------------------------------------------

TEST(DiskPage, EachKindOfDiskListsItsRows) {
  SettingsFileScope settings;
  PageRig rig;
  struct Case {
    int disk_row;
    std::vector<std::wstring> rows;
    std::vector<std::wstring> roots;
  };
  const Case cases[] = {
      // The whole disk first, then the lettered partitions by offset: the
      // FAT12 logical partition and the extended one have no letter.
      {0,
       {L"DRIVE_RAMDISK   Whole disk     80M", L"DRIVE_REMOVABLE (E:)    FAT16      16M",
        L"DRIVE_FIXED (C:)    FAT32      34M", L"DRIVE_UNKNOWN (Z:)    exFAT      8M",
        L"DRIVE_UNKNOWN (H:)    Unknown      14M"},
       {L"A", L"E:\\", L"C:\\", L"Z:\\", L"H:\\"}},
      // The card's file system spans it: one lettered row, no whole disk.
      {1, {L"DRIVE_REMOVABLE (X:)    exFAT      64M"}, {L"X:\\"}},
      // Blank, without a letter: the whole disk stays choosable.
      {2, {L"DRIVE_RAMDISK   Whole disk     8M"}, {L"A"}},
      // Opened by its drive letter: nothing.
      {3, {}, {}},
  };
  struct Seen {
    std::vector<std::wstring> rows, roots;
    size_t volumes;
    bool in_step;
    std::string current_disk;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  for (const Case& c : cases) {
    steps.push_back(rig.ChooseDisk(c.disk_row));
    steps.push_back([&] {
      CScanContext& ctx = rig.Main().ScanContext();
      bool in_step = true;
      const auto& roots = rig.Page().VolumeRoots();
      // Each row's root names the place of the volume at the same index.
      for (size_t i = 0; i < roots.size() && i < ctx.volumes.size(); i++) {
        const part_rec_t* v = ctx.volumes[i];
        const LetterRow* letter = roots[i] == L"A" ? nullptr : FindLetter(static_cast<char>(roots[i][0]));
        const bool place = letter ? v->part_offset == letter->offset && v->part_size == letter->length
                                  : v->part_offset == 0 && v->part_size == ctx.current_disk->usable_size;
        in_step = in_step && place && v->disk == ctx.current_disk;
      }
      seen.push_back({RowTexts(rig.Page().VolumeList()), roots, ctx.volumes.size(), in_step,
                      ctx.current_disk ? ctx.current_disk->device_name : "<none>"});
      return true;
    });
  }
  rig.Run(steps);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].rows, cases[i].rows) << Joined(seen[i].rows);
    EXPECT_EQ(seen[i].roots, cases[i].roots) << Joined(seen[i].roots);
    EXPECT_EQ(seen[i].volumes, cases[i].rows.size()) << "rows and volumes in step";
    EXPECT_TRUE(seen[i].in_step);
  }
  EXPECT_NE(seen[0].current_disk, seen[1].current_disk);
}

// Test that a disk whose partition table cannot be read does not pass for a
// disk without one: choosing it shows 3060 over the whole-disk row it can
// still offer, and a readable blank disk chosen next shows no box.
TEST(DiskPage, DiskWhoseTableCannotBeReadSaysSo) {
  SettingsFileScope settings;
  PageRig rig;
  rig.Main().ScanContext().disk_source = [] {
    disk_node_t* list = disk_list_add(nullptr, mem_disk_new(8 * kMiB, 512, "blank"));
    fault_disk_options_t faults;
    faults.short_start = 0;
    faults.short_end = UINT64_MAX;  // not one sector can be read
    list = disk_list_add(list, fault_disk_new(mem_disk_new(16 * kMiB, 512, "failing"), faults));
    // The start selects the third disk: a readable one, so no box shows yet.
    return disk_list_add(list, mem_disk_new(4 * kMiB, 512, "third"));
  };
  std::wstring box_text;
  std::vector<std::wstring> failing_rows, blank_rows;
  rig.Run({
      [&] {
        if (!IsWindowVisible(rig.Hwnd()) || !rig.Listed()) return false;
        rig.Page().DiskCombo()->SelectItem(1, true);
        return true;
      },
      // The box shows before the listing ends, so it is closed first.
      rig.CloseInfoBox(&box_text),
      [&] {
        if (!rig.Listed()) return false;
        failing_rows = RowTexts(rig.Page().VolumeList());
        return true;
      },
      rig.ChooseDisk(0),
      rig.NoBox(),
      [&] {
        blank_rows = RowTexts(rig.Page().VolumeList());
        return true;
      },
  });
  EXPECT_EQ(box_text, L"Failed to read disk!");
  EXPECT_EQ(failing_rows, std::vector<std::wstring>{L"DRIVE_RAMDISK   Whole disk     16M"}) << Joined(failing_rows);
  EXPECT_EQ(blank_rows, std::vector<std::wstring>{L"DRIVE_RAMDISK   Whole disk     8M"}) << Joined(blank_rows);
}

// The program's own pick at the start lists an unreadable table's disk
// without a box (one the user did not ask for would come up over the first
// start's agreement and hold the program open after a refusal); the user's
// pick of the same disk says so.
TEST(DiskPage, TheStartsOwnPickOfAnUnreadableDiskShowsNoBox) {
  SettingsFileScope settings;
  PageRig rig;
  rig.Main().ScanContext().disk_source = [] {
    disk_node_t* list = disk_list_add(nullptr, mem_disk_new(8 * kMiB, 512, "blank"));
    list = disk_list_add(list, mem_disk_new(4 * kMiB, 512, "second"));
    fault_disk_options_t faults;
    faults.short_start = 0;
    faults.short_end = UINT64_MAX;  // not one sector can be read
    // The start selects the third disk.
    return disk_list_add(list, fault_disk_new(mem_disk_new(16 * kMiB, 512, "failing"), faults));
  };
  bool box_at_start = true;
  std::wstring box_text;
  std::vector<std::wstring> start_rows;
  rig.Run({
      [&] {
        if (!IsWindowVisible(rig.Hwnd()) || !rig.Listed()) return false;
        box_at_start = app_rig::InfoBox(rig.Main()) != nullptr;
        start_rows = RowTexts(rig.Page().VolumeList());
        return true;
      },
      rig.ChooseDisk(0),
      [&] {
        rig.Page().DiskCombo()->SelectItem(2, true);
        return true;
      },
      rig.CloseInfoBox(&box_text),
  });
  EXPECT_FALSE(box_at_start);
  EXPECT_EQ(start_rows, std::vector<std::wstring>{L"DRIVE_RAMDISK   Whole disk     16M"}) << Joined(start_rows);
  EXPECT_EQ(box_text, L"Failed to read disk!");
}

// --- Free space ------------------------------------------------------------------

TEST(DiskPage, ChosenVolumeShowsItsFreeSpaceAndAFailedQueryKeepsTheText) {
  SettingsFileScope settings;
  PageRig rig;
  std::wstring after_z, after_e, box_text, source_after_e;
  rig.Run({
      rig.ChooseDisk(0),
      rig.ClickRow(3),  // Z:
      [&] {
        if (rig.Page().SourceRoot() != L"Z:\\") return false;
        after_z = rig.Page().FindPageControl(L"txtUseSpace")->GetText();
        return true;
      },
      rig.ClickRow(1),  // E: has no file system this system can query
      rig.CloseInfoBox(&box_text),
      rig.NoBox(),
      [&] {
        after_e = rig.Page().FindPageControl(L"txtUseSpace")->GetText();
        source_after_e = rig.Page().SourceRoot();
        return true;
      },
  });
  uint64_t free_bytes = 0, total_bytes = 0;
  ASSERT_TRUE(os_disk_free_space("Z:\\", &free_bytes, &total_bytes));
  wchar_t total_text[64] = {};
  StrFormatByteSizeW(static_cast<LONGLONG>(total_bytes), total_text, 64);
  const std::wstring prefix = LoadResStringFor(IDS_AVAILABLE_SPACE, kLangEnglish);
  ASSERT_EQ(after_z.rfind(prefix, 0), 0u) << FwWideToUtf8(after_z);
  const std::wstring sizes = after_z.substr(prefix.size());
  const size_t slash = sizes.find(L'/');
  ASSERT_NE(slash, std::wstring::npos) << FwWideToUtf8(after_z);
  EXPECT_GT(slash, 0u) << "a free size before the slash";
  EXPECT_EQ(sizes.substr(slash + 1), total_text) << "the total size after it, no blanks";
  EXPECT_EQ(box_text, L"Failed to detect capacity!");
  EXPECT_EQ(after_e, after_z) << "a failed query keeps the text";
  EXPECT_EQ(source_after_e, L"E:\\");
}

// --- Next --------------------------------------------------------------------------

// Test what Next refuses and what an accepted choice hands on, in both
// languages: each refusal says why (no folder chosen, a folder that is not
// there or is a file, a path too long for the program, a folder on the
// disk recovered from, a folder that takes no file) with the refusal
// picture. Before, a missing folder and a 260-byte path got "Select the
// location to save your data", and every refusal the success picture.
class DiskPageNextIn : public ::testing::TestWithParam<uint16_t> {};

TEST_P(DiskPageNextIn, RefusalsSayWhyAndWhatAnAcceptedChoiceHandsOn) {
  const uint16_t lang = GetParam();
  SettingsFileScope settings;
  PageRig rig(lang);
  const DestinationFolder dest_folder;
  const std::wstring dest = dest_folder.Path();
  // An existing folder whose path has 260 bytes: one byte more than the
  // program holds.
  std::wstring too_long = dest;
  while (too_long.size() < 259) {
    const size_t left = 259 - too_long.size();
    if (left < 2) {
      too_long.pop_back();  // too short for "\x": the name before grows instead
      continue;
    }
    too_long += L"\\" + std::wstring(std::min<size_t>(left - 1, 100), L'd');
  }
  for (size_t at = dest.size() + 1; at <= too_long.size(); at++)
    if (at == too_long.size() || too_long[at] == L'\\') CreateDirectoryW(too_long.substr(0, at).c_str(), nullptr);
  ASSERT_NE(GetFileAttributesW(too_long.c_str()), INVALID_FILE_ATTRIBUTES);
  too_long += L"\\";
  ASSERT_EQ(FwWideToUtf8(too_long).size(), 260u);
  std::wstring lower = dest;
  lower[0] = static_cast<wchar_t>(towlower(lower[0]));
  const TempDir scratch;
  const std::wstring file = FwUtf8ToWide(scratch.file("not_a_folder.txt"));
  settings.Write(std::string());
  {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
  }
  struct Case {
    const char* what;
    int row;           // clicked before Next; -1 none
    std::wstring dest;
    int32_t dest_device;  // the device behind C: when Next is clicked
    uint32_t refusal;  // 0: accepted
    const wchar_t* root_after;
    // The refusal is the hint to choose a disk, which keeps the success
    // picture; every other refusal shows the refusal picture.
    bool hint = false;
  };
  const Case cases[] = {
      {"empty destination", -1, L"", kMbrDevice, IDS_SELECT_SAVE_PATH, L""},
      {"missing folder", -1, L"C:\\no\\such\\folder", kMbrDevice, IDS_DEST_MISSING, L""},
      {"a file", -1, file, kMbrDevice, IDS_DEST_MISSING, L""},
      {"a path of 260 bytes", -1, too_long, kMbrDevice, IDS_DEST_TOO_LONG, L""},
      {"no row chosen", -1, dest, kMbrDevice, IDS_SELECT_RECOVER_DISK, L"", true},
      {"same letter", 2, dest, kMbrDevice, IDS_DEST_ON_SOURCE, L"C:\\"},
      {"same letter, other case", 2, lower, kMbrDevice, IDS_DEST_ON_SOURCE, L"C:\\"},
      // A folder whose file system takes no new file, whoever asks: Linux's
      // process file system, Wine's Z:\proc. Wine opens it for adding files
      // all the same, as it does a folder on a read-only mount; only a file
      // made there tells. (A read-only mount needs rights a test does not
      // take.) The chosen volume is C:, so the folder lies off the source.
      {"folder that takes no file", 2, L"Z:\\proc\\sys", kMbrDevice, IDS_DEST_NOT_WRITABLE, L"C:\\"},
      // The whole-disk row keeps the last lettered choice for the check.
      {"whole disk after C:", 0, dest, kMbrDevice, IDS_DEST_ON_SOURCE, L"C:\\"},
      {"another volume", 3, dest, kMbrDevice, 0, L"Z:\\"},
      // A whole-disk scan of the disk that holds the destination.
      {"whole disk holding the destination", 0, dest, kMbrDevice, IDS_DEST_ON_SOURCE, L"Z:\\"},
      // C: moves to another device after Z: (row 3) was chosen: Next's fresh
      // listing has H: in that row and Z: in row 2, where it is found again.
      {"chosen volume moved", 3, dest, 99, 0, L"Z:\\"},
      // Now the disk has no C: row at all.
      {"whole disk of another device", 0, dest, 99, 0, L"A"},
  };
  struct Seen {
    std::wstring box;
    std::wstring picture;
    int tab;
    std::wstring root;
    const part_rec_t* selected;
    std::string dest_dir;
    std::string settings_dest;
    bool next_enabled;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  for (const Case& c : cases) {
    auto box = std::make_shared<std::wstring>();
    auto picture = std::make_shared<std::wstring>();
    steps.push_back([&rig] {
      g_destinationDevice = kMbrDevice;
      rig.Main().TabMain()->SelectItem(kTabDisk, true);
      rig.Main().ScanContext().selected = nullptr;
      rig.Main().FileTypePage().FindPageControl(L"btnNext")->SetEnabled(false);
      return true;
    });
    steps.push_back(rig.ChooseDisk(0));
    if (c.row >= 0) steps.push_back(rig.ClickRow(c.row));
    steps.push_back(rig.SetDestination(c.dest));
    // Where C: lies changes (if at all) after the row was chosen.
    steps.push_back([&c] {
      g_destinationDevice = c.dest_device;
      return true;
    });
    steps.push_back(rig.ClickNext());
    if (c.refusal) {
      steps.push_back([&rig, picture] {
        HWND info = app_rig::InfoBox(rig.Main());
        CControlUI* image = info ? popup_test::Control(info, L"lbImage") : nullptr;
        if (!image) return false;
        *picture = image->GetBkImage();
        return true;
      });
      steps.push_back(rig.CloseInfoBox(box.get()));
      steps.push_back(rig.NoBox());
    } else {
      steps.push_back([&rig] { return rig.Main().TabMain()->GetCurSel() == kTabFileType; });
    }
    steps.push_back([&rig, &seen, &settings, box, picture] {
      CScanContext& ctx = rig.Main().ScanContext();
      seen.push_back({*box, *picture, rig.Main().TabMain()->GetCurSel(), rig.Page().SourceRoot(), ctx.selected,
                      ctx.dest_dir,
                      settings.DestPath(),
                      rig.Main().FileTypePage().FindPageControl(L"btnNext")->IsEnabled()});
      return true;
    });
  }
  rig.Run(steps);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); i++) {
    const Case& c = cases[i];
    const Seen& s = seen[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.root, c.root_after);
    if (c.refusal) {
      EXPECT_EQ(s.box, LoadResStringFor(c.refusal, lang));
      EXPECT_EQ(s.picture, c.hint ? L"30.png" : L"31.png");
      EXPECT_EQ(s.tab, kTabDisk);
      EXPECT_EQ(s.selected, nullptr);
      EXPECT_FALSE(s.next_enabled);
    } else {
      EXPECT_EQ(s.box, L"");
      EXPECT_EQ(s.tab, kTabFileType);
      EXPECT_TRUE(s.next_enabled);
      EXPECT_EQ(s.dest_dir, FwWideToUtf8(dest));
      EXPECT_EQ(s.settings_dest, FwWideToUtf8(dest));
      ASSERT_NE(s.selected, nullptr);
      EXPECT_EQ(s.selected->display_order, c.root_after == std::wstring(L"A") ? PART_ORDER_NONE : 6u);
    }
  }
  // Nothing was stored before the first accepted Next.
  EXPECT_EQ(seen[4].settings_dest, "<none>");
}

INSTANTIATE_TEST_SUITE_P(Languages, DiskPageNextIn, ::testing::Values(kLangEnglish, kLangChinese),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return info.param == kLangChinese ? std::string("Chinese") : std::string("English");
                         });

// Test that a refusal that comes after Next's fresh listing (a whole-disk
// scan of the disk that holds the destination) keeps the chosen row
// selected, so the next Next, with only the destination changed, goes on
// with it instead of asking for a disk again.
TEST(DiskPageNext, RefusalAfterTheFreshListingKeepsTheChosenRow) {
  SettingsFileScope settings;
  PageRig rig;
  const DestinationFolder dest_folder;
  std::wstring box;
  int row_after_refusal = -2, tab_after_refusal = -1, tab_after_next = -1;
  const part_rec_t* selected = nullptr;
  rig.Run({
      rig.ChooseDisk(0),
      rig.ClickRow(0),  // the whole disk, which holds C:
      rig.SetDestination(dest_folder.Path()),
      rig.ClickNext(),
      rig.CloseInfoBox(&box),
      rig.NoBox(),
      [&] {
        row_after_refusal = rig.Page().VolumeList()->GetCurSel();
        tab_after_refusal = rig.Main().TabMain()->GetCurSel();
        // The user picks a destination on another device.
        g_destinationDevice = 99;
        return true;
      },
      rig.ClickNext(),
      [&] {
        if (rig.Main().TabMain()->GetCurSel() != kTabFileType) return false;
        tab_after_next = kTabFileType;
        selected = rig.Main().ScanContext().selected;
        return true;
      },
  });
  EXPECT_EQ(box, LoadResStringFor(IDS_DEST_ON_SOURCE, kLangEnglish));
  EXPECT_EQ(tab_after_refusal, kTabDisk);
  EXPECT_EQ(row_after_refusal, 0) << "the chosen row stays chosen";
  EXPECT_EQ(tab_after_next, kTabFileType);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->display_order, PART_ORDER_NONE) << "the whole disk, as chosen";
  EXPECT_EQ(rig.Page().SourceRoot(), kWholeDiskRoot);
}

TEST(DiskPageNext, NextTakesTheRecordOfAFreshListing) {
  SettingsFileScope settings;
  PageRig rig;
  const DestinationFolder dest_folder;
  const std::wstring dest = dest_folder.Path();
  const part_rec_t* before = nullptr;
  const part_rec_t* selected = nullptr;
  size_t lists_before = 0, lists_after = 0;
  std::string selected_name;
  rig.Run({
      rig.ChooseDisk(0),
      rig.ClickRow(3),
      [&] {
        before = rig.Main().ScanContext().volumes[3];
        lists_before = rig.Main().ScanContext().partition_lists.size();
        return true;
      },
      rig.SetDestination(dest),
      rig.ClickNext(),
      [&] {
        if (rig.Main().TabMain()->GetCurSel() != kTabFileType) return false;
        CScanContext& ctx = rig.Main().ScanContext();
        selected = ctx.selected;
        lists_after = ctx.partition_lists.size();
        selected_name = none_type_name(selected);
        return true;
      },
  });
  ASSERT_NE(selected, nullptr);
  EXPECT_NE(selected, before) << "the record of the listing Next made";
  EXPECT_EQ(lists_after, lists_before + 1);
  EXPECT_EQ(selected_name, "exFAT");
  EXPECT_EQ(selected->part_offset, 116736 * kSector);
}

// --- Settings file ----------------------------------------------------------------

TEST(DiskPageSettings, DestinationIsStoredAndShownAtTheNextStart) {
  SettingsFileScope settings;
  const DestinationFolder dest_folder;
  const std::wstring dest = dest_folder.Path();
  {
    PageRig rig;
    rig.Run({rig.ChooseDisk(0), rig.ClickRow(3), rig.SetDestination(dest), rig.ClickNext(),
             [&] { return rig.Main().TabMain()->GetCurSel() == kTabFileType; }});
  }
  EXPECT_EQ(settings.DestPath(), FwWideToUtf8(dest));
  std::wstring shown;
  {
    PageRig rig;
    rig.Run({[&] {
      if (!IsWindowVisible(rig.Hwnd())) return false;
      shown = rig.Page().DestinationText();
      return true;
    }});
  }
  EXPECT_EQ(shown, dest);
}

TEST(DiskPageSettings, WithoutTheFileNextStillWorksAndStoresNothing) {
  SettingsFileScope settings;
  const DestinationFolder dest_folder;
  const std::wstring dest = dest_folder.Path();
  bool file_after = true;
  int tab = -1;
  std::string dest_dir;
  {
    PageRig rig;
    rig.Run({rig.ChooseDisk(0), rig.ClickRow(3),
             [&] {
               settings.Remove();  // gone after the agreement was accepted
               return true;
             },
             rig.SetDestination(dest), rig.ClickNext(),
             [&] {
               if (rig.Main().TabMain()->GetCurSel() != kTabFileType) return false;
               tab = kTabFileType;
               dest_dir = rig.Main().ScanContext().dest_dir;
               file_after = app_rig::FileExists(settings.Path());
               // The next start: accepted again, but nothing was stored.
               settings.Reset();
               return true;
             }});
  }
  EXPECT_EQ(tab, kTabFileType);
  EXPECT_EQ(dest_dir, FwWideToUtf8(dest));
  EXPECT_FALSE(file_after) << "Next never creates the settings file";
  std::wstring shown = L"<unread>";
  {
    PageRig rig;
    rig.Run({[&] {
      if (!IsWindowVisible(rig.Hwnd())) return false;
      shown = rig.Page().DestinationText();
      return true;
    }});
  }
  EXPECT_EQ(shown, L"");
}

// --- Folder chooser ----------------------------------------------------------------

struct ChooserSearch {
  HWND host;  // the host dialog is a dialog window too
  HWND found = nullptr;
};

BOOL CALLBACK FindChooser(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<ChooserSearch*>(lp);
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  if (hwnd != s->host && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The shell's folder chooser of this thread, or null.
HWND ChooserWindow(HWND host) {
  ChooserSearch s{host};
  EnumThreadWindows(GetCurrentThreadId(), FindChooser, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The text of the item selected in the chooser's folder tree, or "".
std::wstring ChooserSelection(HWND chooser) {
  HWND tree = FindWindowExW(chooser, nullptr, L"SysTreeView32", nullptr);
  if (!tree) return L"";
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return L"";
  wchar_t text[MAX_PATH] = {};
  TVITEMW tv = {};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return L"";
  return text;
}

// The number of items the chooser's tree holds (it grows as the tree lists
// the folders on the way to a selection).
int ChooserTreeItems(HWND chooser) {
  HWND tree = FindWindowExW(chooser, nullptr, L"SysTreeView32", nullptr);
  return tree ? static_cast<int>(SendMessageW(tree, TVM_GETCOUNT, 0, 0)) : 0;
}

// Drops what the chooser's tree has listed below its top-level items; the
// tree lists each folder anew when a selection walks into it again.
void ForgetListedFolders(HWND chooser) {
  HWND tree = FindWindowExW(chooser, nullptr, L"SysTreeView32", nullptr);
  if (!tree) return;
  const HTREEITEM root = TreeView_GetRoot(tree);
  for (HTREEITEM item = root ? TreeView_GetChild(tree, root) : nullptr; item; item = TreeView_GetNextSibling(tree, item))
    TreeView_Expand(tree, item, TVE_COLLAPSE | TVE_COLLAPSERESET);
}

// Picks folder in the open chooser (or cancels with an empty folder): the
// selection goes in, and OK follows only once the chooser's tree shows the
// folder's own name selected. Wine's chooser opens its tree one folder
// level for each selection it is sent, so the selection is sent again
// every half second until the folder itself is selected. The tree keeps
// each folder's item as it was when the folder was listed, and the chooser
// matches a selection against those items, times included: once a folder
// on the way has changed since (another program made or removed something
// in the temporary folder), the selection can go no further. A tree that
// has stopped growing is therefore made to drop what it listed, and the
// walk starts again from the top with every folder listed anew.
Script::Step AnswerChooser(HWND* host, const std::wstring& folder, HWND* owner_seen) {
  return [host, folder, owner_seen, next_send = ULONGLONG{0}, items = -1, still = 0]() mutable {
    HWND chooser = ChooserWindow(*host);
    if (!chooser) {
      Script::Waiting("the folder chooser to open");
      return false;
    }
    if (owner_seen) *owner_seen = GetWindow(chooser, GW_OWNER);
    if (folder.empty()) return PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0) != FALSE;
    const std::wstring leaf = folder.substr(folder.find_last_of(L'\\') + 1);
    const std::wstring selected = ChooserSelection(chooser);
    if (lstrcmpiW(selected.c_str(), leaf.c_str()) == 0) return PostMessageW(chooser, WM_COMMAND, IDOK, 0) != FALSE;
    Script::Waiting("the folder chooser to select " + FwWideToUtf8(folder) + "; its tree shows \"" +
                    FwWideToUtf8(selected) + "\" selected");
    const ULONGLONG now = GetTickCount64();
    if (now < next_send) return false;
    next_send = now + 500;
    const int count = ChooserTreeItems(chooser);
    still = count == items ? still + 1 : 0;
    items = count;
    if (still >= 3) {
      ForgetListedFolders(chooser);
      still = 0;
      items = -1;
    }
    SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    return false;
  };
}

TEST(DiskPageChooser, ButtonAndRecoveryWorkerFillTheDestination) {
  SettingsFileScope settings;
  PageRig rig;
  // Two folders of the test's own to pick, in the user's folder: its tree
  // item is one of the chooser's top-level items, so a selection is one
  // level below an item the tree shows from the start. (Folders in the
  // temporary folder would be reached through it, and every test program
  // that starts or ends beside this one changes it.)
  auto full_path = [](const std::wstring& p) {
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(p.c_str(), MAX_PATH, full, nullptr);
    std::wstring f = full;
    while (f.size() > 3 && f.back() == L'\\') f.pop_back();
    return f;
  };
  wchar_t profile[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile)));
  const TempDir dest_dir(FwWideToUtf8(profile));
  const TempDir other_dir(FwWideToUtf8(profile));
  const std::wstring dest = full_path(FwUtf8ToWide(dest_dir.path()));
  const std::wstring other = full_path(FwUtf8ToWide(other_dir.path()));
  std::wstring after_pick, after_cancel, tip_after_pick;
  HWND owner_seen = nullptr;
  std::thread worker;
  std::atomic<int> worker_result{-1};
  std::string worker_folder;
  std::wstring worker_field;
  HWND host = nullptr, main = nullptr;
  rig.Run({
      [&] {
        host = rig.dlg.GetHWND();
        main = rig.Hwnd();
        return IsWindowVisible(rig.Hwnd()) && PostClick(rig.Main(), rig.Page().FindPageControl(L"btnRecoverDir"));
      },
      AnswerChooser(&host, dest, &owner_seen),
      [&] {
        if (ChooserWindow(host)) return false;
        after_pick = rig.Page().DestinationText();
        tip_after_pick = rig.Page().FindPageControl(L"txtSavePath")->GetToolTip();
        return PostClick(rig.Main(), rig.Page().FindPageControl(L"btnRecoverDir"));
      },
      AnswerChooser(&host, L"", nullptr),
      [&] {
        if (ChooserWindow(host)) return false;
        after_cancel = rig.Page().DestinationText();
        // The recovery worker asks for a new folder when the old one is full.
        worker = std::thread([&] {
          ScanHost* host = &rig.Main();
          worker_folder = host->ChooseSaveFolder();
          worker_result = worker_folder.empty() ? 0 : 1;
        });
        return true;
      },
      AnswerChooser(&host, other, nullptr),
      [&] {
        if (worker_result.load() < 0) return false;
        worker_field = rig.Page().DestinationText();
        return true;
      },
  });
  if (worker.joinable()) worker.join();
  EXPECT_EQ(after_pick, dest);
  EXPECT_EQ(tip_after_pick, dest) << "the whole path is the field's tooltip";
  EXPECT_EQ(owner_seen, main) << "over the main window";
  EXPECT_EQ(after_cancel, dest) << "a cancelled chooser keeps the field";
  EXPECT_EQ(worker_result.load(), 1);
  EXPECT_EQ(worker_folder, FwWideToUtf8(other)) << "the worker gets the folder chosen";
  EXPECT_EQ(worker_field, other) << "and the field shows it";
}

// --- Texts -------------------------------------------------------------------------

// The rows of rc whose pixels the predicate takes for ink: the first and
// one past the last (both rc.top when there is none).
template <typename Ink>
std::pair<int, int> InkRows(const popup_test::Shot& shot, RECT rc, Ink ink) {
  int top = rc.top, bottom = rc.top;
  bool any = false;
  for (int y = rc.top; y < rc.bottom; y++)
    for (int x = rc.left; x < rc.right; x++)
      if (ink(shot.At(x, y))) {
        if (!any) top = y;
        any = true;
        bottom = y + 1;
        break;
      }
  return {top, bottom};
}

int Luminance3(uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF); }

// Test that the destination path is drawn across the middle of its field,
// level with the folder button's icon, in both languages: a one-line path
// sits no more than 2 px off the field's centre line.
TEST(DiskPageTexts, DestinationPathSitsMidFieldLevelWithTheFolderIcon) {
  SettingsFileScope settings;
  PageRig rig;
  struct Case {
    uint16_t lang;
    const wchar_t* path;
  } cases[] = {{kLangEnglish, L"Z:\\home\\user\\Recovered files"}, {kLangChinese, L"C:\\用户\\恢复的文件"}};
  struct Seen {
    RECT field, icon;
    std::pair<int, int> text_ink, icon_ink;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&rig, c] {
      if (!IsWindowVisible(rig.Hwnd())) return false;
      SetUiLanguage(c.lang);
      rig.Main().ApplyTexts();
      rig.Page().FindPageControl(L"txtSavePath")->SetText(c.path);
      return true;
    });
    steps.push_back([&rig, &seen, c] {
      CControlUI* text = rig.Page().FindPageControl(L"txtSavePath");
      CControlUI* button = rig.Page().FindPageControl(L"btnRecoverDir");
      popup_test::Shot shot = popup_test::CaptureWindow(rig.Hwnd());
      popup_test::SaveShot(shot, std::string("destination_path_") + (c.lang == kLangEnglish ? "en" : "zh"));
      // The field is the rounded box that holds the text and the button.
      const RECT field = text->GetParent()->GetPos();
      const uint32_t box = shot.At(field.left + 4, (field.top + field.bottom) / 2);
      seen.push_back({field, button->GetPos(),
                      InkRows(shot, text->GetPos(), [](uint32_t p) { return Luminance3(p) < 3 * 0xC0; }),
                      InkRows(shot, button->GetPos(),
                              [box](uint32_t p) { return std::abs(Luminance3(p) - Luminance3(box)) > 24; })});
      return true;
    });
  }
  rig.Run(steps);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(FwWideToUtf8(cases[i].path));
    const Seen& s = seen[i];
    // Twice the centres, to stay in whole pixels.
    const int field_mid2 = s.field.top + s.field.bottom;
    const int text_mid2 = s.text_ink.first + s.text_ink.second;
    const int icon_mid2 = s.icon_ink.first + s.icon_ink.second;
    ASSERT_GT(s.text_ink.second - s.text_ink.first, 6) << "no text drawn";
    ASSERT_GT(s.icon_ink.second - s.icon_ink.first, 6) << "no icon drawn";
    EXPECT_LE(std::abs(icon_mid2 - field_mid2), 4) << "icon rows " << s.icon_ink.first << ".." << s.icon_ink.second;
    EXPECT_LE(std::abs(text_mid2 - field_mid2), 4)
        << "text rows " << s.text_ink.first << ".." << s.text_ink.second << " in the field's rows " << s.field.top
        << ".." << s.field.bottom;
  }
}

// Test that a destination path too long for its field stays on one line,
// level with the folder button, giving up its middle to an ellipsis (the
// drive and the last folder stay in view), with the whole path as the
// field's tooltip and as the page's destination.
TEST(DiskPageTexts, LongDestinationPathStaysOnOneLineWithItsTooltip) {
  SettingsFileScope settings;
  PageRig rig;
  const std::wstring path =
      L"C:\\users\\someone\\Documents\\Photos recovered from the family camera card\\"
      L"Summer holiday at the lake 2024\\Second card";
  int line_height = 0;
  RECT text_rc = {};
  std::pair<int, int> ink;
  int ink_right = 0;
  std::wstring tip, shown;
  rig.Run({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        rig.Page().SetDestinationText(path);
        return true;
      },
      [&] {
        auto* text = dynamic_cast<CLabelUI*>(rig.Page().FindPageControl(L"txtSavePath"));
        popup_test::Shot shot = popup_test::CaptureWindow(rig.Hwnd());
        popup_test::SaveShot(shot, "destination_path_long_en");
        text_rc = text->GetPos();
        line_height = text->MeasureText().cy;  // one line: no width limit
        auto dark = [](uint32_t p) { return Luminance3(p) < 3 * 0xC0; };
        ink = InkRows(shot, text_rc, dark);
        for (int y = text_rc.top; y < text_rc.bottom; y++)
          for (int x = text_rc.left; x < text_rc.right; x++)
            if (dark(shot.At(x, y))) ink_right = std::max(ink_right, x + 1);
        tip = text->GetToolTip();
        shown = rig.Page().DestinationText();
        return true;
      },
  });
  ASSERT_GT(line_height, 6);
  ASSERT_GT(ink.second - ink.first, 6) << "no text drawn";
  EXPECT_LE(ink.second - ink.first, line_height) << "the path wraps onto a second line";
  EXPECT_LT(ink_right, text_rc.right) << "the path runs to the field's edge";
  EXPECT_EQ(tip, path);
  EXPECT_EQ(shown, path);
}

TEST(DiskPageTexts, HintHeightAndTextsFollowTheLanguage) {
  SettingsFileScope settings;
  PageRig rig;
  struct Case {
    uint16_t lang;
    int height;
  } cases[] = {{kLangChinese, 20}, {kLangEnglish, 40}};
  struct Seen {
    int height;
    std::wstring caption, hint, next;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&rig, &seen, c] {
      if (!IsWindowVisible(rig.Hwnd())) return false;
      SetUiLanguage(c.lang);
      rig.Main().ApplyTexts();
      CSelectRecoveryDiskPage& page = rig.Page();
      seen.push_back({page.FindPageControl(L"ctNotUseSameDisk")->GetFixedHeight(),
                      page.FindPageControl(L"txtSelectRecoverDisk")->GetText(),
                      page.FindPageControl(L"txtNotUseSameDisk")->GetText(), page.FindPageControl(L"btnNext")->GetText()});
      return true;
    });
  }
  rig.Run(steps);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(cases[i].lang);
    EXPECT_EQ(seen[i].height, cases[i].height);
    EXPECT_EQ(seen[i].caption, LoadResStringFor(IDS_SELECT_RECOVER_DISK, cases[i].lang));
    EXPECT_EQ(seen[i].hint, LoadResStringFor(IDS_NOT_SAME_DISK, cases[i].lang));
    EXPECT_EQ(seen[i].next, LoadResStringFor(IDS_NEXT, cases[i].lang));
  }
  EXPECT_EQ(LoadResStringFor(IDS_SELECT_RECOVER_DISK, kLangEnglish), L"Select a disk you would like to recover");
}

}  // namespace
