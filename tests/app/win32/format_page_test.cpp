// The format page under Wine + Xvfb, through the real host dialog, main
// window, question boxes, progress window and information boxes. The disk
// is a memory copy of an MBR disk with one FAT32 partition made by sfdisk
// and mkfs.fat, the drive letter F: comes from a test volume provider, and
// the system formatter is replaced by a fake that records what it was asked
// and plays back the formatter's messages. Nothing is ever formatted.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cctype>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "platform/os/volume_formatter.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "tests/app/win32/page_rig.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"
#include "ui/pages/format_page.h"

namespace {

using page_rig::ClickControl;
using page_rig::ClickMain;
using page_rig::HostRig;
using page_rig::Script;
using popup_test::Control;
using popup_test::FindPopup;
using popup_test::FindPopupWith;
using popup_test::PostClick;

constexpr char kFixture[] = "mbr_sfdisk_fat32_mkfsfat_offset2048_n_INPART_48m";
constexpr int32_t kDeviceNumber = 5;
constexpr char kLetter = 'F';
constexpr uint64_t kGiB = uint64_t{1} << 30;

// --- The test's volume provider: letter F: on device 5 ---------------------

struct ProviderState {
  std::atomic<bool> letter_present{true};
  std::atomic<uint64_t> offset{0}, length{0};
  std::mutex name_lock;
  bool fs_known = true;
  std::string fs_name = "FAT32";
};
ProviderState g_provider;

void SetSystemFsName(bool known, const std::string& name) {
  std::lock_guard<std::mutex> hold(g_provider.name_lock);
  g_provider.fs_known = known;
  g_provider.fs_name = name;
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
};

struct ProviderScope {
  ProviderScope() {
    g_provider.letter_present = true;
    SetSystemFsName(true, "FAT32");
    os_set_volume_provider(&kProvider);
  }
  ~ProviderScope() { os_set_volume_provider(nullptr); }
};

// --- The fake formatter ------------------------------------------------------

struct FakeMessage {
  enum Kind { kProgress, kFailure, kDone, kWaitForTest } kind;
  uint32_t value;
};

class FakeFormatter : public VolumeFormatter {
 public:
  FakeFormatter() : release_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { os_set_volume_formatter(this); }
  ~FakeFormatter() override {
    os_set_volume_formatter(nullptr);
    CloseHandle(release_);
  }

  VolumeUse ProbeVolumeUse(char letter) override {
    probes.push_back(letter);
    return use;
  }
  void Format(const FormatRequest& request, FormatListener* listener) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      calls.push_back(request);
    }
    for (const FakeMessage& m : messages) {
      switch (m.kind) {
        case FakeMessage::kProgress:
          listener->OnFormatProgress(m.value);
          break;
        case FakeMessage::kFailure:
          listener->OnFormatFailure(static_cast<FormatFailure>(m.value));
          break;
        case FakeMessage::kDone:
          listener->OnFormatDone(m.value != 0);
          break;
        case FakeMessage::kWaitForTest:
          waiting = true;
          WaitForSingleObject(release_, 20000);
          waiting = false;
          break;
      }
    }
    if (on_format) on_format();
  }
  void Release() { SetEvent(release_); }
  size_t CallCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls.size();
  }

  VolumeUse use = VolumeUse::kFree;
  std::vector<FakeMessage> messages;
  std::function<void()> on_format;
  std::vector<char> probes;
  std::vector<FormatRequest> calls;
  std::atomic<bool> waiting{false};

 private:
  HANDLE release_;
  std::mutex lock_;
};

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
  std::wstring progress_title, progress_wait, progress_percent;
  bool progress_close_enabled = true;
  std::vector<std::wstring> infos;  // texts of the information boxes
  std::vector<std::wstring> info_images;
  bool finished = false;
};

// Answers every popup the Format click brings up, in order, until none is
// left: the warning (ticked and confirmed or cancelled), the in-use
// question, the progress window (released once it has shown the fake's
// progress), the information boxes.
class FormatClickDriver {
 public:
  FormatClickDriver(HostRig& rig, FakeFormatter& fake, Seen& seen, bool accept_warning, bool accept_in_use)
      : rig_(rig), fake_(fake), seen_(seen), accept_warning_(accept_warning), accept_in_use_(accept_in_use) {}

