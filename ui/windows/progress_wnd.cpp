/*
 * Runs the modal progress window of a scan, recovery, format or preview load: Init applies the
 * base window setup, then builds the layout with the mode's three texts, dims the owner and places
 * the window over it. Worker messages arrive through OnWindowMessage and go to SetPercent,
 * SetFoundCount and SetStage. SetPercent sets m_bDone at exactly 100 and closes with 1, while the
 * base's close button closes with 8 and leaves it clear. m_lastPercent and m_doingText carry state
 * between these calls.
 */
#include "ui/windows/progress_wnd.h"

#include <algorithm>
#include <string>

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/scan_host.h"
#include "ui/controls/vok_controls.h"

namespace {

// The resource ids of a mode's title, its wait line and its doing line, the last also kept for
// SetStage.
struct ModeTexts {
  uint32_t title, wait, doing;
};

// Indexed by ProgressMode.
constexpr ModeTexts kModeTexts[] = {
    {IDS_SCAN, IDS_SCANNING_WAIT, IDS_SCANNING_FILES_WAIT},
    {IDS_RECOVER_YOUR_DATA, IDS_RECOVERING_WAIT, IDS_SAVING_WAIT},
    {IDS_FORMAT, IDS_FORMATTING_WAIT, IDS_FORMATTING},
    {IDS_LOAD_DATA, IDS_LOADING_DATA_WAIT, IDS_GETTING_DATA},
};

}  // namespace

bool CProgressWnd::CreateAndInit(CvokBaseDuilibWnd* owner, ProgressMode mode) {
  if (!Create(owner ? owner->GetHWND() : nullptr, nullptr, 0, 0, 0, 0, 0, 0)) return false;
  Init(owner, mode);
  return true;
}

// The base Init must run first: it initialises the paint manager on this window and loads the
// skin, which BuildForMode needs.
void CProgressWnd::Init(CvokBaseDuilibWnd* owner, ProgressMode mode) {
  CvokBaseDuilibWnd::Init(owner, true);
  BuildForMode(mode);
  m_bDone = 0;
  DimOwner();
  PlaceOverOwner();
}

CControlUI* CProgressWnd::CreateCustomControl(LPCWSTR tag) { return CreateVokControl(tag); }

void CProgressWnd::BuildForMode(ProgressMode mode) {
  CControlUI* root = BuildFromXml(L"progressWndSkin.xml");
  if (!root) return;
  m_paintManager.AttachDialog(root);
  m_paintManager.AddNotifier(this);
  m_pTxtTitle = m_paintManager.FindControl(L"txtTitle");
  m_pTxtWait = m_paintManager.FindControl(L"txtWait");
  m_pTxtDoing = m_paintManager.FindControl(L"txtDoing");
  m_pTxtProgress = m_paintManager.FindControl(L"txtProgress");
  m_pBtnClose = m_paintManager.FindControl(L"btnClose");
  m_pProgress = static_cast<CProgressUI*>(m_paintManager.FindControl(L"disprogress"));
  // A mode outside the table keeps the layout's own texts and leaves m_doingText at 0, so SetStage
  // then only shows its coming-back line.
  if (static_cast<unsigned>(mode) < sizeof kModeTexts / sizeof kModeTexts[0]) {
    const ModeTexts& t = kModeTexts[mode];
    if (m_pTxtTitle) m_pTxtTitle->SetText(LoadResString(t.title));
    if (m_pTxtWait) m_pTxtWait->SetText(LoadResString(t.wait));
    if (m_pTxtDoing) m_pTxtDoing->SetText(LoadResString(t.doing));
    m_doingText = t.doing;
  }
  if (m_pTxtProgress) m_pTxtProgress->SetText(L"0%");
  m_lastPercent = 0;
}

// m_lastPercent keeps the unclamped value: -5 shows "0%" and stores -5, so a second -5 changes
// nothing, but a following 0 rewrites "0%".
void CProgressWnd::SetPercent(int percent) {
  if (percent == 100) {
    m_bDone = 1;
    Close(1);
  }
  if (percent != m_lastPercent) {
    // A negative value would show as a negative percentage and an empty
    // bar; it shows 0 instead.
    int shown = std::clamp(percent, 0, 100);
    // This still runs after the close at 100 when the last value differed, so the text reads
    // "100%".
    if (m_pTxtProgress) m_pTxtProgress->SetText(std::to_wstring(shown) + L"%");
    m_lastPercent = percent;
    if (m_pProgress) m_pProgress->SetValue(shown);
  }
  // The bar is invalidated on every call, even when the value did not change.
  if (m_pProgress) m_pProgress->Invalidate();
}

void CProgressWnd::SetFoundCount(intptr_t count) {
  if (!m_pTxtWait) return;
  const std::wstring number = L" (" + std::to_wstring(static_cast<long long>(count)) + L") ";
  std::wstring text;
  // With a count of 42, English reads " (42) " then the found text; other languages put the number
  // between the found text and its suffix.
  if (GetUiLanguage() == kLangEnglish) text = number + LoadResString(IDS_FILES_FOUND);
  else text = LoadResString(IDS_FILES_FOUND) + number + LoadResString(IDS_FILES_SUFFIX);
  m_pTxtWait->SetText(text);
}

void CProgressWnd::SetStage(WPARAM stage) {
  if (!m_pTxtDoing) return;
  if (stage == static_cast<WPARAM>(ScanStage::kComingBack)) m_pTxtDoing->SetText(LoadResString(IDS_SCAN_COMING_BACK));
  else if (m_doingText != 0) m_pTxtDoing->SetText(LoadResString(m_doingText));
}

LRESULT CProgressWnd::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Returning before the base keeps a double click on the frame from maximising or restoring this
  // window.
  if (msg == WM_NCLBUTTONDBLCLK) return 0;
  if (msg == WM_PROGRESS_UPDATE) {
    // Both halves are signed: wParam a percentage, lParam the found count,
    // 0 or PROGRESS_FINISHED (-1).
    SetPercent(static_cast<int>(static_cast<intptr_t>(wParam)));
    // 0 and PROGRESS_FINISHED (-1) leave the found count as it is.
    if (static_cast<intptr_t>(lParam) > 0) SetFoundCount(static_cast<intptr_t>(lParam));
  }
  // Every message, these two included, still goes on to the base handler.
  if (msg == WM_PROGRESS_STAGE) SetStage(wParam);
  return CvokBaseDuilibWnd::OnWindowMessage(msg, wParam, lParam);
}
