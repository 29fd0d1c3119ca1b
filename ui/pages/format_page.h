#pragma once

#include <string>

#include "ui/pages/vok_base_page.h"

// Tab 3: the volume formatter.
class CFormatDiskPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // Refreshes the page's volumes (the btnFormat click of the left column).
  virtual void RefreshVolumes() {}

 private:
  CComboUI* m_pCbDiskList = nullptr;  // not owned
  CListUI* m_pDiskList = nullptr;     // not owned
};
