// BPG pictures. The header gives the width, the height and the length of
// the picture data in 7-bit variable-length numbers; optional extension
// data (with its own length) lies between them and the picture data, so it
// counts in the file's size too.
#include "formats/file_bpg.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kBpgSignature[4] = {'B', 'P', 'G', 0xFB};

// Byte 5: colour space u(4), extension_present u(1), alpha2 u(1), limited
// range u(1), animation u(1). The colour space's low bit (RGB) sits right
// above the extension flag.
constexpr uint32_t kOffFlags = 5;
constexpr uint8_t kExtensionPresent = 0x08;
constexpr uint32_t kOffWidth = 6;  // then the height and the data length
constexpr uint32_t kUe7MaxBytes = 5;  // 32 bits in 7-bit groups
// A data length of 0 means "up to the end of the file": the size limit.
constexpr uint64_t kOpenDataSize = 0x800000;

}  // namespace

uint32_t bpg_read_ue7(byte_view v, uint64_t* pos) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < kUe7MaxBytes && v.has(*pos, 1); i++) {
    const uint8_t b = v.u8(*pos);
    ++*pos;
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return value;
}

int header_check_bpg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  uint64_t pos = kOffWidth;
  const uint32_t width = bpg_read_ue7(v, &pos);
  const uint32_t height = bpg_read_ue7(v, &pos);
  const uint32_t data_length = bpg_read_ue7(v, &pos);
  if (width == 0 || height == 0) return 0;
  uint64_t expected = kOpenDataSize;
  if (data_length != 0) {
    uint64_t extension = 0;
    if ((v.u8(kOffFlags) & kExtensionPresent) != 0) {
      extension = bpg_read_ue7(v, &pos);
    }
    expected = sat_add64(pos, extension, data_length);
  }
  return accept_declared_size(next, "bpg", expected);
}

void register_bpg(format_tally_t* tally) {
  register_magic(0, kBpgSignature, header_check_bpg, tally);
}
