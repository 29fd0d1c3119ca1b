// The soft drop shadow of a frameless skinned window: a layered,
// click-through popup owned by the window (the host), a margin larger on
// every side, whose per-pixel alpha comes from the host's shape
// (shadow_bitmap.h). It follows the host by subclassing the host's window
// procedure: moves with it, hides while the host is hidden, maximised or
// minimised, and redraws when the host's size changes. While desktop
// composition is on it stops following size changes and show/hide notices.
//
// Threads: a shadow lives on the thread of its host (an information box
// shown from a worker has its shadow there). The process-wide registry of
// hosts is guarded by a lock, so hosts on two threads may come and go at once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/windows/shadow_bitmap.h"

class CWndShadow {
 public:
  enum : uint8_t {
    SHADOW_ENABLED = 1,
    SHADOW_VISIBLE = 2,
    SHADOW_HOST_VISIBLE = 4,
    SHADOW_COMPOSITION = 8,
  };

  CWndShadow() = default;
  // Unregisters a host that outlives its shadow object and gives the host
  // its own window procedure back, so a late message never reaches a dead
  // object. Normally the shadow window has died with its host already.
  virtual ~CWndShadow();
  CWndShadow(const CWndShadow&) = delete;
  CWndShadow& operator=(const CWndShadow&) = delete;

  // Once per process, before the first window: finds UpdateLayeredWindow
  // (without it no shadow is ever made) and the composition query, and
  // registers the shadow window class. FALSE when already done or when
  // layered windows are missing.
  static BOOL RegisterShadowClass(HINSTANCE instance);

  // At the host's first WM_SHOWWINDOW: creates the shadow window, subclasses
  // the host and applies the program's style. The caller then runs ForceShow.
  void Attach(HWND host);

  // Sets size 8, sharpness 10, darkness 128, offsets (0, 0), colour 0x808080.
  void ApplyStyle();

  // Recomputes the status from the host's style and shows (redrawn) or
  // hides the shadow accordingly.
  void RefreshVisibility(HWND host);

  // The same recomputation, but always shows and redraws the shadow.
  void ForceShow(HWND host);

  // Renders the shadow for the host's current rectangle and shape into the
  // layered window, and moves the window to match.
  void Redraw(HWND host);

  // Style setters; values are clamped (see ClampShadowStyle) and the shadow
  // is redrawn when it is showing.
  void SetSize(int size);
  void SetSharpness(int sharpness);
  void SetDarkness(int darkness);
  void SetPosition(int offset_x, int offset_y);
  void SetColor(COLORREF color);

  HWND ShadowWindow() const { return m_hShadowWnd; }
  uint8_t Status() const { return m_status; }
  bool IsAttached() const { return m_host != nullptr; }
  // The style as the bitmap maths takes it (clamped).
  ShadowStyle Style() const;

  // The composition query, as DwmIsCompositionEnabled. RegisterShadowClass
  // finds the system's; tests and hosts without dwmapi may replace it
  // (null: composition counts as off).
  // The host's shape as one span per row of a w by h host: its window
  // region when it has one, else the whole rectangle.
  static std::vector<ShadowSpan> HostSpans(HWND host, int w, int h);

  using CompositionQuery = HRESULT(WINAPI*)(BOOL*);
  static void SetCompositionQuery(CompositionQuery query);

 private:
  static LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static bool CompositionEnabled();
  void RecomputeStatus(HWND host);
  void ShowShadow(HWND host);
  void HideShadow();
  void RedrawIfVisible();

  HWND m_hShadowWnd = static_cast<HWND>(INVALID_HANDLE_VALUE);
  WNDPROC m_prevHostProc = nullptr;
  uint8_t m_status = 0;
  uint8_t m_darkness = 150;   // alpha of the shadow's core
  uint8_t m_sharpness = 5;    // width of the soft edge, pixels
  int8_t m_size = 8;          // margin beyond the host on each side
  int8_t m_offsetX = 5;       // shift relative to the host
  int8_t m_offsetY = 5;
  uint32_t m_lastHostSize = 0;  // last WM_SIZE lParam: width low, height high
  uint8_t m_pendingRedraw = 0;  // redraw at the host's next WM_PAINT
  COLORREF m_color = 0;
  HWND m_host = nullptr;  // not owned; set by Attach, cleared at WM_NCDESTROY
};