  // One tick: true once the click's handling is over.
  bool Step() {
    HWND owner = rig_.Hwnd();
    if (HWND progress = FindPopupWith(owner, L"disprogress")) return Progress(progress), false;
    if (HWND info = FindPopupWith(owner, L"lbImage")) {
      if (info == last_info_) return false;  // its click is on the way
      last_info_ = info;
      seen_.infos.push_back(MsgText(info));
      CControlUI* image = Control(info, L"lbImage");
      seen_.info_images.push_back(image ? image->GetBkImage() : L"");
      PostClick(info, L"btnOK");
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
        PostClick(box, L"btnFormat");  // the "Confirm format" tick
        phase_ = 1;
        return;
      }
      if (phase_ == 1) {
        seen_.ok_enabled_after_tick = ok && ok->IsEnabled();
        PostClick(box, L"btnOK");
        phase_ = 2;
      }
      return;
    }
    const bool accept = warning ? false : accept_in_use_;
    PostClick(box, accept ? L"btnOK" : L"btnCancel");
    phase_ = 2;
  }

  void Progress(HWND progress) {
    if (seen_.progress_shown) {
      // The fake waits with its progress shown; read it, then let it end.
      if (!fake_.waiting.load()) return;
      CControlUI* percent = Control(progress, L"txtProgress");
      seen_.progress_percent = percent ? percent->GetText() : L"";
      fake_.Release();
      return;
    }
    seen_.progress_shown = true;
    CControlUI* title = Control(progress, L"txtTitle");
    CControlUI* wait = Control(progress, L"txtWait");
    CControlUI* close = Control(progress, L"btnClose");
    seen_.progress_title = title ? title->GetText() : L"";
    seen_.progress_wait = wait ? wait->GetText() : L"";
    seen_.progress_close_enabled = close && close->IsEnabled();
    popup_test::SaveShot(popup_test::CaptureWindow(progress), GetUiLanguage() == kLangChinese ? "progress_format_zh" : "progress_format_en");
    // The close button does nothing while the formatter runs.
    if (close) PostClick(progress, L"btnClose");
  }

  HostRig& rig_;
  FakeFormatter& fake_;
  Seen& seen_;
  bool accept_warning_, accept_in_use_;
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

// --- The page's whole flow ------------------------------------------------------

struct FlowCase {
  const char* name;
  uint16_t lang;
  bool choose_row;         // click the volume row before Format
  bool accept_warning;     // tick and OK, else Cancel
  VolumeUse use;           // what the in-use probe answers
  bool accept_in_use;      // OK on "other programs are using the disk"
  bool letter_gone;        // F: vanishes between listing and Format
  std::vector<FakeMessage> messages;
  // Expected.
  std::vector<uint32_t> questions;
  bool formatted;          // the formatter was called
  std::vector<uint32_t> infos;
  bool success_picture;    // of the last information box
  bool relisted;           // the disks were read again afterwards
};

