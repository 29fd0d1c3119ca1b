#include "ui/pages/vok_base_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/main_wnd.h"

CvokBasePage::~CvokBasePage() {
  if (m_pOwner) m_pOwner->PaintManager().RemoveNotifier(this);
}

void CvokBasePage::Init(CMainWnd* owner, CTabLayoutUI* tab, const std::wstring& layout) {
  m_pOwner = owner;
  m_pTab = tab;
  CreatePage(layout);
}

void CvokBasePage::CreatePage(const std::wstring& layout) {
  if (!m_pOwner) return;
  m_pRoot = m_pOwner->BuildFromXml(layout);
  if (m_pRoot && m_pTab) m_pTab->Add(m_pRoot);
  m_pOwner->PaintManager().AddNotifier(this);
}

CControlUI* CvokBasePage::FindPageControl(const wchar_t* name) const {
  if (!m_pOwner || !m_pRoot) return nullptr;
  return m_pOwner->PaintManager().FindSubControlByName(m_pRoot, name);
}

void CSelectRecoveryDiskPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pCbDiskList = dynamic_cast<CComboUI*>(FindPageControl(L"cbDiskList"));
  m_pDiskList = dynamic_cast<CListUI*>(FindPageControl(L"diskList"));
}

std::wstring CSelectRecoveryDiskPage::DestinationText() const {
  CControlUI* field = FindPageControl(L"txtSavePath");
  return field ? field->GetText() : std::wstring();
}

void CShowFileListPage::ScrollListToTop() {
  CControlUI* list = FindPageControl(L"fileList");
  if (auto* l = dynamic_cast<CListUI*>(list)) l->SetScrollPos(SIZE{0, 0});
}

void CFormatDiskPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pCbDiskList = dynamic_cast<CComboUI*>(FindPageControl(L"cbformatDiskList"));
  m_pDiskList = dynamic_cast<CListUI*>(FindPageControl(L"formatDiskList"));
}

void CSelectRecoveryDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType == L"itemselect" && m_pCbDiskList && msg.pSender == m_pCbDiskList && m_pOwner)
    m_pOwner->PartitionListingDone();
}

void CFormatDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType == L"itemselect" && m_pCbDiskList && msg.pSender == m_pCbDiskList && m_pOwner)
    m_pOwner->PartitionListingDone();
}

void CvokBasePage::SetPageText(const wchar_t* name, uint32_t string_id) {
  if (CControlUI* c = FindPageControl(name)) c->SetText(LoadResString(string_id));
}

void CSelectRecoveryDiskPage::ApplyTexts() {
  if (CControlUI* c = FindPageControl(L"ctNotUseSameDisk")) c->SetFixedHeight(GetUiLanguage() == kLangChinese ? 20 : 40);
  SetPageText(L"txtSelectRecoverDisk", IDS_SELECT_RECOVER_DISK);
  SetPageText(L"txtUseSpace", IDS_AVAILABLE_SPACE);
  SetPageText(L"txtSelectSavePath", IDS_SELECT_SAVE_PATH);
  SetPageText(L"txtNotUseSameDisk", IDS_NOT_SAME_DISK);
  SetPageText(L"btnNext", IDS_NEXT);
}

void CSelectFileTypePage::ApplyTexts() {
  SetPageText(L"txtSelectType", IDS_SELECT_FILE_TYPES);
  SetPageText(L"opnVideo", IDS_VIDEO);
  SetPageText(L"opnImage", IDS_IMAGE);
  SetPageText(L"opnMusic", IDS_AUDIO);
  SetPageText(L"opnOther", IDS_OTHER);
  SetPageText(L"opnAll", IDS_ALL_TYPES);
  SetPageText(L"btnBack", IDS_BACK);
  SetPageText(L"btnNext", IDS_NEXT);
}

void CFormatDiskPage::ApplyTexts() {
  SetPageText(L"txtSelectFormatDisk", IDS_SELECT_FORMAT_DISK);
  SetPageText(L"btnFormat", IDS_FORMAT);
}

void CAboutPage::ApplyTexts() {
  if (CControlUI* c = FindPageControl(L"ctAddr")) c->SetFixedWidth(200);
  if (CControlUI* c = FindPageControl(L"ctAgreement")) c->SetFixedWidth(GetUiLanguage() == kLangChinese ? 150 : 358);
  SetPageText(L"txtCopyright", IDS_COPYRIGHT);
  SetPageText(L"txtAddr", IDS_WEB_LINK);
  SetPageText(L"txtAgreement", IDS_AGREEMENT_LINK);
}
