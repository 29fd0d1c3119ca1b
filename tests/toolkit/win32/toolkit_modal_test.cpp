#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/win32/wait_for.h"
#include "tests/toolkit/win32/test_skin.h"

namespace {

using namespace skin_fixture;

constexpr UINT kRunInner = WM_APP + 5;

class Popup : public CWindowWnd {
 public:
  ~Popup() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  LPCWSTR GetWindowClassName() const override { return L"ToolkitTestPopup"; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == kRunInner && on_app) {
      on_app();
      return 0;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }
  std::function<void()> on_app;
};

class ToolkitModal : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestSkin();
    ASSERT_TRUE(main.Open(L"clicks.xml", 100, 100)) << main.error;
  }
  TestWindow main;
};

// Test that the modal loop returns the close code and enables the owner again.
TEST_F(ToolkitModal, ReturnsCloseCode) {
  Popup p;
  ASSERT_TRUE(p.Create(main.GetHWND(), L"", WS_POPUP, 0, 0, 0, 60, 40));
  p.Close(8);
  EXPECT_EQ(p.ShowModal(), 8u);
  EXPECT_FALSE(IsWindow(p.GetHWND()));
  EXPECT_TRUE(IsWindowEnabled(main.GetHWND()));
}

// Test that a popup inside a popup leaves the owner disabled until the
// outer one closes, and that an owner disabled before stays disabled.
TEST_F(ToolkitModal, NestedPopupsRestoreOwnerState) {
  Popup outer, inner;
  UINT inner_result = 0;
  bool owner_enabled_during_outer = true, owner_enabled_after_inner = true;
  ASSERT_TRUE(outer.Create(main.GetHWND(), L"", WS_POPUP, 0, 0, 0, 80, 60));
  outer.on_app = [&]() {
    owner_enabled_during_outer = IsWindowEnabled(main.GetHWND()) != FALSE;
    ASSERT_TRUE(inner.Create(main.GetHWND(), L"", WS_POPUP, 0, 10, 10, 40, 30));
    inner.Close(1);
    inner_result = inner.ShowModal();
    owner_enabled_after_inner = IsWindowEnabled(main.GetHWND()) != FALSE;
    outer.Close(2);
  };
  outer.PostMessage(kRunInner);
  EXPECT_EQ(outer.ShowModal(), 2u);
  EXPECT_EQ(inner_result, 1u);
  EXPECT_FALSE(owner_enabled_during_outer);
  EXPECT_FALSE(owner_enabled_after_inner);
  EXPECT_TRUE(IsWindowEnabled(main.GetHWND()));

  EnableWindow(main.GetHWND(), FALSE);
  Popup p;
  ASSERT_TRUE(p.Create(main.GetHWND(), L"", WS_POPUP, 0, 0, 0, 60, 40));
  p.Close(IDCANCEL);
  EXPECT_EQ(p.ShowModal(), static_cast<UINT>(IDCANCEL));
  EXPECT_FALSE(IsWindowEnabled(main.GetHWND()));
  EnableWindow(main.GetHWND(), TRUE);
}

// Test that WM_QUIT ends the loop, restores the owner and is posted again.
TEST_F(ToolkitModal, QuitEndsLoopAndIsReposted) {
  Popup p;
  ASSERT_TRUE(p.Create(main.GetHWND(), L"", WS_POPUP, 0, 0, 0, 60, 40));
  PostQuitMessage(5);
  p.ShowModal();
  EXPECT_TRUE(IsWindow(p.GetHWND()));
  EXPECT_TRUE(IsWindowEnabled(main.GetHWND()));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
}

// Test centring over the owner, and clamping to the work area.
TEST_F(ToolkitModal, CenterWindow) {
  SetWindowPos(main.GetHWND(), nullptr, 100, 100, 420, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  Popup p;
  ASSERT_TRUE(p.Create(main.GetHWND(), L"", WS_POPUP, 0, 0, 0, 100, 50));
  p.CenterWindow();
  RECT rc;
  GetWindowRect(p.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 100 + 210 - 50);
  EXPECT_EQ(rc.top, 100 + 100 - 25);
  SetWindowPos(main.GetHWND(), nullptr, -300, -150, 420, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  p.CenterWindow();
  GetWindowRect(p.GetHWND(), &rc);
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfo(MonitorFromWindow(main.GetHWND(), MONITOR_DEFAULTTONEAREST), &mi);
  EXPECT_EQ(rc.left, mi.rcWork.left);
  EXPECT_EQ(rc.top, mi.rcWork.top);
}

// Test the caption band: the point is in the caption and over a label.
TEST_F(ToolkitModal, CaptionRectFromLayout) {
  RECT cap = main.manager.GetCaptionRect();
  EXPECT_EQ(cap.bottom, 30);
  CControlUI* hit = main.manager.FindControl(POINT{10, 10});
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->GetName(), L"title");
  CControlUI* close = main.manager.FindControl(CenterOf(main.Find(L"btnClose")));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(_wcsicmp(close->GetClass(), L"ButtonUI"), 0);
}

// Test the hand-off to the user-interface thread: a worker's closure runs
// on it while it waits (serving sent messages), and a worker blocked in
// SendMessage is served by UiSleep.
TEST_F(ToolkitModal, UiInvokeRunsOnUiThreadDuringWait) {
  UiThreadInit();
  ASSERT_TRUE(UiIsUiThread());
  DWORD ui_thread = GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  std::atomic<bool> invoked{false};
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&]() {
    EXPECT_FALSE(UiIsUiThread());
    invoked = UiInvoke([&]() { ran_on = GetCurrentThreadId(); });
    SetEvent(done);
  });
  EXPECT_EQ(UiWait(done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  worker.join();
  EXPECT_TRUE(invoked);
  EXPECT_EQ(ran_on.load(), ui_thread);
  CloseHandle(done);

  // A worker sends to a window of this thread while this thread polls.
  std::atomic<bool> sent{false};
  std::thread sender([&]() {
    SendMessageW(main.GetHWND(), WM_NULL, 0, 0);
    sent = true;
  });
  EXPECT_TRUE(test_wait::WaitFor([&] { return sent.load(); }));
  sender.join();
  EXPECT_TRUE(sent);
  // Controls are reached from a worker only through UiInvoke.
  std::thread setter([&]() {
    UiInvoke([&]() { main.Find(L"title")->SetText(L"from worker"); });
  });
  HANDLE h = reinterpret_cast<HANDLE>(setter.native_handle());
  (void)h;
  test_wait::WaitFor([&] { return main.Find(L"title")->GetText() == L"from worker"; });
  setter.join();
  EXPECT_EQ(main.Find(L"title")->GetText(), L"from worker");
}

// A plain window class standing in for a dialog that a skinned window
// takes over.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP + 9) return 1234;  // answered by the original procedure only
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Taker : public CWindowWnd {
 public:
  LPCWSTR GetWindowClassName() const override { return L"ToolkitTestTaker"; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_APP + 8) return 42;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }
};

