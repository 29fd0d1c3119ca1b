// Our own small application layer for the Windows program: the application
// object and its instance start, the modal host dialog (a dialog template
// run by our own modal loop, so the program can look at every message before
// it is dispatched), worker threads that the windows start and join, a few
// string helpers and the plain system message box of the framework.
//
// Threads: the application object and the host dialog live on the
// user-interface thread. Worker threads may be started from any thread; a
// join on the user-interface thread keeps serving sent messages, so a
// worker blocked in SendMessage can always finish.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// --- Application object --------------------------------------------------

class CFrameworkApp {
 public:
  CFrameworkApp();
  virtual ~CFrameworkApp();
  CFrameworkApp(const CFrameworkApp&) = delete;
  CFrameworkApp& operator=(const CFrameworkApp&) = delete;

  // The one application object of the process (the last one built), or null.
  static CFrameworkApp* Current();

  // FALSE ends the process after ExitInstance: the program runs its main
  // loop inside InitInstance (the modal host dialog).
  virtual BOOL InitInstance();
  virtual int ExitInstance();

  HINSTANCE Instance() const { return m_hInstance; }
  void SetInstance(HINSTANCE instance) { m_hInstance = instance; }
  // The window that the framework message box is owned by, when visible.
  HWND MainWindow() const { return m_hMainWnd; }
  void SetMainWindow(HWND hwnd) { m_hMainWnd = hwnd; }
  // The key under which a framework program would keep its settings. This
  // program stores nothing there; it is remembered only.
  void SetRegistryKey(const std::wstring& key) { m_registryKey = key; }
  const std::wstring& RegistryKey() const { return m_registryKey; }

 private:
  HINSTANCE m_hInstance = nullptr;
  HWND m_hMainWnd = nullptr;
  std::wstring m_registryKey;
};

// Runs the current application: InitInstance, then ExitInstance when the
// start returned FALSE (or the main loop ended). Returns the exit code.
int FrameworkRun(HINSTANCE instance);

// The framework's message box: the system box with the program's name as
// caption, owned by the main window when there is one visible. Returns the
// button pressed (IDOK ...).
int FrameworkMessageBox(const std::wstring& text, UINT type = MB_OK);

// --- Modal host dialog ---------------------------------------------------

class CHostDialog {
 public:
  explicit CHostDialog(UINT template_id) : m_templateId(template_id) {}
  virtual ~CHostDialog();
  CHostDialog(const CHostDialog&) = delete;
  CHostDialog& operator=(const CHostDialog&) = delete;

  // Creates the dialog from its template (hidden until the template's
  // visible style shows it after OnInitDialog), disables the owner, and
  // dispatches this thread's messages until EndDialog. Returns the code
  // given to EndDialog, or -1 when the dialog could not be created.
  INT_PTR DoModal(HWND owner = nullptr);
  // Ends the modal loop with code; the window is destroyed through
  // DestroyWindow before DoModal returns.
  void EndDialog(INT_PTR code);

  HWND GetHWND() const { return m_hWnd; }
  bool IsRunning() const { return m_running; }

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  // Every message the modal loop takes from the queue; TRUE consumes it.
  virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }
  // Messages of the dialog procedure; return true with result set to
  // handle one. WM_COMMAND IDOK / IDCANCEL end the dialog unless handled.
  virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }
  virtual BOOL DestroyWindow();

  HWND m_hWnd = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  UINT m_templateId;
  bool m_running = false;
  bool m_ending = false;
  INT_PTR m_result = 0;
};

// --- Worker threads ------------------------------------------------------

// One worker thread. Join waits for it; on the user-interface thread the
// wait keeps serving sent messages. The destructor joins.
class CWorkerThread {
 public:
  CWorkerThread() = default;
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // False when a previous run has not been joined, or the thread cannot start.
  bool Start(std::function<void()> fn);
  bool Running() const;
  void Join();

 private:
  static unsigned __stdcall Entry(void* arg);
  HANDLE m_handle = nullptr;
  std::function<void()> m_fn;
};

// Workers that the windows start through StartWindowWorker are joined
// together by JoinWindowWorkers (the main window's close), so no window
// closes while one of its workers still runs.
bool StartWindowWorker(std::function<void()> fn);
// Joins every worker started so far; returns how many were still running.
int JoinWindowWorkers();
// Number of window workers that have not ended yet.
int RunningWindowWorkers();

// Waits for a handle; on any thread, sent messages keep being served.
DWORD WaitServingSent(HANDLE handle, DWORD timeout_ms);

// --- String helpers ------------------------------------------------------

std::wstring FwUtf8ToWide(const std::string& s);
std::string FwWideToUtf8(const std::wstring& s);
// printf-style formatting into a wide string (no length limit).
std::wstring FwFormat(const wchar_t* format, ...);
// Every occurrence of from replaced by to.
std::wstring FwReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to);
