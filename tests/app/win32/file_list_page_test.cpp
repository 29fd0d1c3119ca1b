// The file-type page, the found-file list and the list page in the real main
// window under Wine + Xvfb: the type tiles and their mask, real scans of a
// memory disk with planted test files behind the progress window, the rows
// the list shows, the tick boxes of rows and header, and the recovery of
// ticked files into the destination.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/carve/block_reader.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/disk/disk.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "scan/scan_file.h"
#include "tests/app/win32/app_rig.h"
#include "tests/support/fault_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"
#include "ui/app/host_dlg.h"
#include "ui/controls/vok_file_list.h"
#include "ui/controls/vok_option.h"
#include "ui/pages/outcome_texts.h"
#include "ui/windows/main_wnd.h"

namespace {

using app_rig::AnswerSourceGoneBox;
using app_rig::InfoBox;
using app_rig::InfoText;
using app_rig::PostClick;
using app_rig::PostClickAt;
using app_rig::Script;
using app_rig::SourceGoneBox;

constexpr uint64_t kDiskSize = uint64_t{4} << 20;

// One planted test file.
struct Planted {
  test_file_kind_t kind;
  size_t size;
  uint64_t file_time;
  uint64_t offset;
  uint32_t group;
  const char* ext;
  std::vector<uint8_t> bytes;
};

// The files of the scan tests: two pictures (one without a time), a video
// and an Other file, each at a 64 KiB boundary.
std::vector<Planted> StandardFiles() {
  std::vector<Planted> files = {
      {TEST_FILE_LENGTH, 3000, 1600000000, 0x10000, GROUP_PICTURE, "tst", {}},
      {TEST_FILE_LENGTH, 700, 0, 0x20000, GROUP_PICTURE, "tst", {}},
      {TEST_FILE_FOOTER, 5000, 1500000000, 0x40000, GROUP_VIDEO, "tsf", {}},
      {TEST_FILE_CONTAINER, 2048, 1400000000, 0x80000, GROUP_OTHER, "tsc", {}},
  };
  uint32_t seed = 11;
  for (Planted& p : files) p.bytes = test_file_make(p.kind, p.size, p.file_time, seed++);
  return files;
}

// The program's host dialog over one memory disk holding the planted files,
// scanning with the test formats into a work folder of its own, in English.
struct ScanRig {
  explicit ScanRig(std::vector<Planted> planted, bool faulty = false, uint64_t disk_size = kDiskSize)
      : files(std::move(planted)) {
    SetUiLanguage(kLangEnglish);
    CScanContext& ctx = dlg.MainWnd().ScanContext();
    ctx.enable_list = test_format_enable_list;
    ctx.work_root = work.path() + "/";
    ctx.disk_source = [this, faulty, disk_size]() {
      disk_dev_t* disk = mem_disk_new(disk_size, 512, "planted");
      for (const Planted& p : files) mem_disk_write(disk, p.offset, p.bytes.data(), p.bytes.size());
      if (faulty) disk = fault_disk_new(disk, faults);
      last_disk = disk;
      return disk_list_add(nullptr, disk);
    };
  }
  ~ScanRig() {
    SetUiLanguage(kLangEnglish);
    GetFoundFileList()->Clear();
  }
  CMainWnd& Main() { return dlg.MainWnd(); }
  HWND Hwnd() { return dlg.MainWnd().GetHWND(); }
  CScanContext& Ctx() { return dlg.MainWnd().ScanContext(); }
  CSelectFileTypePage& TypePage() { return dlg.MainWnd().FileTypePage(); }
  CShowFileListPage& ListPage() { return dlg.MainWnd().FileListPage(); }
  CvokFileListUI* List() { return dlg.MainWnd().FileListPage().FileList(); }
  CControlUI* TypeControl(const wchar_t* name) { return TypePage().FindPageControl(name); }
  CvokOptionUI* Tile(const wchar_t* name) { return dynamic_cast<CvokOptionUI*>(TypeControl(name)); }
  int Tab() { return Main().TabMain() ? Main().TabMain()->GetCurSel() : -1; }

  // The first step of every script: the window shows, its one volume is
  // the scan's source and the file-type page shows.
  bool ReadyOnTypePage() {
    if (!IsWindowVisible(Hwnd()) || Ctx().volumes.empty()) return false;
    Ctx().selected = Ctx().volumes[0];
    Main().TabMain()->SelectItem(kTabFileType, true);
    return true;
  }
  // Sets the tiles to exactly the given ones, through their real clicks.
  void ClickTile(const wchar_t* name) { PostClick(Main(), Tile(name)); }

  std::vector<Planted> files;
  // The faults of a faulty disk from its first read on (a test may change
  // them later through fault_disk_options).
  fault_disk_options_t faults;
  TempDir work;
  disk_dev_t* last_disk = nullptr;  // not owned: the disk list holds it
  CTorvaRecoveryToolDlg dlg;
};

// The time column's text, made by the system's own conversion.
std::wstring LocalTimeText(uint64_t seconds) {
  if (seconds == 0) return L"---";
  ULARGE_INTEGER u;
  u.QuadPart = (seconds + 11644473600ULL) * 10000000ULL;
  FILETIME utc = {u.LowPart, u.HighPart}, local;
  SYSTEMTIME st;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &st);
  wchar_t buf[40];
  swprintf(buf, 40, L"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return buf;
}

struct RowTexts {
  std::wstring name, time, type, size, tooltip;
  uint32_t group;
};

std::vector<RowTexts> ReadRows(CvokFileListUI* list) {
  std::vector<RowTexts> rows;
  for (int i = 0; list && i < list->GetCount(); i++) {
    CvokFileListTextElemetUI* row = list->Row(i);
    if (!row) continue;
    rows.push_back({row->GetText(1), row->GetText(2), row->GetText(3), row->GetText(4), row->GetToolTip(),
                    row->File() ? row->File()->type_group : 0});
  }
  return rows;
}

// --- Helpers of the list ------------------------------------------------------

TEST(FileListTexts, TimeTypeSizeAndIcon) {
  EXPECT_EQ(FileTimeText(0), L"---");
  for (uint64_t t : {uint64_t{1}, uint64_t{1400000000}, uint64_t{1600000000}, uint64_t{4102444800}}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(FileTimeText(t), LocalTimeText(t)) << "past 2038 too";
  }
  struct TypeCase {
    const wchar_t* name;
    const wchar_t* type;
  } types[] = {
      {L"f0000128.jpg", L"jpg"}, {L"f0000128.JPG", L"JPG"}, {L"f0000128", L""},
      {L"a.b.tar", L"tar"},      {L"trailing.", L""},       {L"", L""},
  };
  for (const TypeCase& c : types) {
    SCOPED_TRACE(FwWideToUtf8(c.name));
    EXPECT_EQ(FileTypeText(c.name), c.type);
  }
  struct WordCase {
    const wchar_t* in;
    const wchar_t* out;
  } words[] = {{L"532 字节", L"532 BYTE"}, {L"1.00 KB", L"1.00 KB"}, {L"字节字节", L"BYTEBYTE"}};
  for (const WordCase& c : words) {
    SCOPED_TRACE(FwWideToUtf8(c.in));
    EXPECT_EQ(ReplaceByteWord(c.in), c.out);
  }
  // The shell's formatter as this system gives it.
  EXPECT_EQ(FileSizeText(700), L"700 bytes");
  EXPECT_EQ(FileSizeText(3000), L"2.92 KB");
  EXPECT_EQ(FileSizeText(uint64_t{5} << 30), L"5.00 GB");
  struct IconCase {
    uint32_t group;
    const wchar_t* icon;
  } icons[] = {{GROUP_VIDEO, L"20.png"}, {GROUP_PICTURE, L"22.png"}, {GROUP_MUSIC, L"24.png"},
               {GROUP_OTHER, L"26.png"}, {0, L"26.png"},             {GROUP_VIDEO | GROUP_MUSIC, L"26.png"}};
  for (const IconCase& c : icons) EXPECT_EQ(std::wstring(FileTypeIcon(c.group)), c.icon) << c.group;
}

// Test that a fill lists the same groups that the recovery of the mask
// takes, in row order.
TEST(FileListTexts, FillGroupsFollowTheRecovery) {
  struct Case {
    uint32_t mask;
    std::vector<uint32_t> groups;
  } cases[] = {
      {GROUP_ALL, {GROUP_PICTURE, GROUP_MUSIC, GROUP_VIDEO, GROUP_OTHER}},
      {GROUP_VIDEO, {GROUP_VIDEO}},
      {GROUP_PICTURE, {GROUP_PICTURE}},
      {GROUP_MUSIC, {GROUP_MUSIC}},
      {GROUP_OTHER, {GROUP_OTHER}},
      {GROUP_VIDEO | GROUP_PICTURE, {GROUP_PICTURE, GROUP_VIDEO}},
      {GROUP_MUSIC | GROUP_OTHER, {GROUP_MUSIC, GROUP_OTHER}},
      {0x20000, {GROUP_OTHER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(FillGroups(c.mask), c.groups);
    // Exactly the recovery's groups.
    std::vector<uint32_t> recovered;
    for (const RecoverGroupPass& p : RecoverGroupPasses(c.mask)) recovered.push_back(p.group);
    std::sort(recovered.begin(), recovered.end());
    std::vector<uint32_t> listed = FillGroups(c.mask);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, recovered);
  }
}

// --- Type tiles ---------------------------------------------------------------

TEST(FileTypePage, TilesFormTheMaskAndNextWithoutTypeAsks) {
  app_rig::SettingsFileScope settings;
  ScanRig rig({});
  struct Row {
    const wchar_t* click;
    uint32_t mask;
    bool video, image, music, other, all;
  };
  const Row rows[] = {
      {L"opnVideo", 0x1, true, false, false, false, false},
      {L"opnImage", 0x11, true, true, false, false, false},
      {L"opnAll", 0x10000, false, false, false, false, true},
      {L"opnImage", 0x10, false, true, false, false, false},
      {L"opnMusic", 0x110, false, true, true, false, false},
      {L"opnOther", 0x1110, false, true, true, true, false},
      {L"opnAll", 0x10000, false, false, false, false, true},
      {L"opnAll", 0x0, false, false, false, false, false},
      {L"opnImage", 0x10, false, true, false, false, false},
      {L"opnImage", 0x0, false, false, false, false, false},
  };
  struct Seen {
    uint32_t mask;
    bool video, image, music, other, all;
    int tab;
  };
  std::vector<Seen> seen;
  std::wstring box_text;
  int tab_after_box = -1;
  std::vector<Script::Step> steps;
  steps.push_back([&] { return rig.ReadyOnTypePage(); });
  for (const Row& r : rows) {
    steps.push_back([&rig, &r] { return PostClick(rig.Main(), rig.Tile(r.click)); });
    steps.push_back([&] {
      seen.push_back({rig.TypePage().TypeMask(), rig.Tile(L"opnVideo")->IsSelected(),
                      rig.Tile(L"opnImage")->IsSelected(), rig.Tile(L"opnMusic")->IsSelected(),
                      rig.Tile(L"opnOther")->IsSelected(), rig.Tile(L"opnAll")->IsSelected(), rig.Tab()});
      return true;
    });
  }
  steps.push_back([&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); });
  steps.push_back([&] {
    HWND box = InfoBox(rig.Main());
    if (!box) return false;
    box_text = InfoText(box);
    return popup_test::PostClick(box, L"btnOK");
  });
  steps.push_back([&] {
    if (InfoBox(rig.Main())) return false;
    tab_after_box = rig.Tab();
    return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
  });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(testing::Message() << "row " << i << " click " << FwWideToUtf8(rows[i].click));
    EXPECT_EQ(seen[i].mask, rows[i].mask);
    EXPECT_EQ(seen[i].video, rows[i].video);
    EXPECT_EQ(seen[i].image, rows[i].image);
    EXPECT_EQ(seen[i].music, rows[i].music);
    EXPECT_EQ(seen[i].other, rows[i].other);
    EXPECT_EQ(seen[i].all, rows[i].all);
    EXPECT_EQ(seen[i].tab, kTabFileType);
  }
  EXPECT_EQ(box_text, LoadResStringFor(IDS_SELECT_FILE_TYPES, kLangEnglish));
  EXPECT_EQ(tab_after_box, kTabFileType) << "no scan started";
}

