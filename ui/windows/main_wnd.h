// The program's one main window. It takes over the host dialog's window and
// draws "mainSkin.xml": the title band, the dark left column (recover data,
// format, language, about) and the tab layout with the five wizard pages.
// It owns the scan context, the worker that scans and recovers, and the
// pages, runs the agreement gate at its first show, switches the one
// process-wide language, refreshes the disk lists when a volume arrives or
// leaves, and turns each tick of the scan's progress timer into a progress
// report. It is the scan worker's host.
//
// Threads: the window, its controls and its handlers belong to the
// user-interface thread. The ScanHost methods are called by workers and hand
// every window action to that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "scan/scan_context.h"
#include "scan/scan_file.h"
#include "scan/scan_host.h"
#include "ui/controls/vok_option.h"
#include "ui/pages/about_page.h"
#include "ui/pages/disk_page.h"
#include "ui/pages/file_list_page.h"
#include "ui/pages/file_type_page.h"
#include "ui/pages/format_page.h"
#include "ui/pages/page_host.h"
#include "ui/pages/volume_listing.h"
#include "ui/windows/vok_base_wnd.h"

class CProgressWnd;

// The tab last chosen from the left column: 0, 3 or 4.
extern int32_t g_currentMainTab;

// The scan's progress timer on this window: each tick turns the scan's
// published position into a progress report.
constexpr UINT_PTR IDT_SCAN_PROGRESS = 1;
constexpr UINT SCAN_PROGRESS_INTERVAL = 2000;  // ms

// Version shown under the left column.
constexpr wchar_t kProgramVersion[] = L"v2.0.2";

class CMainWnd : public CvokBaseDuilibWnd, public ScanHost, public CPageHost {
 public:
  CMainWnd();
  ~CMainWnd() override;

  // Host dialog: called after the dialog's window was taken over.
  void Init(CvokBaseDuilibWnd* owner, bool shadow) override;
  void OnUiNotify(TNotifyUI& msg) override;
  CControlUI* CreateCustomControl(LPCWSTR tag) override;

  // Every text of the window and its pages in the current language.
  void ApplyTexts();
  // Volume arrival / removal refresh of the disk lists (disk and format
  // pages only).
  void OnDeviceArrival();
  void OnDeviceRemoval();
  // Drops the thumbnails of the found-file list from the image cache.
  void ReleaseThumbnails();
  // Stops and joins every worker the windows started (the close).
  void StopWorkers();

  // Path of the settings file, whose existence records the agreement.
  static std::wstring SettingsFilePath() { return ::SettingsFilePath(); }

  // CPageHost: what the pages need of this window.
  CvokBaseDuilibWnd* Window() override { return this; }
  CScanContext& ScanContext() override { return m_scanContext; }
  CScanFile& ScanWorker() override { return m_scanFile; }
  // The active progress window of a running operation (set by the page that
  // opened it, cleared when it closes); the worker's progress goes there.
  void SetProgressWindow(CProgressWnd* wnd) override { m_pProgress.store(wnd); }
  void ShowTab(MainTab tab) override;
  void PartitionListingStarted() override;
  void PartitionListingDone() override;
  void EnableScanStart() override { m_fileTypePage.EnableNext(); }
  int ShowFoundFiles() override;
  void StopThumbnails() override;
  std::wstring DestinationText() override { return m_diskPage.DestinationText(); }
  std::wstring ChosenSourceRoot() override;
  std::wstring ChooseSaveFolder(HWND owner) override { return m_diskPage.ChooseSaveFolder(owner); }
  bool CloseRequested() override { return m_closeRequested; }

  // A scan, recovery or preview shows its progress window: the window stays
  // enabled so that its close button still answers, and lets nothing else
  // through. A close meanwhile stops the operation as the progress window's
  // own close does, and the window closes once it has stopped.
  void ProgressRunStarted(HWND progress) override;
  void ProgressRunEnded() override;
  bool KeepsInputDuringProgress() const override { return true; }

  CTabLayoutUI* TabMain() const { return m_pTabMain; }
  CSelectRecoveryDiskPage& DiskPage() { return m_diskPage; }
  CSelectFileTypePage& FileTypePage() { return m_fileTypePage; }
  CShowFileListPage& FileListPage() { return m_fileListPage; }
  CFormatDiskPage& FormatPage() { return m_formatPage; }
  CAboutPage& AboutPage() { return m_aboutPage; }

  // ScanHost: called from the worker threads (and the progress ticks).
  void ShowOutcome(Outcome outcome) override;
  // The question box of a source that cannot be read: Retry (true) or
  // Cancel.
  bool WaitForSource(bool during_scan, uint32_t attempt) override;
  std::string ChooseSaveFolder() override;
  std::string SourceRoot() override;
  bool HasProgressWindow() override;
  bool ProgressDone() override;
  void SendProgress(uint32_t percent, intptr_t count) override;
  void ShowScanStage(ScanStage stage) override;
  void StartProgressTimer() override;
  void StopProgressTimer() override;
  void EnableRecoverButton() override;
  void UpdateTabLayout() override;

 protected:
  LPCWSTR GetWindowClassName() const override { return L"MainWnd"; }
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void BuildLayout();
  // The agreement at the first show; true when the window stays open.
  bool RunAgreementGate();
  // The discard question when the list page shows; true to go on.
  bool ConfirmLeaveList();
  // Fills the current page's disk combo (and, for arrival, volume list).
  void RefreshDiskLists(bool arrival);
  // The close button answers while no popup is open, or only a progress
  // window (whose operation it stops); under a box it shows disabled.
  void OnPopupsChanged() override;
  // Input that reaches the window while a progress window runs over it:
  // only the close and minimise buttons take it.
  bool InputAllowedDuringProgress(UINT msg, LPARAM lParam);
  // A close asked for while a progress window runs: the operation is
  // stopped first.
  void RequestCloseDuringProgress();

  CScanContext m_scanContext;
  // The worker of the scan and of the recovery, working on m_scanContext
  // (built after it and gone before it).
  CScanFile m_scanFile;
  CvokOptionUI* m_pBtnRecovery = nullptr;  // not owned (all: the paint manager's)
  CvokOptionUI* m_pBtnFormat = nullptr;
  CvokOptionUI* m_pBtnLanguage = nullptr;
  CvokOptionUI* m_pBtnAbout = nullptr;
  CControlUI* m_pTxtVersion = nullptr;
  CTabLayoutUI* m_pTabMain = nullptr;
  CSelectRecoveryDiskPage m_diskPage;
  CSelectFileTypePage m_fileTypePage;
  CShowFileListPage m_fileListPage;
  CFormatDiskPage m_formatPage;
  CAboutPage m_aboutPage;

  std::atomic<CProgressWnd*> m_pProgress{nullptr};
  HWND m_runningProgress = nullptr;  // the progress window of a running operation
  bool m_closeRequested = false;     // closed while it ran: close once it has stopped
  bool m_agreementAsked = false;
  bool m_refused = false;  // the agreement was refused: the window never shows
};
