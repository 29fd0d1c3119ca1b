#include "ui/pages/disk_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/main_wnd.h"

void CSelectRecoveryDiskPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pCbDiskList = dynamic_cast<CComboUI*>(FindPageControl(L"cbDiskList"));
  m_pDiskList = dynamic_cast<CListUI*>(FindPageControl(L"diskList"));
}

std::wstring CSelectRecoveryDiskPage::DestinationText() const {
  CControlUI* field = FindPageControl(L"txtSavePath");
  return field ? field->GetText() : std::wstring();
}

void CSelectRecoveryDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType == L"itemselect" && m_pCbDiskList && msg.pSender == m_pCbDiskList && m_pOwner)
    m_pOwner->PartitionListingDone();
}

void CSelectRecoveryDiskPage::ApplyTexts() {
  if (CControlUI* c = FindPageControl(L"ctNotUseSameDisk")) c->SetFixedHeight(GetUiLanguage() == kLangChinese ? 20 : 40);
  SetPageText(L"txtSelectRecoverDisk", IDS_SELECT_RECOVER_DISK);
  SetPageText(L"txtUseSpace", IDS_AVAILABLE_SPACE);
  SetPageText(L"txtSelectSavePath", IDS_SELECT_SAVE_PATH);
  SetPageText(L"txtNotUseSameDisk", IDS_NOT_SAME_DISK);
  SetPageText(L"btnNext", IDS_NEXT);
}