// --- Scans ------------------------------------------------------------------------

// Test that a real scan fills the list with the files of the chosen types,
// each with its name, time, type and size, for a table of tile choices.
TEST(FileTypePage, ScanFillsTheListWithTheChosenGroups) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles());
  struct Case {
    std::vector<const wchar_t*> tiles;  // clicked in this order
    std::vector<size_t> planted;        // the rows, as indexes of the planted files
  };
  const Case cases[] = {
      {{L"opnAll"}, {0, 1, 2, 3}},
      {{L"opnAll", L"opnVideo"}, {2}},
      {{L"opnVideo", L"opnImage"}, {0, 1}},  // image alone: video unticked again
      {{L"opnImage", L"opnOther"}, {3}},     // other alone
      {{L"opnOther", L"opnMusic"}, {}},      // music: nothing of it planted
      {{L"opnMusic", L"opnVideo", L"opnImage"}, {0, 1, 2}},  // video + image
  };
  struct Seen {
    int tab;
    std::vector<RowTexts> rows;
    int count;
    std::wstring count1, count2;
    std::wstring box;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  steps.push_back([&] { return rig.ReadyOnTypePage(); });
  for (const Case& c : cases) {
    for (const wchar_t* tile : c.tiles) steps.push_back([&rig, tile] { return PostClick(rig.Main(), rig.Tile(tile)); });
    steps.push_back([&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); });
    // The scan runs behind the progress window; its end shows the list, or
    // the box that says nothing was found over it.
    steps.push_back([&] {
      if (rig.Main().OpenPopups() > 0 && !InfoBox(rig.Main())) return false;
      if (rig.Tab() != kTabFileList) return false;
      Seen s;
      s.tab = rig.Tab();
      s.rows = ReadRows(rig.List());
      s.count = rig.ListPage().FoundCount();
      s.count1 = rig.ListPage().FindPageControl(L"txtFileCount1")->GetText();
      s.count2 = rig.ListPage().FindPageControl(L"txtFileCount2")->GetText();
      if (HWND box = InfoBox(rig.Main())) {
        s.box = InfoText(box);
        popup_test::PostClick(box, L"btnOK");
      }
      seen.push_back(s);
      return true;
    });
    steps.push_back([&] {
      if (InfoBox(rig.Main())) return false;
      rig.Main().TabMain()->SelectItem(kTabFileType, true);
      return true;
    });
  }
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& c = cases[i];
    const Seen& s = seen[i];
    ASSERT_EQ(s.rows.size(), c.planted.size());
    EXPECT_EQ(s.count, static_cast<int>(c.planted.size()));
    EXPECT_EQ(s.count1, std::to_wstring(c.planted.size()) + L" ");
    EXPECT_EQ(s.count2, L"files found");
    EXPECT_EQ(s.box, c.planted.empty() ? LoadResStringFor(IDS_NO_FILES_FOUND, kLangEnglish) : L"");
    for (size_t r = 0; r < c.planted.size(); r++) {
      SCOPED_TRACE(testing::Message() << "row " << r);
      const Planted& p = rig.files[c.planted[r]];
      const RowTexts& row = s.rows[r];
      EXPECT_EQ(row.group, p.group);
      EXPECT_EQ(row.type, FwUtf8ToWide(p.ext));
      EXPECT_EQ(row.name.substr(row.name.size() - 4), L"." + FwUtf8ToWide(p.ext)) << FwWideToUtf8(row.name);
      EXPECT_EQ(row.tooltip, row.name);
      EXPECT_EQ(row.time, LocalTimeText(p.file_time));
      EXPECT_EQ(row.size, FileSizeText(p.size));
    }
  }
  // The sizes read as the shell writes them.
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen[0].rows.size(), 4u);
  EXPECT_EQ(seen[0].rows[0].size, L"2.92 KB");
  EXPECT_EQ(seen[0].rows[1].size, L"700 bytes");
  EXPECT_EQ(seen[0].rows[1].time, L"---");
}

// Test that a scan of a disk without any file shows the empty list and the
// box that says so, with the header tick cleared.
TEST(FileTypePage, NothingFoundShowsTheEmptyListAndSaysSo) {
  app_rig::SettingsFileScope settings;
  ScanRig rig({});
  std::wstring box_text;
  int tab = -1, rows = -1, count = -1;
  bool header_ticked = true, all_checked = true;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box) return false;
        box_text = InfoText(box);
        tab = rig.Tab();
        rows = rig.List()->GetCount();
        count = rig.ListPage().FoundCount();
        return popup_test::PostClick(box, L"btnOK");
      },
      // A click on a row's tick place of the empty list ticks nothing.
      [&] {
        if (InfoBox(rig.Main())) return false;
        RECT rc = rig.List()->GetPos();
        PostClickAt(rig.Hwnd(), POINT{rc.left + 10, rc.top + 60});
        return true;
      },
      [&] {
        header_ticked = rig.List()->SelectAllItem()->IsChecked();
        all_checked = rig.List()->AllChecked();
        return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(box_text, LoadResStringFor(IDS_NO_FILES_FOUND, kLangEnglish));
  EXPECT_EQ(tab, kTabFileList);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(header_ticked);
  EXPECT_FALSE(all_checked);
}

// Test that a source that goes away during the scan before a file was found
// is reported, the list page is not shown, and Next stays disabled.
TEST(FileTypePage, LostSourceDuringScanDisablesNext) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  std::wstring box_text, gone_text;
  int tab = -1;
  bool next_enabled = true;
  DWORD next_disabled_colour = 0;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        // The device goes a few reads into the scan.
        fault_disk_options(rig.last_disk).vanish_at_read = fault_disk_read_count(rig.last_disk) + 4;
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      // The box says the disk cannot be read; Cancel ends the scan.
      AnswerSourceGoneBox(rig.Main(), L"btnCancel", &gone_text),
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box) return false;
        box_text = InfoText(box);
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] {
        if (InfoBox(rig.Main())) return false;
        tab = rig.Tab();
        auto* next = dynamic_cast<CButtonUI*>(rig.TypeControl(L"btnNext"));
        next_enabled = next->IsEnabled();
        next_disabled_colour = next->GetDisabledTextColor();
        return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(gone_text, LoadResStringFor(IDS_SOURCE_GONE_SCAN, kLangEnglish));
  EXPECT_EQ(box_text, LoadResStringFor(IDS_READ_DISK_FAILED, kLangEnglish));
  EXPECT_EQ(tab, kTabFileType);
  EXPECT_FALSE(next_enabled);
  EXPECT_EQ(next_disabled_colour, 0xFFFFFFFFu);
}

// Test that a source of which not one read succeeds (every read fails with
// an ordinary I/O error, as Wine's placeholder disk does) ends as a lost
// source: "Failed to read disk!", Next disabled, no list page, and not
// "Sorry, no files were found".
TEST(FileTypePage, UnreadableSourceEndsAsALostDevice) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  std::vector<std::wstring> boxes;
  int tab = -1;
  bool next_enabled = true;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        fault_disk_options_t& faults = fault_disk_options(rig.last_disk);
        faults.short_start = 0;
        faults.short_end = kDiskSize;
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      AnswerSourceGoneBox(rig.Main(), L"btnCancel"),
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box) return false;
        boxes.push_back(InfoText(box));
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] {
        if (popup_test::FindPopup(rig.Hwnd())) return false;
        tab = rig.Tab();
        next_enabled = rig.TypeControl(L"btnNext")->IsEnabled();
        return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(boxes, std::vector<std::wstring>{LoadResStringFor(IDS_READ_DISK_FAILED, kLangEnglish)});
  EXPECT_EQ(tab, kTabFileType) << "the list page is not shown";
  EXPECT_FALSE(next_enabled);
  EXPECT_TRUE(rig.Ctx().device_lost.load());
}

// Test that while the scan tries a disk of which no read succeeds, its
// progress window never moves the bar back, though each pass of the scan
// walks the disk from its start again. The timer's report is asked for
// after every read, so every point the scan passes through is shown.
TEST(FileTypePage, UnreadableSourceProgressNeverFallsBack) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  std::vector<int> shown;  // the bar after each report (user-interface thread)
  std::wstring box_text;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        fault_disk_options_t& faults = fault_disk_options(rig.last_disk);
        faults.short_start = 0;
        faults.short_end = kDiskSize;
        const HWND main = rig.Hwnd();
        faults.before_read = [&shown, main](uint64_t, uint64_t) {
          UiInvoke([&shown, main] {
            HWND progress = popup_test::FindPopupWith(main, L"disprogress");
            if (!progress) return;
            SendMessageW(main, WM_TIMER, IDT_SCAN_PROGRESS, 0);
            if (auto* bar = static_cast<CProgressUI*>(popup_test::Control(progress, L"disprogress")))
              shown.push_back(bar->GetValue());
          });
        };
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      AnswerSourceGoneBox(rig.Main(), L"btnCancel"),
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box) return false;
        box_text = InfoText(box);
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] {
        if (popup_test::FindPopup(rig.Hwnd())) return false;
        fault_disk_options(rig.last_disk).before_read = nullptr;
        return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(box_text, LoadResStringFor(IDS_READ_DISK_FAILED, kLangEnglish));
  ASSERT_GT(shown.size(), 2u);
  size_t falls = 0;
  std::string first_fall;
  for (size_t i = 1; i < shown.size(); i++) {
    if (shown[i] >= shown[i - 1]) continue;
    if (falls++ == 0)
      first_fall = "report " + std::to_string(i) + " of " + std::to_string(shown.size()) + ": " +
                   std::to_string(shown[i - 1]) + "% then " + std::to_string(shown[i]) + "%";
  }
  EXPECT_EQ(falls, 0u) << "the bar moved back, first at " << first_fall;
  EXPECT_GT(shown.back(), 0);
}

