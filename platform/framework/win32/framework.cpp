/*
 * Implements the Windows application layer. One global pointer records the last application object
 * built, and FrameworkRun drives it through InitInstance, a message loop and ExitInstance.
 * CHostDialog runs a dialog template in its own loop: DialogProc finds the object through the
 * window's DWLP_USER slot, and EndDialog only sets flags that the loop polls. Threads are waited
 * on through WaitServingSent, so sent messages keep flowing, and window workers sit in a
 * mutex-guarded list until JoinWindowWorkers swaps it out.
 */
#include "platform/framework/win32/framework.h"

#include <process.h>

#include <cstdarg>
#include <cwchar>
#include <list>
#include <mutex>
#include <vector>

// --- Application object --------------------------------------------------

namespace {
CFrameworkApp* g_currentApp = nullptr;
}  // namespace

CFrameworkApp::CFrameworkApp() { g_currentApp = this; }

CFrameworkApp::~CFrameworkApp() {
  // Clears the global only while it still points here, so destroying an older object after a newer
  // one was built leaves the newer one current.
  if (g_currentApp == this) g_currentApp = nullptr;
}

CFrameworkApp* CFrameworkApp::Current() { return g_currentApp; }

BOOL CFrameworkApp::InitInstance() { return TRUE; }

int CFrameworkApp::ExitInstance() { return 0; }

int FrameworkRun(HINSTANCE instance) {
  CFrameworkApp* app = CFrameworkApp::Current();
  // Without an application object there is nothing to run, and 1 becomes the exit code.
  if (!app) return 1;
  app->SetInstance(instance);
  if (app->InitInstance()) {
    // A program that returns TRUE runs the usual message loop until WM_QUIT.
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and the > 0 test ends the loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return app->ExitInstance();
}

int FrameworkMessageBox(const std::wstring& text, UINT type) {
  HWND owner = nullptr;
  if (CFrameworkApp* app = CFrameworkApp::Current()) {
    HWND main = app->MainWindow();
    // A hidden or destroyed main window is not used as owner; the box is then shown without one.
    if (main && IsWindow(main) && IsWindowVisible(main)) owner = main;
  }
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring caption = module;
  // The caption is the executable's name without folder and last extension: a module path ending
  // in tool.exe gives tool.
  size_t slash = caption.find_last_of(L"\\/");
  if (slash != std::wstring::npos) caption.erase(0, slash + 1);
  size_t dot = caption.rfind(L'.');
  if (dot != std::wstring::npos) caption.erase(dot);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), type | MB_SETFOREGROUND);
}

// --- Modal host dialog ---------------------------------------------------

CHostDialog::~CHostDialog() {
  // Destroys the dialog window if the object goes away before DoModal has done so.
  if (m_hWnd && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

INT_PTR CALLBACK CHostDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CHostDialog* self = nullptr;
  if (msg == WM_INITDIALOG) {
    // The object arrives as lParam only with WM_INITDIALOG; storing it in DWLP_USER lets later
    // messages find it, while messages sent before WM_INITDIALOG find no pointer and get FALSE.
    self = reinterpret_cast<CHostDialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->m_hWnd = hwnd;
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CHostDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!self) return FALSE;
  LRESULT result = 0;
  if (self->OnMessage(msg, wParam, lParam, &result)) {
    // A dialog procedure hands back its message result through DWLP_MSGRESULT; returning TRUE
    // marks the message handled.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    self->EndDialog(LOWORD(wParam));
    return TRUE;
  }
  // WM_NCDESTROY is a window's last message; clearing m_hWnd lets DoModal's loop stop when the
  // window is destroyed from elsewhere.
  if (msg == WM_NCDESTROY) self->m_hWnd = nullptr;
  return FALSE;
}

INT_PTR CHostDialog::DoModal(HWND owner) {
  // Resetting these lets one object run modally again; -1 stays the result when the loop leaves
  // without EndDialog, such as on a GetMessageW error or a window destroyed elsewhere.
  m_ending = false;
  m_result = -1;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND hwnd = CreateDialogParamW(instance, MAKEINTRESOURCEW(m_templateId), owner, &CHostDialog::DialogProc,
                                 reinterpret_cast<LPARAM>(this));
  if (!hwnd) return -1;
  bool owner_enabled = owner && IsWindowEnabled(owner);
  // Only an owner that was enabled is disabled and re-enabled afterwards, so an owner already
  // disabled stays disabled.
  if (owner_enabled) EnableWindow(owner, FALSE);
  m_running = true;
  while (!m_ending && m_hWnd) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the dialog; the outer loop sees it again.
      PostQuitMessage(static_cast<int>(msg.wParam));
      if (!m_ending) m_result = IDCANCEL;
      break;
    }
    if (got < 0) break;
    if (PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  m_running = false;
  if (owner_enabled) EnableWindow(owner, TRUE);
  // Goes through the virtual DestroyWindow, so a derived dialog's override runs.
  if (m_hWnd) DestroyWindow();
  m_hWnd = nullptr;
  return m_result;
}

void CHostDialog::EndDialog(INT_PTR code) {
  // A second call is ignored, so the first code given is the one DoModal returns.
  if (m_ending) return;
  m_result = code;
  m_ending = true;
  // Wake the loop when the call came from outside a dispatched message.
  if (m_hWnd) PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

BOOL CHostDialog::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND hwnd = m_hWnd;
  BOOL ok = ::DestroyWindow(hwnd);
  // Cleared even when destruction fails, so the object stops treating that handle as its window.
  m_hWnd = nullptr;
  return ok;
}

// --- Worker threads ------------------------------------------------------

DWORD WaitServingSent(HANDLE handle, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    // Unsigned subtraction keeps elapsed right across a GetTickCount wrap, and the remaining time
    // is recomputed on each pass, so time spent serving messages counts against the timeout.
    DWORD elapsed = GetTickCount() - start;
    DWORD left = timeout_ms == INFINITE ? INFINITE : (elapsed >= timeout_ms ? 0 : timeout_ms - elapsed);
    // WAIT_OBJECT_0 means the handle is signalled and WAIT_OBJECT_0 + 1 that a sent message is
    // waiting; every other result goes back to the caller.
    DWORD r = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_SENDMESSAGE, 0);
    if (r == WAIT_OBJECT_0 + 1) {
      // Peeking with PM_QS_SENDMESSAGE runs the pending sent messages.
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    return r;
  }
}

