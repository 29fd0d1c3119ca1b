#include "ui/pages/file_list_page.h"

#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "scan/scan_file.h"
#include "scan/scan_host.h"
#include "ui/controls/vok_file_list.h"
#include "ui/pages/outcome_texts.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_run.h"

namespace {

// The user-interface thread polls the recovery's end this often.
constexpr DWORD kRecoverDonePollMs = 200;

constexpr DWORD kCountColor = 0x2EC3D0;
constexpr DWORD kBlackText = 0xFF000000;

// Free bytes of the volume that holds path; false when that cannot be asked.
bool FreeBytes(const std::wstring& path, uint64_t* free_bytes) {
  if (path.empty()) return false;
  return os_disk_free_space(FwWideToUtf8(path), free_bytes, nullptr);
}

}  // namespace

void CShowFileListPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  cbFileCount1 = FindPageControl(L"cbFileCount1");
  cbFileCount2 = FindPageControl(L"cbFileCount2");
  cbFileCount3 = FindPageControl(L"cbFileCount3");
  txtFileCount1 = dynamic_cast<CLabelUI*>(FindPageControl(L"txtFileCount1"));
  txtFileCount2 = dynamic_cast<CLabelUI*>(FindPageControl(L"txtFileCount2"));
  txtFileCount3 = dynamic_cast<CLabelUI*>(FindPageControl(L"txtFileCount3"));
  btnRecover = dynamic_cast<CButtonUI*>(FindPageControl(L"btnRecover"));
  fileList = dynamic_cast<CvokFileListUI*>(FindPageControl(L"fileList"));
}

void CShowFileListPage::ScrollListToTop() {
  if (fileList) fileList->SetScrollPos(SIZE{0, 0});
}

std::vector<std::shared_ptr<CFoundFile>>& CShowFileListPage::ShownFiles() {
  return fileList ? fileList->Files() : m_noFiles;
}

void CShowFileListPage::SetCountTexts() {
  if (!txtFileCount1 || !txtFileCount2 || !txtFileCount3) return;
  if (GetUiLanguage() == kLangEnglish) {
    txtFileCount1->SetText(FwFormat(L"%d ", static_cast<int>(m_foundCount)));
    txtFileCount1->SetTextColor(kCountColor);
    txtFileCount2->SetText(LoadResString(IDS_FILES_FOUND));
    txtFileCount2->SetTextColor(kBlackText);
    if (cbFileCount3) cbFileCount3->SetVisible(false);
  } else {
    if (cbFileCount3) cbFileCount3->SetVisible(true);
    txtFileCount1->SetText(LoadResString(IDS_FILES_FOUND));
    txtFileCount2->SetText(FwFormat(L"%d", static_cast<int>(m_foundCount)));
    txtFileCount2->SetTextColor(kCountColor);
    txtFileCount3->SetText(LoadResString(IDS_FILES_SUFFIX));
    txtFileCount1->SetTextColor(kBlackText);
    txtFileCount3->SetTextColor(kBlackText);
  }
  // Each part is exactly as wide as its text, so the line reads as one.
  const std::pair<CControlUI*, CLabelUI*> parts[3] = {
      {cbFileCount1, txtFileCount1}, {cbFileCount2, txtFileCount2}, {cbFileCount3, txtFileCount3}};
  for (const auto& p : parts)
    if (p.first) p.first->SetFixedWidth(p.second->MeasureText().cx);
}

void CShowFileListPage::ApplyTexts() {
  SetCountTexts();
  SetPageText(L"btnRecover", IDS_RECOVER);
  if (fileList) fileList->ApplyTexts();
}

void CShowFileListPage::SetFileCount(int count) {
  m_foundCount = count;
  if (fileList) {
    if (count == fileList->CountChecked() && count != 0) fileList->SetAllChecked(true);
    else if (fileList->AllChecked()) fileList->SetAllChecked(false);
  }
  ApplyTexts();
}

