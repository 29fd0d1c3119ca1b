// ICC colour profiles: a 128-byte header whose big-endian first field is the
// profile's size and whose "acsp" signature sits at 36.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kIccSignature[4] = {'a', 'c', 's', 'p'};
constexpr uint32_t kIccSignatureOffset = 36;

// Profile header, big-endian, offsets from the start of the profile.
constexpr uint64_t kOffProfileSize = 0;  // u32, the whole profile, header included
constexpr uint64_t kOffVersionLow = 10;  // the two low version bytes, reserved 0
constexpr uint64_t kOffReserved = 100;   // 28 reserved bytes, all 0, to the end of the header
constexpr uint64_t kHeaderSize = 128;

}  // namespace

int header_check_icc(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderSize)) return 0;
  const uint64_t size = v.be32(kOffProfileSize);
  if (size < kHeaderSize) return 0;
  if (v.u8(kOffVersionLow) != 0 || v.u8(kOffVersionLow + 1) != 0) return 0;
  for (uint64_t i = kOffReserved; i < kHeaderSize; ++i)
    if (v.u8(i) != 0) return 0;
  return accept_declared_size(next, "icc", size);
}

void register_icc(format_tally_t* tally) {
  register_magic(kIccSignatureOffset, kIccSignature, header_check_icc, tally);
}