// What a pixel of the tab area turns into under the grey cover of a popup.
uint32_t Covered(uint32_t rgb) {
  const uint32_t cover = CvokBaseDuilibWnd::kTabCover, a = cover >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (rgb >> shift) & 0xFF, g = (cover >> shift) & 0xFF;
    out |= ((c * (255 - a) + g * a + 127) / 255) << shift;
  }
  return out;
}

// Whether two 0xRRGGBB colours differ by at most 2 in each channel.
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

// Test that a popup greys the whole page under it, not only the tab's own
// background: the file-type tiles, the found-file list and the Recover
// button turn grey with it, and come back when the popup closes. The
// language button's box is the popup, over each page.
TEST(PopupOverPage, GreysTheTilesTheListAndTheRecoverButton) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles());
  struct Spot {
    const char* what;
    int tab;
    std::function<POINT()> where;
    uint32_t before = 0, under = 0, after = 0;
  };
  auto inside = [](std::function<CControlUI*()> control, int dx, int dy) {
    return [control, dx, dy] {
      RECT rc = control()->GetPos();
      return POINT{rc.left + dx, rc.top + dy};
    };
  };
  std::vector<Spot> spots = {
      {"tile", kTabFileType, inside([&] { return rig.TypeControl(L"opnMusic"); }, 6, 6)},
      {"tab background", kTabFileType, inside([&] { return rig.Main().TabMain(); }, 4, 4)},
      {"list row", kTabFileList, inside([&] { return rig.List()->GetItemAt(0); }, 300, 8)},
      {"recover button", kTabFileList, inside([&] { return rig.ListPage().FindPageControl(L"btnRecover"); }, 8, 20)},
  };
  auto sample = [&](int tab, uint32_t Spot::*field) {
    popup_test::Shot shot = popup_test::CaptureWindow(rig.Hwnd());
    if (field == &Spot::under) popup_test::SaveShot(shot, tab == kTabFileType ? "popup_over_file_types" : "popup_over_file_list");
    for (Spot& spot : spots)
      if (spot.tab == tab) {
        const POINT pt = spot.where();
        spot.*field = shot.At(pt.x, pt.y);
      }
  };
  // Samples the tab's spots, opens the language box over it, samples them
  // under it, closes it and samples them again.
  auto around_a_popup = [&](int tab, std::vector<Script::Step>* steps) {
    steps->push_back([&, tab] {
      if (rig.Tab() != tab || rig.Main().OpenPopups() != 0) return false;
      sample(tab, &Spot::before);
      return app_rig::ClickMain(rig.Main(), L"btnLanguage");
    });
    steps->push_back([&, tab] {
      HWND box = InfoBox(rig.Main());
      if (!box) return false;
      sample(tab, &Spot::under);
      return popup_test::PostClick(box, L"btnOK");
    });
    steps->push_back([&, tab] {
      if (popup_test::FindPopup(rig.Hwnd())) return false;
      sample(tab, &Spot::after);
      return true;
    });
  };
  std::vector<Script::Step> steps = {[&] { return rig.ReadyOnTypePage(); }};
  around_a_popup(kTabFileType, &steps);
  steps.push_back([&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); });
  steps.push_back([&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); });
  around_a_popup(kTabFileList, &steps);
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  char text[96];
  for (const Spot& spot : spots) {
    snprintf(text, sizeof text, "%s: %06X, under the popup %06X, after %06X", spot.what, spot.before, spot.under,
             spot.after);
    SCOPED_TRACE(text);
    if (std::string(spot.what) == "tab background") {
      // The tab's own colour while a popup is open, as before.
      EXPECT_EQ(spot.before, 0xFFFFFFu);
      EXPECT_EQ(spot.under, CvokBaseDuilibWnd::kTabDimmed & 0xFFFFFF);
    } else {
      EXPECT_NE(spot.before, spot.under);
      EXPECT_TRUE(Near(spot.under, Covered(spot.before)));
    }
    EXPECT_EQ(spot.after, spot.before);
  }
}

// --- Ticks -------------------------------------------------------------------------

// Test the tick boxes of rows and header with real clicks, one table row per
// click: where it lands, and the ticks and counts after it.
TEST(FoundFileList, RowAndHeaderTicksKeepCountAndHeaderInStep) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles());
  enum Target { kRow, kHeader };
  struct Click {
    Target target;
    int row;
    int dx;  // from the left edge of the row or the header item
    std::vector<int> ticked;
    int checked_count;
    bool header;
  };
  const Click clicks[] = {
      {kRow, 0, 40, {0, 0, 0, 0}, 0, false},        // just outside the tick place
      {kRow, 0, 39, {1, 0, 0, 0}, 1, false},        // just inside
      {kRow, 1, 5, {1, 1, 0, 0}, 2, false},
      {kRow, 2, 20, {1, 1, 1, 0}, 3, false},
      {kRow, 3, 0, {1, 1, 1, 1}, 4, true},          // the last one ticks the header
      {kRow, 2, 10, {1, 1, 0, 1}, 3, false},        // unticking one unticks it
      {kRow, 2, 300, {1, 1, 0, 1}, 3, false},       // on the name: no tick
      {kHeader, 0, 10, {1, 1, 1, 1}, 4, true},      // header: all
      {kHeader, 0, 10, {0, 0, 0, 0}, 0, false},     // header again: none
      {kHeader, 0, 45, {0, 0, 0, 0}, 0, false},     // on the header's text
      {kRow, 1, 39, {0, 1, 0, 0}, 1, false},
  };
  struct Seen {
    std::vector<int> ticked;
    int checked_count, count_checked;
    bool header, all;
    bool popup;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  steps.push_back([&] { return rig.ReadyOnTypePage(); });
  steps.push_back([&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); });
  steps.push_back([&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); });
  steps.push_back([&] {
    return rig.Tab() == kTabFileList && rig.Main().OpenPopups() == 0 && rig.List()->GetCount() == 4 &&
           rig.List()->Row(3)->GetHeight() > 0;
  });
  // Pixels of row 0 before and after its tick: the tick box changes, the
  // picture's type icon is drawn, and the name column is not touched.
  popup_test::Shot before, after;
  RECT row0 = {};
  for (const Click& c : clicks) {
    if (&c == &clicks[1]) {
      steps.push_back([&] {
        row0 = rig.List()->Row(0)->GetPos();
        before = popup_test::CaptureWindow(rig.Hwnd());
        return true;
      });
    }
    if (&c == &clicks[2]) {
      steps.push_back([&] {
        after = popup_test::CaptureWindow(rig.Hwnd());
        popup_test::SaveShot(after, "file_list_page_en");
        return true;
      });
    }
    steps.push_back([&rig, &c] {
      CControlUI* target = c.target == kHeader ? static_cast<CControlUI*>(rig.List()->SelectAllItem())
                                               : static_cast<CControlUI*>(rig.List()->Row(c.row));
      RECT rc = target->GetPos();
      POINT pt = {rc.left + c.dx, (rc.top + rc.bottom) / 2};
      PostClickAt(rig.Hwnd(), pt);
      return true;
    });
    steps.push_back([&] {
      Seen s;
      for (const auto& f : rig.List()->Files()) s.ticked.push_back(f->selected);
      s.checked_count = rig.List()->CheckedCount();
      s.count_checked = rig.List()->CountChecked();
      s.header = rig.List()->SelectAllItem()->IsChecked();
      s.all = rig.List()->AllChecked();
      s.popup = rig.Main().OpenPopups() > 0;
      seen.push_back(s);
      return true;
    });
  }
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), std::size(clicks));
  ASSERT_GT(before.w, 0);
  ASSERT_GT(after.w, 0);
  const int cy = (row0.top + row0.bottom) / 2;
  auto changed = [&](int x0, int x1) {
    int n = 0;
    for (int y = cy - 10; y < cy + 10; y++)
      for (int x = x0; x < x1; x++) n += before.At(x, y) != after.At(x, y);
    return n;
  };
  auto non_background = [&](const popup_test::Shot& shot, int x0, int x1) {
    int n = 0;
    const uint32_t bk = shot.At(row0.right - 30, cy);
    for (int y = cy - 14; y < cy + 14; y++)
      for (int x = x0; x < x1; x++) n += shot.At(x, y) != bk;
    return n;
  };
  EXPECT_GT(changed(row0.left, row0.left + 20), 20) << "the tick box shows the tick";
  EXPECT_EQ(changed(row0.left + 130, row0.left + 330), 0) << "the name column stays";
  EXPECT_GT(non_background(before, row0.left + 62, row0.left + 90), 20) << "the type icon";
  EXPECT_GT(non_background(before, row0.left + 130, row0.left + 330), 0) << "the name";
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(testing::Message() << "click " << i);
    EXPECT_EQ(seen[i].ticked, clicks[i].ticked);
    EXPECT_EQ(seen[i].checked_count, clicks[i].checked_count);
    EXPECT_EQ(seen[i].count_checked, clicks[i].checked_count);
    EXPECT_EQ(seen[i].header, clicks[i].header);
    EXPECT_EQ(seen[i].all, clicks[i].header);
    EXPECT_FALSE(seen[i].popup);
  }
}

// --- Recovery ------------------------------------------------------------------------

std::wstring OutputFile(const std::string& dest, int number, const char* folder, const char* name) {
  return FwUtf8ToWide(dest + "/TorvaRecoveryDir." + std::to_string(number) + "/" + folder + "/" + name);
}

struct DialogSearch {
  HWND besides;
  HWND found;
};

