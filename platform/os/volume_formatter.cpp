/*
 * Keeps an optionally installed formatter in an atomic pointer, falling back to the platform's own
 * formatter when none is installed.
 */
#include "platform/os/volume_formatter.h"

#include <atomic>

static std::atomic<VolumeFormatter*> g_formatter{nullptr};

void os_set_volume_formatter(VolumeFormatter* formatter) { g_formatter.store(formatter); }

VolumeFormatter* os_volume_formatter() {
  VolumeFormatter* f = g_formatter.load();
  return f ? f : os_system_volume_formatter();
}
