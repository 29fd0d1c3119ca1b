/*
 * Holds the application object and the modal host dialog that the main window runs in.
 * InitInstance sets up the common controls, the framework and the engine lock, then claims the
 * single-instance mutex, whose handle sits in a file-local global. It then starts GDI+ and runs
 * the host dialog modally until the program ends. When the dialog starts, it adds its about item,
 * sets its icons and title, sizes and centres itself, then hands its window to the owned CMainWnd.
 * OnMessage routes system commands, minimised painting, the drag icon and device notices, and
 * DestroyWindow empties the temporary preview folder before the window goes.
 */
#include "ui/app/host_dlg.h"

#include <commctrl.h>
#include <dbt.h>

#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/app/app_ids.h"
#include "ui/app/engine_lock.h"
#include "ui/thumbs/gdiplus_thumbnail.h"

namespace {
HANDLE g_instanceMutex = nullptr;
}  // namespace

bool ClaimSingleInstance() {
  // When the mutex already exists, CreateMutexW still returns a handle to it and sets
  // ERROR_ALREADY_EXISTS, so the second copy must close that handle itself.
  HANDLE h = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  if (h && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return false;
  }
  // A mutex that cannot be created does not stop the program.
  if (h) {
    // A second successful claim in the same process replaces the kept handle, so only one handle
    // stays open.
    if (g_instanceMutex) CloseHandle(g_instanceMutex);
    g_instanceMutex = h;
  }
  return true;
}

void ReleaseSingleInstance() {
  if (g_instanceMutex) CloseHandle(g_instanceMutex);
  g_instanceMutex = nullptr;
}

void EmptyAndRemoveFolder(const std::wstring& folder) { os_delete_files_in(FwWideToUtf8(folder)); }

CAboutDlg::CAboutDlg() : CHostDialog(IDD_ABOUT) {}

// --- Host dialog ------------------------------------------------------------

CTorvaRecoveryToolDlg::CTorvaRecoveryToolDlg() : CHostDialog(IDD_HOST), m_mainWnd(new CMainWnd) {
  m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP));
}

CTorvaRecoveryToolDlg::~CTorvaRecoveryToolDlg() {
  delete m_mainWnd;
  m_mainWnd = nullptr;
}

BOOL CTorvaRecoveryToolDlg::OnInitDialog() {
  // FALSE asks for the window's own copy of the system menu, which can be changed.
  HMENU menu = GetSystemMenu(m_hWnd, FALSE);
  std::wstring about = LoadResString(IDS_ABOUT_ITEM);
  // When the string resource is missing or empty, neither the separator nor an unnamed item is
  // added.
  if (menu && !about.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUT, about.c_str());
  }
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  SetWindowTextW(m_hWnd, LoadResString(IDS_TITLE).c_str());
  // Example: a work area of 1920 by 1040 gives x = (1920 - 1000) / 2 = 460 and y = (1040 - 620) /
  // 2 = 210.
  MoveWindow(m_hWnd, 0, 0, 1000, 620, TRUE);
  // Centred on the work area of the primary monitor.
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.left + ((work.right - work.left) - 1000) / 2;
  int y = work.top + ((work.bottom - work.top) - 620) / 2;
  // On a work area narrower than the window, say 800 wide, x = (800 - 1000) / 2 = -100, which is
  // clamped to work.left so the left edge and title stay on screen.
  SetWindowPos(m_hWnd, nullptr, x < work.left ? work.left : x, y < work.top ? work.top : y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (CFrameworkApp* app = CFrameworkApp::Current()) app->SetMainWindow(m_hWnd);
  // The main window takes over this dialog's window before its Init builds on it.
  m_mainWnd->Subclass(m_hWnd);
  m_mainWnd->Init(nullptr, true);
  return TRUE;
}

BOOL CTorvaRecoveryToolDlg::PreTranslateMessage(MSG* msg) {
  // Enter and Escape never end the program; no control takes key presses.
  return msg->message == WM_KEYDOWN ? TRUE : FALSE;
}

void CTorvaRecoveryToolDlg::OnSysCommand(WPARAM id, LPARAM, bool* handled) {
  // The system uses the four low bits of a system command's wParam, so they are masked off;
  // IDM_ABOUT is 16, which keeps those bits clear.
  if ((id & 0xFFF0) == IDM_ABOUT) {
    CAboutDlg about;
    about.DoModal(m_hWnd);
    *handled = true;
  }
}

bool CTorvaRecoveryToolDlg::OnPaint() {
  // Returning false when the window is not minimised leaves normal painting to the default
  // handling.
  if (!IsIconic(m_hWnd)) return false;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  // The +1 rounds an odd gap up: a 37-pixel-wide client with a 32-pixel icon gives (37 - 32 + 1) /
  // 2 = 3.
  int x = (rc.right - rc.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (rc.bottom - rc.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, m_hIcon);
  EndPaint(m_hWnd, &ps);
  return true;
}

BOOL CTorvaRecoveryToolDlg::OnDeviceChange(WPARAM event, LPARAM data) {
  auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  // Some device events carry no header in lParam; they are passed over.
  if (!header) return FALSE;
  // Only device-interface and volume notices reach the main window; other device types are
  // ignored.
  bool kind = header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE || header->dbch_devicetype == DBT_DEVTYP_VOLUME;
  if (!kind) return FALSE;
  if (event == DBT_DEVICEARRIVAL)
    m_mainWnd->OnDeviceArrival();
  else if (event == DBT_DEVICEREMOVECOMPLETE)
    m_mainWnd->OnDeviceRemoval();
  return FALSE;
}

// True means the message is answered with *result; false passes it on to default handling.
bool CTorvaRecoveryToolDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_SYSCOMMAND: {
      bool handled = false;
      OnSysCommand(wParam, lParam, &handled);
      *result = 0;
      return handled;
    }
    case WM_PAINT:
      *result = 0;
      return OnPaint();
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(m_hIcon);
      return true;
    case WM_DEVICECHANGE:
      *result = OnDeviceChange(wParam, lParam);
      return true;
    default:
      return false;
  }
}

BOOL CTorvaRecoveryToolDlg::DestroyWindow() {
  // The folder is emptied while the window still exists, before the base class destroys it.
  EmptyAndRemoveFolder(FwUtf8ToWide(os_temp_folder() + kPreviewFolderName));
  return CHostDialog::DestroyWindow();
}

// --- Application ------------------------------------------------------------

BOOL CTorvaRecoveryToolApp::InitInstance() {
  INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), 0xFF};
  InitCommonControlsEx(&controls);
  CFrameworkApp::InitInstance();
  EngineLockInit();
  SetRegistryKey(L"应用程序向导生成的本地应用程序");
  // A second copy shows its notice and returns before GDI+ starts or any dialog is made.
  if (!ClaimSingleInstance()) {
    FrameworkMessageBox(LoadResString(IDS_ONLY_ONE_INSTANCE), MB_OK);
    return FALSE;
  }
  // GDI+ makes the thumbnails of the found pictures; without it they are
  // decoded by the program's own decoder.
  GdiplusStart();
  {
    // The dialog lives in its own scope, so its destructor deletes the main window before
    // GdiplusStop runs.
    CTorvaRecoveryToolDlg dlg;
    dlg.DoModal();
  }
  // The main window and its thumbnail worker are gone by now.
  GdiplusStop();
  SetMainWindow(nullptr);
  return FALSE;
}