BOOL CALLBACK FindSystemDialog(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<DialogSearch*>(lp);
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (hwnd != s->besides && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// A visible system dialog of this thread other than the host window (the
// shell's folder chooser), or null.
HWND SystemDialogBesides(HWND host) {
  DialogSearch s{host, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindSystemDialog, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Test the Recover button: nothing ticked, a lost source, an earlier failed
// recovery, a destination too small (the chooser then asks for another
// folder and is cancelled), and a recovery of ticked files that
// puts them into the destination byte for byte.
TEST(FileListPage, RecoverChecksThenRebuildsTheTickedFiles) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles());
  TempDir dest;
  struct Attempt {
    const char* what;
    std::vector<int> tick;              // rows ticked for it
    std::function<void()> before;       // state set up before the click
    std::function<void()> after;        // state put back afterwards
    uint32_t box;                       // the box the click shows (0: none)
    bool recover_enabled_after;
    bool chooser = false;               // the folder chooser follows the box (cancelled)
  };
  uint64_t saved_size = 0;
  const std::vector<Attempt> attempts = {
      {"nothing ticked", {}, nullptr, nullptr, IDS_SELECT_FILES_TO_RECOVER, true},
      // A ticked file larger than the destination's free space.
      {"no room", {0}, [&] {
         saved_size = rig.List()->Files()[0]->size;
         rig.List()->Files()[0]->size = uint64_t{1} << 60;
       },
       [&] { rig.List()->Files()[0]->size = saved_size; }, IDS_NOT_ENOUGH_SPACE, true, true},
      {"recover", {0, 2}, nullptr, nullptr, IDS_RECOVER_SUCCESS, true},
  };
  struct Seen {
    std::wstring box;
    bool recover_enabled;
    DWORD disabled_colour;
  };
  std::vector<Seen> seen;
  auto recover_button = [&] { return dynamic_cast<CButtonUI*>(rig.ListPage().FindPageControl(L"btnRecover")); };
  std::vector<Script::Step> steps;
  steps.push_back([&] { return rig.ReadyOnTypePage(); });
  steps.push_back([&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); });
  steps.push_back([&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); });
  steps.push_back([&] {
    if (rig.Tab() != kTabFileList || rig.Main().OpenPopups() != 0 || rig.List()->GetCount() != 4) return false;
    rig.Ctx().SetDestination(dest.path());
    rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
    return true;
  });
  for (const Attempt& a : attempts) {
    steps.push_back([&rig, &a] {
      for (const auto& f : rig.List()->Files()) f->selected = 0;
      for (int r : a.tick) rig.List()->Files()[static_cast<size_t>(r)]->selected = 1;
      if (a.before) a.before();
      return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
    });
    steps.push_back([&] {
      HWND box = InfoBox(rig.Main());
      if (!box) return false;
      seen.push_back({InfoText(box), false, 0});
      return popup_test::PostClick(box, L"btnOK");
    });
    // The destination is too small: the folder chooser asks for another
    // one; choosing none ends the attempt.
    if (a.chooser) {
      steps.push_back([&rig] {
        HWND chooser = SystemDialogBesides(rig.dlg.GetHWND());
        return chooser != nullptr && PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0) != FALSE;
      });
    }
    // After the box: the attempt has ended.
    steps.push_back([&rig, &a, &seen, &recover_button] {
      if (InfoBox(rig.Main()) || rig.Main().OpenPopups() > 0) return false;
      CButtonUI* b = recover_button();
      seen.back().recover_enabled = b->IsEnabled();
      seen.back().disabled_colour = b->GetDisabledTextColor();
      if (a.after) a.after();
      return true;
    });
  }
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), attempts.size());
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(attempts[i].what);
    EXPECT_EQ(seen[i].box, LoadResStringFor(attempts[i].box, kLangEnglish));
    EXPECT_EQ(seen[i].recover_enabled, attempts[i].recover_enabled_after);
    if (!attempts[i].recover_enabled_after) {
      EXPECT_EQ(seen[i].disabled_colour, 0xFFFFFFFFu);
    }
  }
  // Only the last attempt wrote anything: the two ticked files, in their
  // groups' folders, byte for byte; the unticked ones are not there.
  EXPECT_TRUE(app_rig::FileExists(FwUtf8ToWide(dest.path() + "/TorvaRecoveryDir.1")));
  EXPECT_FALSE(app_rig::FileExists(FwUtf8ToWide(dest.path() + "/TorvaRecoveryDir.2")));
  std::vector<std::shared_ptr<CFoundFile>> listed = rig.List()->Files();
  ASSERT_EQ(listed.size(), 4u);
  const std::pair<size_t, const char*> wanted[] = {{0, "Picture"}, {2, "Video"}};
  for (const auto& w : wanted) {
    SCOPED_TRACE(listed[w.first]->name);
    std::string got = app_rig::ReadAll(OutputFile(dest.path(), 1, w.second, listed[w.first]->name));
    const std::vector<uint8_t>& planted = rig.files[w.first].bytes;
    EXPECT_EQ(got, std::string(planted.begin(), planted.end()));
  }
  EXPECT_FALSE(app_rig::FileExists(OutputFile(dest.path(), 1, "Picture", listed[1]->name)));
  EXPECT_FALSE(app_rig::FileExists(OutputFile(dest.path(), 1, "Other", listed[3]->name)));
}

// Test that a source that goes away in the middle of the scan, after files
// were found, keeps them: the scan asks for the disk (Cancel ends it), the
// list page shows what was found, the box says the disk could not be read
// to the end (with the files found and the bytes not read); Recover with
// the disk still gone says the disk cannot be read, and once it is back,
// Retry recovers the ticked files byte for byte. Before, Recover with the
// disk gone refused the destination folder as not shown to lie off the
// source, over an empty progress window.
// The box says how far the scan came and what of that could not be read
// (nothing, here); before, it counted everything after the loss as
// unreadable "of the 4 MB scanned".
TEST(FileTypePage, LostSourceAfterFilesListsThemAndRecovers) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  TempDir dest;
  std::wstring box_text, recover_box, gone_text;
  int tab = -1;
  size_t rows = 0;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        // The disk goes when the carving pass reads past 1 MiB, every
        // planted file read by then.
        disk_dev_t* disk = rig.last_disk;
        fault_disk_options(disk).before_read = [&rig, disk](uint64_t read_no, uint64_t offset) {
          fault_disk_options_t& o = fault_disk_options(disk);
          if (rig.Ctx().params->pass_status == PASS_CARVE && offset >= (1u << 20) && o.vanish_at_read == 0)
            o.vanish_at_read = read_no;
        };
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      AnswerSourceGoneBox(rig.Main(), L"btnCancel"),
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box) return false;
        box_text = InfoText(box);
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] {
        if (InfoBox(rig.Main()) || rig.Main().OpenPopups() != 0) return false;
        tab = rig.Tab();
        rows = rig.List()->Files().size();
        // Still gone when Recover is pressed.
        fault_disk_options(rig.last_disk).before_read = nullptr;
        rig.Ctx().SetDestination(dest.path());
        rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
        for (const auto& f : rig.List()->Files()) f->selected = 1;
        return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
      },
      [&] {
        // The box says the disk cannot be read; it is put back, and Retry.
        if (!SourceGoneBox(rig.Main())) return false;
        gone_text = InfoText(SourceGoneBox(rig.Main()));
        fault_disk_options(rig.last_disk).vanish_at_read = 0;
        return popup_test::PostClick(SourceGoneBox(rig.Main()), L"btnOK");
      },
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box) return false;
        recover_box = InfoText(box);
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] {
        if (InfoBox(rig.Main()) || rig.Main().OpenPopups() != 0) return false;
        return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(rig.Ctx().device_lost.load());
  EXPECT_GT(rig.Ctx().control.unreadable_bytes.load(), 0u) << "what it never read";
  const uint64_t scanned = rig.Main().ScanWorker().ScannedBytes();
  EXPECT_GE(scanned + kPassReadSize, uint64_t{1} << 20);
  EXPECT_LE(scanned, (uint64_t{1} << 20) + kPassReadSize);
  EXPECT_EQ(rig.Main().ScanWorker().UnreadableScannedBytes(), 0u);
  EXPECT_EQ(box_text, LostSourceText(4, scanned, kDiskSize, 0));
  EXPECT_NE(box_text.find(L"after " + FileSizeText(scanned) + L" of " + FileSizeText(kDiskSize)), std::wstring::npos)
      << FwWideToUtf8(box_text);
  EXPECT_EQ(tab, kTabFileList);
  ASSERT_EQ(rows, 4u);
  EXPECT_EQ(gone_text, LoadResStringFor(IDS_SOURCE_GONE_RECOVER, kLangEnglish));
  EXPECT_EQ(recover_box, LoadResStringFor(IDS_RECOVER_SUCCESS, kLangEnglish));
  const char* folders[] = {"Picture", "Picture", "Video", "Other"};
  std::vector<std::shared_ptr<CFoundFile>> listed = rig.List()->Files();
  ASSERT_EQ(listed.size(), 4u);
  for (size_t i = 0; i < listed.size(); i++) {
    SCOPED_TRACE(listed[i]->name);
    // The list's rows are in the planted files' order.
    const std::vector<uint8_t>& planted = rig.files[i].bytes;
    EXPECT_EQ(app_rig::ReadAll(OutputFile(dest.path(), 1, folders[i], listed[i]->name)),
              std::string(planted.begin(), planted.end()));
  }
}

// Test that Recover with the disk still gone says the disk cannot be read,
// and Cancel there writes nothing and blames no folder: no numbered folder
// is made, no other box follows, and Recover may be pressed again.
TEST(FileTypePage, RecoverWithTheSourceStillGoneWritesNothing) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  TempDir dest;
  std::wstring gone_text;
  bool other_box = true, recover_enabled = false;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&] {
        if (rig.Tab() != kTabFileList || rig.Main().OpenPopups() != 0) return false;
        // The card is pulled out after the scan.
        fault_disk_options(rig.last_disk).vanish_at_read = fault_disk_read_count(rig.last_disk) + 1;
        rig.Ctx().SetDestination(dest.path());
        rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
        for (const auto& f : rig.List()->Files()) f->selected = 1;
        return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
      },
      AnswerSourceGoneBox(rig.Main(), L"btnCancel", &gone_text),
      [&] {
        if (SourceGoneBox(rig.Main()) || rig.Main().OpenPopups() != 0) return false;
        other_box = InfoBox(rig.Main()) != nullptr;
        recover_enabled = rig.ListPage().FindPageControl(L"btnRecover")->IsEnabled();
        return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(gone_text, LoadResStringFor(IDS_SOURCE_GONE_RECOVER, kLangEnglish));
  EXPECT_FALSE(other_box);
  EXPECT_TRUE(recover_enabled);
  EXPECT_FALSE(app_rig::FileExists(FwUtf8ToWide(dest.path() + "/TorvaRecoveryDir.1")));
}

