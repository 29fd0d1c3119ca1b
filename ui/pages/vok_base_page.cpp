/*
 * Gives every page its shared plumbing: Init stores the host and tab before CreatePage builds the
 * layout from XML, adds its root to the tab and subscribes the page to the window's notifications.
 * After that, controls are found by name under that root.
 */
#include "ui/pages/vok_base_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/vok_base_wnd.h"

CvokBasePage::~CvokBasePage() {
  // With no host window, as before Init, there is no receiver to remove.
  if (CvokBaseDuilibWnd* wnd = Window()) wnd->PaintManager().RemoveNotifier(this);
}

void CvokBasePage::Init(CPageHost* host, CTabLayoutUI* tab, const std::wstring& layout) {
  m_pOwner = host;
  m_pTab = tab;
  CreatePage(layout);
}

void CvokBasePage::CreatePage(const std::wstring& layout) {
  CvokBaseDuilibWnd* wnd = Window();
  if (!wnd) return;
  m_pRoot = wnd->BuildFromXml(layout);
  if (m_pRoot && m_pTab) m_pTab->Add(m_pRoot);
  wnd->PaintManager().AddNotifier(this);
}

CControlUI* CvokBasePage::FindPageControl(const wchar_t* name) const {
  CvokBaseDuilibWnd* wnd = Window();
  if (!wnd || !m_pRoot) return nullptr;
  return wnd->PaintManager().FindSubControlByName(m_pRoot, name);
}

void CvokBasePage::SetPageText(const wchar_t* name, uint32_t string_id) {
  if (CControlUI* c = FindPageControl(name)) c->SetText(LoadResString(string_id));
}
