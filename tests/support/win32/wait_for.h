// Waiting on state in the Windows tests. A test waits for the state it
// needs (a window shown, a field filled, a message answered, a file
// written), never for a number of ticks or milliseconds: test machines may
// be loaded and may have two cores, and Wine is slower still there. The one
// limit is an overall time, generous, after which the test fails saying what
// it waited for instead of hanging until CTest's limit.
#pragma once

#include <windows.h>

#include <functional>

namespace test_wait {

// Overall limit of one wait for a state, and of one script of window steps.
constexpr ULONGLONG kStateTimeoutMs = 180 * 1000;

enum class Serve {
  kSent,  // serve messages other threads send to this one; posted ones stay queued
  kAll,   // also dispatch this thread's posted messages (its windows go on working)
};

// Polls done() until it holds or timeout_ms have passed, serving messages
// meanwhile as asked. True when done() held.
inline bool WaitFor(const std::function<bool()>& done, Serve serve = Serve::kSent,
                    ULONGLONG timeout_ms = kStateTimeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= deadline) return done();
    // Wakes for a message, and every few milliseconds to look again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, serve == Serve::kAll ? QS_ALLINPUT : QS_SENDMESSAGE);
    MSG msg;
    if (serve == Serve::kAll) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    } else {
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

}  // namespace test_wait
