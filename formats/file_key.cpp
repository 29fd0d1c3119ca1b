// Synology encrypted-share key files: 32 bytes beginning with a fixed text.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
// Sixteen text bytes that register_key matches at file offset 0.
const unsigned char kMagic[16] = {'3', '2', '3', '3', '8', '2', 'b', '3', 'c', '4', 'f', '1', 'c', '6', 'd', '2'};
constexpr uint64_t kKeyFileSize = 32;
}  // namespace

// Looks at nothing past the magic match, so every hit is accepted.
int header_check_key(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  // Each recovered key file is declared exactly 32 bytes, whatever follows.
  return accept_declared_size(next, "key", kKeyFileSize);
}

void register_key(format_tally_t* tally) { register_magic(0, kMagic, header_check_key, tally); }
