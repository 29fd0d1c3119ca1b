#include "platform/os/os.h"

#include <atomic>

// The system's provider, defined by the platform's own file.
extern const os_volume_provider_t os_system_volume_provider;

static std::atomic<const os_volume_provider_t*> g_provider{nullptr};

void os_set_volume_provider(const os_volume_provider_t* provider) { g_provider.store(provider); }

const os_volume_provider_t* os_volume_provider() {
  const os_volume_provider_t* p = g_provider.load();
  return p ? p : &os_system_volume_provider;
}
