// Drives the real host dialog and main window of the program under Wine +
// Xvfb for the page tests: a script of steps that runs one step per timer
// tick inside whatever message loop the thread runs, clicks posted at the
// centre of named controls, and a host whose disks come from a test supply
// instead of the machine's drives. Nothing here formats or writes anything
// outside the test's own memory disks.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/app/host_dlg.h"
#include "ui/windows/main_wnd.h"

namespace page_rig {

// Steps run one per timer tick; a step returns true when it is done and the
// next runs on a later tick. Timer messages come only when the queue is
// empty, so a click posted by one step has been handled before the next
// step runs. A script still running long after its start closes the
// window given, so a fault fails its test instead of hanging it.
class Script {
 public:
  using Step = std::function<bool()>;
  static constexpr int kMaxTicks = 3000;

  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 10, &Script::Tick);
  }
  ~Script() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  void SetEscape(HWND hwnd) { escape_ = hwnd; }
  bool Finished() const { return next_ == steps_.size(); }
  bool Abandoned() const { return abandoned_; }
  size_t StepsRun() const { return next_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    if (current_ && current_->timer_ == id) current_->Run();
  }
  void Run() {
    if (running_ || Finished()) return;
    if (++ticks_ > kMaxTicks) {
      if (!abandoned_) {
        abandoned_ = true;
        if (escape_) {
          if (HWND popup = popup_test::FindPopup(escape_)) PostMessageW(popup, WM_CLOSE, 2, 0);
          PostMessageW(escape_, WM_CLOSE, 0, 0);
        }
      }
      return;
    }
    running_ = true;
    if (steps_[next_]()) ++next_;
    running_ = false;
  }

  static inline Script* current_ = nullptr;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
  bool running_ = false;
  bool abandoned_ = false;
  HWND escape_ = nullptr;
  UINT_PTR timer_ = 0;
};

// Posts a move, a press and a release at a point of a window's client area.
inline void PostClickAt(HWND hwnd, POINT pt) {
  POINT sp = pt;
  ClientToScreen(hwnd, &sp);
  SetCursorPos(sp.x, sp.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// Clicks a control of the main window at its centre (the real hit-testing
// and notification path runs).
inline bool ClickControl(CMainWnd& wnd, CControlUI* c) {
  if (!c) return false;
  PostClickAt(wnd.GetHWND(), skin_fixture::CenterOf(c));
  return true;
}

// The left column's controls are registered before the pages', so a name
// that both use ("btnFormat") finds the left column's.
inline bool ClickMain(CMainWnd& wnd, const wchar_t* name) {
  return ClickControl(wnd, wnd.PaintManager().FindControl(name));
}

// An accepted agreement for the test: the settings file exists, and one
// made here is removed afterwards.
class AcceptedSettings {
 public:
  AcceptedSettings() : path_(CMainWnd::SettingsFilePath()) {
    if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      made_ = true;
      CloseHandle(h);
    }
  }
  ~AcceptedSettings() {
    if (made_) DeleteFileW(path_.c_str());
  }

 private:
  std::wstring path_;
  bool made_ = false;
};

// The host dialog over the disks of a supply, in the given language.
struct HostRig {
  explicit HostRig(std::function<disk_node_t*()> disks, uint16_t lang = kLangEnglish) {
    SetUiLanguage(lang);
    dlg.MainWnd().ScanContext().disk_source = std::move(disks);
  }
  ~HostRig() { SetUiLanguage(kLangEnglish); }
  CMainWnd& Main() { return dlg.MainWnd(); }
  HWND Hwnd() { return dlg.MainWnd().GetHWND(); }
  // Runs the dialog with the script; the script closes it as its last step.
  void Run(Script& script) {
    script.SetEscape(dlg.GetHWND());
    dlg.DoModal();
  }
  AcceptedSettings settings;
  CTorvaRecoveryToolDlg dlg;
};

}  // namespace page_rig
