// Hand-off between worker threads and the user-interface thread.
// Controls may be touched only on the user-interface thread. A worker calls
// UiInvoke to run a closure there and waits until it has run. Waits on the
// user-interface thread use UiWait/UiSleep, which keep serving messages sent
// from other threads, so a worker blocked in SendMessage (or UiInvoke) can
// never deadlock with it.
#pragma once

#include <windows.h>

#include <functional>

// Makes the calling thread the user-interface thread (creates the hidden
// message-only window). Called once by that thread; the first paint manager
// Init does it when nobody did.
void UiThreadInit();
bool UiIsUiThread();
// Runs fn on the user-interface thread and returns after it ran; runs it
// directly when called there. Returns false when no user-interface thread
// exists (fn has not run).
bool UiInvoke(const std::function<void()>& fn);
// Waits for a handle while serving sent messages. Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED.
DWORD UiWait(HANDLE handle, DWORD timeout_ms);
// Sleeps while serving sent messages (for polling loops on that thread).
void UiSleep(DWORD ms);
