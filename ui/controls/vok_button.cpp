/*
 * Gives each coloured button class its starting look. A shared helper sets the font, the text
 * colour and three images whose names are built from a colour word. Each class answers
 * GetInterface for its own exact tag and passes any other name to CButtonUI.
 */
#include "ui/controls/vok_button.h"

#include <string>

namespace {

void InitVokButton(CButtonUI* b, const wchar_t* colour) {
  b->SetFont(1);
  b->SetTextColor(0xFFFFFFFF);
  ApplyVokButtonImages(b, colour);
}

}  // namespace

void ApplyVokButtonImages(CButtonUI* button, const wchar_t* colour) {
  std::wstring c = colour;
  // For "red" the names are Nomal_red.png, Suspen_red.png and noChoose_red.png.
  button->SetNormalImage(L"Nomal_" + c + L".png");
  button->SetHotImage(L"Suspen_" + c + L".png");
  button->SetDisabledImage(L"noChoose_" + c + L".png");
}

CvokBlueButtonUI::CvokBlueButtonUI() { InitVokButton(this, L"blue"); }
CvokRedButtonUI::CvokRedButtonUI() { InitVokButton(this, L"red"); }
CvokGrayButtonUI::CvokGrayButtonUI() { InitVokButton(this, L"gray"); }

void* CvokBlueButtonUI::GetInterface(LPCWSTR name) {
  // The comparison is exact and case-sensitive, like the builder's tags.
  if (wcscmp(name, L"vokBlueButton") == 0) return this;
  return CButtonUI::GetInterface(name);
}

void* CvokRedButtonUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"vokRedButton") == 0) return this;
  return CButtonUI::GetInterface(name);
}

void* CvokGrayButtonUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"vokGrayButton") == 0) return this;
  return CButtonUI::GetInterface(name);
}
