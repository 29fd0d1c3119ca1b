// A window object bound to one HWND: creates its window (or takes over an
// existing one by subclassing), routes messages to HandleMessage, and runs
// the modal loop of popups. Window thread only, except Close, which posts.
#pragma once

#include <windows.h>

class CWindowWnd {
 public:
  CWindowWnd() = default;
  // A window that outlives its object is handed back to its previous (or
  // the system's default) procedure, so late messages find no dangling
  // object. Destroy windows before their objects where it matters.
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return hwnd_; }
  operator HWND() const { return hwnd_; }

  // Registers the class on first use (class name, style and cursor from the
  // virtuals below) and creates the window; null on failure.
  HWND Create(HWND parent, LPCWSTR name, DWORD style, DWORD ex_style, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU menu = nullptr);
  // Takes over an existing window: its procedure stays behind this object
  // and receives every message HandleMessage passes on.
  HWND Subclass(HWND hwnd);
  void Unsubclass();

  void ShowWindow(bool show = true, bool focus = true);
  // Shows the window, disables its owner and dispatches messages until the
  // window is destroyed. Returns the code given to Close (the wParam of the
  // WM_CLOSE that ended it). The owner's enabled state from before the call
  // is restored when WM_CLOSE arrives, so nested popups leave an owner that
  // an outer popup disabled still disabled. A WM_QUIT ends the loop and is
  // posted again. With disable_owner false the owner stays enabled: it
  // keeps the input it lets through itself (a window that can still be
  // closed while a long operation shows its progress).
  UINT ShowModal(bool disable_owner = true);
  // Posts WM_CLOSE with the code when the window still exists. Any thread.
  void Close(UINT code = IDOK);
  // Centres over the owner, or over the work area of the owner's monitor
  // when there is no owner or it is minimised, clamped to that work area.
  void CenterWindow();
  void ResizeClient(int cx, int cy);
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  bool IsModalRunning() const { return modal_; }

 protected:
  virtual LPCWSTR GetWindowClassName() const = 0;
  virtual LPCWSTR GetSuperClassName() const { return nullptr; }
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  // Default: the previous window procedure (subclassed windows) or the
  // system's default procedure.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY; the object may delete itself here, except while
  // ShowModal runs for it.
  virtual void OnFinalMessage(HWND hwnd) {}

  HWND hwnd_ = nullptr;
  WNDPROC old_proc_ = nullptr;
  bool subclassed_ = false;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT Dispatch(CWindowWnd* self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool RegisterWindowClass();

  bool modal_ = false;
  UINT modal_result_ = 0;
  HWND modal_owner_ = nullptr;
  bool owner_was_enabled_ = false;
};
