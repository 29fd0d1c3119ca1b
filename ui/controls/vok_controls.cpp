/*
 * Maps the builder's tags to newly allocated option and coloured-button controls; any tag not
 * listed yields null.
 */
#include "ui/controls/vok_controls.h"

#include "ui/controls/vok_button.h"
#include "ui/controls/vok_option.h"

CControlUI* CreateVokControl(LPCWSTR tag) {
  if (wcscmp(tag, L"vokOption") == 0) return new CvokOptionUI;
  if (wcscmp(tag, L"vokGrayButton") == 0) return new CvokGrayButtonUI;
  if (wcscmp(tag, L"vokRedButton") == 0) return new CvokRedButtonUI;
  if (wcscmp(tag, L"vokBlueButton") == 0) return new CvokBlueButtonUI;
  return nullptr;
}
