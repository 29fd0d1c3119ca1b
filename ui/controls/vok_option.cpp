/*
 * Keeps the option's colours in step with its state. Hover shades only an unselected option, and
 * Selected repaints the background and text whenever the state really changes. DoInit gives a
 * selected option its colours after layout, and Activate changes the selection before it sends
 * "click".
 */
#include "ui/controls/vok_option.h"

void* CvokOptionUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"vokOption") == 0) return this;
  return COptionUI::GetInterface(name);
}

void CvokOptionUI::DoEvent(TEventUI& event) {
  if (event.type == UIEVENT_MOUSEENTER && !IsSelected()) SetBkColor(kSelectedBk);
  else if (event.type == UIEVENT_MOUSELEAVE && !IsSelected()) SetBkColor(IdleBk());
  COptionUI::DoEvent(event);
}

bool CvokOptionUI::Activate() {
  // When the base refuses activation, nothing changes and no "click" is sent.
  if (!CControlUI::Activate()) return false;
  if (!GetGroup().empty()) Selected(true);
  else Selected(!IsSelected());
  if (GetManager()) GetManager()->SendNotify(this, L"click");
  return true;
}

void CvokOptionUI::Selected(bool selected, bool send_event) {
  // An unchanged state skips the base call and the repaint.
  if (IsSelected() == selected) return;
  COptionUI::Selected(selected, send_event);
  SetBkColor(selected ? kSelectedBk : IdleBk());
  // Dark text only on an unselected light tile (tag 2); white everywhere else.
  SetTextColor(!selected && GetTag() == 2 ? kLightText : kWhiteText);
}

void CvokOptionUI::DoInit() {
  COptionUI::DoInit();
  if (!IsSelected()) return;
  SetBkColor(kSelectedBk);
  SetTextColor(kWhiteText);
}
