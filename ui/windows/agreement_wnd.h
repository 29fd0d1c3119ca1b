// The software service agreement: in accept mode ("Accept" and "I do not
// accept") at first start, in view mode (one "Confirm") from the about page.
// Modal over its owner, centred and moved 90 px right and 45 px down.
//
// Threads: ShowAgreement may be called on any thread; the window runs on the
// user-interface thread (popup_thread.h).
#pragma once

#include "ui/windows/vok_base_wnd.h"

enum AgreementMode {
  AGREEMENT_MODE_VIEW = 0,
  AGREEMENT_MODE_ACCEPT = 1,
};

// IDOK (1) when accepted (or confirmed); any other value otherwise.
int ShowAgreement(AgreementMode mode, CvokBaseDuilibWnd* owner);

class CAgreementWnd : public CvokBaseDuilibWnd {
 public:
  // The window must have been created (owned by the owner's window) before.
  void Init(CvokBaseDuilibWnd* owner, AgreementMode mode);

  CControlUI* CreateCustomControl(LPCWSTR tag) override;
  void OnUiNotify(TNotifyUI& msg) override;

 protected:
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  using CvokBaseDuilibWnd::Init;
  void BuildForMode(AgreementMode mode);

  CControlUI* m_pTxtTitle = nullptr;  // not owned (all: the paint manager's)
  CRichEditUI* m_pTxtAgreement = nullptr;
  CControlUI* m_pBtnCancel = nullptr;
  CControlUI* m_pBtnOK = nullptr;
  CControlUI* m_pHlCancel = nullptr;
};
