// The program's one engine lock: a critical section, so the thread that
// holds it may take it again (the user-interface thread holds it for a whole
// modal scan, and its own handlers inside that scan's loop take it again).
// Only user-interface code takes it: device refreshes, partition listings
// and the modal scan. The engine itself takes no lock.
#pragma once

#include <windows.h>

extern CRITICAL_SECTION g_engineLock;

// Initialises the lock once per process; later calls do nothing. The lock is
// never deleted.
void EngineLockInit();

// Holds the lock for a scope.
class EngineLockHold {
 public:
  EngineLockHold() {
    EngineLockInit();
    EnterCriticalSection(&g_engineLock);
  }
  ~EngineLockHold() { LeaveCriticalSection(&g_engineLock); }
  EngineLockHold(const EngineLockHold&) = delete;
  EngineLockHold& operator=(const EngineLockHold&) = delete;
};
