#include "ui/pages/format_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/main_wnd.h"

void CFormatDiskPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pCbDiskList = dynamic_cast<CComboUI*>(FindPageControl(L"cbformatDiskList"));
  m_pDiskList = dynamic_cast<CListUI*>(FindPageControl(L"formatDiskList"));
}

void CFormatDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType == L"itemselect" && m_pCbDiskList && msg.pSender == m_pCbDiskList && m_pOwner)
    m_pOwner->PartitionListingDone();
}

void CFormatDiskPage::ApplyTexts() {
  SetPageText(L"txtSelectFormatDisk", IDS_SELECT_FORMAT_DISK);
  SetPageText(L"btnFormat", IDS_FORMAT);
}
