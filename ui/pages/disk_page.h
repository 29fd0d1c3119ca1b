#pragma once

#include <string>

#include "ui/pages/vok_base_page.h"

// Tab 0: source disk, volume and destination.
class CSelectRecoveryDiskPage : public CvokBasePage {
 public:
  // A disk chosen in the combo: its volumes are listed, then the left
  // column's options are enabled again.
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // The destination field's text.
  std::wstring DestinationText() const;

 private:
  CComboUI* m_pCbDiskList = nullptr;  // not owned
  CListUI* m_pDiskList = nullptr;     // not owned
};
