// The one interface through which the scan and recovery worker reaches the
// windows: the outcomes it tells the user, the folder chooser, the chosen
// source volume, the progress window, the progress timer, the Recover button and the tab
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

// What a recovery did with the files it was asked for: each ticked file is
// in exactly one of the three kinds.
struct RecoveryReport {
  uint32_t ticked = 0;       // the ticked files it was asked for
  uint32_t whole = 0;        // written whole
  // Written as far as they go, named in the error file: files their own
  // checks rejected (damaged, or cut short before they were lost) and files
  // the scan cut where the source could not be read.
  uint32_t in_part = 0;
  uint32_t not_written = 0;  // not in the output folder (also those never tried)
  // The error file that names every file not written whole (UTF-8), empty
  // when none was written.
  std::string error_file;
  // Number of the output folder written into: <destination>/
  // TorvaRecoveryDir.<n> (the last one, when a full destination made the
  // recovery go on under a new one); 0 when none was made.
  int output_number = 0;
  // 1 when every ticked file is in place whole: the recovery was neither
  // cancelled nor ended early, and no file came back only in part.
  uint32_t ok = 0;
  // 1 when files were left unwritten for another reason than a full
  // destination; the list page then refuses a new recovery until the next
  // scan. Files written in part are no failure.
  uint32_t failed = 0;
  // 1 when a new destination was chosen during the recovery (or refused as
  // lying on the source).
  uint32_t dest_changed = 0;
};

// The count that goes with the final 100 of a scan: no count to show.
constexpr intptr_t PROGRESS_FINISHED = -1;

class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Tells the user an outcome: a modal information box over the main window.
  virtual void ShowOutcome(Outcome outcome) = 0;
  // The end of a recovery that did not bring back every ticked file whole:
  // the box that counts what came back (never over the recovery's progress
  // window: the worker has sent its 100; the box waits until the window has
  // gone). Modal, like ShowOutcome.
  virtual void ShowRecoveryResult(const RecoveryReport& report) = 0;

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
