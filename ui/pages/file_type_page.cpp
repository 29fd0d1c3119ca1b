#include "ui/pages/file_type_page.h"

#include "engine/carve/registry.h"
#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "scan/scan_file.h"
#include "ui/app/engine_lock.h"
#include "ui/controls/vok_option.h"
#include "ui/pages/outcome_texts.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_run.h"

namespace {

// The user-interface thread polls the scan's end this often.
constexpr DWORD kScanDonePollMs = 20;

}  // namespace

void CSelectFileTypePage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  txtSelectType = FindPageControl(L"txtSelectType");
  opnVideo = dynamic_cast<CvokOptionUI*>(FindPageControl(L"opnVideo"));
  opnImage = dynamic_cast<CvokOptionUI*>(FindPageControl(L"opnImage"));
  opnMusic = dynamic_cast<CvokOptionUI*>(FindPageControl(L"opnMusic"));
  opnOther = dynamic_cast<CvokOptionUI*>(FindPageControl(L"opnOther"));
  opnAll = dynamic_cast<CvokOptionUI*>(FindPageControl(L"opnAll"));
  btnNext = dynamic_cast<CButtonUI*>(FindPageControl(L"btnNext"));
  btnBack = dynamic_cast<CButtonUI*>(FindPageControl(L"btnBack"));
}

void CSelectFileTypePage::ApplyTexts() {
  SetPageText(L"txtSelectType", IDS_SELECT_FILE_TYPES);
  SetPageText(L"opnVideo", IDS_VIDEO);
  SetPageText(L"opnImage", IDS_IMAGE);
  SetPageText(L"opnMusic", IDS_AUDIO);
  SetPageText(L"opnOther", IDS_OTHER);
  SetPageText(L"opnAll", IDS_ALL_TYPES);
  SetPageText(L"btnBack", IDS_BACK);
  SetPageText(L"btnNext", IDS_NEXT);
}

void CSelectFileTypePage::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  CControlUI* sender = msg.pSender;
  if (sender == opnVideo) OnTileClick(opnVideo, GROUP_VIDEO);
  else if (sender == opnImage) OnTileClick(opnImage, GROUP_PICTURE);
  else if (sender == opnMusic) OnTileClick(opnMusic, GROUP_MUSIC);
  else if (sender == opnOther) OnTileClick(opnOther, GROUP_OTHER);
  else if (sender == opnAll) OnAllClick();
  else if (sender == btnNext) StartScan();
  else if (sender == btnBack) m_pOwner->ShowTab(kTabDisk);
  else return;
  RedrawTab();
}

// The tiles change their selection before "click" arrives, so the tile's
// state here is the new one.
void CSelectFileTypePage::OnTileClick(CvokOptionUI* tile, uint32_t group) {
  m_typeMask &= ~static_cast<uint32_t>(GROUP_ALL);
  if (opnAll) opnAll->Selected(false);
  if (tile->IsSelected()) m_typeMask |= group;
  else m_typeMask &= ~group;
}

void CSelectFileTypePage::OnAllClick() {
  for (CvokOptionUI* tile : {opnImage, opnVideo, opnMusic, opnOther})
    if (tile) tile->Selected(false);
  m_typeMask = opnAll->IsSelected() ? static_cast<uint32_t>(GROUP_ALL) : 0u;
}

void CSelectFileTypePage::EnableNext() {
  if (btnNext) btnNext->SetEnabled(true);
}

bool CSelectFileTypePage::NextEnabled() const { return btnNext && btnNext->IsEnabled(); }

uint32_t CSelectFileTypePage::ScanThreadProc() {
  m_pOwner->ScanWorker().Scan();
  return 0;
}

void CSelectFileTypePage::StartScan() {
  if (m_typeMask == 0) {
    ::ShowInfoBox(Window(), true, IDS_SELECT_FILE_TYPES);
    return;
  }
  // A thumbnail worker of earlier results reads nothing from here on.
  m_pOwner->StopThumbnails();
  EngineLockHold hold;
  CScanContext& ctx = m_pOwner->ScanContext();
  CScanFile& worker = m_pOwner->ScanWorker();
  ctx.recover_mask = m_typeMask;
  ctx.count_mask = m_typeMask;
  ProgressRun run;
  run.mode = PROGRESS_MODE_SCAN;
  run.prepare = [&](CProgressWnd* window) {
    m_pOwner->SetProgressWindow(window);
    ctx.stop_requested = 0;
    ctx.scan_done = 0;
    worker.cancel = 0;
  };
  run.work = [this] { ScanThreadProc(); };
  // Also after the scan's own 100: the run is over either way. Closed by
  // the user, the scan is stopped where it has come to.
  bool closed = false;
  run.stop = [&](bool closed_by_user) {
    closed = closed_by_user;
    ctx.stop_requested = 1;
    worker.Cancel();
  };
  run.poll_ms = kScanDonePollMs;
  run.release = [this] { m_pOwner->SetProgressWindow(nullptr); };
  switch (RunBehindProgress(Window(), run)) {
    case ProgressRunEnd::kNoWindow:
      return;
    case ProgressRunEnd::kNotStarted:
      // No worker, no scan: the outcome is an empty list.
      ctx.scan_done = 1;
      break;
    case ProgressRunEnd::kRan:
      break;
  }
  // The main window's close asked for the stop: it closes now, with no word
  // about the results it is closing on.
  if (m_pOwner->CloseRequested()) return;
  AfterScan(closed && !ctx.ScanCompleted() && !ctx.device_lost.load());
}

void CSelectFileTypePage::AfterScan(bool stopped) {
  CScanContext& ctx = m_pOwner->ScanContext();
  const CScanFile& worker = m_pOwner->ScanWorker();
  const uint64_t total = ctx.selected ? ctx.selected->part_size : 0;
  // A scan that ended early speaks of the part it came through: what lies
  // behind where it stopped was not scanned, readable or not.
  const uint64_t scanned = worker.ScannedBytes(), unreadable_scanned = worker.UnreadableScannedBytes();
  // A source lost after files were found: they are listed, each as far as
  // it was read, and the box says the scan did not end, how far it came
  // (the disk may come back before they are recovered).
  if (ctx.device_lost.load() && GetFoundFileList()->Count(ctx.count_mask) > 0) {
    const int found = m_pOwner->ShowFoundFiles();
    ::ShowInfoBox(Window(), false, LostSourceText(found, scanned, total, unreadable_scanned));
    return;
  }
  if (ctx.device_lost.load()) {
    ::ShowInfoBox(Window(), false, IDS_READ_DISK_FAILED);
    if (btnNext) {
      btnNext->SetDisabledTextColor(0xFFFFFFFF);
      btnNext->SetEnabled(false);
    }
    return;
  }
  const int found = m_pOwner->ShowFoundFiles();
  // A list of what was found says nothing of what could not be looked at:
  // a failing card's unreadable areas may have held many more files, and
  // the user must know before trusting the list (or wiping the card). A
  // scan the user stopped says so, with how far it came: the list is not
  // all the card holds, and what could not be read is part of what was
  // scanned.
  // Stopped while it read the damaged areas again, it had come through
  // the whole disk: those areas count unreadable, as they are.
  if (stopped && scanned < total) {
    ::ShowInfoBox(Window(), false, StoppedScanText(found, scanned, total, unreadable_scanned));
  } else if (unreadable_scanned != 0) {
    ::ShowInfoBox(Window(), false, UnreadableAreasText(found, unreadable_scanned, total));
  } else if (found == 0) {
    ::ShowInfoBox(Window(), false, IDS_NO_FILES_FOUND);
  }
}
