// The one interface through which the scan and recovery worker reaches the
// windows: the outcomes it tells the user, the folder chooser and the destination field,
// the progress window, the progress timer, the Recover button and the tab
// redraw. The main window implements it; tests and the headless driver
// implement it without windows.
//
// Threads: every method is called from the worker thread that runs the scan
// or the recovery. An implementation that touches windows hands the work to
// the user-interface thread and waits for it (boxes and the chooser are
// modal: the call returns when the user has closed them).
#pragma once

#include <cstdint>
#include <string>

#include "scan/outcome.h"

// The count that goes with the final 100 of a scan: no count to show.
constexpr intptr_t PROGRESS_FINISHED = -1;

class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Tells the user an outcome: a modal information box over the main window.
  virtual void ShowOutcome(Outcome outcome) = 0;
  // The end of a recovery that did not bring back every ticked file: the
  // failure box, never over the recovery's progress window (the worker has
  // sent its 100; the box waits until the window has gone). recovered of
  // ticked files came back whole; error_file is the path of the error file
  // that names the files that failed (UTF-8), empty when none was written.
  // Modal, like ShowOutcome.
  virtual void ShowRecoveryFailed(uint32_t recovered, uint32_t ticked, const std::string& error_file) = 0;

  // Runs the folder chooser over the progress window; true when a folder was
  // chosen, which is then the destination field's text.
  virtual bool ChooseSaveFolder() = 0;
  // The destination field of the disk page (UTF-8).
  virtual std::string DestinationFieldText() = 0;
  // Root of the volume chosen as the source ("E:\"), empty when none.
  virtual std::string SourceRoot() = 0;

  // The progress window of the running operation.
  virtual bool HasProgressWindow() = 0;
  virtual bool ProgressDone() = 0;
  // Shows the progress window a percentage and the found count (0: none,
  // PROGRESS_FINISHED: the scan's end), and returns once it has; exactly
  // 100 closes it.
  virtual void SendProgress(uint32_t percent, intptr_t count) = 0;
  // A percentage without a count, while the progress window shows and no
  // 100 has closed it.
  void ShowPercent(uint32_t percent) {
    if (HasProgressWindow() && !ProgressDone()) SendProgress(percent, 0);
  }

  // The scan's progress timer, whose ticks come back as
  // CScanFile::ReportProgress on the user-interface thread.
  virtual void StartProgressTimer() = 0;
  virtual void StopProgressTimer() = 0;

  virtual void EnableRecoverButton() = 0;
  // Asks the main window's tab layout to update (the end of a recovery).
  virtual void UpdateTabLayout() = 0;
};
