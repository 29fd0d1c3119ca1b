/*
 * Gives a host window a drop shadow drawn in a separate layered window that the host owns, and
 * subclasses the host's procedure so the shadow follows its moves, sizes, shows, paints and
 * destruction. RegisterShadowClass must run before Attach, which otherwise does nothing. It
 * resolves UpdateLayeredWindow and the composition query and registers the shadow class. A
 * process-wide map from host to CWndShadow lets the single static HostWindowProc find its object.
 * m_status combines ENABLED, COMPOSITION, HOST_VISIBLE and VISIBLE, and the shadow follows the
 * host only while it is enabled and composition is off.
 */
#include "ui/windows/wnd_shadow.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF,
                                            BLENDFUNCTION*, DWORD);

constexpr wchar_t kShadowClass[] = L"NocteShadowWnd";

// Process-wide, set up once by RegisterShadowClass on the user-interface
// thread before any window exists.
UpdateLayeredWindowFn g_updateLayeredWindow = nullptr;
// Null counts as composition off; SetCompositionQuery can replace it.
CWndShadow::CompositionQuery g_isCompositionEnabled = nullptr;
HINSTANCE g_instance = nullptr;

// Host window -> its shadow. The user-interface thread and a worker that
// shows an information box may use it at the same time, hence the lock; it
// is never held while a window procedure runs.
std::mutex g_shadowRegistryLock;
// One entry per host; a second Attach for the same host overwrites the entry.
std::map<HWND, CWndShadow*> g_shadowRegistry;

// A null module gives null; the cast through void(*)() turns the FARPROC into the typed pointer.
template <typename Fn>
Fn ProcAddress(HMODULE module, const char* name) {
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

// The lock is released on return, so the caller uses the pointer without it.
CWndShadow* FindShadow(HWND host) {
  std::lock_guard<std::mutex> lock(g_shadowRegistryLock);
  auto it = g_shadowRegistry.find(host);
  return it == g_shadowRegistry.end() ? nullptr : it->second;
}

// Both null and INVALID_HANDLE_VALUE mean there is no shadow window.
bool IsShadowWindow(HWND hwnd) {
  return hwnd && hwnd != static_cast<HWND>(INVALID_HANDLE_VALUE) && IsWindow(hwnd);
}

}  // namespace

