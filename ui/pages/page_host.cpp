#include "ui/pages/page_host.h"

#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"

std::wstring SettingsFilePath() { return FwUtf8ToWide(os_temp_folder()) + L"RecoverINI.ini"; }
