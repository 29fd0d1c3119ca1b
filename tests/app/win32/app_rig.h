// Drivers for tests of the real main window under Wine + Xvfb: a script of
// steps run one per timer tick inside whatever message loop the thread runs
// (the host dialog's, a popup's, the progress window's), mouse messages
// posted at points of the window so the real hit-testing runs, the popups
// over the window, and the settings file kept as it was.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/win32/framework.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/windows/main_wnd.h"

namespace app_rig {

// A step returns true when it is done; the next one runs on a later tick. A
// script that has not finished long after its start closes any popup and
// then the window given, so a fault fails the test instead of hanging it.
class Script {
 public:
  using Step = std::function<bool()>;
  static constexpr int kMaxTicks = 1500;

  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 20, &Script::Tick);
  }
  ~Script() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  void SetEscape(HWND hwnd) { escape_ = hwnd; }
  bool Finished() const { return next_ == steps_.size(); }
  size_t StepsRun() const { return next_; }
  bool Abandoned() const { return abandoned_; }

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

// Posts a move, a press and a release at a client point of the window.
inline void PostClickAt(HWND hwnd, POINT pt) {
  POINT sp = pt;
  ClientToScreen(hwnd, &sp);
  SetCursorPos(sp.x, sp.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// The same at the centre of a control; false when it has no place yet.
inline bool PostClick(CMainWnd& wnd, CControlUI* c) {
  if (!c) return false;
  RECT rc = c->GetPos();
  if (rc.right <= rc.left || rc.bottom <= rc.top) return false;
  PostClickAt(wnd.GetHWND(), skin_fixture::CenterOf(c));
  return true;
}

// The text of the information box over the window, or null when none shows.
inline HWND InfoBox(CMainWnd& wnd) { return popup_test::FindPopupWith(wnd.GetHWND(), L"lbImage"); }
inline std::wstring InfoText(HWND box) {
  CControlUI* msg = popup_test::Control(box, L"txtMsg");
  return msg ? msg->GetText() : L"<none>";
}

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadAll(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// The prefix's settings file as an accepted agreement leaves it (so no
// agreement shows), put back as it was afterwards.
class AcceptedSettings {
 public:
  AcceptedSettings() : path_(CMainWnd::SettingsFilePath()) {
    had_ = FileExists(path_);
    if (had_) saved_ = ReadAll(path_);
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  ~AcceptedSettings() {
    DeleteFileW(path_.c_str());
    if (!had_) return;
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, saved_.data(), static_cast<DWORD>(saved_.size()), &put, nullptr);
    CloseHandle(h);
  }

 private:
  std::wstring path_;
  bool had_ = false;
  std::string saved_;
};

}  // namespace app_rig
