// Resource and command ids of the application host (dialog templates, the
// program icon, the about item of the system menu, the window title).
#pragma once

#define IDD_ABOUT 100
#define IDD_HOST 102
#define IDI_APP 128
#define IDM_ABOUT 16
#define IDS_TITLE 999
#define IDC_ABOUT_ICON 1000
