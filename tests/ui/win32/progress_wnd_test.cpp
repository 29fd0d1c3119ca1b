// The progress window under Wine + Xvfb: its modes, the progress messages
// table, the finishing 100, and the close by the user while a worker runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "resources/resource_ids.h"
#include "scan/scan_file.h"
#include "scan/scan_host.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/windows/progress_wnd.h"

namespace {

using namespace popup_test;

class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(owner.Open()); }
  TestOwner owner;
};

struct ModeRow {
  int mode;
  uint32_t title, wait, doing;  // 0: the layout's own text stays
};

// Test that each mode sets its three texts and "0%", and that a mode past
// the table leaves the layout's texts.
TEST_F(ProgressWindow, ModesSetTheirTexts) {
  const ModeRow rows[] = {
      {PROGRESS_MODE_SCAN, IDS_SCAN, IDS_SCANNING_WAIT, IDS_SCANNING_FILES_WAIT},
      {PROGRESS_MODE_RECOVER, IDS_RECOVER_YOUR_DATA, IDS_RECOVERING_WAIT, IDS_SAVING_WAIT},
      {PROGRESS_MODE_FORMAT, IDS_FORMAT, IDS_FORMATTING_WAIT, IDS_FORMATTING},
      {PROGRESS_MODE_LOAD, IDS_LOAD_DATA, IDS_LOADING_DATA_WAIT, IDS_GETTING_DATA},
      {7, 0, 0, 0},
  };
  for (const ModeRow& r : rows) {
    SCOPED_TRACE(r.mode);
    CProgressWnd wnd;
    ASSERT_TRUE(wnd.CreateAndInit(&owner, static_cast<ProgressMode>(r.mode)));
    HWND h = wnd.GetHWND();
    EXPECT_EQ(Control(h, L"txtTitle")->GetText(), r.title ? LoadResString(r.title) : L"扫描数据");
    EXPECT_EQ(Control(h, L"txtWait")->GetText(),
              r.wait ? LoadResString(r.wait) : L"我们正在扫描您的数据，请耐心等待。");
    EXPECT_EQ(Control(h, L"txtDoing")->GetText(), r.doing ? LoadResString(r.doing) : L"正在扫描文件，请稍候…");
    EXPECT_EQ(Control(h, L"txtProgress")->GetText(), L"0%");
    EXPECT_FALSE(wnd.IsDone());
    EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabDimmed);
  }
  EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabNormal);
}

struct UpdateRow {
  const char* what;
  intptr_t percent, count;
  const wchar_t* shown;  // txtProgress
  int bar;
  const wchar_t* wait;  // txtWait; null: unchanged
  bool closes;
};

// Sends the rows in order to a window of the mode inside its modal loop and
// checks each; the last row must close it.
void RunUpdates(TestOwner& owner, ProgressMode mode, const std::vector<UpdateRow>& rows, const std::wstring& wait) {
  auto wnd = std::make_unique<CProgressWnd>();
  ASSERT_TRUE(wnd->CreateAndInit(&owner, mode));
  std::vector<ModalScript::Step> steps;
  for (const UpdateRow& r : rows) {
    steps.push_back([&, r](HWND p) {
      SCOPED_TRACE(r.what);
      EXPECT_FALSE(wnd->IsDone());
      SendMessageW(p, WM_PROGRESS_UPDATE, static_cast<WPARAM>(r.percent), static_cast<LPARAM>(r.count));
      EXPECT_EQ(Control(p, L"txtProgress")->GetText(), r.shown);
      EXPECT_EQ(static_cast<CProgressUI*>(Control(p, L"disprogress"))->GetValue(), r.bar);
      EXPECT_EQ(Control(p, L"txtWait")->GetText(), r.wait ? std::wstring(r.wait) : wait);
      EXPECT_EQ(wnd->IsDone(), r.closes);
      if (r.closes) {
        // A second 100 changes nothing.
        SendMessageW(p, WM_PROGRESS_UPDATE, 100, 0);
        EXPECT_TRUE(wnd->IsDone());
      }
    });
  }
  ModalScript script(owner.GetHWND(), steps);
  EXPECT_EQ(wnd->ShowModal(), 1u);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(wnd->IsDone());
  EXPECT_FALSE(IsWindow(wnd->GetHWND()));
  EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
}

