// The program's option ("vokOption"): the dark entries of the main window's
// left column (tag 1) and the light tiles of the file-type page (tag 2).
// Unlike the toolkit's option it changes its selection before it sends
// "click", so click handlers read the new state. Window thread only.
#pragma once

#include "platform/toolkit/win32/toolkit.h"

class CvokOptionUI : public COptionUI {
 public:
  // Colours as 0xAARRGGBB; text drawing ignores the alpha byte.
  static constexpr DWORD kSelectedBk = 0xFF2EC3D0;
  static constexpr DWORD kLightBk = 0xFFF2F2F2;  // tag 2, not selected
  static constexpr DWORD kDarkBk = 0xFF555555;   // any other tag, not selected
  static constexpr DWORD kLightText = 0x00333333;
  static constexpr DWORD kWhiteText = 0x00FFFFFF;

  LPCWSTR GetClass() const override { return L"vokOption"; }
  void* GetInterface(LPCWSTR name) override;
  // Hover colours for an unselected option, then the button's own handling.
  void DoEvent(TEventUI& event) override;
  // Selection first (a grouped option becomes selected, a lone one
  // toggles), then "click".
  bool Activate() override;
  void Selected(bool selected, bool send_event = true) override;
  // A layout that marks an option selected and then gives it a background
  // colour would show it unselected; once its attributes are all applied,
  // a selected option takes the selected colours.
  void DoInit() override;

 private:
  DWORD IdleBk() const { return GetTag() == 2 ? kLightBk : kDarkBk; }
};
