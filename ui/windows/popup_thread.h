// Where a popup runs. Popups are built, shown and closed on the thread of
// their owner, the user-interface thread: a worker that asks for a box
// hands the whole box to that thread (UiInvoke) and waits for its result,
// so no control is ever touched off its thread. That thread serves the
// request from any message loop it runs (the progress window's modal loop,
// another popup's) or from UiWait/UiSleep, so a waiting user-interface
// thread cannot deadlock with the worker.
#pragma once

#include <functional>

// Runs show() on the user-interface thread and returns its result; runs it
// directly on that thread, or when no user-interface thread exists yet.
int RunPopupOnUiThread(const std::function<int()>& show);
