// One long operation behind the modal progress window, the same way for the
// scan, the recovery and the preview: the window is made over its owner,
// the worker starts, the user-interface thread runs the window's modal
// loop, asks the worker to end when the loop has returned, waits for the
// worker's end while serving sent messages (the worker's progress, boxes
// and folder chooser go through them), and only then deletes the window,
// so no worker ever sends to a window that is gone.
//
// Threads: RunBehindProgress and every callback but `work` run on the
// user-interface thread; `work` runs on a window worker.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/windows/progress_wnd.h"

struct ProgressRun {
  ProgressMode mode = PROGRESS_MODE_SCAN;
  // With the window made, before the worker starts: hands the window to
  // whoever sends the worker's progress, and marks the run started (flags
  // cleared here are cleared before the worker exists, so a stop asked for
  // from now on holds and the wait never takes an earlier run's end for
  // this one's). May be empty.
  std::function<void(CProgressWnd* window)> prepare;
  // The worker's whole job.
  std::function<void()> work;
  // Once the modal loop has returned, while the worker may still run.
  // closed_by_user: the window closed before a 100 arrived (its close
  // button), which the caller takes as a cancel. May be empty.
  std::function<void(bool closed_by_user)> stop;
  // How often the wait for the worker's end looks.
  DWORD poll_ms = 100;
  // Once the worker has ended (or never started), before the window is
  // deleted: whoever was handed the window lets go of it. May be empty.
  std::function<void()> release;
};

enum class ProgressRunEnd {
  kNoWindow,    // the window could not be made: nothing was prepared or run
  kNotStarted,  // prepared and released, but the worker could not start
  kRan,         // the worker ran and has ended
};

ProgressRunEnd RunBehindProgress(CvokBaseDuilibWnd* owner, const ProgressRun& run);
