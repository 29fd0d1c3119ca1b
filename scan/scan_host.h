// The one interface through which the scan and recovery worker reaches the
// windows: information boxes, the folder chooser and the destination field,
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

// WM_PROGRESS_UPDATE's lParam of the final 100 of a scan.
constexpr intptr_t PROGRESS_FINISHED = -1;

class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Modal information box over the main window; success picks the picture.
  virtual void ShowInfoBox(bool success, uint32_t string_id) = 0;
  // The end of a recovery that did not bring back every ticked file: the
  // failure box, never over the recovery's progress window (the worker has
  // sent its 100; the box waits until the window has gone). recovered of
  // ticked files came back whole; error_file is the path of the error file
  // that names the files that failed (UTF-8), empty when none was written.
  // Modal, like ShowInfoBox.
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
  // WM_PROGRESS_UPDATE, sent synchronously: percent and the found count, 0
  // or PROGRESS_FINISHED.
  virtual void SendProgress(uint32_t percent, intptr_t count) = 0;
  // A percentage without a count, while the progress window shows and no
  // 100 has closed it.
  void ShowPercent(uint32_t percent) {
    if (HasProgressWindow() && !ProgressDone()) SendProgress(percent, 0);
  }

  // The main window's IDT_SCAN_PROGRESS timer.
  virtual void StartProgressTimer() = 0;
  virtual void StopProgressTimer() = 0;

  virtual void EnableRecoverButton() = 0;
  // Asks the main window's tab layout to update (the end of a recovery).
  virtual void UpdateTabLayout() = 0;
};