const FlowCase kFlows[] = {
    {"success", kLangEnglish, true, true, VolumeUse::kFree, true, false,
     {{FakeMessage::kProgress, 37}, {FakeMessage::kWaitForTest, 0}, {FakeMessage::kProgress, 100},
      {FakeMessage::kDone, 1}},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_SUCCESS}, true, true},
    {"success in Chinese", kLangChinese, true, true, VolumeUse::kFree, true, false,
     {{FakeMessage::kProgress, 37}, {FakeMessage::kWaitForTest, 0}, {FakeMessage::kDone, 1}},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_SUCCESS}, true, true},
    {"formatter reports failure", kLangEnglish, true, true, VolumeUse::kFree, true, false,
     {{FakeMessage::kProgress, 37}, {FakeMessage::kWaitForTest, 0},
      {FakeMessage::kFailure, static_cast<uint32_t>(FormatFailure::kVolumeLocked)}, {FakeMessage::kDone, 0}},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_FAILED}, false, true},
    // No final word from the formatter is no success, whatever it showed.
    {"formatter ends without a result", kLangEnglish, true, true, VolumeUse::kFree, true, false,
     {{FakeMessage::kProgress, 37}, {FakeMessage::kWaitForTest, 0}, {FakeMessage::kProgress, 100}},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_FAILED}, false, true},
    {"formatter cannot start", kLangEnglish, true, true, VolumeUse::kFree, true, false,
     {{FakeMessage::kFailure, static_cast<uint32_t>(FormatFailure::kCannotStart)}},
     {IDS_FORMAT_WARNING}, true, {IDS_FORMAT_FAILED}, false, true},
    {"in use, confirmed", kLangEnglish, true, true, VolumeUse::kInUse, true, false,
     {{FakeMessage::kProgress, 37}, {FakeMessage::kWaitForTest, 0}, {FakeMessage::kDone, 1}},
     {IDS_FORMAT_WARNING, IDS_DISK_IN_USE}, true, {IDS_FORMAT_SUCCESS}, true, true},
    {"in use, declined", kLangEnglish, true, true, VolumeUse::kInUse, false, false, {},
     {IDS_FORMAT_WARNING, IDS_DISK_IN_USE}, false, {}, false, false},
    {"warning cancelled", kLangEnglish, true, false, VolumeUse::kFree, true, false, {},
     {IDS_FORMAT_WARNING}, false, {}, false, false},
    {"no volume chosen, Chinese", kLangChinese, false, true, VolumeUse::kFree, true, false, {},
     {}, false, {IDS_SELECT_FORMAT_DISK}, true, false},
    {"letter gone, Chinese", kLangChinese, true, true, VolumeUse::kFree, true, true, {},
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
  std::vector<char> probes;
  std::vector<FormatRequest> calls;
};

