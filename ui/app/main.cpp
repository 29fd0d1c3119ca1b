// The program's entry: the one application object and the framework start.
#include <windows.h>

#include "ui/app/host_dlg.h"

namespace {
CTorvaRecoveryToolApp theApp;
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return FrameworkRun(instance); }
