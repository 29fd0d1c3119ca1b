/*
 * The main window builds its skin and five pages into one tab layout, switches tabs from the left
 * column's options, relists disks when devices come and go, and serves as the scan host that
 * workers call. Init builds the layout, makes itself the scan context's owner and lists the disks;
 * the agreement is asked when the window first shows. m_runningProgress, set between
 * ProgressRunStarted and ProgressRunEnded, decides how close and mouse input behave. Calls from
 * workers read the progress window through the atomic m_pProgress and reach the user-interface
 * thread through UiInvoke or sent messages.
 */
#include "ui/windows/main_wnd.h"

#include <windowsx.h>

#include <cstdio>

#include "engine/common/common.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "ui/app/engine_lock.h"
#include "ui/controls/vok_controls.h"
#include "ui/controls/vok_file_list.h"
#include "ui/pages/outcome_texts.h"
#include "ui/windows/agreement_wnd.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_wnd.h"

// The tab whose left-column option shows as selected; the option clicks set it, and OnUiNotify
// marks the matching option from it.
int32_t g_currentMainTab = 0;

CMainWnd::CMainWnd() {
  // The scan file works on this window's scan context, so both share the disks and volumes listed
  // here.
  m_scanFile.scan_context = &m_scanContext;
  CWndShadow::RegisterShadowClass(GetModuleHandleW(nullptr));
}

CMainWnd::~CMainWnd() {
  // Workers stop while the members they use still exist.
  StopWorkers();
  // The pages leave the receivers while the paint manager still exists.
  m_paintManager.RemoveNotifier(this);
  CPaintManagerUI::ReleaseShared();
}

CControlUI* CMainWnd::CreateCustomControl(LPCWSTR tag) {
  // The list page hosts its list: the layout builds it while the page builds.
  if (wcscmp(tag, L"vokFileList") == 0) return new CvokFileListUI(&m_fileListPage, hwnd_);
  return CreateVokControl(tag);
}

void CMainWnd::Init(CvokBaseDuilibWnd* owner, bool shadow) {
  CvokBaseDuilibWnd::Init(owner, shadow);
  BuildLayout();
  // The owner is set before the first disk listing, which OnDeviceArrival runs right after.
  m_scanContext.owner = this;
  OnDeviceArrival();
}

void CMainWnd::BuildLayout() {
  CControlUI* root = BuildFromXml(L"mainSkin.xml");
  if (!root) return;
  m_paintManager.AttachDialog(root);
  m_paintManager.AddNotifier(this);
  m_pBtnMin = m_paintManager.FindControl(L"btnMin");
  m_pBtnClose = m_paintManager.FindControl(L"btnClose");
  m_pBtnMax = m_paintManager.FindControl(L"btnMax");
  m_pBtnRecovery = dynamic_cast<CvokOptionUI*>(m_paintManager.FindControl(L"btnRecovery"));
  m_pBtnFormat = dynamic_cast<CvokOptionUI*>(m_paintManager.FindControl(L"btnFormat"));
  m_pBtnLanguage = dynamic_cast<CvokOptionUI*>(m_paintManager.FindControl(L"btnLanguage"));
  m_pBtnAbout = dynamic_cast<CvokOptionUI*>(m_paintManager.FindControl(L"btnAbout"));
  m_pTxtVersion = m_paintManager.FindControl(L"txtVersion");
  m_pTabMain = dynamic_cast<CTabLayoutUI*>(m_paintManager.FindControl(L"tabMain"));
  // The page layouts carry sizes of their own; the window keeps the main
  // layout's.
  SIZE size = m_paintManager.GetInitSize();

  m_diskPage.Init(this, m_pTabMain, L"selectRecoveryDiskSkin.xml");
  m_fileTypePage.Init(this, m_pTabMain, L"selectFileTypeSkin.xml");
  m_fileListPage.Init(this, m_pTabMain, L"showFileListSkin.xml");
  m_formatPage.Init(this, m_pTabMain, L"formatDiskSkin.xml");
  m_aboutPage.Init(this, m_pTabMain, L"aboutSkin.xml");
  m_paintManager.SetInitSize(size.cx, size.cy);
  if (m_pTabMain) m_pTabMain->SelectItem(kTabDisk, true);

  // Any saved language other than Chinese becomes English, so only the two languages with texts
  // are ever set.
  SetUiLanguage(GetUiLanguage() == kLangChinese ? kLangChinese : kLangEnglish);
  ApplyTexts();
}

