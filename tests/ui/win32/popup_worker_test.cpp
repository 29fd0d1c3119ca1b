// Boxes asked for by a worker thread while the user-interface thread waits:
// in the progress window's modal loop, or in UiWait. The box must run on the
// user-interface thread (its controls are touched only there), and neither
// side may hang.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "resources/resource_ids.h"
#include "scan/scan_file.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_wnd.h"

namespace {

using namespace popup_test;

// A hang guard only: these waits end in milliseconds when things work.
constexpr DWORD kHangGuardMs = static_cast<DWORD>(test_wait::kStateTimeoutMs);

class WorkerBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    UiThreadInit();
    ASSERT_TRUE(UiIsUiThread());
    ASSERT_TRUE(owner.Open());
  }
  TestOwner owner;
};

// Test an information box from the worker while the progress window runs
// its modal loop: the box lives on the user-interface thread, the owner
// stays disabled and grey under both, the worker goes on after OK, and its
// final 100 closes the progress window.
TEST_F(WorkerBoxes, InfoBoxDuringProgressModalLoop) {
  auto progress = std::make_unique<CProgressWnd>();
  ASSERT_TRUE(progress->CreateAndInit(&owner, PROGRESS_MODE_RECOVER));
  HWND ph = progress->GetHWND();
  const DWORD ui_thread = GetCurrentThreadId();
  DWORD box_thread = 0;
  bool owner_enabled = true, progress_alive = false;
  int open = 0;
  DWORD tab = 0;
  std::wstring text;
  std::atomic<bool> box_returned{false};
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  ModalScript script(owner.GetHWND(),
                     {[&](HWND box) {
                       box_thread = GetWindowThreadProcessId(box, nullptr);
                       owner_enabled = IsWindowEnabled(owner.GetHWND()) != FALSE;
                       progress_alive = IsWindow(ph) != FALSE;
                       open = owner.OpenPopups();
                       tab = owner.TabColor();
                       text = Control(box, L"txtMsg")->GetText();
                       PostClick(box, L"btnOK");
                     }},
                     L"lbImage");
  std::thread worker([&]() {
    SendMessageW(ph, WM_PROGRESS_UPDATE, 30, 0);
    ShowInfoBox(&owner, false, IDS_RECOVER_FAILED);
    box_returned = true;
    SendMessageW(ph, WM_PROGRESS_UPDATE, 100, 0);
    SetEvent(finished);
  });
  EXPECT_EQ(progress->ShowModal(), 1u);
  EXPECT_EQ(UiWait(finished, kHangGuardMs), static_cast<DWORD>(WAIT_OBJECT_0));
  worker.join();
  CloseHandle(finished);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(box_returned);
  EXPECT_EQ(box_thread, ui_thread);
  EXPECT_FALSE(owner_enabled);
  EXPECT_TRUE(progress_alive);
  EXPECT_EQ(open, 2);
  EXPECT_EQ(tab, CvokBaseDuilibWnd::kTabDimmed);
  EXPECT_EQ(text, L"Failed to recover data!");
  EXPECT_TRUE(progress->IsDone());
  progress.reset();
  EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
  EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabNormal);
  EXPECT_EQ(owner.OpenPopups(), 0);
}

// Test a question box from the worker while the user-interface thread is
// in UiWait for that worker: the wait serves the request, the box runs on
// the user-interface thread, and the worker gets the button's code.
TEST_F(WorkerBoxes, QuestionBoxWhileUiThreadWaits) {
  const DWORD ui_thread = GetCurrentThreadId();
  struct Row {
    const wchar_t* button;
    int expected;
  } rows[] = {{L"btnOK", IDOK}, {L"btnCancel", IDCANCEL}};
  for (const Row& r : rows) {
    SCOPED_TRACE(WideToUtf8(r.button));
    DWORD box_thread = 0;
    std::atomic<int> answer{0};
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ModalScript script(owner.GetHWND(), {[&](HWND box) {
                         box_thread = GetWindowThreadProcessId(box, nullptr);
                         PostClick(box, r.button);
                       }});
    std::thread worker([&]() {
      answer = ShowQuestionBox(&owner, IDS_WARNING, IDS_DISK_IN_USE, IDS_FORMAT);
      SetEvent(finished);
    });
    EXPECT_EQ(UiWait(finished, kHangGuardMs), static_cast<DWORD>(WAIT_OBJECT_0));
    worker.join();
    CloseHandle(finished);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(answer.load(), r.expected);
    EXPECT_EQ(box_thread, ui_thread);
    EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
  }
}

}  // namespace
