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

void CvokBasePage::SetPageText(const wchar_t* name, uint32_t string_id) {
  if (CControlUI* c = FindPageControl(name)) c->SetText(LoadResString(string_id));
}
