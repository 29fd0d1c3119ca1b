/*
 * Builds and runs the agreement dialog. ShowAgreement creates it under its owner on the
 * user-interface thread; Init fills the skin's controls for the mode, dims the owner and places
 * the window over it; a click on either button ends the modal loop with IDOK or IDCANCEL.
 */
#include "ui/windows/agreement_wnd.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/controls/vok_controls.h"
#include "ui/windows/popup_thread.h"

int ShowAgreement(AgreementMode mode, CvokBaseDuilibWnd* owner) {
  return RunPopupOnUiThread([&]() {
    CAgreementWnd wnd;
    // A failed create returns 0, which is not IDOK, so the caller treats it as not accepted.
    if (!wnd.Create(owner ? owner->GetHWND() : nullptr, nullptr, 0, 0, 0, 0, 0, 0)) return 0;
    wnd.Init(owner, mode);
    return static_cast<int>(wnd.ShowModal());
  });
}

void CAgreementWnd::Init(CvokBaseDuilibWnd* owner, AgreementMode mode) {
  CvokBaseDuilibWnd::Init(owner, true);
  BuildForMode(mode);
  DimOwner();
  PlaceOverOwner();
}

CControlUI* CAgreementWnd::CreateCustomControl(LPCWSTR tag) { return CreateVokControl(tag); }

void CAgreementWnd::BuildForMode(AgreementMode mode) {
  CControlUI* root = BuildFromXml(L"agreementWndSkin.xml");
  if (!root) return;
  m_paintManager.AttachDialog(root);
  m_paintManager.AddNotifier(this);
  m_pTxtTitle = m_paintManager.FindControl(L"txtTitle");
  m_pTxtAgreement = static_cast<CRichEditUI*>(m_paintManager.FindControl(L"txtAgreement"));
  m_pBtnCancel = m_paintManager.FindControl(L"btnCancel");
  m_pBtnOK = m_paintManager.FindControl(L"btnOK");
  m_pHlCancel = m_paintManager.FindControl(L"hlCancel");
  // With any control missing from the skin the texts stay unset; OnUiNotify checks each button
  // pointer before comparing it.
  if (!m_pTxtTitle || !m_pTxtAgreement || !m_pBtnCancel || !m_pBtnOK || !m_pHlCancel) return;

  m_pTxtAgreement->SetReadOnly(true);
  m_pTxtTitle->SetText(LoadResString(IDS_AGREEMENT_TITLE));
  m_pBtnOK->SetText(LoadResString(mode == AGREEMENT_MODE_ACCEPT ? IDS_ACCEPT : IDS_CONFIRM));
  m_pBtnCancel->SetText(LoadResString(IDS_NOT_ACCEPT));
  m_pTxtAgreement->SetText(AgreementText(GetUiLanguage()));
  m_pHlCancel->SetVisible(mode == AGREEMENT_MODE_ACCEPT);
  // Disabled, the text still scrolls but takes no focus.
  m_pTxtAgreement->SetEnabled(false);
}

void CAgreementWnd::OnUiNotify(TNotifyUI& msg) {
  CvokBaseDuilibWnd::OnUiNotify(msg);
  if (msg.sType != L"click" || !msg.pSender) return;
  if (m_pBtnCancel && msg.pSender == m_pBtnCancel) Close(IDCANCEL);
  else if (m_pBtnOK && msg.pSender == m_pBtnOK) Close(IDOK);
}

LRESULT CAgreementWnd::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A double click on the non-client area stops here and never reaches the base window's handling.
  if (msg == WM_NCLBUTTONDBLCLK) return 0;
  return CvokBaseDuilibWnd::OnWindowMessage(msg, wParam, lParam);
}
