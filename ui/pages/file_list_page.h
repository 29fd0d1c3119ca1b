#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/outcome.h"
#include "ui/controls/file_list_host.h"
#include "ui/pages/vok_base_page.h"

class CFoundFile;
class CvokFileListUI;

// Fills status (the system's memory) and counts the bytes of the process's
// working set that no other process shares; 0 bytes when the working set
// cannot be read. The thumbnail worker calls memory tight when the free
// virtual address space is below that count.
void QueryPrivateWorkingSet(MEMORYSTATUSEX* status, uint64_t* bytes);

// Tab 2: the number of files found above the found-file list, and the
// recovery of the ticked files after a check of the destination's free
// space. The recovery runs on a worker behind the modal progress window.
//
// The page also runs the thumbnail worker: while the page shows, it makes
// 56 x 56 thumbnails of the JPG, BMP and PNG files whose rows are near the
// visible part of the list, reading each picture from the source disk.
//
// Threads: user-interface thread, except RecoverThreadProc (the recovery
// worker) and ThumbnailThreadProc / MakeThumbnails (the thumbnail worker),
// which reach the list only through UiInvoke. m_thumbStop, m_thumbIdle and
// the pause flags are shared with the thumbnail worker.
//
// The page is its found-file list's host (the main window's builder hands
// the list this page).
class CShowFileListPage : public CvokBasePage, public CFileListHost {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  // The count line (its order depends on the language), the Recover button
  // and the list's header.
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  // CFileListHost: what the found-file list needs of its page.
  CvokBaseDuilibWnd* Window() override { return CvokBasePage::Window(); }
  CScanContext& ScanContext() override { return m_pOwner->ScanContext(); }
  // Called by the list's fill with its row count.
  void SetFileCount(int count) override;
  // Scrolls the found-file list to its top.
  void ScrollListToTop();
  // The found files the list shows, row by row (thumbnails are registered
  // in the image cache under the row's file name).
  std::vector<std::shared_ptr<CFoundFile>>& ShownFiles();
  CvokFileListUI* FileList() const { return fileList; }
  int FoundCount() const { return m_foundCount; }

  // Recovery worker: rebuilds the ticked files, and gives back what the
  // recovery did.
  RecoveryReport RecoverThreadProc();

  // Thumbnail worker: the body runs passes over the rows near the view
  // while the page shows and m_thumbStop is clear; it sets m_thumbIdle on
  // every exit.
  uint32_t ThumbnailThreadProc();
  void MakeThumbnails();
  // UI thread, after a fill with files: ends an earlier worker, then clears
  // the stop flag and marks the worker running before it starts.
  void StartThumbnails();
  // UI thread: asks the worker to end and waits, serving sent messages,
  // until it is idle. The page is being left, or the program closes.
  void StopThumbnails();
  // UI thread: from PauseThumbnails until the matching ResumeThumbnails
  // the worker reads nothing from the source disk (a recovery or a preview
  // reads it meanwhile). PauseThumbnails returns, serving sent messages,
  // once no read of the worker is under way.
  // Scoped by ThumbnailPause (CFileListHost).
  void PauseThumbnails() override;
  void ResumeThumbnails() override;

  // The thumbnail worker reads m_thumbStop and sets m_thumbIdle (1 while no
  // thumbnail worker runs).
  std::atomic<uint8_t> m_thumbStop{0};
  std::atomic<uint8_t> m_thumbIdle{1};
  // Passes over the rows the worker has finished, counted for whoever must
  // know that the worker has looked at every near row again (the tests).
  std::atomic<uint32_t> m_thumbPasses{0};

 private:
  // Worker side of the pause: waits while a pause is asked for, then marks
  // a read under way; false when the worker must end instead.
  bool ThumbBeginRead();
  void ThumbEndRead() { m_thumbReading = 0; }
  // A running read of a picture must give way (stop or pause).
  bool ThumbReadInterrupted() const;
  enum class ThumbResult { kMade, kUndecodable, kInterrupted, kReadFailed };
  ThumbResult MakeThumbnail(int row, const std::shared_ptr<CFoundFile>& file, const std::wstring& key);

  std::atomic<uint32_t> m_thumbPause{0};   // pauses asked for and not yet resumed
  std::atomic<uint8_t> m_thumbReading{0};  // the worker reads the source now

  void Recover();
  // The free-space check before a recovery of total bytes; false when the
  // recovery must not start.
  bool CheckDestinationSpace(uint64_t total);
  void SetCountTexts();

  CControlUI* cbFileCount1 = nullptr;  // not owned (all: the paint manager's)
  CControlUI* cbFileCount2 = nullptr;
  CControlUI* cbFileCount3 = nullptr;
  CLabelUI* txtFileCount1 = nullptr;
  CLabelUI* txtFileCount2 = nullptr;
  CLabelUI* txtFileCount3 = nullptr;
  CButtonUI* btnRecover = nullptr;
  CvokFileListUI* fileList = nullptr;
  int32_t m_foundCount = 0;
  std::vector<std::shared_ptr<CFoundFile>> m_noFiles;  // what a page without a list shows
};
