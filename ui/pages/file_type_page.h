#pragma once

#include <cstdint>

#include "ui/pages/vok_base_page.h"

class CvokOptionUI;

// Tab 1: the kinds of files wanted and the scan start. The page forms the
// type mask from its five tiles, runs the scan on a worker behind the modal
// progress window while the user-interface thread holds the engine lock,
// and then reports a lost disk, fills the list page or says nothing was
// found. The worker object is the main window's (CPageHost::ScanWorker).
//
// Threads: user-interface thread, except ScanThreadProc (the scan worker).
class CSelectFileTypePage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;

  // Scan worker: the scan of the scan context's selected volume.
  uint32_t ScanThreadProc();
  // Whether Next may start a scan (false after a lost source).
  bool NextEnabled() const;
  // After the scan has ended and its progress window has gone: the
  // outcome, on the user-interface thread. stopped: the user stopped it
  // before its end.
  void AfterScan(bool stopped);
  // The disk page's Next: a new disk may be scanned again after a lost one.
  void EnableNext();

  uint32_t TypeMask() const { return m_typeMask; }

 private:
  // A click on one of the four single tiles, or on "All Types".
  void OnTileClick(CvokOptionUI* tile, uint32_t group);
  void OnAllClick();
  void StartScan();

  CControlUI* txtSelectType = nullptr;  // not owned (all: the paint manager's)
  CvokOptionUI* opnVideo = nullptr;
  CvokOptionUI* opnImage = nullptr;
  CvokOptionUI* opnMusic = nullptr;
  CvokOptionUI* opnOther = nullptr;
  CvokOptionUI* opnAll = nullptr;
  uint32_t m_typeMask = 0;
  CButtonUI* btnBack = nullptr;
  CButtonUI* btnNext = nullptr;
};
