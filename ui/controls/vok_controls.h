// The builder callback shared by the popups (and extended by the main
// window): the program's own tags, compared exactly, case included.
#pragma once

#include "platform/toolkit/win32/toolkit.h"

// A new control for "vokOption", "vokBlueButton", "vokRedButton" or
// "vokGrayButton"; null for any other tag (the builder then skips it).
CControlUI* CreateVokControl(LPCWSTR tag);
