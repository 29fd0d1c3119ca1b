// The list page's thumbnail worker: passes over the rows near the visible
// part of the found-file list, reading each JPG, BMP or PNG picture from the
// source disk and registering its 56 x 56 thumbnail under the row's key.
// The worker reaches the list only through UiInvoke; it reads the source
// only between ThumbBeginRead and ThumbEndRead, never while a recovery or a
// preview has paused it.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/framework/win32/framework.h"
#include "scan/found_files.h"
#include "ui/controls/vok_file_list.h"
#include "ui/pages/file_list_page.h"
#include "ui/thumbs/gdiplus_thumbnail.h"
#include "ui/thumbs/thumbnail_image.h"
#include "ui/windows/vok_base_wnd.h"

namespace {

// Pacing of a pass: a near row that already has its thumbnail, and a near
// row that gets none, cost a short sleep, so passes never spin.
constexpr DWORD kThumbDoneRowSleepMs = 20;
constexpr DWORD kThumbSkipRowSleepMs = 40;
// A pass that found nothing near the view waits before the next.
constexpr DWORD kThumbEmptyPassSleepMs = 100;
// The worker, paused, looks again this often.
constexpr DWORD kThumbPausedSleepMs = 20;
// The user-interface thread waits for the worker in these steps.
constexpr DWORD kThumbIdlePollMs = 100;
constexpr DWORD kThumbReadPollMs = 5;

// Working-set entry flag of a page shared with other processes.
constexpr ULONG_PTR kWorkingSetShared = 0x100;

// The extensions the worker makes thumbnails of, in capitals.
bool IsThumbnailType(const char* name) {
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return false;
  std::string ext(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == "JPG" || ext == "BMP" || ext == "PNG";
}

// Where a row lies against the list: its top and bottom measured from the
// list's top.
struct RowPlace {
  int top = 0, bottom = 0, height = 0;
};

// A row near the view: from three row heights above the list's top down to
// twice the list's height.
bool IsNearView(const RowPlace& p, int list_height) {
  return p.top >= -3 * p.height && p.bottom <= 2 * list_height;
}

}  // namespace

// Fills status and counts the bytes of the process's working set that it
// shares with no other process; 0 bytes when the working set cannot be read.
void QueryPrivateWorkingSet(MEMORYSTATUSEX* status, uint64_t* bytes) {
  status->dwLength = sizeof *status;
  if (!GlobalMemoryStatusEx(status)) status->ullAvailVirtual = 0;
  *bytes = 0;
  HANDLE self = GetCurrentProcess();
  PSAPI_WORKING_SET_INFORMATION probe = {};
  // The first call only tells the entry count (and fails for want of room).
  QueryWorkingSet(self, &probe, sizeof probe);
  if (probe.NumberOfEntries == 0) return;
  // Room for pages that join meanwhile.
  const size_t entries = static_cast<size_t>(probe.NumberOfEntries) + probe.NumberOfEntries / 8 + 64;
  std::vector<uint8_t> buf;
  try {
    buf.resize(sizeof(PSAPI_WORKING_SET_INFORMATION) + entries * sizeof(PSAPI_WORKING_SET_BLOCK));
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!QueryWorkingSet(self, buf.data(), static_cast<DWORD>(buf.size()))) return;
  const auto* info = reinterpret_cast<const PSAPI_WORKING_SET_INFORMATION*>(buf.data());
  const size_t n = std::min<size_t>(info->NumberOfEntries, entries);
  uint64_t private_pages = 0;
  for (size_t i = 0; i < n; i++)
    if ((info->WorkingSetInfo[i].Flags & kWorkingSetShared) == 0) private_pages++;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  *bytes = private_pages * si.dwPageSize;
}

uint32_t CShowFileListPage::ThumbnailThreadProc() {
  MakeThumbnails();
  return 0;
}

void CShowFileListPage::StartThumbnails() {
  StopThumbnails();
  // Both flags change here, before the worker exists: a stop asked for
  // from now on holds, and a wait for idle waits for this worker.
  m_thumbStop = 0;
  m_thumbIdle = 0;
  if (!StartWindowWorker([this] { ThumbnailThreadProc(); })) m_thumbIdle = 1;
}

void CShowFileListPage::StopThumbnails() {
  m_thumbStop = 1;
  while (!m_thumbIdle.load()) UiSleep(kThumbIdlePollMs);
}

void CShowFileListPage::PauseThumbnails() {
  m_thumbPause++;
  while (m_thumbReading.load()) UiSleep(kThumbReadPollMs);
}

void CShowFileListPage::ResumeThumbnails() {
  if (m_thumbPause.load() > 0) m_thumbPause--;
}

bool CShowFileListPage::ThumbBeginRead() {
  for (;;) {
    if (m_thumbStop.load()) return false;
    // Marked first, then the pause looked at: a pause asked for meanwhile
    // either is seen here or sees this read and waits for it.
    m_thumbReading = 1;
    if (m_thumbPause.load() == 0) return true;
    m_thumbReading = 0;
    while (m_thumbPause.load() != 0 && !m_thumbStop.load()) Sleep(kThumbPausedSleepMs);
  }
}

bool CShowFileListPage::ThumbReadInterrupted() const {
  return m_thumbStop.load() != 0 || m_thumbPause.load() != 0;
}

CShowFileListPage::ThumbResult CShowFileListPage::MakeThumbnail(int row_index, const std::shared_ptr<CFoundFile>& file,
                                                                const std::wstring& key) {
  // Only the first bytes of a large file are read: a carved size may be
  // anything up to the disk's size.
  const uint64_t want = std::min<uint64_t>(file->size, kMaxThumbReadBytes);
  if (want == 0) return ThumbResult::kUndecodable;
  std::vector<uint8_t> data;
  try {
    data.reserve(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    return ThumbResult::kInterrupted;  // tried again on a later pass
  }
  if (!ThumbBeginRead()) return ThumbResult::kInterrupted;
  const CFoundFile::ReadEnd end = file->ReadPieces(want, [&](const uint8_t* p, uint32_t n) {
    if (ThumbReadInterrupted()) return false;
    data.insert(data.end(), p, p + n);
    return true;
  });
  ThumbEndRead();
  if (end == CFoundFile::ReadEnd::kReadFailed) return ThumbResult::kReadFailed;
  if (end == CFoundFile::ReadEnd::kStopped) return ThumbResult::kInterrupted;

  // The declared size decides before either decoder sees the picture.
  int width = 0, height = 0;
  if (!ThumbnailSourceSize(data.data(), data.size(), &width, &height) || !ThumbnailSizeAllowed(width, height))
    return ThumbResult::kUndecodable;
  HBITMAP bitmap = nullptr;
  bool alpha = false;
  int bw = kThumbSize, bh = kThumbSize;
  if (MakeGdiplusThumbnail(data.data(), data.size(), &bitmap)) {
    BITMAP bm = {};
    if (GetObjectW(bitmap, sizeof bm, &bm) == sizeof bm) {
      bw = bm.bmWidth;
      bh = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    }
  } else {
    std::unique_ptr<ThumbnailPixels> px(new (std::nothrow) ThumbnailPixels);
    if (!px) return ThumbResult::kInterrupted;
    if (!DecodeThumbnail(data.data(), data.size(), px.get(), &m_thumbStop))
      return m_thumbStop.load() ? ThumbResult::kInterrupted : ThumbResult::kUndecodable;
    uint32_t* bits = nullptr;
    bitmap = UiCreateDib32(kThumbSize, kThumbSize, &bits);
    if (!bitmap) return ThumbResult::kInterrupted;
    memcpy(bits, px->px, sizeof px->px);
    GdiFlush();
    alpha = px->alpha;
  }
  std::vector<uint8_t>().swap(data);

  bool registered = false;
  UiInvoke([&] {
    CvokFileListTextElemetUI* row = fileList && !m_thumbStop.load() ? fileList->Row(row_index) : nullptr;
    if (!row || row->File() != file.get()) return;
    if (!m_pOwner->Window()->PaintManager().AddImage(key, bitmap, bw, bh, alpha)) return;
    file->has_thumb = 1;
    row->Invalidate();
    registered = true;
  });
  if (!registered) DeleteObject(bitmap);
  return registered ? ThumbResult::kMade : ThumbResult::kInterrupted;
}

void CShowFileListPage::MakeThumbnails() {
  // Pictures neither decoder took in this run: not read again on every pass.
  std::set<const CFoundFile*> undecodable;
  bool read_failed = false, left = false;
  while (!m_thumbStop.load() && !read_failed && !left) {
    MEMORYSTATUSEX memory = {};
    uint64_t private_bytes = 0;
    QueryPrivateWorkingSet(&memory, &private_bytes);
    const bool tight = private_bytes != 0 && memory.ullAvailVirtual < private_bytes;

    // One look at the whole list: the rows near the view, in row order.
    // Far rows lose their thumbnails here when memory is tight.
    struct NearRow {
      int index;
      std::shared_ptr<CFoundFile> file;
      std::wstring key;
    };
    std::vector<NearRow> near_rows;
    bool shown = false;
    const bool asked = UiInvoke([&] {
      shown = !m_thumbStop.load() && fileList && m_pTab && m_pTab->GetCurSel() == kTabFileList;
      if (!shown) return;
      const RECT list = fileList->GetPos();
      const int list_height = list.bottom - list.top;
      for (int i = 0; i < fileList->GetCount(); i++) {
        CvokFileListTextElemetUI* row = fileList->Row(i);
        const std::shared_ptr<CFoundFile>& file = row ? row->SharedFile() : nullptr;
        if (!file || !file->disk) continue;
        const RECT r = row->GetPos();
        const RowPlace place = {static_cast<int>(r.top - list.top), static_cast<int>(r.bottom - list.top),
                                static_cast<int>(r.bottom - r.top)};
        if (IsNearView(place, list_height)) {
          near_rows.push_back({i, file, row->ThumbKey()});
        } else if (tight && file->has_thumb) {
          file->has_thumb = 0;
          m_pOwner->Window()->PaintManager().RemoveImage(row->ThumbKey());
        }
      }
    });
    if (!asked || !shown) break;

    bool made_any = false;
    for (const NearRow& cand : near_rows) {
      if (m_thumbStop.load()) break;
      // The row as it is now: the user may have scrolled meanwhile.
      bool still_shown = false, is_near = false, has_thumb = false, below = false;
      UiInvoke([&] {
        still_shown = fileList && m_pTab && m_pTab->GetCurSel() == kTabFileList;
        CvokFileListTextElemetUI* row = still_shown ? fileList->Row(cand.index) : nullptr;
        if (!row || row->File() != cand.file.get()) return;
        const RECT list = fileList->GetPos();
        const RECT r = row->GetPos();
        const RowPlace place = {static_cast<int>(r.top - list.top), static_cast<int>(r.bottom - list.top),
                                static_cast<int>(r.bottom - r.top)};
        const int list_height = list.bottom - list.top;
        is_near = IsNearView(place, list_height);
        below = place.bottom > list_height;
        has_thumb = cand.file->has_thumb != 0;
      });
      if (!still_shown) {
        left = true;  // the page was left: the worker ends
        break;
      }
      if (!is_near) continue;
      if (has_thumb) {
        Sleep(kThumbDoneRowSleepMs);
        continue;
      }
      // Under memory pressure only the rows within the list's height.
      if (tight && below) continue;
      if (!IsThumbnailType(cand.file->name) || undecodable.count(cand.file.get())) {
        Sleep(kThumbSkipRowSleepMs);
        continue;
      }
      const ThumbResult result = MakeThumbnail(cand.index, cand.file, cand.key);
      if (result == ThumbResult::kReadFailed) {
        // The source no longer reads: the remaining rows keep their icons.
        read_failed = true;
        break;
      }
      if (result == ThumbResult::kUndecodable) undecodable.insert(cand.file.get());
      if (result != ThumbResult::kMade) continue;
      made_any = true;
      // A thumbnail made below the list's height: start again from the top,
      // where the user may have scrolled to meanwhile.
      if (below) break;
    }
    if (!made_any && near_rows.empty()) Sleep(kThumbEmptyPassSleepMs);
    m_thumbPasses++;
  }
  m_thumbIdle = 1;
}
