// A worker run behind the modal progress window (RunBehindProgress) under
// Wine + Xvfb: the order of its steps, the stop after a 100 and after the
// user's close, and the window kept until the worker has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/ui/win32/popup_fixture.h"
#include "ui/windows/progress_run.h"

namespace {

using namespace popup_test;

class ProgressRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiThreadInit();
    ASSERT_TRUE(owner.Open());
  }
  TestOwner owner;
};

// What one run saw, in the order it happened.
struct Seen {
  std::vector<std::string> steps;  // the user-interface thread's callbacks
  CProgressWnd* window = nullptr;  // what prepare was handed
  std::atomic<bool> prepared{false};
  std::atomic<bool> prepared_before_work{false};
  std::atomic<bool> stop_asked{false};
  std::atomic<bool> work_returned{false};
  bool closed_by_user = false;
  bool release_after_work = false;
};

// A run whose worker sends percentages until it has sent last (100 closes
// the window) or stop was asked; then, like the recovery's failure box, it
// needs the user-interface thread once more (a sent message) before it
// returns, which only a wait that serves sent messages lets it do.
ProgressRun MakeRun(Seen& seen, HWND owner_hwnd, int last) {
  ProgressRun run;
  run.mode = PROGRESS_MODE_RECOVER;
  run.prepare = [&seen](CProgressWnd* w) {
    seen.steps.push_back("prepare");
    seen.window = w;
    seen.prepared = true;
  };
  run.work = [&seen, owner_hwnd, last] {
    seen.prepared_before_work = seen.prepared.load();
    const HWND h = seen.window ? seen.window->GetHWND() : nullptr;
    for (int p = 10; p <= last && !seen.stop_asked.load(); p += 10) {
      SendMessageW(h, WM_PROGRESS_UPDATE, p, 0);
      if (p == 100) break;
      Sleep(2);  // the worker's own pace between sends, not a wait for state
    }
    while (!seen.stop_asked.load()) Sleep(1);
    SendMessageW(owner_hwnd, WM_NULL, 0, 0);
    seen.work_returned = true;
  };
  run.stop = [&seen](bool closed_by_user) {
    seen.steps.push_back("stop");
    seen.closed_by_user = closed_by_user;
    seen.stop_asked = true;
  };
  run.poll_ms = 5;
  run.release = [&seen] {
    seen.steps.push_back("release");
    seen.release_after_work = seen.work_returned.load();
  };
  return run;
}

// Test both ends of a run: the worker's own 100, and the user's close while
// the worker would go on for ever. Each time prepare comes before the
// worker and hands it the window, stop says which end it was, and the
// window is let go of and gone only after the worker has returned.
TEST_F(ProgressRunTest, StopsWaitsAndTearsDown) {
  const struct Row {
    const char* what;
    int last;          // the highest percentage the worker sends
    bool user_closes;  // the close button is pressed
  } rows[] = {
      {"worker reaches 100", 100, false},
      {"user closes first", 90, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Seen seen;
    std::vector<ModalScript::Step> steps;
    if (r.user_closes) steps.push_back([](HWND p) { PostClick(p, L"btnClose"); });
    ModalScript script(owner.GetHWND(), steps);
    EXPECT_EQ(RunBehindProgress(&owner, MakeRun(seen, owner.GetHWND(), r.last)), ProgressRunEnd::kRan);
    EXPECT_EQ(seen.steps, (std::vector<std::string>{"prepare", "stop", "release"}));
    EXPECT_TRUE(script.Finished());
    EXPECT_NE(seen.window, nullptr);
    EXPECT_TRUE(seen.prepared_before_work.load()) << "the worker started before prepare";
    EXPECT_EQ(seen.closed_by_user, r.user_closes);
    EXPECT_TRUE(seen.work_returned.load());
    EXPECT_TRUE(seen.release_after_work) << "the window was let go of while the worker ran";
    EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
    EXPECT_EQ(owner.OpenPopups(), 0);
    EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabNormal);
  }
}

}  // namespace
