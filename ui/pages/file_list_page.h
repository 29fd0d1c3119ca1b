#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/pages/vok_base_page.h"

class CFoundFile;

// Tab 2: the found files and the recover start; runs the thumbnail worker.
class CShowFileListPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override {}
  void ApplyTexts() override {}
  // Scrolls the found-file list to its top.
  void ScrollListToTop();
  // The found files the list shows, row by row (thumbnails are registered
  // in the image cache under the row's file name).
  std::vector<std::shared_ptr<CFoundFile>>& ShownFiles() { return m_shownFiles; }

  // The thumbnail worker reads m_thumbStop and sets m_thumbIdle (1 while no
  // thumbnail worker runs).
  std::atomic<uint8_t> m_thumbStop{0};
  std::atomic<uint8_t> m_thumbIdle{1};

 private:
  std::vector<std::shared_ptr<CFoundFile>> m_shownFiles;
};
