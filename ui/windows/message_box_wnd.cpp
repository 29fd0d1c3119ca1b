/*
 * Builds the information and question boxes from their skin files and shows them modally on the
 * user-interface thread. The free functions create a box owned by the owner's window, set it up
 * with InitInfo or InitQuestion, and return ShowModal's code through RunPopupOnUiThread; the info
 * versions drop that code. Each Init runs the base set-up, builds the layout, then dims the owner
 * and places the box. In the format warning, OK starts disabled and ToggleConfirm switches it with
 * the tick; Cancel and OK close the box with IDCANCEL or IDOK.
 */
#include "ui/windows/message_box_wnd.h"

#include <algorithm>
#include <memory>

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/controls/vok_button.h"
#include "ui/controls/vok_controls.h"
#include "ui/windows/popup_thread.h"

namespace {

// The format warning's confirmation tick: an empty and a filled round box.
const wchar_t kTickClear[] = L"bkimage=\"file='34.png' dest='0,10,20,30' \" ";
const wchar_t kTickSet[] = L"bkimage=\"file='35.png' dest='0,10,20,30' \" ";

// Creates the box's window as an owned overlapped window; the layout gives
// it its size.
std::unique_ptr<CMessageBoxWnd> CreateBox(CvokBaseDuilibWnd* owner) {
  auto box = std::make_unique<CMessageBoxWnd>();
  // A failed Create yields null, and each caller then shows nothing: the info boxes return 0 and
  // the question box returns IDCANCEL.
  if (!box->Create(owner ? owner->GetHWND() : nullptr, nullptr, 0, 0, 0, 0, 0, 0)) return nullptr;
  return box;
}

}  // namespace

void ShowInfoBox(CvokBaseDuilibWnd* owner, bool success, uint32_t string_id) {
  // The lambda captures by reference; RunPopupOnUiThread returns only after show has run, so owner
  // and the text outlive it.
  RunPopupOnUiThread([&]() {
    std::unique_ptr<CMessageBoxWnd> box = CreateBox(owner);
    if (!box) return 0;
    box->InitInfo(owner, success, string_id);
    return static_cast<int>(box->ShowModal());
  });
}

void ShowInfoBox(CvokBaseDuilibWnd* owner, bool success, const std::wstring& text) {
  RunPopupOnUiThread([&]() {
    std::unique_ptr<CMessageBoxWnd> box = CreateBox(owner);
    if (!box) return 0;
    box->InitInfo(owner, success, text);
    return static_cast<int>(box->ShowModal());
  });
}

int ShowQuestionBox(CvokBaseDuilibWnd* owner, uint32_t title_id, uint32_t text_id, uint32_t ok_text_id) {
  return RunPopupOnUiThread([&]() {
    std::unique_ptr<CMessageBoxWnd> box = CreateBox(owner);
    // A box that cannot be made reads as Cancel, so a caller that checks for IDOK does not go on.
    if (!box) return static_cast<int>(IDCANCEL);
    box->InitQuestion(owner, title_id, text_id, ok_text_id);
    return static_cast<int>(box->ShowModal());
  });
}

void CMessageBoxWnd::InitCommon(CvokBaseDuilibWnd* owner) {
  CvokBaseDuilibWnd::Init(owner, true);
}

void CMessageBoxWnd::InitInfo(CvokBaseDuilibWnd* owner, bool success, uint32_t text_id) {
  InitInfo(owner, success, LoadResString(text_id));
}

void CMessageBoxWnd::InitInfo(CvokBaseDuilibWnd* owner, bool success, const std::wstring& text) {
  InitCommon(owner);
  BuildInfo(success, text);
  DimOwner();
  PlaceOverOwner();
}

void CMessageBoxWnd::InitQuestion(CvokBaseDuilibWnd* owner, uint32_t title_id, uint32_t text_id,
                                  uint32_t ok_text_id) {
  InitCommon(owner);
  BuildQuestion(title_id, text_id, ok_text_id);
  DimOwner();
  PlaceOverOwner();
}

