// Test owner and drivers for the popups under Wine + Xvfb: a skinned owner
// window built from the real main layout (so it has "tabMain"), a script of
// steps that runs inside a popup's modal loop, mouse clicks posted at named
// controls so the real hit-testing runs, and window captures saved as PNG.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "resources/res_string.h"
#include "tests/support/win32/wait_for.h"
#include "tests/toolkit/win32/skin_fixture.h"
#include "ui/controls/vok_controls.h"
#include "ui/windows/vok_base_wnd.h"

namespace popup_test {

using skin_fixture::Pump;

// The owner: the main layout in a skinned window at a fixed place.
class TestOwner : public CvokBaseDuilibWnd {
 public:
  static constexpr int kX = 100, kY = 100;

  bool Open() {
    if (!Create(nullptr, nullptr, 0, 0, kX, kY, 0, 0)) return false;
    Init(nullptr, true);
    CControlUI* root = BuildFromXml(L"mainSkin.xml");
    if (!root) return false;
    m_paintManager.AttachDialog(root);
    m_paintManager.AddNotifier(this);
    m_pBtnMin = m_paintManager.FindControl(L"btnMin");
    m_pBtnMax = m_paintManager.FindControl(L"btnMax");
    m_pBtnClose = m_paintManager.FindControl(L"btnClose");
    SetWindowPos(hwnd_, nullptr, kX, kY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    Pump(hwnd_);
    return true;
  }
  CControlUI* CreateCustomControl(LPCWSTR tag) override { return CreateVokControl(tag); }
  void OnUiNotify(TNotifyUI& msg) override {
    CvokBaseDuilibWnd::OnUiNotify(msg);
    if (msg.sType != L"click" || !msg.pSender) return;
    std::string entry = WideToUtf8(msg.pSender->GetName());
    if (auto* opt = static_cast<COptionUI*>(msg.pSender->GetInterface(L"Option")))
      entry += opt->IsSelected() ? "+" : "-";
    clicks.push_back(entry);
  }
  DWORD TabColor() {
    CControlUI* tab = m_paintManager.FindControl(L"tabMain");
    return tab ? tab->GetBkColor() : 0;
  }
  RECT Rect() const {
    RECT rc = {};
    GetWindowRect(hwnd_, &rc);
    return rc;
  }
  std::vector<std::string> clicks;
};

// The skinned window object behind a window of this process, or null.
inline CvokBaseDuilibWnd* WindowObject(HWND hwnd) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (wcscmp(cls, L"BaseDuilibWnd") != 0) return nullptr;
  auto* base = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return base ? dynamic_cast<CvokBaseDuilibWnd*>(base) : nullptr;
}

struct PopupSearch {
  HWND owner;
  const wchar_t* control;  // null: any enabled popup
  HWND found;
};

inline BOOL CALLBACK PopupSearchProc(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<PopupSearch*>(lp);
  if (GetWindow(hwnd, GW_OWNER) != s->owner || !IsWindowVisible(hwnd)) return TRUE;
  CvokBaseDuilibWnd* w = WindowObject(hwnd);
  if (!w) return TRUE;
  if (s->control ? !w->PaintManager().FindControl(s->control) : !IsWindowEnabled(hwnd)) return TRUE;
  s->found = hwnd;
  return FALSE;
}

// The first visible, enabled popup of this thread owned by owner, or null.
inline HWND FindPopup(HWND owner) {
  PopupSearch s = {owner, nullptr, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), PopupSearchProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The visible popup over owner whose layout has the named control, or null.
inline HWND FindPopupWith(HWND owner, const wchar_t* control) {
  PopupSearch s = {owner, control, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), PopupSearchProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

inline BOOL CALLBACK ShadowSearchProc(HWND hwnd, LPARAM lp) {
  auto* host = reinterpret_cast<HWND*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (GetWindow(hwnd, GW_OWNER) != *host || wcscmp(cls, L"NocteShadowWnd") != 0 || !IsWindowVisible(hwnd))
    return TRUE;
  *host = nullptr;  // found
  return FALSE;
}

// Whether a visible drop shadow window is owned by the window.
inline bool HasShadow(HWND hwnd) {
  HWND h = hwnd;
  EnumThreadWindows(GetCurrentThreadId(), ShadowSearchProc, reinterpret_cast<LPARAM>(&h));
  return h == nullptr;
}

inline CControlUI* Control(HWND popup, const wchar_t* name) {
  CvokBaseDuilibWnd* w = WindowObject(popup);
  return w ? w->PaintManager().FindControl(name) : nullptr;
}

// Posts a move, a press and a release at the centre of the named control;
// the modal loop that runs the popup delivers them.
inline bool PostClick(HWND popup, const wchar_t* name) {
  CControlUI* c = Control(popup, name);
  if (!c) return false;
  POINT pt = skin_fixture::CenterOf(c);
  POINT sp = pt;
  ClientToScreen(popup, &sp);
  SetCursorPos(sp.x, sp.y);
  PostMessageW(popup, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  PostMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(popup, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
  return true;
}

// Steps run one per timer tick inside whatever message loop this thread
// runs next (a popup's modal loop). Each step gets the popup over the owner
// whose layout has the marker control (any enabled popup without a
// marker). Posted clicks are delivered before the next tick, since timer
// messages come only when the queue is empty. A step that finds no popup
// waits for a later tick, however many that takes on a loaded machine. So
// that a broken popup fails its test instead of hanging it, a popup still
// open long after the script's start is closed with kAbandoned (and the
// test fails, naming the step).
class ModalScript {
 public:
  using Step = std::function<void(HWND popup)>;
  static constexpr ULONGLONG kTimeoutMs = test_wait::kStateTimeoutMs;
  static constexpr UINT kAbandoned = 0x7777;

  ModalScript(HWND owner, std::vector<Step> steps, const wchar_t* marker = nullptr)
      : owner_(owner), marker_(marker), steps_(std::move(steps)), start_(GetTickCount64()) {
    outer_ = current_;
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 15, &ModalScript::Tick);
  }
  ~ModalScript() {
    if (timer_) KillTimer(nullptr, timer_);
    current_ = outer_;
  }
  bool Finished() const { return next_ == steps_.size(); }
  size_t StepsRun() const { return next_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    for (ModalScript* s = current_; s; s = s->outer_)
      if (s->timer_ == id) s->Run();
  }
  void Run() {
    if (running_) return;
    HWND popup = marker_ ? FindPopupWith(owner_, marker_) : FindPopup(owner_);
    if (GetTickCount64() - start_ > kTimeoutMs) {
      if (popup && !abandoned_) {
        abandoned_ = true;
        ADD_FAILURE() << "a popup was still open " << kTimeoutMs / 1000 << " s after its script started, "
                      << (Finished() ? std::string("after the last step")
                                     : "at step " + std::to_string(next_) + " of " + std::to_string(steps_.size()))
                      << ": closed as abandoned";
      }
      if (popup) PostMessageW(popup, WM_CLOSE, kAbandoned, 0);
      return;
    }
    if (Finished() || !popup) return;
    running_ = true;
    size_t i = next_++;
    steps_[i](popup);
    running_ = false;
  }

  static inline ModalScript* current_ = nullptr;
  ModalScript* outer_ = nullptr;
  HWND owner_;
  const wchar_t* marker_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  ULONGLONG start_ = 0;
  bool running_ = false;
  bool abandoned_ = false;
  UINT_PTR timer_ = 0;
};

// Expected place of a popup: centred over the owner, then (+90, +45).
inline POINT ExpectedTopLeft(const RECT& owner, int w, int h) {
  return POINT{(owner.left + owner.right) / 2 - w / 2 + CvokBaseDuilibWnd::kPopupShiftX,
               (owner.top + owner.bottom) / 2 - h / 2 + CvokBaseDuilibWnd::kPopupShiftY};
}

// A window's pixels as 0xRRGGBB rows; from_screen reads what the screen
// shows in the window's rectangle grown by margin (shadow included).
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0xDEADBEEF;
    return px[static_cast<size_t>(y) * w + x];
  }
};

inline Shot CaptureWindow(HWND hwnd, bool from_screen = false, int margin = 0) {
  Shot s;
  RECT rc;
  GetWindowRect(hwnd, &rc);
  InflateRect(&rc, margin, margin);
  s.w = rc.right - rc.left;
  s.h = rc.bottom - rc.top;
  uint32_t* bits = nullptr;
  HBITMAP bmp = UiCreateDib32(s.w, s.h, &bits);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  if (from_screen) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    BitBlt(mem, 0, 0, s.w, s.h, screen, rc.left, rc.top, SRCCOPY);
  } else {
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  }
  GdiFlush();
  s.px.assign(bits, bits + static_cast<size_t>(s.w) * s.h);
  for (uint32_t& p : s.px) p &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  DeleteObject(bmp);
  return s;
}

// Writes the shot as PNG into $TORVA_SCREENSHOT_DIR when that is set.
inline void SaveShot(const Shot& s, const std::string& name) {
  const char* dir = getenv("TORVA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::vector<uint8_t> png =
      skin_fixture::MakePng(s.w, s.h, [&](int x, int y) { return 0xFF000000u | s.At(x, y); });
  std::string path = std::string(dir) + "/" + name + ".png";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
  }
}

// Sets the language for one test and restores English afterwards.
struct LanguageScope {
  explicit LanguageScope(uint16_t lang) { SetUiLanguage(lang); }
  ~LanguageScope() { SetUiLanguage(kLangEnglish); }
};

}  // namespace popup_test
