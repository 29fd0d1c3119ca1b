// The drop shadow window with a plain Win32 owner window, under Wine + Xvfb.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/support/win32/wait_for.h"
#include "ui/windows/wnd_shadow.h"

namespace {

bool g_composition = false;
HRESULT WINAPI FakeComposition(BOOL* on) {
  *on = g_composition ? TRUE : FALSE;
  return S_OK;
}

// A frameless host as the skinned windows are: it attaches its shadow at
// its first WM_SHOWWINDOW and then shows it.
struct TestHost {
  HWND hwnd = nullptr;
  CWndShadow shadow;
  int shows_seen = 0;  // WM_SHOWWINDOW notices that reached the host's own procedure
};

LRESULT CALLBACK TestHostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* host = reinterpret_cast<TestHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_SHOWWINDOW && host) {
    host->shows_seen++;
    if (!host->shadow.IsAttached()) {
      host->shadow.Attach(hwnd);
      host->shadow.ForceShow(hwnd);
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterOnce() {
  static bool done = [] {
    EXPECT_TRUE(CWndShadow::RegisterShadowClass(GetModuleHandleW(nullptr)));
    EXPECT_FALSE(CWndShadow::RegisterShadowClass(GetModuleHandleW(nullptr)));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TestHostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ShadowTestHost";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    return true;
  }();
  (void)done;
  CWndShadow::SetCompositionQuery(FakeComposition);
}

std::unique_ptr<TestHost> MakeHost(int x, int y, int w, int h) {
  auto host = std::make_unique<TestHost>();
  host->hwnd = CreateWindowExW(0, L"ShadowTestHost", L"", WS_POPUP, x, y, w, h, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(host->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host.get()));
  return host;
}

// Handles every queued message of this thread, also those that handling
// them posts. What the tests read after it (window places, visibility) is
// the window system's state, settled once the messages are handled; what
// the screen shows is waited for on its own.
void Pump() {
  MSG msg;
  for (int round = 0; round < 5; round++) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

RECT WindowRect(HWND hwnd) {
  RECT r = {};
  GetWindowRect(hwnd, &r);
  return r;
}

// Expects the shadow window to frame the host by the margin on every side.
void ExpectFramesHost(HWND shadow, HWND host, int margin) {
  const RECT h = WindowRect(host), s = WindowRect(shadow);
  EXPECT_EQ(s.left, h.left - margin);
  EXPECT_EQ(s.top, h.top - margin);
  EXPECT_EQ(s.right, h.right + margin);
  EXPECT_EQ(s.bottom, h.bottom + margin);
}

class WndShadow : public testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    g_composition = false;
  }
};

// Test that the first show attaches a layered, click-through shadow owned by
// the host, 8 pixels larger on every side, that moves with the host, is
// redrawn at once when the host shrinks and at the next paint when it grows.
TEST_F(WndShadow, FollowsTheHostsPlaceAndSize) {
  auto host = MakeHost(100, 80, 1000, 620);
  ASSERT_TRUE(host->hwnd);
  ShowWindow(host->hwnd, SW_SHOWNORMAL);
  Pump();
  ASSERT_TRUE(host->shadow.IsAttached());
  HWND shadow = host->shadow.ShadowWindow();
  ASSERT_TRUE(IsWindow(shadow));

  wchar_t cls[64] = {};
  GetClassNameW(shadow, cls, 64);
  EXPECT_STREQ(cls, L"NocteShadowWnd");
  EXPECT_EQ(GetWindow(shadow, GW_OWNER), host->hwnd);
  EXPECT_EQ(GetWindowLongW(shadow, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT),
            WS_EX_LAYERED | WS_EX_TRANSPARENT);
  EXPECT_TRUE(IsWindowVisible(shadow));
  // The show notice comes before the host has WS_VISIBLE, so the status
  // computed then has only the enabled bit; the shadow is shown anyway.
  EXPECT_TRUE(host->shadow.Status() & CWndShadow::SHADOW_ENABLED);
  EXPECT_FALSE(host->shadow.Status() & CWndShadow::SHADOW_COMPOSITION);
  const ShadowStyle style = host->shadow.Style();
  EXPECT_EQ(style.size, 8);
  EXPECT_EQ(style.sharpness, 10);
  EXPECT_EQ(style.darkness, 128);
  EXPECT_EQ(style.offset_x, 0);
  EXPECT_EQ(style.offset_y, 0);
  EXPECT_EQ(style.color, 0x808080u);

  RECT s = WindowRect(shadow);
  EXPECT_EQ(s.right - s.left, 1016);
  EXPECT_EQ(s.bottom - s.top, 636);
  ExpectFramesHost(shadow, host->hwnd, 8);

  SetWindowPos(host->hwnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  s = WindowRect(shadow);
  EXPECT_EQ(s.left, 292);
  EXPECT_EQ(s.top, 192);
  ExpectFramesHost(shadow, host->hwnd, 8);

  // Shrinking: redrawn at once.
  SetWindowPos(host->hwnd, nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  s = WindowRect(shadow);
  EXPECT_EQ(s.right - s.left, 816);
  EXPECT_EQ(s.bottom - s.top, 516);

  // Growing: the shadow keeps its size until the host paints.
  SetWindowPos(host->hwnd, nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  s = WindowRect(shadow);
  EXPECT_EQ(s.right - s.left, 816);
  InvalidateRect(host->hwnd, nullptr, TRUE);
  UpdateWindow(host->hwnd);
  Pump();
  s = WindowRect(shadow);
  EXPECT_EQ(s.right - s.left, 916);
  EXPECT_EQ(s.bottom - s.top, 616);
  ExpectFramesHost(shadow, host->hwnd, 8);

  // Leaving the size-move loop redraws too.
  SendMessageW(host->hwnd, WM_EXITSIZEMOVE, 0, 0);
  ExpectFramesHost(shadow, host->hwnd, 8);

  DestroyWindow(host->hwnd);
  Pump();
  EXPECT_FALSE(IsWindow(shadow));
  EXPECT_FALSE(host->shadow.IsAttached());
}

// Test that maximising or minimising hides the shadow and restoring shows it
// again, and that hiding and showing the host hide and show it, while the
// host's own procedure still sees each show notice once.
TEST_F(WndShadow, HidesAndShowsWithTheHost) {
  auto host = MakeHost(150, 120, 600, 400);
  ShowWindow(host->hwnd, SW_SHOWNORMAL);
  Pump();
  HWND shadow = host->shadow.ShadowWindow();
  ASSERT_TRUE(IsWindowVisible(shadow));

  // visible_bit: the status bit after the step; -1 where the show notice
  // (before WS_VISIBLE is set) leaves it as the recomputation found it.
  struct Step {
    int show;
    bool shadow_visible;
    int visible_bit;
    const char* what;
  } const steps[] = {
      {SW_MAXIMIZE, false, 0, "maximised"}, {SW_RESTORE, true, 1, "restored"},
      {SW_MINIMIZE, false, 0, "minimised"}, {SW_RESTORE, true, 1, "restored again"},
      {SW_HIDE, false, 0, "hidden"},        {SW_SHOWNA, true, -1, "shown"},
      {SW_MAXIMIZE, false, 0, "maximised from shown"}, {SW_RESTORE, true, 1, "restored last"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int shows_before = host->shows_seen;
    ShowWindow(host->hwnd, step.show);
    Pump();
    EXPECT_EQ(IsWindowVisible(shadow) != FALSE, step.shadow_visible);
    if (step.visible_bit >= 0) {
      EXPECT_EQ((host->shadow.Status() & CWndShadow::SHADOW_VISIBLE) != 0, step.visible_bit == 1);
    }
    if (step.show == SW_HIDE || step.show == SW_SHOWNA) {
      EXPECT_EQ(host->shows_seen, shows_before + 1);  // passed on once, not twice
    }
    if (step.shadow_visible) ExpectFramesHost(shadow, host->hwnd, 8);
  }
  DestroyWindow(host->hwnd);
  Pump();
}

// Test that with composition on the shadow is drawn at the first show and
// moves with the host, but follows neither size changes nor hiding; and
// that a composition change back to off makes it follow again.
TEST_F(WndShadow, CompositionStopsFollowingSizeAndShow) {
  g_composition = true;
  auto host = MakeHost(200, 100, 500, 300);
  ShowWindow(host->hwnd, SW_SHOWNORMAL);
  Pump();
  HWND shadow = host->shadow.ShadowWindow();
  EXPECT_TRUE(host->shadow.Status() & CWndShadow::SHADOW_COMPOSITION);
  EXPECT_TRUE(IsWindowVisible(shadow));
  ExpectFramesHost(shadow, host->hwnd, 8);

  SetWindowPos(host->hwnd, nullptr, 240, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ExpectFramesHost(shadow, host->hwnd, 8);

  SetWindowPos(host->hwnd, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  RECT s = WindowRect(shadow);
  EXPECT_EQ(s.right - s.left, 516);  // still the old size
  ShowWindow(host->hwnd, SW_HIDE);
  EXPECT_TRUE(IsWindowVisible(shadow));

  ShowWindow(host->hwnd, SW_SHOWNA);
  g_composition = false;
  SendMessageW(host->hwnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
  EXPECT_FALSE(host->shadow.Status() & CWndShadow::SHADOW_COMPOSITION);
  ExpectFramesHost(shadow, host->hwnd, 8);
  ShowWindow(host->hwnd, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(shadow));
  DestroyWindow(host->hwnd);
  Pump();
}

// Test that the shadow takes the host's shape from its window region row by
// row, and the rectangle when the host has no region.
TEST_F(WndShadow, ShapeComesFromTheWindowRegion) {
  auto host = MakeHost(50, 50, 200, 100);
  std::vector<ShadowSpan> spans = CWndShadow::HostSpans(host->hwnd, 200, 100);
  ASSERT_EQ(spans.size(), 100u);
  EXPECT_EQ(spans[0].left, 0);
  EXPECT_EQ(spans[0].right, 200);

  // A triangle pointing down: row y covers [y, 200 - y) for y < 100.
  const POINT tri[] = {{0, 0}, {200, 0}, {100, 100}};
  SetWindowRgn(host->hwnd, CreatePolygonRgn(tri, 3, WINDING), FALSE);
  spans = CWndShadow::HostSpans(host->hwnd, 200, 100);
  ASSERT_EQ(spans.size(), 100u);
  for (int y : {0, 10, 50, 90}) {
    SCOPED_TRACE(y);
    EXPECT_NEAR(spans[y].left, y, 2);
    EXPECT_NEAR(spans[y].right, 200 - y, 2);
  }
  ShowWindow(host->hwnd, SW_SHOWNORMAL);  // renders with the region
  Pump();
  EXPECT_TRUE(IsWindowVisible(host->shadow.ShadowWindow()));
  DestroyWindow(host->hwnd);
  Pump();
}

// Test that the shadow reaches the screen: sampled pixels just outside a
// white host show the shadow's alpha blended over whatever lies behind it
// (alpha 93 next to the host, 58 four pixels out, 11 at the border), and
// the host itself is not darkened.
TEST_F(WndShadow, ShadowIsDrawnOnScreen) {
  auto host = MakeHost(100, 100, 400, 250);
  HDC screen = GetDC(nullptr);
  // What lies behind the shadow, before it is there.
  const COLORREF behind = GetPixel(screen, 96, 200);
  ShowWindow(host->hwnd, SW_SHOWNORMAL);
  UpdateWindow(host->hwnd);
  // The window system maps the windows in its own time: wait until the
  // host's white shows.
  ASSERT_TRUE(test_wait::WaitFor([&] { return GetPixel(screen, 300, 200) == RGB(255, 255, 255); },
                                 test_wait::Serve::kAll))
      << "host never reached the screen";

  // Premultiplied grey 0x80 at alpha a over the background b.
  auto blend = [](int a, int b) { return 128 * a / 255 + b * (255 - a) / 255; };
  struct Sample {
    int x, y, alpha;
    const char* where;
  } const samples[] = {
      {99, 200, 93, "left, next to the host"},   {96, 200, 58, "left, four out"},
      {92, 200, 11, "left border"},              {500, 200, 93, "right, next to the host"},
      {300, 99, 93, "top, next to the host"},    {300, 350, 93, "bottom, next to the host"},
      {300, 357, 11, "bottom border"},
  };
  auto shaded = [&](COLORREF got, int alpha) {
    return abs(GetRValue(got) - blend(alpha, GetRValue(behind))) <= 3 &&
           abs(GetGValue(got) - blend(alpha, GetGValue(behind))) <= 3 &&
           abs(GetBValue(got) - blend(alpha, GetBValue(behind))) <= 3;
  };
  // The shadow reaches the screen in the window system's time too: wait
  // until it shows all around (the checks below say which place did not).
  test_wait::WaitFor(
      [&] {
        for (const Sample& s : samples)
          if (!shaded(GetPixel(screen, s.x, s.y), s.alpha)) return false;
        return true;
      },
      test_wait::Serve::kAll);
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.where);
    const COLORREF got = GetPixel(screen, s.x, s.y);
    EXPECT_NEAR(GetRValue(got), blend(s.alpha, GetRValue(behind)), 3);
    EXPECT_NEAR(GetGValue(got), blend(s.alpha, GetGValue(behind)), 3);
    EXPECT_NEAR(GetBValue(got), blend(s.alpha, GetBValue(behind)), 3);
  }
  EXPECT_EQ(GetPixel(screen, 100, 100), RGB(255, 255, 255));  // host corner: not shaded
  EXPECT_EQ(GetPixel(screen, 499, 349), RGB(255, 255, 255));
  ReleaseDC(nullptr, screen);
  DestroyWindow(host->hwnd);
  Pump();
}

// Test that a shadow object that dies before its host gives the host its own
// procedure back and takes its window with it.
TEST_F(WndShadow, ShadowObjectDyingFirstUnhooksTheHost) {
  auto host = MakeHost(60, 60, 300, 200);
  const LONG_PTR own_proc = GetWindowLongPtrW(host->hwnd, GWLP_WNDPROC);
  auto shadow = std::make_unique<CWndShadow>();
  shadow->Attach(host->hwnd);
  HWND shadow_wnd = shadow->ShadowWindow();
  ASSERT_TRUE(IsWindow(shadow_wnd));
  EXPECT_NE(GetWindowLongPtrW(host->hwnd, GWLP_WNDPROC), own_proc);
  shadow.reset();
  EXPECT_EQ(GetWindowLongPtrW(host->hwnd, GWLP_WNDPROC), own_proc);
  EXPECT_FALSE(IsWindow(shadow_wnd));
  // The host still works.
  SetWindowPos(host->hwnd, nullptr, 70, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowLongPtrW(host->hwnd, GWLP_USERDATA, 0);
  DestroyWindow(host->hwnd);
}

// Test that a host on a worker thread (an information box shown by a
// worker) gets its own shadow there while the user-interface thread's host
// keeps its own.
TEST_F(WndShadow, HostsOnTwoThreads) {
  auto main_host = MakeHost(100, 100, 400, 300);
  ShowWindow(main_host->hwnd, SW_SHOWNORMAL);
  Pump();
  bool worker_ok = false;
  std::thread worker([&] {
    for (int round = 0; round < 3; round++) {
      auto box = MakeHost(300, 200, 340, 290);
      ShowWindow(box->hwnd, SW_SHOWNORMAL);
      Pump();
      HWND shadow = box->shadow.ShadowWindow();
      RECT b = WindowRect(box->hwnd), s = WindowRect(shadow);
      if (!IsWindowVisible(shadow) || s.left != b.left - 8 || s.bottom != b.bottom + 8) return;
      DestroyWindow(box->hwnd);
      Pump();
    }
    worker_ok = true;
  });
  for (int round = 0; round < 3; round++) {
    SetWindowPos(main_host->hwnd, nullptr, 100 + round, 100, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
  }
  worker.join();
  EXPECT_TRUE(worker_ok);
  ExpectFramesHost(main_host->shadow.ShadowWindow(), main_host->hwnd, 8);
  DestroyWindow(main_host->hwnd);
  Pump();
}

}  // namespace
