/*
 * Converts the UTF-8 settings file path into a wide path.
 */
#include "ui/pages/page_host.h"

#include "platform/framework/win32/framework.h"
#include "scan/destination.h"

std::wstring SettingsFilePath() { return FwUtf8ToWide(SettingsFile()); }
