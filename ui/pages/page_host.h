// What a wizard page needs of the window that holds it, and nothing more:
// the window its layout is built in and its popups are owned by, the scan
// context and the scan worker, the progress window of a running operation,
// the page switch, and the few hand-offs from one page to the next. The main
// window implements it; a page source includes this header, never the main
// window's, so each page can be read and tested on its own.
//
// Threads: user-interface thread, unless a method says otherwise.
#pragma once

#include <windows.h>

#include <string>

class CProgressWnd;
class CScanContext;
class CScanFile;
class CvokBaseDuilibWnd;

// Tab indices of the pages, fixed by the order the main window adds them in.
enum MainTab : int {
  kTabDisk = 0,
  kTabFileType = 1,
  kTabFileList = 2,
  kTabFormat = 3,
  kTabAbout = 4,
};

class CPageHost {
 public:
  // The skinned window the pages are built into: their layouts come from its
  // skin, their notifications from its paint manager, and it owns their
  // popups.
  virtual CvokBaseDuilibWnd* Window() = 0;

  // The scan state, and the worker that scans and recovers.
  virtual CScanContext& ScanContext() = 0;
  virtual CScanFile& ScanWorker() = 0;
  // The progress window of the operation a page runs (null when it ends):
  // the worker's progress goes there.
  virtual void SetProgressWindow(CProgressWnd* wnd) = 0;

  // Shows a page.
  virtual void ShowTab(MainTab tab) = 0;

  // A page's partition listing starts or has ended: the left column's
  // recover and format options rest meanwhile.
  virtual void PartitionListingStarted() = 0;
  virtual void PartitionListingDone() = 0;

  // The disk page's Next: the file-type page may start a scan again (after
  // a lost source it may not until a disk was chosen anew).
  virtual void EnableScanStart() = 0;
  // The end of a scan that read its source: the list page shows the found
  // files and starts making their thumbnails. Returns how many it lists.
  virtual int ShowFoundFiles() = 0;
  // A scan is about to start: the thumbnail worker of the earlier results
  // stops and reads nothing more from the source.
  virtual void StopThumbnails() = 0;

  // The destination field of the disk page, and the root ("E:\") of the
  // source volume chosen there (empty when none, or the whole disk).
  virtual std::wstring DestinationText() = 0;
  virtual std::wstring ChosenSourceRoot() = 0;
  // The folder chooser over owner (null: the main window): the folder
  // chosen, which the destination field then shows too; empty when the user
  // chose none. Any thread.
  virtual std::wstring ChooseSaveFolder(HWND owner) = 0;
  // The window was closed while an operation ran: once the operation has
  // stopped, the page says nothing more and the window closes.
  virtual bool CloseRequested() = 0;

 protected:
  ~CPageHost() = default;
};

// The settings file (scan/destination.h keeps it) as a wide path.
std::wstring SettingsFilePath();