// Test the count line in both languages: English puts the coloured number
// first; Chinese puts string 3020, the number, then string 3057.
TEST(FileListPage, CountLineInBothLanguages) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles());
  struct Seen {
    std::wstring t1, t2, t3;
    DWORD c1, c2;
    bool third_visible;
    int w1;
  };
  std::vector<Seen> seen;
  auto record = [&] {
    auto* t1 = dynamic_cast<CLabelUI*>(rig.ListPage().FindPageControl(L"txtFileCount1"));
    auto* t2 = dynamic_cast<CLabelUI*>(rig.ListPage().FindPageControl(L"txtFileCount2"));
    auto* t3 = dynamic_cast<CLabelUI*>(rig.ListPage().FindPageControl(L"txtFileCount3"));
    CControlUI* cb1 = rig.ListPage().FindPageControl(L"cbFileCount1");
    CControlUI* cb3 = rig.ListPage().FindPageControl(L"cbFileCount3");
    seen.push_back({t1->GetText(), t2->GetText(), t3->GetText(), t1->GetTextColor(), t2->GetTextColor(),
                    cb3->IsVisible(), cb1->GetFixedWidth() - t1->MeasureText().cx});
  };
  std::wstring header_zh;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&] {
        if (rig.Tab() != kTabFileList || rig.Main().OpenPopups() != 0) return false;
        record();
        SetUiLanguage(kLangChinese);
        rig.Main().ApplyTexts();
        record();
        header_zh = rig.List()->SelectAllItem()->GetText();
        SetUiLanguage(kLangEnglish);
        rig.Main().ApplyTexts();
        return true;
      },
      [&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].t1, L"4 ");
  EXPECT_EQ(seen[0].t2, LoadResStringFor(IDS_FILES_FOUND, kLangEnglish));
  EXPECT_EQ(seen[0].c1 & 0xFFFFFF, 0x2EC3D0u);
  EXPECT_EQ(seen[0].c2 & 0xFFFFFF, 0x000000u);
  EXPECT_FALSE(seen[0].third_visible);
  EXPECT_EQ(seen[1].t1, LoadResStringFor(IDS_FILES_FOUND, kLangChinese));
  EXPECT_EQ(seen[1].t2, L"4");
  EXPECT_EQ(seen[1].t3, LoadResStringFor(IDS_FILES_SUFFIX, kLangChinese));
  EXPECT_EQ(seen[1].c1 & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(seen[1].c2 & 0xFFFFFF, 0x2EC3D0u);
  EXPECT_TRUE(seen[1].third_visible);
  // Each part is as wide as its text.
  EXPECT_EQ(seen[0].w1, 0);
  EXPECT_EQ(seen[1].w1, 0);
  EXPECT_EQ(header_zh, LoadResStringFor(IDS_SELECT_ALL, kLangChinese));
}

}  // namespace

namespace {

// Test that closing the progress window stops the scan early and the list
// then shows exactly what was found until then.
TEST(FileTypePage, ClosingTheProgressWindowStopsTheScan) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  std::atomic<bool> holding{false}, closed{false};
  int tab = -1, rows = -1;
  uint32_t found = 0;
  std::wstring box_text;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        // The carving pass's read of its second area (the last planted
        // file lies there) is held until the window's close has stopped
        // the scan, so the scan has found the first three files and not
        // the fourth, however slowly the machine runs.
        fault_disk_options(rig.last_disk).before_read = [&rig, &holding](uint64_t, uint64_t offset) {
          if (rig.Ctx().params->pass_status != PASS_CARVE || offset < 0x80000 || holding.load()) return;
          holding = true;
          test_wait::WaitFor([&rig] { return rig.Ctx().stop_requested.load() != 0; });
        };
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      [&] {
        HWND progress = popup_test::FindPopupWith(rig.Hwnd(), L"disprogress");
        if (!progress || !holding.load()) return false;
        closed = popup_test::PostClick(progress, L"btnClose");
        return true;
      },
      [&] {
        if (popup_test::FindPopupWith(rig.Hwnd(), L"disprogress")) return false;
        if (rig.Tab() != kTabFileList) return false;
        tab = rig.Tab();
        rows = rig.List()->GetCount();
        found = GetFoundFileList()->Count(GROUP_ALL);
        if (HWND box = InfoBox(rig.Main())) {
          box_text = InfoText(box);
          popup_test::PostClick(box, L"btnOK");
        }
        return true;
      },
      [&] { return !InfoBox(rig.Main()) && PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(tab, kTabFileList);
  EXPECT_EQ(rows, 3) << "the scan went on past the stop";
  EXPECT_EQ(rows, static_cast<int>(found));
  // The box says the scan was stopped, how far it came (to the area being
  // read) and what it found; nothing unreadable was met in what it
  // scanned.
  const uint64_t scanned = rig.Main().ScanWorker().ScannedBytes();
  EXPECT_GT(scanned, 0u);
  EXPECT_LE(scanned, 0x80000u);
  EXPECT_EQ(box_text, StoppedScanText(rows, scanned, kDiskSize, 0));
  EXPECT_NE(box_text.find(L"The scan was stopped after "), std::wstring::npos) << FwWideToUtf8(box_text);
}

// Test that the main window's close button answers during a scan: the scan
// stops as it does when its own window is closed, no box follows, and the
// window closes once the scan has stopped. Its close button shows enabled
// under the scan's progress window.
TEST(FileTypePage, MainWindowCloseStopsTheScanAndCloses) {
  app_rig::SettingsFileScope settings;
  ScanRig rig(StandardFiles(), true);
  std::atomic<bool> slow{false}, clicked{false};
  bool close_enabled = false;
  std::vector<std::wstring> boxes;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        // Every read waits for the click, so the scan is still running when
        // it comes however slowly the machine runs.
        fault_disk_options(rig.last_disk).before_read = [&slow, &clicked](uint64_t, uint64_t) {
          if (!slow.load()) return;
          test_wait::WaitFor([&clicked] { return clicked.load(); });
          Sleep(20);
        };
        slow = true;
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      [&] {
        if (!popup_test::FindPopupWith(rig.Hwnd(), L"disprogress")) return false;
        CControlUI* close = rig.Main().PaintManager().FindControl(L"btnClose");
        close_enabled = close && close->IsEnabled();
        if (!PostClick(rig.Main(), close)) return false;
        clicked = true;
        return true;
      },
      // Nothing more is clicked: the window must close by itself. Any box
      // that shows meanwhile is noted and closed.
      [&] {
        if (HWND box = InfoBox(rig.Main())) {
          boxes.push_back(InfoText(box));
          popup_test::PostClick(box, L"btnOK");
        }
        return false;
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned()) << "the window did not close";
  EXPECT_TRUE(clicked.load());
  EXPECT_TRUE(close_enabled) << "the close button is disabled under the scan's window";
  EXPECT_EQ(rig.Ctx().stop_requested.load(), 1u);
  EXPECT_FALSE(rig.Ctx().ScanCompleted()) << "the scan ran to its end";
  EXPECT_EQ(rig.Ctx().scan_done.load(), 1);
  EXPECT_TRUE(boxes.empty()) << FwWideToUtf8(boxes.empty() ? L"" : boxes[0]);
}

// Test that closing the progress window during a recovery cancels it: no
// success box, and neither the file nor a partial copy in the destination.
TEST(FileListPage, ClosingTheProgressWindowCancelsTheRecovery) {
  app_rig::SettingsFileScope settings;
  // One picture of 1 MiB near the start of a 16 MiB disk: the read cache
  // keeps the scan's last 8 MiB, so its rebuild reads the disk again, and
  // slowly.
  std::vector<Planted> big = {
      {TEST_FILE_LENGTH, 1u << 20, 1600000000, 1u << 20, GROUP_PICTURE, "tst", {}}};
  big[0].bytes = test_file_make(big[0].kind, big[0].size, big[0].file_time, 5);
  ScanRig rig(big, true, uint64_t{16} << 20);
  TempDir dest;
  std::atomic<bool> slow{false}, closed{false};
  bool box_after = true;
  std::string name;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&] {
        if (rig.Tab() != kTabFileList || rig.Main().OpenPopups() != 0 || rig.List()->GetCount() != 1) return false;
        name = rig.List()->Files()[0]->name;
        rig.Ctx().SetDestination(dest.path());
        rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
        rig.List()->Files()[0]->selected = 1;
        // The device holds the rebuild's reads until the close has been
        // clicked and the window has stopped the recovery, so the recovery
        // cannot have ended before it (it reads a file in large pieces: one
        // read may be all there is); after it, every read takes a while.
        fault_disk_options(rig.last_disk).before_read = [&slow, &closed, &rig](uint64_t, uint64_t) {
          if (!slow.load()) return;
          test_wait::WaitFor([&closed, &rig] { return closed.load() && rig.Main().ScanWorker().cancel.load() != 0; });
          Sleep(30);  // a slow device: its pace, not a wait
        };
        slow = true;
        return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
      },
      [&] {
        HWND progress = popup_test::FindPopupWith(rig.Hwnd(), L"disprogress");
        if (!progress) return false;
        closed = popup_test::PostClick(progress, L"btnClose");
        return true;
      },
      // Once the window has gone, no box follows. The recovery lets go of
      // the progress window only after its worker has ended, right before
      // the box it may show; no step runs in between, so a step that finds
      // the progress window let go finds that box open, if there is one.
      [&] {
        if (popup_test::FindPopupWith(rig.Hwnd(), L"disprogress") || rig.Main().HasProgressWindow()) return false;
        if (HWND box = InfoBox(rig.Main())) {
          box_after = true;
          popup_test::PostClick(box, L"btnOK");
          return true;
        }
        box_after = false;
        return true;
      },
      [&] {
        slow = false;
        return !InfoBox(rig.Main()) && PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose"));
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(box_after) << "a cancelled recovery reported a box";
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(app_rig::FileExists(OutputFile(dest.path(), 1, "Picture", name.c_str())));
  EXPECT_FALSE(app_rig::FileExists(OutputFile(dest.path(), 1, "Picture", (name + ".part").c_str())));
}

// --- What a failing card costs ------------------------------------------------

// The stretch of the memory disk that reads fail on in the tests below: it
// begins 8 KiB into the first planted picture (20000 bytes at 0x10000) and
// ends where the second file begins, so the scan cuts the first picture
// after its first 8 KiB and reads every other file whole.
constexpr uint64_t kBadZoneStart = 0x12000, kBadZoneEnd = 0x20000;

// The standard files, with a first picture long enough to run into the bad
// zone, and a video of 160 KiB: too long for the read cache to hold it
// whole after the scan, so a recovery reads it from the disk again.
std::vector<Planted> FilesAroundABadZone() {
  std::vector<Planted> files = StandardFiles();
  files[0].size = 20000;
  files[0].bytes = test_file_make(files[0].kind, files[0].size, files[0].file_time, 7);
  files[2].size = 160 << 10;
  files[2].bytes = test_file_make(files[2].kind, files[2].size, files[2].file_time, 8);
  return files;
}

// A rig whose disk fails every read that touches the bad zone, from the
// first read on: no read of the disk page's listing can have put the zone's
// bytes into the read cache. The disk is 16 MiB: the read cache keeps the
// scan's last 8 MiB, so a recovery reads the planted files from the disk
// again, and a fault set after the scan reaches it.
constexpr uint64_t kBadZoneDiskSize = uint64_t{16} << 20;
struct BadZoneRig : ScanRig {
  BadZoneRig() : ScanRig(FilesAroundABadZone(), true, kBadZoneDiskSize) {
    faults.short_start = kBadZoneStart;
    faults.short_end = kBadZoneEnd;
  }
};

// Steps of a scan of all types; done once the list page shows (and
// whatever box the scan's end brings is up).
std::vector<Script::Step> ScanAllTypes(ScanRig& rig) {
  return {
      [&rig] { return rig.ReadyOnTypePage(); },
      [&rig] { return rig.Tile(L"opnAll")->IsSelected() || PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&rig] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&rig] { return rig.Tab() == kTabFileList && !popup_test::FindPopupWith(rig.Hwnd(), L"disprogress"); },
  };
}

