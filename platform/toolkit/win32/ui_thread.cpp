/*
 * Runs closures from worker threads on the user-interface thread through a hidden message-only
 * window. UiThreadInit records the owning thread and the window. UiInvoke sends that window a
 * pointer to the closure. UiWait lets the owning thread serve such sent messages while it blocks.
 * UiThreadInit must run on the user-interface thread before any worker can hand work over.
 */
#include "platform/toolkit/win32/ui_thread.h"

#include <atomic>

namespace {

// WM_APP range: private to the hidden window.
constexpr UINT kInvokeMessage = WM_APP + 0x3A1;

std::atomic<DWORD> g_ui_thread{0};
std::atomic<HWND> g_invoke_window{nullptr};

LRESULT CALLBACK InvokeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kInvokeMessage) {
    // lParam points at the caller's closure, which stays alive because the caller is still blocked
    // in SendMessageW inside UiInvoke.
    auto* fn = reinterpret_cast<const std::function<void()>*>(lParam);
    (*fn)();
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void UiThreadInit() {
  if (g_invoke_window.load()) return;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = InvokeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TorvaUiInvoke";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, L"TorvaUiInvoke", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return;
  // The thread id is stored before the window, so any thread that finds the window also sees the
  // id.
  g_ui_thread = GetCurrentThreadId();
  g_invoke_window = hwnd;
}

bool UiIsUiThread() {
  return g_ui_thread.load() != 0 && g_ui_thread.load() == GetCurrentThreadId();
}

bool UiInvoke(const std::function<void()>& fn) {
  if (UiIsUiThread()) {
    fn();
    return true;
  }
  HWND hwnd = g_invoke_window.load();
  if (!hwnd) return false;
  // SendMessage blocks until the user-interface thread has run fn; that
  // thread serves it from any message loop or UiWait.
  return SendMessageW(hwnd, kInvokeMessage, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}

DWORD UiWait(HANDLE handle, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    // Unsigned subtraction keeps working across tick-count wrap; e.g. a timeout of 500 after 320
    // ms elapsed leaves 180.
    DWORD left = timeout_ms == INFINITE ? INFINITE : (elapsed >= timeout_ms ? 0 : timeout_ms - elapsed);
    DWORD n = handle ? 1 : 0;
    DWORD r = MsgWaitForMultipleObjects(n, handle ? &handle : nullptr, FALSE, left, QS_SENDMESSAGE);
    if (handle && r == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    // With no handle n is 0, so WAIT_OBJECT_0 itself means that sent messages are waiting.
    if (r == WAIT_OBJECT_0 + n) {
      // Serve messages sent from other threads; posted ones stay queued.
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    if (r == WAIT_TIMEOUT) return WAIT_TIMEOUT;
    return WAIT_FAILED;
  }
}

void UiSleep(DWORD ms) {
  UiWait(nullptr, ms);
}
