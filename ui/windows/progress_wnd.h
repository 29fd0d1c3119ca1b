// The modal progress window of a scan, a recovery or a preview load. The
// worker sends WM_PROGRESS_UPDATE (wParam a percentage, lParam the found
// count, 0 or PROGRESS_FINISHED) synchronously; exactly 100 marks the window
// done and closes it with 1. The window shows what it is sent; a scan's
// worker sends percentages that never fall back, though each pass of the
// scan counts from the disk's start again. The close button closes it with
// 8 and leaves it not done: the caller takes that as the user's
// cancellation, sets its stop flag and waits for the worker with
// UiWait/UiSleep.
//
// The caller's sequence: new; Create(owner window, nullptr, 0, 0, 0, 0, 0,
// 0); Init(owner, mode); start the worker; ShowModal(); stop or wait for
// the worker; delete. CreateAndInit does the first three steps.
//
// Threads: everything on the user-interface thread, except IsDone, which
// workers read before they send.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/windows/vok_base_wnd.h"

// The message a worker sends the window: wParam a percentage, lParam the
// found count, 0 or PROGRESS_FINISHED (-1, the final 100 of a scan).
constexpr UINT WM_PROGRESS_UPDATE = WM_USER + 1;
// The message that tells the window what the scan does now: wParam a
// ScanStage (scan/scan_host.h). Reading the damaged areas again shows its
// own line under the bar; reading shows the mode's.
constexpr UINT WM_PROGRESS_STAGE = WM_USER + 2;

enum ProgressMode {
  PROGRESS_MODE_SCAN = 0,
  PROGRESS_MODE_RECOVER = 1,
  PROGRESS_MODE_FORMAT = 2,  // no caller uses it
  PROGRESS_MODE_LOAD = 3,
};

class CProgressWnd : public CvokBaseDuilibWnd {
 public:
  CProgressWnd() = default;

  // Stores the owner, loads the skin, builds the layout with the mode's
  // texts, dims the owner's tab area, then centres the window over the
  // owner and moves it by (+90, +45).
  void Init(CvokBaseDuilibWnd* owner, ProgressMode mode);
  // Creates the window owned by the owner's window and runs Init; false
  // when the window cannot be created.
  bool CreateAndInit(CvokBaseDuilibWnd* owner, ProgressMode mode);

  // Any thread: a percentage of 100 has arrived.
  bool IsDone() const { return m_bDone.load() != 0; }
  int LastPercent() const { return m_lastPercent; }

  CControlUI* CreateCustomControl(LPCWSTR tag) override;

 protected:
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  using CvokBaseDuilibWnd::Init;
  void BuildForMode(ProgressMode mode);
  // Exactly 100 closes (posted, so the texts still update). Values below 0
  // show 0 and values above 100 show 100 without closing. Every value is
  // shown as it comes: a scan's worker keeps what it sends from falling
  // back (CScanFile::ShownPercent).
  void SetPercent(int percent);
  void SetFoundCount(intptr_t count);
  void SetStage(WPARAM stage);

  std::atomic<uint32_t> m_bDone{0};
  CControlUI* m_pTxtTitle = nullptr;  // not owned (all: the paint manager's)
  CControlUI* m_pTxtWait = nullptr;
  CControlUI* m_pTxtDoing = nullptr;
  CControlUI* m_pTxtProgress = nullptr;
  CProgressUI* m_pProgress = nullptr;
  int32_t m_lastPercent = 0;
  uint32_t m_doingText = 0;  // the mode's text of txtDoing
};