// The host's shape as row spans: its window region when it has one, else
// its rectangle.
std::vector<ShadowSpan> CWndShadow::HostSpans(HWND host, int w, int h) {
  // An empty region serves as the buffer GetWindowRgn copies the host's region into; if it cannot
  // be made, the rectangle is used.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  if (!rgn) return RectangleSpans(w, h);
  std::vector<ShadowSpan> spans;
  // ERROR also covers a host with no window region, which gets its plain rectangle.
  if (GetWindowRgn(host, rgn) == ERROR) {
    spans = RectangleSpans(w, h);
  } else {
    // The first call asks only for the size of the region data.
    const DWORD bytes = GetRegionData(rgn, 0, nullptr);
    // At least a header's worth, so rd->rdh stays readable even when the size query returned 0.
    std::vector<uint8_t> data(bytes >= sizeof(RGNDATAHEADER) ? bytes : sizeof(RGNDATAHEADER));
    RGNDATA* rd = reinterpret_cast<RGNDATA*>(data.data());
    // The second call must fill exactly the size reported, or the rectangle is used instead.
    if (bytes == 0 || GetRegionData(rgn, bytes, rd) != bytes) {
      spans = RectangleSpans(w, h);
    } else {
      const RECT* rects = reinterpret_cast<const RECT*>(rd->Buffer);
      // The count comes from the system; still keep it inside the buffer.
      const size_t room = (data.size() - sizeof(RGNDATAHEADER)) / sizeof(RECT);
      const size_t n = rd->rdh.nCount < room ? rd->rdh.nCount : room;
      std::vector<ShadowRect> sr(n);
      for (size_t i = 0; i < n; i++) {
        sr[i] = ShadowRect{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
      }
      spans = SpansFromRects(sr.data(), sr.size(), w, h);
    }
  }
  // Reached on every path after the region was created, so it is always freed.
  DeleteObject(rgn);
  return spans;
}

// The entry is erased only while it still points at this object, since another shadow may have
// registered the same host since.
CWndShadow::~CWndShadow() {
  if (m_host) {
    std::lock_guard<std::mutex> lock(g_shadowRegistryLock);
    auto it = g_shadowRegistry.find(m_host);
    if (it != g_shadowRegistry.end() && it->second == this) {
      g_shadowRegistry.erase(it);
      // The previous procedure goes back only while HostWindowProc is the current one, so a
      // procedure installed later is not cut out.
      if (IsWindow(m_host) &&
          GetWindowLongPtrW(m_host, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(HostWindowProc)) {
        SetWindowLongPtrW(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_prevHostProc));
      }
    }
  }
  if (IsShadowWindow(m_hShadowWnd)) DestroyWindow(m_hShadowWnd);
}

// A non-null g_updateLayeredWindow marks the work done; FALSE means either a repeat call or that
// UpdateLayeredWindow is missing.
BOOL CWndShadow::RegisterShadowClass(HINSTANCE instance) {
  if (g_updateLayeredWindow) return FALSE;  // a second call does nothing
  HMODULE user32 = LoadLibraryW(L"USER32.DLL");
  g_updateLayeredWindow = ProcAddress<UpdateLayeredWindowFn>(user32, "UpdateLayeredWindow");
  if (!g_updateLayeredWindow) return FALSE;

  // Without dwmapi the query stays null and composition counts as off.
  if (HMODULE dwm = LoadLibraryW(L"dwmapi.dll")) {
    g_isCompositionEnabled = ProcAddress<CompositionQuery>(dwm, "DwmIsCompositionEnabled");
  }

  g_instance = instance;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  // The shadow window handles no messages of its own; it is only a surface for
  // UpdateLayeredWindow.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kShadowClass;
  RegisterClassExW(&wc);
  return TRUE;
}

void CWndShadow::SetCompositionQuery(CompositionQuery query) { g_isCompositionEnabled = query; }

// False when there is no query, when the query fails, or when it reports composition off.
bool CWndShadow::CompositionEnabled() {
  BOOL on = FALSE;
  return g_isCompositionEnabled && SUCCEEDED(g_isCompositionEnabled(&on)) && on;
}

// The members are narrow integers, so the style is clamped again on every read.
ShadowStyle CWndShadow::Style() const {
  ShadowStyle s;
  s.size = m_size;
  s.sharpness = m_sharpness;
  s.darkness = m_darkness;
  s.offset_x = m_offsetX;
  s.offset_y = m_offsetY;
  s.color = m_color;
  return ClampShadowStyle(s);
}

// Does nothing unless the class is registered, this object is not yet attached and the host is a
// window.
void CWndShadow::Attach(HWND host) {
  if (!g_updateLayeredWindow || m_host || !IsWindow(host)) return;

  m_hShadowWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, nullptr,
                                 WS_POPUPWINDOW, CW_USEDEFAULT, 0, 0, 0, host, nullptr,
                                 g_instance, nullptr);
  if (!m_hShadowWnd) {
    // No shadow window: the host works without a shadow.
    m_hShadowWnd = static_cast<HWND>(INVALID_HANDLE_VALUE);
    return;
  }
  m_host = host;
  {
    std::lock_guard<std::mutex> lock(g_shadowRegistryLock);
    // The entry must exist before the procedure is swapped, since HostWindowProc sends unknown
    // hosts to DefWindowProcW.
    g_shadowRegistry[host] = this;
  }

  m_status = SHADOW_ENABLED;
  if (CompositionEnabled()) m_status |= SHADOW_COMPOSITION;
  RefreshVisibility(host);

  m_prevHostProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HostWindowProc)));
  ApplyStyle();
}

void CWndShadow::RedrawIfVisible() {
  if ((m_status & SHADOW_VISIBLE) && m_host) Redraw(m_host);
}

// The current style with one field replaced is clamped, then stored: SetSize(50) stores 32.
void CWndShadow::SetSize(int size) {
  ShadowStyle s = Style();
  s.size = size;
  m_size = static_cast<int8_t>(ClampShadowStyle(s).size);
  RedrawIfVisible();
}

void CWndShadow::SetSharpness(int sharpness) {
  ShadowStyle s = Style();
  s.sharpness = sharpness;
  m_sharpness = static_cast<uint8_t>(ClampShadowStyle(s).sharpness);
  RedrawIfVisible();
}

void CWndShadow::SetDarkness(int darkness) {
  ShadowStyle s = Style();
  s.darkness = darkness;
  m_darkness = static_cast<uint8_t>(ClampShadowStyle(s).darkness);
  RedrawIfVisible();
}

