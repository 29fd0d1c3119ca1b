// The application object and the modal host dialog whose window the main
// window takes over. The dialog routes the system's volume notices to the
// main window, swallows key presses (Enter and Escape never end it), offers
// a small about box from its system menu, and empties the preview folder
// before its window goes.
//
// Threads: user-interface thread only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/framework/win32/framework.h"
#include "ui/windows/main_wnd.h"

// Name of the mutex that keeps the program to one copy per machine.
constexpr wchar_t kInstanceMutexName[] = L"_name__TorvaRecoverTool";

// Creates the single-instance mutex. False when another copy holds it (the
// handle is closed again); true otherwise, also when the mutex could not be
// created for another reason. The first copy keeps the handle open.
bool ClaimSingleInstance();
// Closes this copy's mutex handle (a test that starts the program twice in
// one process).
void ReleaseSingleInstance();

// Deletes the plain files directly inside the folder, then the folder when
// it is empty. Links are removed as links, never followed; subfolders are
// not entered. Reports nothing.
void EmptyAndRemoveFolder(const std::wstring& folder);

class CAboutDlg : public CHostDialog {
 public:
  CAboutDlg();
};

class CTorvaRecoveryToolDlg : public CHostDialog {
 public:
  CTorvaRecoveryToolDlg();
  ~CTorvaRecoveryToolDlg() override;

  CMainWnd& MainWnd() { return *m_mainWnd; }
  HICON Icon() const { return m_hIcon; }

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL DestroyWindow() override;

 private:
  void OnSysCommand(WPARAM id, LPARAM lParam, bool* handled);
  bool OnPaint();
  BOOL OnDeviceChange(WPARAM event, LPARAM data);

  HICON m_hIcon = nullptr;
  CMainWnd* m_mainWnd;  // owned
};

class CTorvaRecoveryToolApp : public CFrameworkApp {
 public:
  // Always FALSE: the modal host dialog is the process's main loop.
  BOOL InitInstance() override;
  int ExitInstance() override { return CFrameworkApp::ExitInstance(); }
};