// Test that a scan's window shows each percentage as it is sent, a lower
// one included: keeping the bar from moving back is the scan worker's job
// (CScanFile::ShownPercent, proven end to end by the file-type page's
// UnreadableSourceProgressNeverFallsBack), not a second rule here.
TEST_F(ProgressWindow, ScanShowsWhatItIsSent) {
  RunUpdates(owner, PROGRESS_MODE_SCAN,
             {
                 {"first value", 37, 0, L"37%", 37, nullptr, false},
                 {"higher with a count", 69, 3, L"69%", 69, L" (3) files found", false},
                 {"lower", 1, 3, L"1%", 1, L" (3) files found", false},
                 {"zero", 0, 0, L"0%", 0, L" (3) files found", false},
                 {"negative shows 0", -5, 0, L"0%", 0, L" (3) files found", false},
                 {"higher again", 70, 4, L"70%", 70, L" (4) files found", false},
                 {"above 100 shows 100 and stays", 250, 0, L"100%", 100, L" (4) files found", false},
                 {"99 after it", 99, 0, L"99%", 99, L" (4) files found", false},
                 {"exactly 100 closes", 100, PROGRESS_FINISHED, L"100%", 100, L" (4) files found", true},
             },
             LoadResString(IDS_SCANNING_WAIT));
}

// Test the progress messages in order on one window: percentages, the
// found count in the wait text, clamping of values outside 0..100, and
// exactly 100 closing it with 1 and marking it done. A recovery's worker
// sends its percentages itself: they are shown as they come.
TEST_F(ProgressWindow, UpdatesTable) {
  const UpdateRow rows[] = {
      {"first value", 37, 0, L"37%", 37, nullptr, false},
      {"same value with a count", 37, 7, L"37%", 37, L" (7) files found", false},
      {"count unchanged by 0", 41, 0, L"41%", 41, L" (7) files found", false},
      {"finished marker keeps text", 45, PROGRESS_FINISHED, L"45%", 45, L" (7) files found", false},
      {"negative shows 0", -5, 0, L"0%", 0, L" (7) files found", false},
      {"above 100 shows 100 and stays", 250, 12, L"100%", 100, L" (12) files found", false},
      {"99 after it", 99, 1234567, L"99%", 99, L" (1234567) files found", false},
      {"exactly 100 closes", 100, PROGRESS_FINISHED, L"100%", 100, L" (1234567) files found", true},
  };
  RunUpdates(owner, PROGRESS_MODE_RECOVER, std::vector<UpdateRow>(std::begin(rows), std::end(rows)),
             LoadResString(IDS_RECOVERING_WAIT));
}

// Test the count text in Chinese: 3020, the count, then 3057.
TEST_F(ProgressWindow, ChineseCountText) {
  LanguageScope lang(kLangChinese);
  CProgressWnd wnd;
  ASSERT_TRUE(wnd.CreateAndInit(&owner, PROGRESS_MODE_RECOVER));
  SendMessageW(wnd.GetHWND(), WM_PROGRESS_UPDATE, 12, 12);
  EXPECT_EQ(Control(wnd.GetHWND(), L"txtWait")->GetText(), L"已扫描出 (12) 个文件");
  EXPECT_EQ(Control(wnd.GetHWND(), L"txtTitle")->GetText(), L"恢复数据");
  EXPECT_EQ(Control(wnd.GetHWND(), L"txtProgress")->GetText(), L"12%");
}