void CShowFileListPage::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender == btnRecover) Recover();
}

RecoveryReport CShowFileListPage::RecoverThreadProc() {
  CScanFile& worker = m_pOwner->ScanWorker();
  const RecoveryReport report = worker.Recover();
  // A recovery that ended without its 100 (a refused destination, files it
  // could not write) must not leave the progress window waiting for the
  // user; its end is told once the window has gone.
  ScanHost* host = worker.scan_context->owner;
  if (host && host->HasProgressWindow() && !host->ProgressDone()) host->SendProgress(100, 0);
  return report;
}

bool CShowFileListPage::CheckDestinationSpace(uint64_t total) {
  uint64_t free_bytes = 0;
  // When the free space cannot be asked for, the recovery tries anyway.
  if (!FreeBytes(m_pOwner->DestinationText(), &free_bytes) || free_bytes >= total) return true;
  ShowOutcomeBox(Window(), Outcome::kDestinationFull);
  // The same road as a destination that fills up during the recovery.
  return !m_pOwner->ScanWorker().TakeNewDestination(total).empty();
}

void CShowFileListPage::Recover() {
  CScanFile& worker = m_pOwner->ScanWorker();
  CScanContext& ctx = m_pOwner->ScanContext();
  auto redraw = [this] { RedrawTab(); };
  if (!fileList || fileList->CountChecked() == 0) {
    ::ShowInfoBox(Window(), true, IDS_SELECT_FILES_TO_RECOVER);
    redraw();
    return;
  }
  // A scan that lost its source still lists what it found: those files are
  // recovered from the source as it reads now (a disk put back reads
  // again); the ones it cannot give back are named in error.txt.
  if (worker.LastRecoveryFailed()) {
    ::ShowInfoBox(Window(), false, IDS_RECOVER_FAILED);
    redraw();
    return;
  }
  if (!CheckDestinationSpace(ctx.SelectedBytes())) return;

  std::vector<std::shared_ptr<CFoundFile>> ticked;
  for (const auto& f : fileList->Files())
    if (f && f->disk && f->selected) ticked.push_back(f);
  for (const auto& f : ticked) f->cancel = 0;

  // The recovery alone reads the source until it has ended.
  ThumbnailPause pause(*this);
  // What the recovery did, handed over by its worker, which has ended by
  // the time the run returns.
  RecoveryReport result;
  result.end = RecoveryEnd::kCancelled;
  ProgressRun run;
  run.mode = PROGRESS_MODE_RECOVER;
  run.prepare = [&](CProgressWnd* window) {
    m_pOwner->SetProgressWindow(window);
    worker.recover_done = 0;
  };
  run.work = [this, &result] { result = RecoverThreadProc(); };
  // Closed by the user: the recovery stops at once. After its 100 the
  // worker is only finishing up, and a cancel now would turn a complete
  // recovery into a cancelled one.
  run.stop = [&](bool closed_by_user) {
    if (!closed_by_user) return;
    for (const auto& f : ticked) f->cancel = 1;
    ctx.stop_requested = 1;
    worker.Cancel();
  };
  run.poll_ms = kRecoverDonePollMs;
  run.release = [this] { m_pOwner->SetProgressWindow(nullptr); };
  switch (RunBehindProgress(Window(), run)) {
    case ProgressRunEnd::kNoWindow:
      return;
    case ProgressRunEnd::kNotStarted:
      worker.recover_done = 1;
      return;
    case ProgressRunEnd::kRan:
      break;
  }
  // The window was closed meanwhile: it closes now.
  if (m_pOwner->CloseRequested()) return;
  // How the recovery ended, as it decided: only a recovery of every ticked
  // file whole shows the success look.
  const RecoveryEndBox box = RecoveryEndBoxOf(result);
  if (box.shown) ::ShowInfoBox(Window(), box.success, box.text);
  redraw();
}