// Test that a scan that met an unreadable area says so when its list
// appears, in either language: how many files it found, and how much of
// what it scanned could not be read, in a failure box; the list shows
// what was found all the same.
TEST(FileTypePage, UnreadableAreasAreNamedWhenTheListAppears) {
  app_rig::SettingsFileScope settings;
  BadZoneRig rig;
  struct Seen {
    uint16_t lang;
    bool box;
    std::wstring text;
    bool red;  // the failure look: the red crashed plane
    int rows;
    uint64_t unreadable;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    steps.push_back([&rig, lang] {
      SetUiLanguage(lang);
      rig.Main().ApplyTexts();
      return true;
    });
    for (Script::Step& step : ScanAllTypes(rig)) steps.push_back(std::move(step));
    // The box (if any) is up by the time the list page shows: the scan's
    // end shows it right after the list's fill, before any timer tick.
    steps.push_back([&rig, &seen, lang] {
      HWND box = InfoBox(rig.Main());
      CControlUI* image = box ? popup_test::Control(box, L"lbImage") : nullptr;
      seen.push_back({lang, box != nullptr, box ? InfoText(box) : L"", image && image->GetBkImage() == L"31.png",
                      rig.List()->GetCount(), rig.Ctx().control.unreadable_bytes.load()});
      return !box || popup_test::PostClick(box, L"btnOK");
    });
    steps.push_back([&rig] { return !InfoBox(rig.Main()); });
  }
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.lang);
    ASSERT_GT(s.unreadable, 0u) << "the bad zone was read";
    EXPECT_LE(s.unreadable, kBadZoneDiskSize);
    EXPECT_GE(s.rows, 3) << "the files around the bad zone are listed";
    ASSERT_TRUE(s.box) << "the list appeared without a word about the unreadable area";
    EXPECT_TRUE(s.red);
    SetUiLanguage(s.lang);
    EXPECT_EQ(s.text, UnreadableAreasText(s.rows, s.unreadable, kBadZoneDiskSize));
    // The amount itself and the count are in the text.
    EXPECT_NE(s.text.find(FileSizeText(s.unreadable)), std::wstring::npos) << FwWideToUtf8(s.text);
    EXPECT_NE(s.text.find(std::to_wstring(s.rows)), std::wstring::npos);
  }
  SetUiLanguage(kLangEnglish);
  EXPECT_EQ(UnreadableAreasText(233, 2u << 20, uint64_t{1} << 30),
            L"233 files found, but 2.00 MB of the 1.00 GB scanned could not be read. Files in those areas may be "
            L"missing or incomplete.");
}

// Test that every outcome the scan and the recovery tell the user is shown
// with the box it is known by: its text, which says why, and the failure
// picture, since each is something that could not be done. Before, every
// refusal of a destination showed the success picture, and a missing
// folder, a path too long and no folder at all all said "Select the
// location to save your data".
TEST(FileListPage, OutcomesKeepTheirBoxes) {
  const struct Row {
    Outcome outcome;
    uint32_t text_id;
    bool success;
  } rows[] = {
      {Outcome::kWorkFileNotCreated, IDS_CREATE_FILE_FAILED, false},
      {Outcome::kWorkFileNotWritten, IDS_NOT_ENOUGH_SPACE, false},
      {Outcome::kDestinationFull, IDS_NOT_ENOUGH_SPACE, false},
      {Outcome::kNoDestination, IDS_SELECT_SAVE_PATH, false},
      {Outcome::kDestinationMissing, IDS_DEST_MISSING, false},
      {Outcome::kDestinationTooLong, IDS_DEST_TOO_LONG, false},
      {Outcome::kDestinationOnSource, IDS_DEST_ON_SOURCE, false},
      {Outcome::kDestinationNotWritable, IDS_DEST_NOT_WRITABLE, false},
      {Outcome::kDestinationNotProven, IDS_DEST_NOT_PROVEN, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(OutcomeName(r.outcome));
    const OutcomeBox box = OutcomeBoxOf(r.outcome);
    EXPECT_EQ(box.text_id, r.text_id);
    EXPECT_EQ(box.success, r.success);
  }
}

// Test that each way a recovery ends is told by its one box: the success
// box for every file whole; for every file whole but in two folders (the
// first filled up), a success box that names both; the box that counts
// the three kinds, with the failure picture, for a recovery that brought
// files back only in part or ended early; nothing for one the user
// cancelled, or one that refused its destination before it wrote anything
// (the refusal said why). Before, success was decided in three places, and
// a recovery that moved to a new folder and ended whole showed no box.
TEST(FileListPage, RecoveryEndsKeepTheirBoxes) {
  SetUiLanguage(kLangEnglish);
  RecoveryReport counts;
  counts.ticked = 10, counts.whole = 7, counts.in_part = 2, counts.not_written = 1;
  counts.error_file = "Z:\\out\\TorvaRecoveryDir.3\\error.txt";
  counts.output_folders = {"Z:\\out\\TorvaRecoveryDir.3"};
  RecoveryReport all = counts;
  all.whole = all.ticked, all.in_part = 0, all.not_written = 0, all.error_file.clear();
  RecoveryReport moved = all;
  moved.output_folders = {"Z:\\out\\TorvaRecoveryDir.3", "Z:\\spare\\TorvaRecoveryDir.1"};
  RecoveryReport refused = counts;
  refused.whole = 0, refused.in_part = 0, refused.not_written = refused.ticked, refused.output_folders.clear();
  const struct Row {
    const char* what;
    RecoveryEnd end;
    RecoveryReport report;
    bool shown, success;
    std::wstring text;
  } rows[] = {
      {"whole", RecoveryEnd::kWhole, all, true, true, LoadResString(IDS_RECOVER_SUCCESS)},
      {"moved on", RecoveryEnd::kMovedOn, moved, true, true,
       L"Congratulations! All 10 files were recovered whole. The first folder filled up on the way: the files are "
       L"in out\\TorvaRecoveryDir.3 and, after it, in spare\\TorvaRecoveryDir.1."},
      {"in part", RecoveryEnd::kInPart, counts, true, false, RecoveryResultText(counts)},
      {"failed on the way", RecoveryEnd::kFailed, counts, true, false, RecoveryResultText(counts)},
      {"failed before writing", RecoveryEnd::kFailed, refused, false, false, L""},
      {"cancelled", RecoveryEnd::kCancelled, counts, false, false, L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RecoveryReport report = r.report;
    report.end = r.end;
    const RecoveryEndBox box = RecoveryEndBoxOf(report);
    EXPECT_EQ(box.shown, r.shown);
    if (!r.shown) continue;
    EXPECT_EQ(box.success, r.success);
    EXPECT_EQ(box.text, r.text);
  }
}

// A memory disk of 4 MiB holding the standard files and bad areas of
// 128 KiB (whole runs of bad sectors: the scan steps over them, and comes
// back to them once the healthy parts are read), under the fault disk the
// tests hook.
struct DamagedRig : ScanRig {
  static constexpr uint64_t kArea = 128u << 10;
  explicit DamagedRig(std::vector<uint64_t> areas) : ScanRig(StandardFiles()), starts(std::move(areas)) {
    Ctx().disk_source = [this]() {
      disk_dev_t* mem = mem_disk_new(kDiskSize, 512, "damaged");
      for (const Planted& p : files) mem_disk_write(mem, p.offset, p.bytes.data(), p.bytes.size());
      disk_dev_t* bad = faulty_disk_new(mem, fault_mode_t::stops_at_bad);
      for (uint64_t start : starts)
        for (uint64_t at = start; at < start + kArea; at += 512) faulty_disk_add_bad_sector(bad, at / 512);
      last_disk = fault_disk_new(bad, fault_disk_options_t{});
      return disk_list_add(nullptr, last_disk);
    };
  }
  std::vector<uint64_t> starts;
};

// What the progress window shows: its percentage and the line under its bar.
struct ProgressSeen {
  std::wstring percent, doing;
};
ProgressSeen SeeProgress(HWND main) {
  HWND progress = popup_test::FindPopupWith(main, L"disprogress");
  if (!progress) return {L"<none>", L"<none>"};
  return {popup_test::Control(progress, L"txtProgress")->GetText(), popup_test::Control(progress, L"txtDoing")->GetText()};
}

// Test that the bar moves while the scan reads its damaged areas again, and
// the line under it says so: after the healthy parts (which leave the bar
// well short of the end), the percentages the progress ticks show rise
// through the walk over the areas, step by step, never back and never to
// 100 before the end. The scan is held at chosen reads (after the last
// area in the first pass, at the walk's first read and each time it has
// passed an area) until a tick has shown where it stands. Before, the bar
// stood at 99% for the whole walk, with the text of the first pass.
TEST(FileTypePage, BarMovesWhileTheDamagedAreasAreReadAgain) {
  app_rig::SettingsFileScope settings;
  DamagedRig rig({0x180000, 0x280000, 0x380000});
  // A sample the scan thread asks for and waits on; the script's steps show
  // a tick and note what the window shows.
  std::atomic<int> asked{0}, taken{0};
  std::vector<ProgressSeen> first_pass, walk;
  std::atomic<bool> in_walk{false};
  bool after_areas_sampled = false;
  uint64_t walked_sampled = UINT64_MAX;
  auto ask = [&] {
    const int n = ++asked;
    test_wait::WaitFor([&] { return taken.load() >= n; });
  };
  std::vector<Script::Step> steps = {
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        disk_dev_t* disk = rig.last_disk;
        fault_disk_options(disk).before_read = [&](uint64_t, uint64_t offset) {
          CScanContext& ctx = rig.Ctx();
          if (ctx.params->pass_status != PASS_CARVE) return;
          if (!ctx.control.read_map.retrying) {
            if (!after_areas_sampled && offset >= 0x3A0000) {
              after_areas_sampled = true;
              ask();
            }
            return;
          }
          const uint64_t walked = ctx.control.come_back_walked.load();
          if (walked == walked_sampled) return;
          walked_sampled = walked;
          in_walk = true;
          ask();
        };
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
  };
  // Serves samples until the scan has ended and the list shows.
  steps.push_back([&, ticked = false]() mutable {
    if (taken.load() < asked.load()) {
      if (!ticked) {
        // A tick of the scan's progress timer, as the window's own.
        PostMessageW(rig.Hwnd(), WM_TIMER, IDT_SCAN_PROGRESS, 0);
        ticked = true;
        return false;
      }
      (in_walk.load() ? walk : first_pass).push_back(SeeProgress(rig.Hwnd()));
      ticked = false;
      ++taken;
      return false;
    }
    return rig.Tab() == kTabFileList && !popup_test::FindPopupWith(rig.Hwnd(), L"disprogress");
  });
  steps.push_back([&] {
    if (HWND box = InfoBox(rig.Main())) return popup_test::PostClick(box, L"btnOK");
    return true;
  });
  steps.push_back([&] { return !InfoBox(rig.Main()) && PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(first_pass.size(), 1u);
  ASSERT_GE(walk.size(), 3u) << "the scan did not come back to its damaged areas";
  auto percent = [](const ProgressSeen& s) { return std::stoi(s.percent); };
  const int before = percent(first_pass[0]);
  EXPECT_LT(before, 90) << "no room was left for the walk";
  EXPECT_EQ(first_pass[0].doing, LoadResStringFor(IDS_SCANNING_FILES_WAIT, kLangEnglish));
  std::set<int> values;
  int last = before;
  for (const ProgressSeen& s : walk) {
    EXPECT_EQ(s.doing, LoadResStringFor(IDS_SCAN_COMING_BACK, kLangEnglish));
    EXPECT_GE(percent(s), last) << "the bar moved back";
    EXPECT_LT(percent(s), 100);
    last = percent(s);
    values.insert(last);
  }
  EXPECT_GE(values.size(), 3u) << "the bar stood still during the walk";
  EXPECT_GT(last, before + 20);
  EXPECT_EQ(rig.Ctx().control.unreadable_bytes.load(), 3 * DamagedRig::kArea);
}

// Test that a scan the user stops says how far it came and only what was
// not read in front of where it stopped (the bad area before it, as far as
// the reads stepped over it: the scan had not read it again yet): the
// reads ahead of the carving were finding a bad area when the user closed
// the window, and that area is not counted. Before, the box counted
// everything the reads had met as "could not be read".
TEST(FileTypePage, StoppedScanCountsOnlyWhatCouldNotBeReadInFrontOfTheStop) {
  app_rig::SettingsFileScope settings;
  constexpr uint64_t kBehind = 0x180000, kAhead = 0x2C0000;
  DamagedRig rig({kBehind, kAhead});
  std::atomic<bool> holding{false};
  std::wstring box_text;
  int rows = -1;
  std::vector<Script::Step> steps = {
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] {
        fault_disk_options(rig.last_disk).before_read = [&](uint64_t, uint64_t offset) {
          CScanContext& ctx = rig.Ctx();
          // A read past the start of the area ahead, in the first pass: held
          // until the user has stopped the scan.
          if (ctx.params->pass_status != PASS_CARVE || ctx.control.read_map.retrying || holding.load()) return;
          if (offset <= kAhead || offset >= kAhead + kPassReadSize) return;
          holding = true;
          test_wait::WaitFor([&] { return ctx.stop_requested.load() != 0; });
        };
        return PostClick(rig.Main(), rig.TypeControl(L"btnNext"));
      },
      [&] {
        HWND progress = popup_test::FindPopupWith(rig.Hwnd(), L"disprogress");
        return holding.load() && progress && popup_test::PostClick(progress, L"btnClose");
      },
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box || popup_test::FindPopupWith(rig.Hwnd(), L"disprogress")) return false;
        box_text = InfoText(box);
        rows = rig.List()->GetCount();
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] { return !InfoBox(rig.Main()) && PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); },
  };
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_TRUE(holding.load());
  const CScanFile& worker = rig.Main().ScanWorker();
  const uint64_t scanned = worker.ScannedBytes(), unreadable = worker.UnreadableScannedBytes();
  EXPECT_LE(scanned, kAhead);
  EXPECT_GE(unreadable, DamagedRig::kArea);
  EXPECT_LE(unreadable, DamagedRig::kArea + 2 * kFirstStride);
  EXPECT_GT(rig.Ctx().control.unreadable_bytes.load(), unreadable) << "the reads ahead did not meet the area";
  EXPECT_EQ(box_text, StoppedScanText(rows, scanned, kDiskSize, unreadable));
  EXPECT_NE(box_text.find(FileSizeText(unreadable) + L" of what was scanned lies in damaged areas and was not read"),
            std::wstring::npos)
      << FwWideToUtf8(box_text);
}

