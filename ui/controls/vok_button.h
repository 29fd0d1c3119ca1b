// The program's coloured buttons: "vokBlueButton", "vokRedButton" and
// "vokGrayButton". Each starts with font 1, white text and its colour's
// normal, hot and disabled images; the layout's own attributes are applied
// after construction and win. Window thread only.
#pragma once

#include "platform/toolkit/win32/toolkit.h"

// Applies a colour's three images ("Nomal_<colour>.png", "Suspen_...",
// "noChoose_...") to a button; colour is "blue", "red" or "gray".
void ApplyVokButtonImages(CButtonUI* button, const wchar_t* colour);

class CvokBlueButtonUI : public CButtonUI {
 public:
  CvokBlueButtonUI();
  LPCWSTR GetClass() const override { return L"vokBlueButton"; }
  void* GetInterface(LPCWSTR name) override;
};

class CvokRedButtonUI : public CButtonUI {
 public:
  CvokRedButtonUI();
  LPCWSTR GetClass() const override { return L"vokRedButton"; }
  void* GetInterface(LPCWSTR name) override;
};

class CvokGrayButtonUI : public CButtonUI {
 public:
  CvokGrayButtonUI();
  LPCWSTR GetClass() const override { return L"vokGrayButton"; }
  void* GetInterface(LPCWSTR name) override;
};
