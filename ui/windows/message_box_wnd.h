// The information box (a picture, one text and a Confirm button) and the
// question box (title, text, Cancel and OK, with the confirmation tick of
// the format warning). Both are modal over their owner, centred over it and
// moved 90 px right and 45 px down, and grey the owner's tab area while open.
//
// Threads: ShowInfoBox and ShowQuestionBox may be called on any thread; the
// box runs on the user-interface thread and the caller waits for it there
// (popup_thread.h).
#pragma once

#include <cstdint>
#include <string>

#include "ui/windows/vok_base_wnd.h"

// Returns when the user has pressed Confirm (or the box was closed).
// success picks the teal plane and a blue button; otherwise the red plane
// and a red button.
void ShowInfoBox(CvokBaseDuilibWnd* owner, bool success, uint32_t string_id);
// The same with a text made by the caller (a string of the tables filled in
// with figures).
void ShowInfoBox(CvokBaseDuilibWnd* owner, bool success, const std::wstring& text);

// IDOK (1) or IDCANCEL (2); any other code only when the system closed it.
int ShowQuestionBox(CvokBaseDuilibWnd* owner, uint32_t title_id, uint32_t text_id, uint32_t ok_text_id);

class CMessageBoxWnd : public CvokBaseDuilibWnd {
 public:
  // Common set-up, then the information or the question layout. The window
  // must have been created (owned by the owner's window) before.
  void InitInfo(CvokBaseDuilibWnd* owner, bool success, uint32_t text_id);
  void InitInfo(CvokBaseDuilibWnd* owner, bool success, const std::wstring& text);
  void InitQuestion(CvokBaseDuilibWnd* owner, uint32_t title_id, uint32_t text_id, uint32_t ok_text_id);

  CControlUI* CreateCustomControl(LPCWSTR tag) override;
  void OnUiNotify(TNotifyUI& msg) override;

 protected:
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void InitCommon(CvokBaseDuilibWnd* owner);
  void BuildInfo(bool success, const std::wstring& text);
  // Gives the information text the height it needs when it wraps to more
  // lines than its place holds, from the empty space above the button.
  void FitInfoText();
  void BuildQuestion(uint32_t title_id, uint32_t text_id, uint32_t ok_text_id);
  // The tick is a plain option: it sends "click" before it changes, so the
  // state read here is the one from before the click.
  void ToggleConfirm();

  CControlUI* m_pTxtTitle = nullptr;     // not owned (all: the paint manager's)
  CControlUI* m_pCbMsg = nullptr;
  CControlUI* m_pTxtMsg = nullptr;
  CButtonUI* m_pBtnCancel = nullptr;
  CButtonUI* m_pBtnOK = nullptr;
  CControlUI* m_pCbSetSeat = nullptr;
  CControlUI* m_pCbFormat = nullptr;
  COptionUI* m_pOptConfirm = nullptr;
  CControlUI* m_pHlCancel = nullptr;
  CControlUI* m_pLbImage = nullptr;
};
