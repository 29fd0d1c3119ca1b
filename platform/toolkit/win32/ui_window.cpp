/*
 * Binds a C++ object to one window. WindowProc attaches the object at WM_NCCREATE through the
 * creation parameter, and SubclassProc finds it on a window that was taken over. Both route
 * through Dispatch to the virtual HandleMessage, whose default passes the message on to old_proc_
 * or DefWindowProcW. The object pointer lives in GWLP_USERDATA and is cleared at WM_NCDESTROY or
 * in the destructor; after that, messages go straight to DefWindowProcW. ShowModal runs its own
 * message loop, and Dispatch's WM_CLOSE branch gives the owner back its state before the window
 * goes.
 */
#include "platform/toolkit/win32/ui_window.h"

#include <algorithm>

namespace {

HINSTANCE ModuleInstance() { return GetModuleHandleW(nullptr); }

}  // namespace

CWindowWnd::~CWindowWnd() {
  // Nothing to undo when the window is already gone or was never created.
  if (!hwnd_ || !IsWindow(hwnd_)) return;
  if (subclassed_) SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc_));
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // An already registered class is reused as it is; Create then looks up the superclass procedure
  // itself, since old_proc_ of this object is not set on this path.
  if (GetClassInfoExW(ModuleInstance(), GetWindowClassName(), &wc)) return true;
  wc.cbSize = sizeof wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  if (LPCWSTR super = GetSuperClassName()) {
    // A superclass keeps the system class's procedure behind ours.
    WNDCLASSEXW base = {};
    base.cbSize = sizeof base;
    if (!GetClassInfoExW(nullptr, super, &base)) return false;
    // The system class's style, cursor and extra bytes are kept so its procedure finds the window
    // memory it expects, and old_proc_ becomes the target of HandleMessage's default.
    wc.style = base.style | GetClassStyle();
    wc.hCursor = base.hCursor;
    wc.cbClsExtra = base.cbClsExtra;
    wc.cbWndExtra = base.cbWndExtra;
    old_proc_ = base.lpfnWndProc;
  }
  // A class that is already registered (ERROR_CLASS_ALREADY_EXISTS) still counts as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, LPCWSTR name, DWORD style, DWORD ex_style, int x, int y, int cx, int cy,
                        HMENU menu) {
  if (!RegisterWindowClass()) return nullptr;
  if (GetSuperClassName() && !old_proc_) {
    WNDCLASSEXW base = {};
    base.cbSize = sizeof base;
    if (GetClassInfoExW(nullptr, GetSuperClassName(), &base)) old_proc_ = base.lpfnWndProc;
  }
  // Passing this as the creation parameter lets WindowProc bind the object at WM_NCCREATE, before
  // CreateWindowExW returns.
  hwnd_ = CreateWindowExW(ex_style, GetWindowClassName(), name, style, x, y, cx, cy, parent, menu,
                          ModuleInstance(), this);
  return hwnd_;
}

HWND CWindowWnd::Subclass(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  hwnd_ = hwnd;
  // The object is stored before the procedure is swapped, so SubclassProc finds it for the very
  // first message it receives.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  old_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  // SetWindowLongPtrW returns zero on failure and the window keeps its own procedure, so the
  // binding made above is undone.
  if (!old_proc_) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    return nullptr;
  }
  subclassed_ = true;
  return hwnd_;
}

void CWindowWnd::Unsubclass() {
  if (!subclassed_ || !IsWindow(hwnd_)) return;
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc_));
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  old_proc_ = nullptr;
  subclassed_ = false;
}

