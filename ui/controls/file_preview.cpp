// The preview of a found file (a double click on its row): the file is
// rebuilt from the source disk into the preview folder by a worker behind
// the progress window in loading mode, and the shell then opens it with its
// default action. Only viewable types below 100 MiB are previewed, and only
// a completely written file is opened.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "ui/controls/file_list_host.h"
#include "ui/controls/vok_file_list.h"
#include "ui/thumbs/preview_types.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_run.h"

namespace {

// The user-interface thread polls the preview's end this often.
constexpr DWORD kPreviewDonePollMs = 30;

}  // namespace

std::wstring CvokFileListUI::PreviewFolderPath() const {
  if (m_pOwner) return FwUtf8ToWide(m_pOwner->ScanContext().PreviewFolder());
  return FwUtf8ToWide(os_temp_folder() + kPreviewFolderName);
}

void CvokFileListUI::PreviewRow(CvokFileListTextElemetUI* row) {
  const std::wstring folder = PreviewFolderPath();
  // Every double click first empties the preview folder.
  if (!m_previewFolder.empty() && m_previewFolder != folder) os_delete_files_in(FwWideToUtf8(m_previewFolder));
  os_delete_files_in(FwWideToUtf8(folder));
  if (m_previewBusy || !row || !m_pOwner) return;
  const std::shared_ptr<CFoundFile> file = row->SharedFile();
  if (!file || !file->disk) return;
  // A carved file's name says nothing sure about its content: only types
  // that the shell shows rather than runs are handed to it.
  if (file->size >= kMaxPreviewBytes || !IsPreviewableName(file->name)) {
    ::ShowInfoBox(m_pOwner->Window(), false, IDS_CANNOT_PREVIEW);
    return;
  }
  m_previewBusy = 1;
  m_previewFolder = folder;
  const std::wstring path = folder + L"\\" + FwUtf8ToWide(file->name);
  ProgressRun run;
  run.mode = PROGRESS_MODE_LOAD;
  run.prepare = [&](CProgressWnd* window) {
    os_create_directory(FwWideToUtf8(folder));
    row->m_pProgressWnd = window;
    row->m_previewPath = path;
    row->m_previewCancel = 0;
    row->m_previewComplete = 0;
    row->m_previewDone = 0;
  };
  run.work = [row] { row->PreviewThreadProc(); };
  run.stop = [row](bool closed_by_user) {
    if (closed_by_user) row->m_previewCancel = 1;
  };
  run.poll_ms = kPreviewDonePollMs;
  run.release = [row] { row->m_pProgressWnd = nullptr; };
  ProgressRunEnd end;
  {
    // The preview alone reads the source while it runs.
    CFileListHost::ThumbnailPause pause(*m_pOwner);
    end = RunBehindProgress(m_pOwner->Window(), run);
  }
  if (end == ProgressRunEnd::kNoWindow) {
    m_previewBusy = 0;
    return;
  }
  if (end == ProgressRunEnd::kNotStarted) row->m_previewDone = 1;
  if (row->m_previewComplete.load()) {
    ShellExecuteW(m_hOwnerWnd, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } else {
    // A failed or cancelled preview leaves nothing half written behind.
    DeleteFileW(path.c_str());
  }
  m_previewBusy = 0;
}

uint32_t CvokFileListTextElemetUI::PreviewThreadProc() {
  WritePreviewFile();
  m_previewDone = 1;
  return 0;
}

void CvokFileListTextElemetUI::WritePreviewFile() {
  CProgressWnd* progress = m_pProgressWnd;
  const HWND hwnd = progress ? progress->GetHWND() : nullptr;
  auto window_open = [&] { return hwnd && IsWindow(hwnd) && !progress->IsDone(); };
  // Sent, so the window has shown it (or closed at 100) before this returns.
  auto send = [&](uint32_t percent) {
    if (window_open()) SendMessageW(hwnd, WM_PROGRESS_UPDATE, percent, 0);
  };
  CFileListHost* owner = m_pList ? m_pList->Owner() : nullptr;
  auto fail = [&] {
    if (owner) ::ShowInfoBox(owner->Window(), false, IDS_LOAD_DATA_FAILED);
    send(100);
  };
  if (!m_pFile || !m_pFile->disk) {
    fail();
    return;
  }
  // Written as the recovery writes a found file, through the one reader of
  // its blocks; a copy that does not complete is deleted.
  const uint64_t size = m_pFile->size;
  uint64_t written = 0;
  uint32_t shown = 0;  // the last percentage sent
  const CFoundFile::RebuildEnd end = m_pFile->CopyTo(FwWideToUtf8(m_previewPath), [&](uint32_t n) {
    if (m_previewCancel.load() || !window_open()) return false;
    written += n;
    // 100 closes the window: it comes only once the file is complete. Only
    // a new percentage is sent: a message per piece would keep the window
    // repainting and starve the user-interface thread's timers.
    const uint32_t percent = size != 0 ? static_cast<uint32_t>(std::min<uint64_t>(written * 100 / size, 99)) : 0;
    if (percent != shown) {
      shown = percent;
      send(percent);
    }
    return true;
  });
  if (end == CFoundFile::RebuildEnd::kSourceFailed || end == CFoundFile::RebuildEnd::kDestinationFailed) {
    fail();
    return;
  }
  if (end == CFoundFile::RebuildEnd::kCancelled) return;  // nothing is opened
  m_previewComplete = 1;
  // Also for an empty file, whose loop sent nothing.
  send(100);
}