CWorkerThread::~CWorkerThread() { Join(); }

unsigned __stdcall CWorkerThread::Entry(void* arg) {
  auto* self = static_cast<CWorkerThread*>(arg);
  // m_fn is read from the object, so the object must outlive the thread; Join and the destructor
  // wait for it.
  self->m_fn();
  return 0;
}

bool CWorkerThread::Start(std::function<void()> fn) {
  if (m_handle) {
    // A thread still running refuses the start; a finished one is joined first, so its handle is
    // closed before m_fn is replaced.
    if (Running()) return false;
    Join();
  }
  m_fn = std::move(fn);
  uintptr_t h = _beginthreadex(nullptr, 0, &CWorkerThread::Entry, this, 0, nullptr);
  if (!h) return false;
  m_handle = reinterpret_cast<HANDLE>(h);
  return true;
}

bool CWorkerThread::Running() const { return m_handle && WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT; }

void CWorkerThread::Join() {
  if (!m_handle) return;
  WaitServingSent(m_handle, INFINITE);
  CloseHandle(m_handle);
  m_handle = nullptr;
}

namespace {
std::mutex g_workersLock;
std::list<std::unique_ptr<CWorkerThread>> g_workers;

// Drops the records of workers that have ended. Caller holds the lock.
void PruneEnded() {
  // Runs on every StartWindowWorker, so ended workers are joined and erased instead of piling up
  // in the list.
  for (auto it = g_workers.begin(); it != g_workers.end();) {
    if (!(*it)->Running()) {
      (*it)->Join();
      it = g_workers.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

bool StartWindowWorker(std::function<void()> fn) {
  auto worker = std::make_unique<CWorkerThread>();
  if (!worker->Start(std::move(fn))) return false;
  std::lock_guard<std::mutex> hold(g_workersLock);
  PruneEnded();
  g_workers.push_back(std::move(worker));
  return true;
}

int JoinWindowWorkers() {
  std::list<std::unique_ptr<CWorkerThread>> workers;
  {
    std::lock_guard<std::mutex> hold(g_workersLock);
    // Swapping the list out lets the joins run without the lock, so a worker that starts another
    // window worker while being joined does not deadlock; workers started after the swap land in
    // the emptied list.
    workers.swap(g_workers);
  }
  int running = 0;
  for (auto& w : workers) {
    // Counted before the join, so the result tells how many had to be waited for.
    if (w->Running()) ++running;
    w->Join();
  }
  return running;
}

int RunningWindowWorkers() {
  std::lock_guard<std::mutex> hold(g_workersLock);
  int running = 0;
  for (auto& w : g_workers)
    if (w->Running()) ++running;
  return running;
}

// --- String helpers ------------------------------------------------------

std::wstring FwUtf8ToWide(const std::string& s) {
  if (s.empty()) return {};
  // The first call, with no buffer, returns the length needed; the second fills a string of
  // exactly that size.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
  return out;
}

std::string FwWideToUtf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring FwFormat(const wchar_t* format, ...) {
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list args;
    va_start(args, format);
    // _vsnwprintf returns -1 or a count not below the buffer size when the text does not fit;
    // va_start is repeated on each pass because a used va_list cannot be reused.
    int n = _vsnwprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::wstring(buf.data(), static_cast<size_t>(n));
    // Doubling from 256 reaches 1048576, which still passes, and then 2097152, so text needing
    // more than 2097151 characters gives an empty string.
    if (buf.size() > (1u << 20)) return std::wstring();
    buf.resize(buf.size() * 2);
  }
}

std::wstring FwReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::wstring::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text keeps a to that contains from from being replaced again:
    // replacing a with aa in aaa gives aaaaaa.
    pos += to.size();
  }
  return text;
}
