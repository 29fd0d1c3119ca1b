/*
 * Sets the about page's texts and link widths for the current language and answers clicks on its
 * links. The address link goes through the replaceable opener, falling back to the shell's "open"
 * verb. The agreement link shows the agreement read-only over the page's window.
 */
#include "ui/pages/about_page.h"

#include <shellapi.h>

#include <atomic>

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/agreement_wnd.h"
#include "ui/windows/vok_base_wnd.h"

namespace {

// Null means the shell opener; atomic so a setter on another thread is seen whole.
std::atomic<WebAddressOpener> g_opener{nullptr};

// Widths of the link containers: the whole link text stays clickable.
constexpr int kAddrWidth = 200;
// The agreement text's width depends on the language: 150 px for Chinese, 358 px otherwise.
constexpr int kAgreementWidthChinese = 150;
constexpr int kAgreementWidthOther = 358;

}  // namespace

bool OpenWebAddressWithShell(const wchar_t* address) {
  // ShellExecute answers a value above 32 on success.
  HINSTANCE r = ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns an HINSTANCE, so it is read as an integer to compare with 32.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

void SetWebAddressOpener(WebAddressOpener opener) { g_opener.store(opener); }

void CAboutPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pTxtCopyright = FindPageControl(L"txtCopyright");
  m_pTxtAddr = FindPageControl(L"txtAddr");
  m_pTxtAgreement = FindPageControl(L"txtAgreement");
  m_pCtAddr = FindPageControl(L"ctAddr");
  m_pCtAgreement = FindPageControl(L"ctAgreement");
}

void CAboutPage::ApplyTexts() {
  if (m_pCtAddr) m_pCtAddr->SetFixedWidth(kAddrWidth);
  if (m_pCtAgreement)
    m_pCtAgreement->SetFixedWidth(GetUiLanguage() == kLangChinese ? kAgreementWidthChinese : kAgreementWidthOther);
  if (m_pTxtCopyright) m_pTxtCopyright->SetText(LoadResString(IDS_COPYRIGHT));
  if (m_pTxtAddr) m_pTxtAddr->SetText(LoadResString(IDS_WEB_LINK));
  if (m_pTxtAgreement) m_pTxtAgreement->SetText(LoadResString(IDS_AGREEMENT_LINK));
}

void CAboutPage::OnUiNotify(TNotifyUI& msg) {
  // Only "link" notifications from a known sender are handled; anything else is ignored.
  if (msg.sType != L"link" || !msg.pSender) return;
  if (m_pTxtAddr && msg.pSender == m_pTxtAddr) {
    // Loaded once, so a concurrent SetWebAddressOpener cannot swap the opener between the null
    // test and the call.
    WebAddressOpener opener = g_opener.load();
    (opener ? opener : OpenWebAddressWithShell)(TORVA_WEB_ADDRESS);
  } else if (m_pTxtAgreement && msg.pSender == m_pTxtAgreement) {
    // Read only: the answer changes nothing.
    ShowAgreement(AGREEMENT_MODE_VIEW, Window());
  }
}
