/*
 * Defines the process-wide engine lock and initialises it through a one-time init block, so
 * threads that race on first use create it exactly once.
 */
#include "ui/app/engine_lock.h"

CRITICAL_SECTION g_engineLock;

namespace {
INIT_ONCE g_engineLockOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitLock(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_engineLock);
  return TRUE;
}
}  // namespace

void EngineLockInit() { InitOnceExecuteOnce(&g_engineLockOnce, InitLock, nullptr, nullptr); }