CControlUI* CMessageBoxWnd::CreateCustomControl(LPCWSTR tag) { return CreateVokControl(tag); }

void CMessageBoxWnd::BuildInfo(bool success, const std::wstring& text) {
  CControlUI* root = BuildFromXml(L"messageBoxImageSkin.xml");
  // Without a layout every control pointer stays null, and OnUiNotify then closes nothing on a
  // click.
  if (!root) return;
  m_paintManager.AttachDialog(root);
  m_paintManager.AddNotifier(this);
  m_pLbImage = m_paintManager.FindControl(L"lbImage");
  m_pTxtMsg = m_paintManager.FindControl(L"txtMsg");
  m_pBtnOK = static_cast<CButtonUI*>(m_paintManager.FindControl(L"btnOK"));
  if (m_pTxtMsg) m_pTxtMsg->SetText(text);
  if (m_pBtnOK) {
    m_pBtnOK->SetText(LoadResString(IDS_CONFIRM));
    // Only a failure box repaints its button; a success box keeps the skin's images.
    if (!success) ApplyVokButtonImages(m_pBtnOK, L"red");
  }
  // The picture is picked by success alone; the text never changes it.
  if (m_pLbImage) m_pLbImage->SetBkImage(success ? L"30.png" : L"31.png");
  FitInfoText();
}

void CMessageBoxWnd::FitInfoText() {
  auto* msg = dynamic_cast<CLabelUI*>(m_pTxtMsg);
  // Fitting needs the text to sit directly in a container; otherwise the skin's heights stay.
  CContainerUI* root = msg ? dynamic_cast<CContainerUI*>(msg->GetParent()) : nullptr;
  if (!root) return;
  // The text's place is what the window's height leaves between the
  // picture band above and the button band below.
  const SIZE window = m_paintManager.GetInitSize();
  int others = 0;
  CControlUI* button_band = nullptr;
  // Sums the fixed heights of every sibling of the text, the button band included; the sibling
  // right after the text is taken as the button band.
  for (int i = 0; i < root->GetCount(); i++) {
    CControlUI* c = root->GetItemAt(i);
    if (c == msg) {
      if (i + 1 < root->GetCount()) button_band = root->GetItemAt(i + 1);
      continue;
    }
    others += c->GetFixedHeight();
  }
  if (!button_band) return;
  const RECT pad = msg->GetTextPadding();
  // Example: window height 300, siblings 220 (band 100), text needs 110: extra = 110 - (300 - 220)
  // = 30, so the band shrinks to max(48, 70) = 70.
  const int needed = msg->MeasureText(window.cx - pad.left - pad.right).cy;
  const int extra = needed - (window.cy - others);
  if (extra <= 0) return;
  // The button band keeps the button and a small margin around it.
  constexpr int kButtonRowWithMargin = 48;
  const int band = button_band->GetFixedHeight();
  // The 48 floor caps the shrink, so a text needing more than band - 48 extra still overflows.
  button_band->SetFixedHeight(std::max(kButtonRowWithMargin, band - extra));
}

