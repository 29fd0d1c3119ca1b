// Sun/NeXT audio: a header giving the data's offset and size (the size may
// be "unknown"), the encoding and the channel count.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kSnd[4] = {'.', 's', 'n', 'd'};

constexpr uint64_t kAuMinSize = 111;
}

int header_check_au(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 24) return 0;
  const uint64_t offset = v.be32(4);
  const uint64_t size = v.be32(8);
  const uint32_t encoding = v.be32(12);
  const uint32_t channels = v.be32(20);
  if (offset < 24 || encoding < 1 || encoding > 27 || channels < 1 || channels > 256) return 0;
  if (size == 0xFFFFFFFFULL) {
    // The writer did not know the length (a stream): the file runs on.
    file_recovery_clear(next);
    next->ext = "au";
    next->min_size = kAuMinSize;
    return 1;
  }
  if (offset + size < kAuMinSize) return 0;
  return accept_declared_size(next, "au", offset + size, kAuMinSize);
}

void register_au(format_tally_t* tally) {
  register_magic(0, kSnd, header_check_au, tally);
}
