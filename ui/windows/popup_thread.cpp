#include "ui/windows/popup_thread.h"

#include "platform/toolkit/win32/toolkit.h"

int RunPopupOnUiThread(const std::function<int()>& show) {
  if (UiIsUiThread()) return show();
  int result = 0;
  if (UiInvoke([&]() { result = show(); })) return result;
  // No window exists anywhere yet, so there is no thread to defer to.
  return show();
}
