#include "ui/pages/about_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/main_wnd.h"

void CAboutPage::ApplyTexts() {
  if (CControlUI* c = FindPageControl(L"ctAddr")) c->SetFixedWidth(200);
  if (CControlUI* c = FindPageControl(L"ctAgreement")) c->SetFixedWidth(GetUiLanguage() == kLangChinese ? 150 : 358);
  SetPageText(L"txtCopyright", IDS_COPYRIGHT);
  SetPageText(L"txtAddr", IDS_WEB_LINK);
  SetPageText(L"txtAgreement", IDS_AGREEMENT_LINK);
}