// Test that one click of the page's Format button shows the boxes of each
// case, calls the formatter only when everything was confirmed, reports
// its result, and reads the disks again after a format was tried. The
// cases run one after another in one window; each starts from the format
// tab's own refresh of an unformatted disk.
TEST(FormatFlow, ClickShowsTheBoxesAndFormatsOnlyWhenConfirmed) {
  ProviderScope provider;
  uint64_t offset = 0, length = 0;
  ASSERT_TRUE(ReadFirstPartition(&offset, &length));
  g_provider.offset = offset;
  g_provider.length = length;
  FakeFormatter fake;
  FixtureSupply supply;
  // What a real format changes: the volume's boot sector and its backup.
  fake.on_format = [&] {
    std::vector<uint8_t> zero(512, 0);
    supply.writes.push_back({offset, zero});
    supply.writes.push_back({offset + 6 * 512, zero});
  };
  HostRig rig(supply.Source());

  const size_t n = std::size(kFlows);
  std::vector<FlowRun> runs(n);
  std::vector<std::unique_ptr<FormatClickDriver>> drivers;
  for (size_t i = 0; i < n; i++)
    drivers.push_back(std::make_unique<FormatClickDriver>(rig, fake, runs[i].seen, kFlows[i].accept_warning,
                                                          kFlows[i].accept_in_use));

  std::vector<Script::Step> steps;
  steps.push_back([&] { return IsWindowVisible(rig.Hwnd()) != FALSE; });
  for (size_t i = 0; i < n; i++) {
    const FlowCase& c = kFlows[i];
    FlowRun& run = runs[i];
    // The case's language, an unformatted disk and a fresh fake.
    steps.push_back([&] {
      SetUiLanguage(c.lang);
      rig.Main().ApplyTexts();
      supply.writes.clear();
      fake.use = c.use;
      fake.messages = c.messages;
      fake.probes.clear();
      fake.calls.clear();
      g_provider.letter_present = true;
      return true;
    });
    for (Script::Step& s : OpenFormatTab(rig, &run.ended_before)) steps.push_back(std::move(s));
    steps.push_back([&] {
      CListUI* list = Page(rig).VolumeList();
      for (int r = 0; list && r < list->GetCount(); r++) run.rows_before.push_back(RowText(list, r));
      if (!Page(rig).RowVolumes().empty()) {
        run.volume_blocksize = Page(rig).RowVolumes()[0]->blocksize;
        run.volume_kind = Page(rig).RowVolumes()[0]->fs_kind;
      }
      run.page_caption = Page(rig).FindPageControl(L"txtSelectFormatDisk")->GetText();
      popup_test::SaveShot(popup_test::CaptureWindow(rig.Hwnd()), c.lang == kLangChinese ? "format_page_zh" : "format_page_en");
      run.page_button = Page(rig).FindPageControl(L"btnFormat")->GetText();
      if (!c.choose_row) return true;
      return ClickControl(rig.Main(), list ? list->GetItemAt(0) : nullptr);
    });
    steps.push_back([&] {
      if (c.choose_row && Page(rig).VolumeList()->GetCurSel() != 0) return false;
      if (c.letter_gone) g_provider.letter_present = false;
      run.listings_before_click = Page(rig).ListingsStarted();
      return ClickControl(rig.Main(), Page(rig).FindPageControl(L"btnFormat"));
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
      run.probes = fake.probes;
      run.calls = fake.calls;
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
    EXPECT_NE(run.rows_before[0].find(L" (F:)    FAT32      "), std::wstring::npos) << FwWideToUtf8(run.rows_before[0]);
    const std::wstring mib = L"      " + std::to_wstring(length >> 20) + L"M";
    ASSERT_GE(run.rows_before[0].size(), mib.size());
    EXPECT_EQ(run.rows_before[0].substr(run.rows_before[0].size() - mib.size()), mib);
    EXPECT_EQ(run.volume_kind, FS_FAT32);

    ASSERT_EQ(seen.questions.size(), c.questions.size());
    for (size_t q = 0; q < c.questions.size(); q++) {
      EXPECT_EQ(seen.questions[q], LoadResStringFor(c.questions[q], c.lang));
    }
    if (c.accept_warning && !c.questions.empty()) {
      EXPECT_TRUE(seen.ok_disabled_before_tick);
      EXPECT_TRUE(seen.ok_enabled_after_tick);
    }
    // The in-use probe runs once the warning was confirmed and the letter found.
    const bool probed = c.accept_warning && !c.questions.empty() && !c.letter_gone;
    EXPECT_EQ(run.probes, probed ? std::vector<char>{kLetter} : std::vector<char>{});

    ASSERT_EQ(run.calls.size(), c.formatted ? 1u : 0u);
    if (c.formatted) {
      const FormatRequest& r = run.calls[0];
      EXPECT_EQ(r.root, "F:\\");
      EXPECT_EQ(r.fs_name, "FAT32");
      EXPECT_NE(run.volume_blocksize, 0u);
      EXPECT_EQ(r.cluster_size, run.volume_blocksize) << "the recorded cluster size is kept";
      EXPECT_TRUE(r.quick);
      EXPECT_EQ(r.label, "");
      // The progress window in format mode, showing the formatter's
      // progress, with no way to stop it half-way (seen when the fake holds
      // it open).
      bool waits = false;
      for (const FakeMessage& m : c.messages) waits |= m.kind == FakeMessage::kWaitForTest;
      if (waits) {
        EXPECT_TRUE(seen.progress_shown);
        EXPECT_EQ(seen.progress_title, LoadResStringFor(IDS_FORMAT, c.lang));
        EXPECT_EQ(seen.progress_wait, LoadResStringFor(IDS_FORMATTING_WAIT, c.lang));
        EXPECT_EQ(seen.progress_percent, L"37%");
        EXPECT_FALSE(seen.progress_close_enabled);
      }
    } else {
      EXPECT_FALSE(seen.progress_shown);
    }

    ASSERT_EQ(seen.infos.size(), c.infos.size());
    for (size_t k = 0; k < c.infos.size(); k++) {
      EXPECT_EQ(seen.infos[k], LoadResStringFor(c.infos[k], c.lang));
    }
    if (!c.infos.empty()) {
      EXPECT_EQ(seen.info_images.back(), c.success_picture ? L"30.png" : L"31.png");
    }

    EXPECT_EQ(run.tab_after, kTabFormat);
    if (c.formatted) {
      // Read anew, the volume no longer holds the FAT32 it held.
      ASSERT_EQ(run.rows_after.size(), 1u);
      EXPECT_NE(run.rows_after[0].find(L" (F:)    "), std::wstring::npos) << FwWideToUtf8(run.rows_after[0]);
      EXPECT_EQ(run.rows_after[0].find(L"FAT32"), std::wstring::npos) << FwWideToUtf8(run.rows_after[0]);
    } else if (!c.relisted) {
      EXPECT_EQ(run.rows_after, run.rows_before);
    }
  }
}

}  // namespace
