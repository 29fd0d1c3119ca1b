// PKCS#12 key stores (pfx/p12) in DER: an outer SEQUENCE with a two-byte
// length, the version INTEGER 3, then the authenticated-safe ContentInfo
// whose type is the PKCS#7 data object. The outer length sizes the file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
// OBJECT IDENTIFIER 1.2.840.113549.1.7.1 (PKCS#7 data), at byte 11.
const unsigned char kDataOid[11] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr uint32_t kOffDataOid = 11;

const unsigned char kOuterSequence[2] = {0x30, 0x82};  // SEQUENCE, length in the next 2 bytes
constexpr uint64_t kOffOuterLength = 2;                // u16 BE
constexpr uint64_t kOuterHeadSize = 4;                 // tag, 0x82, the length
constexpr uint64_t kOffVersionTag = 4;
constexpr uint8_t kIntegerTag = 0x02;
// INTEGER of length 1 holding 3, then the ContentInfo SEQUENCE's head.
const unsigned char kVersionAndContent[4] = {0x01, 0x03, 0x30, 0x82};
constexpr uint64_t kOffVersionAndContent = 5;
// A store must reach past the object identifier (byte 21).
constexpr uint64_t kMinStoreSize = 21;
}  // namespace

int header_check_pfx(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kOuterSequence, sizeof(kOuterSequence)) || v.u8(kOffVersionTag) != kIntegerTag ||
      !v.equals(kOffVersionAndContent, kVersionAndContent, sizeof(kVersionAndContent)))
    return 0;
  const uint64_t size = v.be16(kOffOuterLength) + kOuterHeadSize;
  if (size <= kMinStoreSize) return 0;
  return accept_declared_size(next, "pfx", size);
}

void register_pfx(format_tally_t* tally) {
  register_magic(kOffDataOid, kDataOid, header_check_pfx, tally);
}
