// LightWave and modo 3D objects: an IFF "FORM" whose type starts with
// "LXO" (modo, extension "lxo") or "LWO" (LightWave, "lwo"). The FORM size
// (big-endian at byte 4) plus its 8-byte head is the file's length.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kFormSignature[4] = {'F', 'O', 'R', 'M'};
const unsigned char kLxoType[3] = {'L', 'X', 'O'};
const unsigned char kLwoType[3] = {'L', 'W', 'O'};

constexpr uint64_t kOffFormSize = 4;  // u32 BE, after the 8-byte head
constexpr uint64_t kOffFormType = 8;
constexpr uint32_t kFormHeadSize = 8;
// A FORM no longer than its head and a little of its type holds no object.
constexpr uint32_t kMinFileSize = 10;

}  // namespace

int header_check_lxo(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // In 32 bits, as the IFF length is: a size within 8 of 4 GiB wraps to a
  // tiny total and is refused with the other too-small ones.
  const uint32_t total = v.be32(kOffFormSize) + kFormHeadSize;
  if (total <= kMinFileSize) return 0;
  const char* ext = nullptr;
  if (v.equals(kOffFormType, kLxoType, sizeof kLxoType)) {
    ext = "lxo";
  } else if (v.equals(kOffFormType, kLwoType, sizeof kLwoType)) {
    ext = "lwo";
  } else {
    return 0;
  }
  return accept_declared_size(next, ext, total);
}

void register_lxo(format_tally_t* tally) {
  register_magic(0, kFormSignature, header_check_lxo, tally);
}
