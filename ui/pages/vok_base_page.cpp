#include "ui/pages/vok_base_page.h"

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
