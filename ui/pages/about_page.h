// Tab 4: about. The logo, the maker's legal notice, a link to the maker's
// web site (opened by the shell's "open" verb) and a link that shows the
// software service agreement for reading.
//
// Threads: user-interface thread only.
#pragma once

#include "ui/pages/vok_base_page.h"

// Opens a web address; true when it was handed on.
using WebAddressOpener = bool (*)(const wchar_t* address);
// The shell's "open" verb in a normal window.
bool OpenWebAddressWithShell(const wchar_t* address);
// Replaces the opener (null restores the shell's), so a test can see the
// address without starting a browser.
void SetWebAddressOpener(WebAddressOpener opener);

class CAboutPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;

 private:
  CControlUI* m_pTxtCopyright = nullptr;  // not owned (all: the paint manager's)
  CControlUI* m_pTxtAddr = nullptr;
  CControlUI* m_pTxtAgreement = nullptr;
  CControlUI* m_pCtAddr = nullptr;
  CControlUI* m_pCtAgreement = nullptr;
};