void CWindowWnd::ShowWindow(bool show, bool focus) {
  if (!IsWindow(hwnd_)) return;
  ::ShowWindow(hwnd_, show ? (focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal(bool disable_owner) {
  if (!IsWindow(hwnd_)) return 0;
  // The owner's enabled state is recorded rather than assumed, so a nested popup restores an outer
  // popup's disabling instead of enabling the owner outright.
  modal_owner_ = GetWindow(hwnd_, GW_OWNER);
  owner_was_enabled_ = modal_owner_ && IsWindowEnabled(modal_owner_);
  modal_ = true;
  modal_result_ = 0;
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  if (modal_owner_ && disable_owner) EnableWindow(modal_owner_, FALSE);
  HWND self = hwnd_;
  MSG msg;
  // The loop ends once the window is destroyed, e.g. after WM_CLOSE reaches the default handler,
  // which destroys it.
  while (IsWindow(self)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT: leave, and let the outer loop see it too.
      if (modal_owner_ && IsWindow(modal_owner_)) EnableWindow(modal_owner_, owner_was_enabled_);
      modal_ = false;
      PostQuitMessage(static_cast<int>(msg.wParam));
      return modal_result_;
    }
    // GetMessageW returns -1 on error; the loop stops instead of spinning on it.
    if (got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  modal_ = false;
  return modal_result_;
}

void CWindowWnd::Close(UINT code) {
  if (IsWindow(hwnd_)) ::PostMessageW(hwnd_, WM_CLOSE, code, 0);
}

void CWindowWnd::CenterWindow() {
  if (!IsWindow(hwnd_)) return;
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  HWND ref = owner ? owner : hwnd_;
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfo(MonitorFromWindow(ref, MONITOR_DEFAULTTONEAREST), &mi);
  RECT area = mi.rcWork;
  RECT center = area;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &center);
  // Example: work area 0 to 1920, window 400 wide, owner spanning 1700 to 2100. x is 1900 - 200 =
  // 1700, then clamped to 1920 - 400 = 1520 so the window stays inside the work area.
  int x = (center.left + center.right) / 2 - w / 2;
  int y = (center.top + center.bottom) / 2 - h / 2;
  x = std::max<int>(area.left, std::min<int>(x, area.right - w));
  y = std::max<int>(area.top, std::min<int>(y, area.bottom - h));
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  if (!IsWindow(hwnd_)) return;
  RECT rc = {0, 0, cx, cy};
  RECT client, window;
  GetClientRect(hwnd_, &client);
  GetWindowRect(hwnd_, &window);
  // GetClientRect has its origin at 0,0, so client.right is the client width. E.g. a 816 by 639
  // window with an 800 by 600 client gives 16 and 39, and ResizeClient(640, 480) then sets 656 by
  // 519.
  int extra_w = (window.right - window.left) - client.right;
  int extra_h = (window.bottom - window.top) - client.bottom;
  SetWindowPos(hwnd_, nullptr, 0, 0, rc.right + extra_w, rc.bottom + extra_h,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(hwnd_, msg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(hwnd_, msg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (old_proc_) return CallWindowProcW(old_proc_, hwnd_, msg, wParam, lParam);
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT CWindowWnd::Dispatch(CWindowWnd* self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Close's code arrives here as wParam and becomes ShowModal's return value.
  if (msg == WM_CLOSE && self->modal_) {
    // The popup is closing: hand the owner back its previous state before
    // the window goes, so activation returns to the owner.
    self->modal_result_ = static_cast<UINT>(wParam);
    HWND owner = self->modal_owner_;
    if (owner && IsWindow(owner)) {
      // The owner is enabled before HandleMessage may destroy the window, since a disabled owner
      // cannot take the activation that the closing window gives up.
      EnableWindow(owner, self->owner_was_enabled_);
      if (self->owner_was_enabled_) SetFocus(owner);
    }
    LRESULT r = self->HandleMessage(msg, wParam, lParam);
    // A handler that kept the window open keeps the owner disabled too.
    if (IsWindow(hwnd) && IsWindowVisible(hwnd) && owner && IsWindow(owner)) EnableWindow(owner, FALSE);
    return r;
  }
  // WM_NCDESTROY is the last message a window receives. The binding is dropped first and
  // OnFinalMessage runs last, because it may delete the object and self must not be touched after
  // it.
  if (msg == WM_NCDESTROY) {
    LRESULT r = self->HandleMessage(msg, wParam, lParam);
    if (self->subclassed_) {
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->old_proc_));
      self->subclassed_ = false;
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnFinalMessage(hwnd);
    return r;
  }
  return self->HandleMessage(msg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  // WM_NCCREATE is the first message that carries the creation parameter; messages that arrive
  // before it find no object and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return Dispatch(self, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return Dispatch(self, hwnd, msg, wParam, lParam);
}