void CMainWnd::ApplyTexts() {
  // The language button rests while the texts change and is enabled again at the end.
  if (m_pBtnLanguage) m_pBtnLanguage->SetEnabled(false);
  if (m_pBtnRecovery) m_pBtnRecovery->SetText(LoadResString(IDS_RECOVER_DATA));
  if (m_pBtnFormat) m_pBtnFormat->SetText(LoadResString(IDS_FORMAT));
  if (m_pBtnAbout) m_pBtnAbout->SetText(LoadResString(IDS_ABOUT_US));
  if (m_pTxtVersion) {
    std::wstring format = LoadResString(IDS_VERSION_FMT);
    // Every "%s" in the version format is replaced with the program's version.
    std::wstring text = FwReplaceAll(format, L"%s", kProgramVersion);
    m_pTxtVersion->SetText(text);
  }
  m_diskPage.ApplyTexts();
  m_fileTypePage.ApplyTexts();
  m_fileListPage.ApplyTexts();
  m_formatPage.ApplyTexts();
  m_aboutPage.ApplyTexts();
  uint16_t lang = GetUiLanguage();
  if (m_pBtnRecovery) m_pBtnRecovery->SetFont(lang == kLangEnglish ? 0 : 1);
  // The button names the language it switches to.
  if (m_pBtnLanguage) {
    // In English the button shows Chinese's name, loaded in Chinese through LoadResStringFor, and
    // the other way round.
    uint16_t other = lang == kLangEnglish ? kLangChinese : kLangEnglish;
    m_pBtnLanguage->SetText(LoadResStringFor(IDS_LANGUAGE_NAME, other));
    m_pBtnLanguage->SetEnabled(true);
  }
}

bool CMainWnd::RunAgreementGate() {
  std::wstring path = SettingsFilePath();
  // An existing settings file means the agreement was accepted before, so the gate passes without
  // asking.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  if (ShowAgreement(AGREEMENT_MODE_ACCEPT, this) != IDOK) {
    // The show that asked is still under way: the window it would map is
    // never shown, so nothing empty appears on the way out.
    m_refused = true;
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return false;
  }
  // An empty settings file whose UTF-16 byte-order mark makes the system
  // write it in UTF-16, so a Chinese destination folder survives.
  h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    static const unsigned char kBom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    // A failed create or write is ignored: the gate has passed either way, and with no file the
    // next start asks again.
    WriteFile(h, kBom, sizeof kBom, &written, nullptr);
    CloseHandle(h);
  }
  return true;
}

void CMainWnd::StopWorkers() {
  // The stop flags are set and the scan cancelled before the window workers are joined, so each
  // worker sees its stop; the thumbnail worker is then polled every 100 ms until idle.
  m_fileListPage.m_thumbStop = 1;
  m_scanContext.stop_requested = 1;
  m_scanFile.Cancel();
  JoinWindowWorkers();
  while (!m_fileListPage.m_thumbIdle.load()) UiSleep(100);
  // A preview folder that had to move to the destination goes too (the
  // host dialog empties the one in the temporary folder).
  if (CvokFileListUI* list = m_fileListPage.FileList())
    if (!list->LastPreviewFolder().empty()) os_delete_files_in(FwWideToUtf8(list->LastPreviewFolder()));
}

LRESULT CMainWnd::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SHOWWINDOW:
      // Asked once, when the window first shows: a refusal closes the
      // window, and its hiding on the way out must not ask again.
      if (wParam && !m_agreementAsked) {
        m_agreementAsked = true;
        RunAgreementGate();
      }
      break;
    case WM_WINDOWPOSCHANGING:
      // After a refusal every show request in a position change is dropped, so the window never
      // appears.
      if (m_refused && lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      break;
    case WM_TIMER:
      // Timer ticks report progress only while a scan runs; a tick after it ends does nothing.
      if (m_scanFile.scanning.load()) m_scanFile.ReportProgress();
      break;
    case WM_CLOSE:
      // Closed while an operation shows its progress: it stops first, and
      // the window closes when it has (ProgressRunEnded).
      if (m_runningProgress != nullptr) {
        // Returning 0 keeps the base window from closing now.
        RequestCloseDuringProgress();
        return 0;
      }
      // No window goes while a worker it started still runs.
      StopWorkers();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEMOVE:
    case WM_CHAR:
      // While a progress window runs, only presses and moves over the close or minimise button
      // reach the base window; the wheel and characters are always dropped.
      if (m_runningProgress != nullptr && !InputAllowedDuringProgress(msg, lParam)) return 0;
      break;
    default:
      break;
  }
  return CvokBaseDuilibWnd::OnWindowMessage(msg, wParam, lParam);
}

