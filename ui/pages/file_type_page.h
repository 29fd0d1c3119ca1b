#pragma once

#include "scan/scan_file.h"
#include "ui/pages/vok_base_page.h"

// Tab 1: file types and the scan start; holds the scan worker object.
class CSelectFileTypePage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override {}
  void ApplyTexts() override;
  CScanFile& ScanFile() { return m_scanFile; }

 private:
  CScanFile m_scanFile;
};