void CWndShadow::SetPosition(int offset_x, int offset_y) {
  ShadowStyle s = Style();
  s.offset_x = offset_x;
  s.offset_y = offset_y;
  const ShadowStyle c = ClampShadowStyle(s);
  m_offsetX = static_cast<int8_t>(c.offset_x);
  m_offsetY = static_cast<int8_t>(c.offset_y);
  RedrawIfVisible();
}

void CWndShadow::SetColor(COLORREF color) {
  m_color = color & 0x00FFFFFF;
  RedrawIfVisible();
}

// Each setter redraws on its own when the shadow is visible, so this can redraw up to five times.
void CWndShadow::ApplyStyle() {
  const ShadowStyle p = ProgramShadowStyle();
  SetSize(p.size);
  SetSharpness(p.sharpness);
  SetDarkness(p.darkness);
  SetPosition(p.offset_x, p.offset_y);
  SetColor(p.color);
}

// Only ENABLED and COMPOSITION survive; the visible bits are derived again, and with composition
// on they stay clear.
void CWndShadow::RecomputeStatus(HWND host) {
  m_status &= SHADOW_ENABLED | SHADOW_COMPOSITION;
  if ((m_status & SHADOW_ENABLED) && !(m_status & SHADOW_COMPOSITION)) {
    const LONG style = GetWindowLongW(host, GWL_STYLE);
    if (style & WS_VISIBLE) {
      m_status |= SHADOW_HOST_VISIBLE;
      if (!(style & (WS_MAXIMIZE | WS_MINIMIZE))) m_status |= SHADOW_VISIBLE;
    }
  }
}

void CWndShadow::ShowShadow(HWND host) {
  if (!IsShadowWindow(m_hShadowWnd)) return;
  ShowWindow(m_hShadowWnd, SW_SHOWNA);
  Redraw(host);
}

void CWndShadow::HideShadow() {
  if (IsShadowWindow(m_hShadowWnd)) ShowWindow(m_hShadowWnd, SW_HIDE);
}

void CWndShadow::RefreshVisibility(HWND host) {
  RecomputeStatus(host);
  if (m_status & SHADOW_VISIBLE) {
    ShowShadow(host);
  } else {
    HideShadow();
  }
}

// Shows the shadow window even when the recomputed status leaves SHADOW_VISIBLE clear.
void CWndShadow::ForceShow(HWND host) {
  RecomputeStatus(host);
  ShowShadow(host);
}

void CWndShadow::Redraw(HWND host) {
  if (!g_updateLayeredWindow || !IsShadowWindow(m_hShadowWnd)) return;
  RECT r;
  if (!GetWindowRect(host, &r)) return;
  const ShadowStyle style = Style();
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A 400 by 300 host with size 8 gets a 416 by 316 bitmap, placed 8 pixels up and left of the
  // host plus the offsets.
  const int W = ShadowExtent(w, style), H = ShadowExtent(h, style);
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const uint64_t bytes = static_cast<uint64_t>(W) * static_cast<uint64_t>(H) * 4;
  // Keeps the byte count within a positive 32-bit value for biSizeImage and the memset.
  if (bytes > 0x7FFFFFFF) return;

  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  // A positive height makes the rows bottom-up, the order RenderShadowBitmap writes.
  bi.bmiHeader.biHeight = H;  // bottom-up rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  bi.bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    return;
  }
  // RenderShadowBitmap only darkens pixels and expects a zero-filled bitmap.
  std::memset(bits, 0, static_cast<size_t>(bytes));
  const std::vector<ShadowSpan> spans = HostSpans(host, w, h);
  RenderShadowBitmap(static_cast<uint32_t*>(bits), W, H, spans.data(), w, h, style);

  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  POINT dst = {r.left + style.offset_x - style.size, r.top + style.offset_y - style.size};
  SIZE size = {W, H};
  MoveWindow(m_hShadowWnd, dst.x, dst.y, W, H, FALSE);
  POINT src = {0, 0};
  // Constant alpha 255 with per-pixel alpha, which needs the premultiplied colour the renderer
  // writes.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  g_updateLayeredWindow(m_hShadowWnd, nullptr, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  DeleteObject(bmp);
}

