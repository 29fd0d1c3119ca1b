#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/pages/vok_base_page.h"

class CFoundFile;
class CProgressWnd;
class CvokFileListUI;

// Tab 2: the number of files found above the found-file list, and the
// recovery of the ticked files after a check of the destination's free
// space. The recovery runs on a worker behind the modal progress window.
//
// Threads: user-interface thread, except RecoverThreadProc (the recovery
// worker). m_thumbStop and m_thumbIdle are shared with the thumbnail worker.
class CShowFileListPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  // The count line (its order depends on the language), the Recover button
  // and the list's header.
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  // Called by the list's fill with its row count.
  void SetFileCount(int count);
  // Scrolls the found-file list to its top.
  void ScrollListToTop();
  // The found files the list shows, row by row (thumbnails are registered
  // in the image cache under the row's file name).
  std::vector<std::shared_ptr<CFoundFile>>& ShownFiles();
  CvokFileListUI* FileList() const { return fileList; }
  int FoundCount() const { return m_foundCount; }

  // Recovery worker: rebuilds the ticked files.
  uint32_t RecoverThreadProc();

  // The thumbnail worker reads m_thumbStop and sets m_thumbIdle (1 while no
  // thumbnail worker runs).
  std::atomic<uint8_t> m_thumbStop{0};
  std::atomic<uint8_t> m_thumbIdle{1};

 private:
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
  CProgressWnd* m_pProgressWnd = nullptr;  // owned while a recovery runs
  std::vector<std::shared_ptr<CFoundFile>> m_noFiles;  // what a page without a list shows
};