bool CMainWnd::ConfirmLeaveList() {
  // Leaving any tab but the found-file list needs no question; there, only the question's OK lets
  // the switch go ahead.
  if (!m_pTabMain || m_pTabMain->GetCurSel() != kTabFileList) return true;
  return ShowQuestionBox(this, IDS_DISCARD_RESULTS, IDS_DISCARD_RESULTS_ASK, IDS_CONFIRM) == IDOK;
}

void CMainWnd::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) {
    CvokBaseDuilibWnd::OnUiNotify(msg);
    return;
  }
  CControlUI* sender = msg.pSender;
  // The wait cursor holds for the whole click and is reset to the arrow on every path out.
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (sender == m_pBtnClose && m_runningProgress != nullptr) {
    // The scan (or recovery, or preview) stops as its own window's close
    // stops it; the window closes once it has.
    RequestCloseDuringProgress();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  if (sender == m_pBtnClose) {
    // The close click waits, 100 ms at a time, until the thumbnail worker is idle before it goes
    // on to the base handling.
    do {
      m_fileListPage.m_thumbStop = 1;
      UiSleep(100);
    } while (!m_fileListPage.m_thumbIdle.load());
  } else if (sender == m_pBtnRecovery) {
    if (ConfirmLeaveList()) {
      // The thumbnail worker reads the source: it ends before the disks
      // are listed again.
      m_fileListPage.StopThumbnails();
      m_fileListPage.ScrollListToTop();
      // Disks are listed again only while the option is enabled, so not while
      // PartitionListingStarted has rested it.
      if (m_pBtnRecovery->IsEnabled()) OnDeviceArrival();
      ReleaseThumbnails();
      g_currentMainTab = kTabDisk;
      if (m_pTabMain) m_pTabMain->SelectItem(kTabDisk, true);
    }
    if (m_pTabMain) m_pTabMain->NeedUpdate();
    // The format option is enabled again whether or not the list was left.
    if (m_pBtnFormat) m_pBtnFormat->SetEnabled(true);
  } else if (sender == m_pBtnFormat) {
    if (ConfirmLeaveList()) {
      m_fileListPage.StopThumbnails();
      m_fileListPage.ScrollListToTop();
      if (m_pBtnFormat->IsEnabled()) m_formatPage.RefreshVolumes();
      ReleaseThumbnails();
      g_currentMainTab = kTabFormat;
      if (m_pTabMain) m_pTabMain->SelectItem(kTabFormat, true);
      // The format page opens on its first disk.
      if (CComboUI* combo = m_formatPage.DiskCombo()) combo->SelectItem(0, true);
    }
    if (m_pTabMain) m_pTabMain->NeedUpdate();
    if (m_pBtnRecovery) m_pBtnRecovery->SetEnabled(true);
  } else if (sender == m_pBtnLanguage) {
    SetUiLanguage(GetUiLanguage() == kLangEnglish ? kLangChinese : kLangEnglish);
    ApplyTexts();
    ::ShowInfoBox(this, true, IDS_LANGUAGE_SWITCHED);
  } else if (sender == m_pBtnAbout) {
    if (ConfirmLeaveList()) {
      m_fileListPage.StopThumbnails();
      m_fileListPage.ScrollListToTop();
      ReleaseThumbnails();
      g_currentMainTab = kTabAbout;
      if (m_pTabMain) m_pTabMain->SelectItem(kTabAbout, true);
    }
  }
  // The option of whatever tab is current is marked again, so a refused switch leaves the old
  // tab's option selected.
  if (sender == m_pBtnRecovery || sender == m_pBtnFormat || sender == m_pBtnLanguage || sender == m_pBtnAbout) {
    CvokOptionUI* current = g_currentMainTab == kTabFormat  ? m_pBtnFormat
                            : g_currentMainTab == kTabAbout ? m_pBtnAbout
                                                            : m_pBtnRecovery;
    if (current) current->Selected(true, true);
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  CvokBaseDuilibWnd::OnUiNotify(msg);
}

void CMainWnd::ProgressRunStarted(HWND progress) {
  m_runningProgress = progress;
  OnPopupsChanged();
}

void CMainWnd::ProgressRunEnded() {
  m_runningProgress = nullptr;
  OnPopupsChanged();
  // A close asked for during the run happens now, with the same code 8 that was posted to the
  // progress window.
  if (m_closeRequested) Close(8);
}

void CMainWnd::RequestCloseDuringProgress() {
  m_closeRequested = true;
  // The progress window gets the close and stops its run; this window then closes in
  // ProgressRunEnded.
  if (m_runningProgress && IsWindow(m_runningProgress)) ::PostMessageW(m_runningProgress, WM_CLOSE, 8, 0);
}

void CMainWnd::OnPopupsChanged() {
  if (!m_pBtnClose) return;
  // Close is enabled with no popup open, or when the only popup open is the running progress
  // window.
  const bool only_progress = m_runningProgress != nullptr && OpenPopups() == 1;
  m_pBtnClose->SetEnabled(OpenPopups() == 0 || only_progress);
}

bool CMainWnd::InputAllowedDuringProgress(UINT msg, LPARAM lParam) {
  if (msg == WM_CHAR || msg == WM_MOUSEWHEEL) return false;
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Walks up the parents from the control under the pointer, so a child of the close or minimise
  // button counts too.
  for (CControlUI* hit = m_paintManager.FindControl(pt); hit; hit = hit->GetParent())
    if (hit == m_pBtnClose || hit == m_pBtnMin) return true;
  // The pointer leaves whatever it was over: nothing stays hot under it.
  return false;
}

void CMainWnd::PartitionListingStarted() {
  // Both options rest while a partition listing runs; PartitionListingDone enables them again.
  if (m_pBtnRecovery) m_pBtnRecovery->SetEnabled(false);
  if (m_pBtnFormat) m_pBtnFormat->SetEnabled(false);
}

void CMainWnd::PartitionListingDone() {
  if (m_pBtnRecovery) m_pBtnRecovery->SetEnabled(true);
  if (m_pBtnFormat) m_pBtnFormat->SetEnabled(true);
}

void CMainWnd::OnDeviceArrival() { RefreshDiskLists(true); }

void CMainWnd::OnDeviceRemoval() { RefreshDiskLists(false); }

void CMainWnd::RefreshDiskLists(bool arrival) {
  if (!m_pTabMain) return;
  // Only the disk and format tabs have disk lists; on any other tab nothing is refreshed.
  int tab = m_pTabMain->GetCurSel();
  CComboUI* combo = nullptr;
  CListUI* list = nullptr;
  if (tab == kTabDisk) {
    combo = m_diskPage.DiskCombo();
    list = m_diskPage.VolumeList();
  } else if (tab == kTabFormat) {
    combo = m_formatPage.DiskCombo();
    list = m_formatPage.VolumeList();
  } else {
    return;
  }
  if (!combo || !list) return;
  if (arrival) {
    if (m_pBtnFormat) m_pBtnFormat->SetEnabled(false);
    if (m_pBtnRecovery) m_pBtnRecovery->SetEnabled(false);
  }
  // The selection is cleared before the combo's rows are removed and refilled.
  combo->SelectItem(-1, false);
  {
    // The engine lock is held only while the scan context rereads its disks.
    EngineLockHold hold;
    m_scanContext.RefreshDiskList();
  }
  list->RemoveAll();
  combo->RemoveAll();
  FillDiskCombo(combo, m_scanContext);
  const auto select = [&](int index) {
    if (tab == kTabDisk) {
      m_diskPage.SelectDiskByProgram(index);
    } else {
      combo->SelectItem(index, true);
    }
  };
  // On removal combo row 0 is selected and no volume rows are added.
  if (!arrival) {
    select(0);
    return;
  }
  AddRefreshRows(list, m_scanContext, false);
  // After an arrival the refresh's volume rows are listed and combo row index 2 is selected.
  select(2);
}

void CMainWnd::ReleaseThumbnails() {
  if (CvokFileListUI* list = m_fileListPage.FileList()) list->ReleaseThumbnails();
}

// --- ScanHost -------------------------------------------------------------

void CMainWnd::ShowOutcome(Outcome outcome) { ShowOutcomeBox(this, outcome); }

bool CMainWnd::WaitForSource(bool during_scan, uint32_t) {
  const uint32_t text = during_scan ? IDS_SOURCE_GONE_SCAN : IDS_SOURCE_GONE_RECOVER;
  // Retry (IDOK) means the caller tries the source again; any other answer gives up.
  return ShowQuestionBox(this, IDS_SOURCE_GONE_TITLE, text, IDS_RETRY) == IDOK;
}

std::string CMainWnd::ChooseSaveFolder() {
  // Over the progress window of the recovery when one shows.
  CProgressWnd* p = m_pProgress.load();
  // With no progress window shown, the folder dialog has no owner.
  HWND owner = p && IsWindow(p->GetHWND()) ? p->GetHWND() : nullptr;
  return FwWideToUtf8(m_diskPage.ChooseSaveFolder(owner));
}

std::string CMainWnd::SourceRoot() {
  std::wstring root;
  // The disk page's choice is read on the user-interface thread, whichever thread asks.
  UiInvoke([&] { root = ChosenSourceRoot(); });
  return FwWideToUtf8(root);
}

std::wstring CMainWnd::ChosenSourceRoot() {
  // The whole-disk mark is no drive root.
  const std::wstring& root = m_diskPage.SourceRoot();
  // Example: the whole-disk row's root "A" gives an empty string, while "E:\" passes through
  // unchanged.
  return root == kWholeDiskRoot ? std::wstring() : root;
}

void CMainWnd::ShowTab(MainTab tab) {
  if (m_pTabMain) m_pTabMain->SelectItem(tab, true);
}

int CMainWnd::ShowFoundFiles() {
  ShowTab(kTabFileList);
  CvokFileListUI* list = m_fileListPage.FileList();
  if (!list) return 0;
  list->Fill();
  const int count = list->FileCount();
  // Thumbnails start only when the list holds at least one file.
  if (count > 0) m_fileListPage.StartThumbnails();
  return count;
}

void CMainWnd::StopThumbnails() { m_fileListPage.StopThumbnails(); }

bool CMainWnd::HasProgressWindow() {
  CProgressWnd* p = m_pProgress.load();
  // A progress window that is already destroyed counts as none.
  return p && IsWindow(p->GetHWND());
}

bool CMainWnd::ProgressDone() {
  CProgressWnd* p = m_pProgress.load();
  // No progress window at all counts as done.
  return !p || p->IsDone();
}

void CMainWnd::SendProgress(uint32_t percent, intptr_t count) {
  CProgressWnd* p = m_pProgress.load();
  HWND h = p ? p->GetHWND() : nullptr;
  // Sent, so the update is handled on the window's thread before this
  // returns.
  if (h && IsWindow(h)) ::SendMessageW(h, WM_PROGRESS_UPDATE, percent, static_cast<LPARAM>(count));
}

void CMainWnd::ShowScanStage(ScanStage stage) {
  CProgressWnd* p = m_pProgress.load();
  HWND h = p ? p->GetHWND() : nullptr;
  // Sent like the progress update, so the stage shows before this returns.
  if (h && IsWindow(h)) ::SendMessageW(h, WM_PROGRESS_STAGE, static_cast<WPARAM>(stage), 0);
}

void CMainWnd::StartProgressTimer() {
  UiInvoke([this] {
    // UiInvoke runs this on the user-interface thread; with no window handle yet, no timer is set.
    if (hwnd_) ::SetTimer(hwnd_, IDT_SCAN_PROGRESS, SCAN_PROGRESS_INTERVAL, nullptr);
  });
}

void CMainWnd::StopProgressTimer() {
  UiInvoke([this] {
    if (hwnd_) ::KillTimer(hwnd_, IDT_SCAN_PROGRESS);
  });
}

void CMainWnd::EnableRecoverButton() {
  UiInvoke([this] {
    // The recover button is looked up by name each time and enabled only when the page has it.
    if (CControlUI* b = m_fileListPage.FindPageControl(L"btnRecover")) b->SetEnabled(true);
  });
}

void CMainWnd::UpdateTabLayout() {
  UiInvoke([this] {
    if (m_pTabMain) m_pTabMain->NeedUpdate();
  });
}