LRESULT CALLBACK CWndShadow::HostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWndShadow* self = FindShadow(hwnd);
  // A host that is no longer in the map gets DefWindowProcW, not its own previous procedure.
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  const WNDPROC prev = self->m_prevHostProc;
  // Computed once on entry from the status as it was before this message.
  const bool following =
      (self->m_status & SHADOW_ENABLED) && !(self->m_status & SHADOW_COMPOSITION);

  switch (msg) {
    case WM_DESTROY:
      // The shadow window goes with the host; the message still reaches the host's procedure
      // below.
      if (IsShadowWindow(self->m_hShadowWnd)) DestroyWindow(self->m_hShadowWnd);
      self->m_hShadowWnd = static_cast<HWND>(INVALID_HANDLE_VALUE);
      break;

    // Moves the shadow even when it is not following, keeping its size.
    case WM_MOVE: {
      RECT r;
      if (IsShadowWindow(self->m_hShadowWnd) && GetWindowRect(hwnd, &r)) {
        const ShadowStyle s = self->Style();
        SetWindowPos(self->m_hShadowWnd, nullptr, r.left + s.offset_x - s.size,
                     r.top + s.offset_y - s.size, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
      }
      break;
    }

    case WM_SIZE:
      if (!following) break;
      if (wp == SIZE_MAXIMIZED || wp == SIZE_MINIMIZED) {
        self->HideShadow();
        self->m_status &= ~SHADOW_VISIBLE;
      } else if (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) {
        self->m_status |= SHADOW_HOST_VISIBLE;
        // The low word is the new width and the high word the height.
        const uint32_t now = static_cast<uint32_t>(lp);
        if (!(self->m_status & SHADOW_VISIBLE)) {
          self->m_status |= SHADOW_VISIBLE;
          self->Redraw(hwnd);
          if (IsShadowWindow(self->m_hShadowWnd)) ShowWindow(self->m_hShadowWnd, SW_SHOWNA);
          // Drawn now and drawn again at the next paint.
          self->m_pendingRedraw = 1;
        } else if ((now & 0xFFFF) > (self->m_lastHostSize & 0xFFFF) ||
                   (now >> 16) > (self->m_lastHostSize >> 16)) {
          // Growing: redraw at the next paint, so a drag-resize does not
          // compute a full bitmap at every step.
          self->m_pendingRedraw = 1;
        } else {
          // A host that shrank or kept its size, say from 400 by 300 to 390 by 300, is redrawn at
          // once; 410 by 300 waits for the paint.
          self->Redraw(hwnd);
        }
      }
      // Stored only while following, so the comparison uses the last size seen while following.
      self->m_lastHostSize = static_cast<uint32_t>(lp);
      break;

    case WM_PAINT:
      if (self->m_pendingRedraw) {
        self->Redraw(hwnd);
        self->m_pendingRedraw = 0;
      }
      break;

    case WM_SHOWWINDOW: {
      if (!following) break;
      // The host's procedure runs first, and its result is returned here rather than calling it a
      // second time at the end.
      const LRESULT result = CallWindowProcW(prev, hwnd, msg, wp, lp);
      // The host's own handling may have ended the shadow; look again.
      self = FindShadow(hwnd);
      if (!self) return result;
      if (wp) {
        self->m_pendingRedraw = 1;
        self->ForceShow(hwnd);
      } else {
        self->HideShadow();
        self->m_status &= ~(SHADOW_VISIBLE | SHADOW_HOST_VISIBLE);
      }
      return result;
    }

    // m_host is cleared under the lock, so the destructor then skips the registry and the
    // procedure restore.
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(g_shadowRegistryLock);
      auto it = g_shadowRegistry.find(hwnd);
      if (it != g_shadowRegistry.end()) g_shadowRegistry.erase(it);
      self->m_host = nullptr;
      break;
    }

    // The base window posts this after its maximise and restore commands, so those end in a redraw
    // too.
    case WM_EXITSIZEMOVE:
      self->Redraw(hwnd);
      break;

    case WM_DWMCOMPOSITIONCHANGED:
      if (CompositionEnabled()) {
        self->m_status |= SHADOW_COMPOSITION;
      } else {
        self->m_status &= ~SHADOW_COMPOSITION;
      }
      // Shows the shadow whichever way composition changed.
      self->ForceShow(hwnd);
      break;
  }
  // All other messages reach the host's previous procedure after the shadow's handling.
  return CallWindowProcW(prev, hwnd, msg, wp, lp);
}
