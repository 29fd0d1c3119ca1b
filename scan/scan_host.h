// The one interface through which the scan and recovery worker reaches the
// windows: the outcomes it tells the user, the folder chooser, the chosen
// source volume, the progress window, the progress timer, the Recover button and the tab
// redraw. The main window implements it; tests and the headless driver
// implement it without windows. How a recovery ended is no call here: it is
// Recover()'s return, which the caller tells the user of.
//
// Threads: every method is called from the worker thread that runs the scan
// or the recovery, or from the user-interface thread (the progress ticks;
// the list page taking a new destination before a recovery). An
// implementation that touches windows hands the work to the user-interface
// thread and waits for it (boxes and the chooser are modal: the call
// returns when the user has closed them).
#pragma once

#include <cstdint>
#include <string>

#include "scan/outcome.h"

// What a scan is doing, for the line under the progress window's bar.
enum class ScanStage : uint32_t {
  kReading,     // reading the source from its start to its end
  kComingBack,  // reading again the damaged areas it stepped over
};

// The count that goes with the final 100 of a scan: no count to show.
constexpr intptr_t PROGRESS_FINISHED = -1;

class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Tells the user an outcome: a modal information box over the main window.
  virtual void ShowOutcome(Outcome outcome) = 0;

  // The source cannot be read (a card pulled out, or one that answers
  // nothing): during a scan (during_scan) or before a recovery reads it.
  // Returns once the host has waited for it (told the user, who put the
  // card back or chose to go on waiting; or a while passed): true to ask
  // the source again (attempt counts the asks since it was lost, from 0),
  // false to give it up: the scan then ends with what it found, the
  // recovery writes nothing. Modal, like ShowOutcome. A host that does not
  // wait gives it up at once.
  virtual bool WaitForSource(bool during_scan, uint32_t attempt) {
    (void)during_scan;
    (void)attempt;
    return false;
  }

  // Runs the folder chooser over the progress window: the folder the user
  // chose (UTF-8), which the disk page's destination field then shows too;
  // empty when the user chose none.
  virtual std::string ChooseSaveFolder() = 0;
  // Root of the volume chosen as the source ("E:\"), empty when none.
  virtual std::string SourceRoot() = 0;

  // The progress window of the running operation.
  virtual bool HasProgressWindow() = 0;
  virtual bool ProgressDone() = 0;
  // Shows the progress window a percentage and the found count (0: none,
  // PROGRESS_FINISHED: the scan's end), and returns once it has; exactly
  // 100 closes it.
  virtual void SendProgress(uint32_t percent, intptr_t count) = 0;
  // Shows the progress window what the scan does now (ScanStage).
  virtual void ShowScanStage(ScanStage stage) = 0;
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
