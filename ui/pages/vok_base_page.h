// The base of the five wizard pages that the main window holds in its tab
// layout (each page has its own file next to this one). A page builds its
// layout into the tab layout and receives every notification of the main
// window; it compares the sender with its own controls. What a page needs of
// the window that holds it goes through CPageHost.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolkit/win32/toolkit.h"
#include "ui/pages/page_host.h"

class CvokBasePage : public INotifyUI {
 public:
  CvokBasePage() = default;
  // Leaves the host window's notification receivers.
  ~CvokBasePage() override;
  CvokBasePage(const CvokBasePage&) = delete;
  CvokBasePage& operator=(const CvokBasePage&) = delete;

  void OnUiNotify(TNotifyUI& msg) override = 0;
  // Stores host and tab, then builds the page with CreatePage.
  virtual void Init(CPageHost* host, CTabLayoutUI* tab, const std::wstring& layout);
  // Sets every text of the page in the current language.
  virtual void ApplyTexts() = 0;
  // Builds the layout in the host window, appends its root to the tab layout
  // and registers the page as a notification receiver. Overrides call it
  // first.
  virtual void CreatePage(const std::wstring& layout);

  // The page's root control in the tab layout (null before CreatePage or
  // when the layout could not be built).
  CControlUI* Root() const { return m_pRoot; }
  // A control of this page's layout by name, or null.
  CControlUI* FindPageControl(const wchar_t* name) const;
  // Sets a control's text to a string of the current language.
  void SetPageText(const wchar_t* name, uint32_t string_id);

 protected:
  // The window that owns the page's popups (null before Init).
  CvokBaseDuilibWnd* Window() const { return m_pOwner ? m_pOwner->Window() : nullptr; }
  // Asks the tab layout to lay itself out and redraw.
  void RedrawTab() {
    if (m_pTab) m_pTab->NeedUpdate();
  }

  CPageHost* m_pOwner = nullptr;   // not owned
  CTabLayoutUI* m_pTab = nullptr;  // not owned
  CControlUI* m_pRoot = nullptr;   // owned by the tab layout
};
