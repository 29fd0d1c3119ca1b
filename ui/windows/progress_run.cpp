#include "ui/windows/progress_run.h"

#include <atomic>
#include <memory>

#include "platform/framework/win32/framework.h"
#include "platform/toolkit/win32/ui_thread.h"

ProgressRunEnd RunBehindProgress(CvokBaseDuilibWnd* owner, const ProgressRun& run) {
  auto window = std::make_unique<CProgressWnd>();
  if (!window->CreateAndInit(owner, run.mode)) return ProgressRunEnd::kNoWindow;
  if (run.prepare) run.prepare(window.get());
  // The worker's last step. The wait below outlasts the worker, so it may
  // hold `run` and this flag by reference.
  std::atomic<bool> ended{false};
  const bool started = StartWindowWorker([&run, &ended] {
    run.work();
    ended = true;
  });
  if (started) {
    // A window that keeps its input (the main window, whose close stops
    // the operation) stays enabled under the progress window.
    const bool keep_owner = owner != nullptr && owner->KeepsInputDuringProgress();
    if (owner) owner->ProgressRunStarted(window->GetHWND());
    window->ShowModal(!keep_owner);
    if (run.stop) run.stop(!window->IsDone());
    while (!ended.load()) UiSleep(run.poll_ms);
  }
  if (run.release) run.release();
  window.reset();  // destroys its window
  if (started && owner) owner->ProgressRunEnded();
  return started ? ProgressRunEnd::kRan : ProgressRunEnd::kNotStarted;
}