// Test that a recovery whose destination fails a write (the file cannot
// take its name there: a folder of that name stands in the way) ends in the
// box that counts what came back, with the failure picture, and that the
// next Recover is refused with "Failed to recover data!" until a new scan.
// One picture of 1 MiB near the start of a 16 MiB disk: the read cache
// keeps the scan's last 8 MiB, so its rebuild reads the disk again, and the
// hook of that read puts the folder there.
TEST(FileListPage, DestinationThatFailsAWriteEndsInTheCountBoxAndRefusesTheNext) {
  app_rig::SettingsFileScope settings;
  std::vector<Planted> big = {{TEST_FILE_LENGTH, 1u << 20, 1600000000, 1u << 20, GROUP_PICTURE, "tst", {}}};
  big[0].bytes = test_file_make(big[0].kind, big[0].size, big[0].file_time, 5);
  ScanRig rig(big, true, uint64_t{16} << 20);
  TempDir dest;
  std::wstring end_text, next_text, end_picture;
  std::string name;
  Script script({
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&] {
        if (rig.Tab() != kTabFileList || rig.Main().OpenPopups() != 0 || rig.List()->GetCount() != 1) return false;
        name = rig.List()->Files()[0]->name;
        rig.Ctx().SetDestination(dest.path());
        rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
        rig.List()->Files()[0]->selected = 1;
        const std::wstring blocker = OutputFile(dest.path(), 1, "Picture", name.c_str());
        fault_disk_options(rig.last_disk).before_read = [blocker](uint64_t, uint64_t) {
          CreateDirectoryW(blocker.c_str(), nullptr);
        };
        return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
      },
      [&] {
        HWND box = InfoBox(rig.Main());
        if (!box || popup_test::FindPopupWith(rig.Hwnd(), L"disprogress")) return false;
        end_text = InfoText(box);
        end_picture = popup_test::Control(box, L"lbImage")->GetBkImage();
        return popup_test::PostClick(box, L"btnOK");
      },
      [&] {
        if (InfoBox(rig.Main()) || rig.Main().OpenPopups() != 0) return false;
        return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
      },
      app_rig::CloseInfoBox(rig.Main(), &next_text),
      [&] { return !InfoBox(rig.Main()) && PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  RecoveryReport expected;
  expected.end = RecoveryEnd::kFailed;
  expected.ticked = 1, expected.not_written = 1;
  expected.error_file = dest.path() + "/TorvaRecoveryDir.1/error.txt";
  EXPECT_EQ(end_text, RecoveryResultText(expected));
  EXPECT_EQ(end_picture, L"31.png");
  EXPECT_EQ(next_text, LoadResStringFor(IDS_RECOVER_FAILED, kLangEnglish));
}

// Test that a recovery in which one file could be written only as far as
// the card could be read at the scan, and another, recovered last, could
// not be read again at all, ends with the progress window gone (the second
// file keeps the recovery from its 100), error.txt already in the recovery
// folder, and a box that says how many files came back and names that file
// as where the others are listed; no success box follows.
TEST(FileListPage, RecoveryWithACutFileCountsItAndNamesTheErrorFile) {
  app_rig::SettingsFileScope settings;
  BadZoneRig rig;
  TempDir dest;
  const std::string error_file = dest.path() + "/TorvaRecoveryDir.1/error.txt";
  int rows = -1;
  uint32_t cut = 0;
  struct AtTheBox {
    bool shown = false;
    std::wstring text;
    bool progress_window = true;
    bool error_file = false;
  } at_box;
  std::vector<std::wstring> later_boxes;
  std::vector<Script::Step> steps = ScanAllTypes(rig);
  steps.push_back(app_rig::CloseInfoBox(rig.Main(), nullptr));  // the unreadable area's
  steps.push_back([&] {
    if (InfoBox(rig.Main()) || rig.Main().OpenPopups() != 0) return false;
    rows = rig.List()->GetCount();
    cut = rig.Ctx().control.files_cut.load();
    for (const auto& f : rig.List()->Files()) f->selected = 1;
    // The card gets worse: from the video on nothing can be read. The video
    // is recovered last (after the Other file), so the recovery cannot
    // reach its 100 before it ends.
    fault_disk_options(rig.last_disk).fail_from_offset = rig.files[2].offset;
    rig.Ctx().SetDestination(dest.path());
    rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
    return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
  });
  steps.push_back([&] {
    HWND box = InfoBox(rig.Main());
    if (!box) return false;
    at_box.shown = true;
    at_box.text = InfoText(box);
    at_box.progress_window = popup_test::FindPopupWith(rig.Hwnd(), L"disprogress") != nullptr;
    at_box.error_file = app_rig::FileExists(FwUtf8ToWide(error_file));
    return popup_test::PostClick(box, L"btnOK");
  });
  // Whatever follows the box before the recovery lets go of the page.
  steps.push_back([&] {
    if (HWND box = InfoBox(rig.Main())) {
      later_boxes.push_back(InfoText(box));
      popup_test::PostClick(box, L"btnOK");
      return false;
    }
    return !rig.Main().HasProgressWindow() && rig.Main().OpenPopups() == 0;
  });
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(cut, 1u) << "the scan did not cut the picture at the bad zone";
  ASSERT_GE(rows, 3);
  ASSERT_TRUE(at_box.shown);
  EXPECT_FALSE(at_box.progress_window) << "the box shows over the recovery's progress window";
  EXPECT_TRUE(at_box.error_file) << "error.txt is not there while the box is up";
  // Three kinds: the cut picture came back in part, the video not at all.
  RecoveryReport expected;
  expected.ticked = static_cast<uint32_t>(rows);
  expected.whole = static_cast<uint32_t>(rows - 2);
  expected.in_part = 1;
  expected.not_written = 1;
  expected.error_file = error_file;
  EXPECT_EQ(at_box.text, RecoveryResultText(expected));
  EXPECT_NE(at_box.text.find(std::to_wstring(rows - 2) + L" of " + std::to_wstring(rows) +
                             L" files were recovered whole, 1 in part (damaged or cut short) and 1 not at all"),
            std::wstring::npos)
      << FwWideToUtf8(at_box.text);
  EXPECT_NE(at_box.text.find(L"TorvaRecoveryDir.1\\error.txt"), std::wstring::npos) << FwWideToUtf8(at_box.text);
  EXPECT_TRUE(later_boxes.empty()) << FwWideToUtf8(later_boxes.empty() ? L"" : later_boxes[0]);
  EXPECT_TRUE(app_rig::FileExists(FwUtf8ToWide(error_file)));
}

// Pixels of the mark's red in a rectangle of a shot.
int RedPixelsIn(const popup_test::Shot& shot, const RECT& rc) {
  int red = 0;
  for (int y = rc.top; y < rc.bottom; y++)
    for (int x = rc.left; x < rc.right; x++) {
      const uint32_t c = shot.At(x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (r > 150 && g < 110 && b < 110) red++;
    }
  return red;
}

// Test that a file cut at an unreadable area and a file its own checks
// rejected carry their marks under their names, in either language, while
// whole files carry none; that Select All ticks them too (they are worth
// recovering); and that their recovery writes them but ends in the box
// that counts them apart, not in the success box. With TORVA_SCREENSHOT_DIR
// set, the list is saved as file_list_marks_<en|zh>.png.
TEST(FileListPage, DamagedAndCutFilesAreMarkedAndCountedApart) {
  app_rig::SettingsFileScope settings;
  BadZoneRig rig;
  TempDir dest;
  const std::string error_file = dest.path() + "/TorvaRecoveryDir.1/error.txt";
  struct RowSeen {
    std::wstring mark;
    int red;
  };
  std::vector<RowSeen> seen[2];
  std::vector<std::wstring> expected_marks[2];
  int rows = -1, ticked = -1;
  std::wstring result_text;
  bool success_look = false;
  std::vector<std::wstring> later_boxes;
  std::vector<Script::Step> steps = ScanAllTypes(rig);
  steps.push_back(app_rig::CloseInfoBox(rig.Main(), nullptr));  // the unreadable area's
  steps.push_back([&] {
    if (InfoBox(rig.Main()) || rig.Main().OpenPopups() != 0) return false;
    rows = rig.List()->GetCount();
    // The Other file stands for one its checks rejected, as the scan marks
    // such a file.
    for (const auto& f : rig.List()->Files())
      if (f->type_group == GROUP_OTHER) f->rejected = 1;
    return true;
  });
  const uint16_t langs[2] = {kLangEnglish, kLangChinese};
  for (int l = 0; l < 2; l++) {
    steps.push_back([&, l] {
      SetUiLanguage(langs[l]);
      rig.Main().ApplyTexts();
      rig.List()->Invalidate();
      return true;
    });
    steps.push_back([&, l] {
      RedrawWindow(rig.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      const popup_test::Shot shot = popup_test::CaptureWindow(rig.Hwnd());
      CListHeaderUI* header = rig.List()->GetHeader();
      const RECT name = header && header->GetCount() > 1 ? header->GetItemAt(1)->GetPos() : RECT{};
      for (int i = 0; i < rig.List()->GetCount(); i++) {
        CvokFileListTextElemetUI* row = rig.List()->Row(i);
        const RECT pos = row->GetPos();
        // The lower half of the row's name column, where a mark goes.
        const RECT lower = {name.left, (pos.top + pos.bottom) / 2, name.right, pos.bottom};
        seen[l].push_back({FileMarkText(*row->File()), RedPixelsIn(shot, lower)});
        const CFoundFile* f = row->File();
        expected_marks[l].push_back(f->read_cut ? LoadResStringFor(IDS_MARK_CUT, langs[l])
                                    : f->rejected ? LoadResStringFor(IDS_MARK_DAMAGED, langs[l])
                                                  : L"");
      }
      popup_test::SaveShot(shot, l == 0 ? "file_list_marks_en" : "file_list_marks_zh");
      return true;
    });
  }
  steps.push_back([&] {
    SetUiLanguage(kLangEnglish);
    rig.Main().ApplyTexts();
    // The header's tick box, at its left edge.
    const RECT rc = rig.List()->SelectAllItem()->GetPos();
    PostClickAt(rig.Hwnd(), POINT{rc.left + 10, (rc.top + rc.bottom) / 2});
    return true;
  });
  steps.push_back([&] {
    if (rig.List()->CountChecked() == 0) return false;
    ticked = rig.List()->CountChecked();
    rig.Ctx().SetDestination(dest.path());
    rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
    return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
  });
  steps.push_back([&] {
    HWND box = InfoBox(rig.Main());
    if (!box) return false;
    result_text = InfoText(box);
    CControlUI* image = popup_test::Control(box, L"lbImage");
    success_look = image && image->GetBkImage() == L"30.png";
    return popup_test::PostClick(box, L"btnOK");
  });
  steps.push_back([&] {
    if (HWND box = InfoBox(rig.Main())) {
      later_boxes.push_back(InfoText(box));
      popup_test::PostClick(box, L"btnOK");
      return false;
    }
    return !rig.Main().HasProgressWindow() && rig.Main().OpenPopups() == 0;
  });
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  SetUiLanguage(kLangEnglish);
  EXPECT_FALSE(script.Abandoned());
  ASSERT_GE(rows, 3);
  for (int l = 0; l < 2; l++) {
    SCOPED_TRACE(l == 0 ? "en" : "zh");
    ASSERT_EQ(seen[l].size(), static_cast<size_t>(rows));
    int marked = 0;
    for (int i = 0; i < rows; i++) {
      EXPECT_EQ(seen[l][i].mark, expected_marks[l][i]) << "row " << i;
      if (expected_marks[l][i].empty()) {
        EXPECT_EQ(seen[l][i].red, 0) << "row " << i << " shows a mark";
      } else {
        marked++;
        EXPECT_GT(seen[l][i].red, 10) << "row " << i << " draws no mark";
      }
    }
    EXPECT_EQ(marked, 2) << "the cut picture and the damaged file";
  }
  EXPECT_EQ(ticked, rows) << "Select All leaves the marked files out";
  RecoveryReport expected;
  expected.ticked = static_cast<uint32_t>(rows);
  expected.whole = static_cast<uint32_t>(rows - 2);
  expected.in_part = 2;
  expected.not_written = 0;
  expected.error_file = error_file;
  EXPECT_EQ(result_text, RecoveryResultText(expected));
  EXPECT_FALSE(success_look) << "two files came back only in part: no success look";
  EXPECT_TRUE(later_boxes.empty()) << FwWideToUtf8(later_boxes.empty() ? L"" : later_boxes[0]);
  EXPECT_TRUE(app_rig::FileExists(FwUtf8ToWide(error_file)));
}

// Test that the wheel moves the found files by whole rows: after every
// notch, down and back up, the row under the header is a whole one, never
// a sliver of cut text.
TEST(FileListPage, WheelMovesTheFoundFilesByWholeRows) {
  app_rig::SettingsFileScope settings;
  std::vector<Planted> many;
  for (int i = 0; i < 12; i++) {
    many.push_back({TEST_FILE_LENGTH, 1000, 1600000000, 0x10000u * static_cast<uint64_t>(i + 1), GROUP_PICTURE,
                    "tst", {}});
    many.back().bytes = test_file_make(TEST_FILE_LENGTH, 1000, 1600000000, 30 + static_cast<uint32_t>(i));
  }
  ScanRig rig(many);
  struct Seen {
    int notch;
    int pos, top_cut;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps = {
      [&] { return rig.ReadyOnTypePage(); },
      [&] { return PostClick(rig.Main(), rig.Tile(L"opnAll")); },
      [&] { return PostClick(rig.Main(), rig.TypeControl(L"btnNext")); },
      [&] { return rig.Tab() == kTabFileList && rig.Main().OpenPopups() == 0 && rig.List()->GetCount() == 12; },
  };
  const int notches[] = {1, 1, 1, 1, -1, 1, -1, -1};
  for (int n : notches) {
    steps.push_back([&rig, n] {
      const RECT view = rig.List()->GetBody()->GetPos();
      POINT sp = {(view.left + view.right) / 2, (view.top + view.bottom) / 2};
      ClientToScreen(rig.Hwnd(), &sp);
      PostMessageW(rig.Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-n * WHEEL_DELTA)),
                   MAKELPARAM(sp.x, sp.y));
      return true;
    });
    steps.push_back([&rig, &seen, n] {
      CListBodyUI* body = rig.List()->GetBody();
      const RECT view = body->GetPos();
      int cut = -1;
      for (int i = 0; i < rig.List()->GetCount(); i++) {
        const RECT rc = rig.List()->GetItemAt(i)->GetPos();
        if (rc.bottom <= view.top) continue;
        cut = view.top - rc.top;
        break;
      }
      seen.push_back({n, body->GetScrollPos().cy, cut});
      return true;
    });
  }
  steps.push_back([&] { return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnClose")); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), std::size(notches));
  int expected = 0;
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE("notch " + std::to_string(i));
    expected += seen[i].notch * kFileRowHeight;
    EXPECT_EQ(seen[i].pos, expected) << "a notch moves one row";
    EXPECT_EQ(seen[i].top_cut, 0) << "the top row is cut";
  }
}

}  // namespace