void CMessageBoxWnd::BuildQuestion(uint32_t title_id, uint32_t text_id, uint32_t ok_text_id) {
  CControlUI* root = BuildFromXml(L"messageBoxSkin.xml");
  if (!root) return;
  m_paintManager.AttachDialog(root);
  m_paintManager.AddNotifier(this);
  m_pTxtTitle = m_paintManager.FindControl(L"txtTitle");
  m_pCbMsg = m_paintManager.FindControl(L"cbMsg");
  m_pTxtMsg = m_paintManager.FindControl(L"txtMsg");
  m_pBtnCancel = static_cast<CButtonUI*>(m_paintManager.FindControl(L"btnCancel"));
  m_pBtnOK = static_cast<CButtonUI*>(m_paintManager.FindControl(L"btnOK"));
  m_pHlCancel = m_paintManager.FindControl(L"hlCancel");
  m_pCbFormat = m_paintManager.FindControl(L"cbFormat");
  m_pOptConfirm = static_cast<COptionUI*>(m_paintManager.FindControl(L"btnFormat"));
  // All six controls are needed; if one is missing, the texts stay as the skin has them and no
  // format tick is shown.
  if (!m_pTxtTitle || !m_pCbMsg || !m_pTxtMsg || !m_pBtnCancel || !m_pBtnOK || !m_pHlCancel) return;

  m_pTxtTitle->SetText(LoadResString(title_id));
  m_pTxtMsg->SetText(LoadResString(text_id));
  m_pBtnOK->SetText(LoadResString(ok_text_id));
  m_pBtnCancel->SetText(LoadResString(IDS_CANCEL));

  // The tick appears only for the format warning, and only when its row and option both exist.
  if (text_id == IDS_FORMAT_WARNING && m_pCbFormat && m_pOptConfirm) {
    m_pCbSetSeat = m_paintManager.FindControl(L"cbSetSeat");
    if (m_pCbSetSeat) m_pCbSetSeat->SetFixedHeight(10);
    m_pCbFormat->SetFixedHeight(40);
    m_pCbFormat->SetVisible(true);
    m_pOptConfirm->SetVisible(true);
    // OK waits for the tick.
    m_pBtnOK->SetDisabledTextColor(0x00FFFFFF);
    m_pBtnOK->SetDisabledImage(L"Nomal_gray.png");
    // OK stays disabled until ToggleConfirm sees the tick set.
    m_pBtnOK->SetEnabled(false);
    m_pOptConfirm->SetText(LoadResString(IDS_CONFIRM_FORMAT));
    m_pOptConfirm->ApplyAttributeList(kTickClear);
  }
  m_pHlCancel->SetVisible(true);
  m_pCbMsg->SetFixedHeight(56);
}

void CMessageBoxWnd::ToggleConfirm() {
  if (!m_pOptConfirm || !m_pBtnOK) return;
  // Unselected here means the click is ticking the box, so OK turns enabled with its blue normal
  // and hot images; otherwise it greys out and disables again.
  if (!m_pOptConfirm->IsSelected()) {
    m_pOptConfirm->ApplyAttributeList(kTickSet);
    m_pBtnOK->SetTextColor(0x00FFFFFF);
    m_pBtnOK->SetNormalImage(L"Nomal_blue.png");
    m_pBtnOK->SetHotImage(L"Suspen_blue.png");
    m_pBtnOK->SetEnabled(true);
  } else {
    m_pOptConfirm->ApplyAttributeList(kTickClear);
    m_pBtnOK->SetDisabledTextColor(0x00FFFFFF);
    m_pBtnOK->SetDisabledImage(L"Nomal_gray.png");
    m_pBtnOK->SetEnabled(false);
  }
}

void CMessageBoxWnd::OnUiNotify(TNotifyUI& msg) {
  // The base class sees every notification first, whatever its type or sender.
  CvokBaseDuilibWnd::OnUiNotify(msg);
  if (msg.sType != L"click" || !msg.pSender) return;
  // Clicks on any other control reach only the base handling.
  if (m_pBtnCancel && msg.pSender == m_pBtnCancel) Close(IDCANCEL);
  else if (m_pBtnOK && msg.pSender == m_pBtnOK) Close(IDOK);
  else if (m_pOptConfirm && msg.pSender == m_pOptConfirm) ToggleConfirm();
}

LRESULT CMessageBoxWnd::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A double click on the title band does not maximise a box.
  if (msg == WM_NCLBUTTONDBLCLK) return 0;
  return CvokBaseDuilibWnd::OnWindowMessage(msg, wParam, lParam);
}