// Test the line under a scan's bar: it says the scan reads the damaged
// areas again while that stage lasts, in either language, and goes back to
// the mode's line; the percentage and the count are not touched.
TEST_F(ProgressWindow, ScanStageLine) {
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    LanguageScope scope(lang);
    CProgressWnd wnd;
    ASSERT_TRUE(wnd.CreateAndInit(&owner, PROGRESS_MODE_SCAN));
    HWND h = wnd.GetHWND();
    SendMessageW(h, WM_PROGRESS_UPDATE, 64, 9);
    const std::wstring wait = Control(h, L"txtWait")->GetText();
    EXPECT_EQ(Control(h, L"txtDoing")->GetText(), LoadResString(IDS_SCANNING_FILES_WAIT));
    SendMessageW(h, WM_PROGRESS_STAGE, static_cast<WPARAM>(ScanStage::kComingBack), 0);
    EXPECT_EQ(Control(h, L"txtDoing")->GetText(), LoadResString(IDS_SCAN_COMING_BACK));
    EXPECT_EQ(Control(h, L"txtProgress")->GetText(), L"64%");
    EXPECT_EQ(Control(h, L"txtWait")->GetText(), wait);
    // The line fits on one line beside the percentage, in the column the
    // layout gives them.
    auto* doing = static_cast<CLabelUI*>(Control(h, L"txtDoing"));
    const int room = doing->GetParent()->GetParent()->GetFixedWidth() - Control(h, L"txtProgress")->GetFixedWidth();
    EXPECT_GT(room, 0);
    EXPECT_LT(doing->MeasureText().cx, room) << WideToUtf8(doing->GetText());
    SendMessageW(h, WM_PROGRESS_STAGE, static_cast<WPARAM>(ScanStage::kReading), 0);
    EXPECT_EQ(Control(h, L"txtDoing")->GetText(), LoadResString(IDS_SCANNING_FILES_WAIT));
  }
}

// A worker as the scan's: sends rising percentages with a count until it
// reaches 100, the window is done, or the caller sets the stop flag; the
// sends are synchronous, as the real worker's.
struct Worker {
  std::atomic<bool> stop{false};
  std::atomic<int> sends_after_close{0};
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;

  ~Worker() {
    if (thread.joinable()) thread.join();
    CloseHandle(finished);
  }
  void Start(CProgressWnd* wnd, int last_percent) {
    HWND h = wnd->GetHWND();
    thread = std::thread([this, wnd, h, last_percent]() {
      for (int p = 0; !stop && p <= last_percent; p = p < last_percent ? p + 1 : p) {
        if (wnd->IsDone()) break;
        if (!IsWindow(h)) sends_after_close++;
        // To a destroyed window this does nothing and returns at once.
        SendMessageW(h, WM_PROGRESS_UPDATE, p, p * 3);
        if (p == 100) break;
        Sleep(2);  // the worker's own work between two sends: its pace, not a wait
      }
      SetEvent(finished);
    });
  }
};

// Test a worker that runs to 100: the window closes with 1, done.
TEST_F(ProgressWindow, WorkerReachingHundredClosesIt) {
  auto wnd = std::make_unique<CProgressWnd>();
  ASSERT_TRUE(wnd->CreateAndInit(&owner, PROGRESS_MODE_SCAN));
  Worker worker;
  worker.Start(wnd.get(), 100);
  EXPECT_EQ(wnd->ShowModal(), 1u);
  EXPECT_TRUE(wnd->IsDone());
  EXPECT_EQ(UiWait(worker.finished, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// Test the close by the user: the close button ends the modal loop with 8
// while the worker still sends; the window is not done; the caller sets the
// stop flag and waits (serving sent messages), and the worker ends.
TEST_F(ProgressWindow, UserCloseThenStopFlag) {
  auto wnd = std::make_unique<CProgressWnd>();
  ASSERT_TRUE(wnd->CreateAndInit(&owner, PROGRESS_MODE_RECOVER));
  Worker worker;
  ModalScript script(owner.GetHWND(), {[&](HWND p) { PostClick(p, L"btnClose"); }});
  worker.Start(wnd.get(), 99);  // never finishes by itself
  EXPECT_EQ(wnd->ShowModal(), 8u);
  EXPECT_TRUE(script.Finished());
  EXPECT_FALSE(wnd->IsDone());
  EXPECT_FALSE(IsWindow(wnd->GetHWND()));
  EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
  EXPECT_EQ(WaitForSingleObject(worker.finished, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Sends to the closed window return at once and change nothing.
  EXPECT_TRUE(test_wait::WaitFor([&] { return worker.sends_after_close > 0; }))
      << "the worker never sent to the closed window";
  EXPECT_FALSE(wnd->IsDone());
  worker.stop = true;
  EXPECT_EQ(UiWait(worker.finished, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  wnd.reset();
  EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabNormal);
}

}  // namespace