// Test taking over an existing window: our handler first, then the window's
// own procedure for what we pass on; the user data points to the object.
TEST_F(ToolkitModal, SubclassExistingWindow) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ToolkitTestPlain";
  RegisterClassW(&wc);
  HWND plain = CreateWindowExW(0, L"ToolkitTestPlain", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  Taker t;
  ASSERT_EQ(t.Subclass(plain), plain);
  EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&t));
  EXPECT_EQ(SendMessageW(plain, WM_APP + 8, 0, 0), 42);
  EXPECT_EQ(SendMessageW(plain, WM_APP + 9, 0, 0), 1234);
  t.Close(3);
  Pump();
  EXPECT_FALSE(IsWindow(plain));
  EXPECT_EQ(t.GetHWND(), nullptr);
}

// Test the read-only rich text: it wraps, scrolls by the wheel even when
// disabled, and its scroll range follows the text.
TEST_F(ToolkitModal, RichTextScrolls) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"read.xml", 300, 300)) << w.error;
  auto* rich = w.Find<CRichEditUI>(L"rich");
  ASSERT_NE(rich, nullptr);
  std::wstring text;
  for (int i = 0; i < 100; i++) text += L"    paragraph " + std::to_wstring(i) + L" with some words to wrap\n";
  rich->SetText(text);
  rich->SetEnabled(false);
  Pump(w.GetHWND());
  EXPECT_GT(rich->GetContentHeight(), 1000);
  EXPECT_GT(rich->GetScrollRange().cy, 0);
  POINT sp = CenterOf(rich);
  ClientToScreen(w.GetHWND(), &sp);
  PostMessageW(w.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(sp.x, sp.y));
  Pump(w.GetHWND());
  EXPECT_GT(rich->GetScrollPos().cy, 0);
  rich->SetText(L"short");
  Pump(w.GetHWND());
  EXPECT_EQ(rich->GetScrollRange().cy, 0);
  EXPECT_EQ(rich->GetScrollPos().cy, 0);
}

}  // namespace

namespace {

using namespace skin_fixture;

// Test the image cache from a worker thread, as a thumbnail maker uses it:
// add under a name no image description could quote, draw, remove.
TEST(ToolkitImages, CacheFromWorkerThread) {
  EnsureTestSkin();
  TestWindow w;
  ASSERT_TRUE(w.Open(L"clicks.xml")) << w.error;
  const std::wstring name = L"it's a photo, 1.jpg";
  std::thread worker([&]() {
    uint32_t* bits = nullptr;
    HBITMAP bmp = UiCreateDib32(56, 56, &bits);
    for (int i = 0; i < 56 * 56; i++) bits[i] = 0xFF00FF00;  // opaque green
    EXPECT_TRUE(w.manager.AddImage(name, bmp, 56, 56, false));
  });
  worker.join();
  ImagePtr img = w.manager.GetImage(name);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 56);
  uint32_t* target = nullptr;
  HBITMAP canvas = UiCreateDib32(100, 100, &target);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, canvas);
  UiDrawBitmap(dc, *img, RECT{10, 10, 66, 66});
  GdiFlush();
  EXPECT_EQ(target[30 * 100 + 30] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(target[5 * 100 + 5] & 0xFFFFFF, 0x000000u);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(canvas);
  std::thread remover([&]() { w.manager.RemoveImage(name); });
  remover.join();
  EXPECT_FALSE(w.manager.GetImage(name));
  EXPECT_EQ(img->width, 56) << "a holder keeps its image after removal";
  // Images named in layouts are loaded from the archive on first use.
  ImagePtr red = w.manager.GetImageEx(L"red.bmp");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->width, 8);
  EXPECT_FALSE(red->alpha);
  EXPECT_FALSE(w.manager.GetImageEx(L"missing.png"));
}

}  // namespace
