#pragma once

#include "ui/pages/vok_base_page.h"

// Tab 4: about.
class CAboutPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override {}
  void ApplyTexts() override;
};
