// Microsoft cabinet files: "MSCF", the cabinet's total size at 8 and the
// format version 1.3 at 0x18. The file ends at its declared size, or, for a
// signed cabinet, at the end of the Authenticode signature that signing
// tools append after it and place in the header's reserved area. Windows
// Installer packages embed their cabinet as a stream of the compound
// document, which starts on a sector: there it is not a file of its own.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kCabMagic[4] = {'M', 'S', 'C', 'F'};
constexpr uint32_t kOffCabinetSize = 8;  // u32, the whole cabinet
constexpr uint32_t kOffVersion = 0x18;   // u16: minor 3, major 1
constexpr uint16_t kVersion = 0x0103;
// The fixed cabinet header alone is 36 bytes.
constexpr uint32_t kMinCabinetSize = 36;
constexpr uint32_t kOffFlags = 0x1E;            // u16
constexpr uint16_t kFlagReservePresent = 0x0004;
// With the reserve flag, the fixed header is followed by cbCFHeader (u16),
// cbCFFolder and cbCFData (a byte each), then cbCFHeader reserved bytes.
constexpr uint32_t kOffReserveSize = 36;
constexpr uint32_t kOffReserve = 40;
// A signed cabinet's reserved area, 20 bytes: 00 00, the u16 16 (the bytes
// that follow), the signature's offset and size (u32 each), 8 zero bytes.
constexpr uint16_t kSignedReserveSize = 20;
constexpr uint16_t kSignedReserveFollows = 16;
constexpr uint32_t kOffSignatureAt = kOffReserve + 4;
constexpr uint32_t kOffSignatureSize = kOffReserve + 8;
// A certificate chain is a few KiB; a size past this is no signature.
constexpr uint64_t kMaxSignatureSize = 16u << 20;

// The end of a signed cabinet's signature when the header's reserved area
// places one after the cabinet, else the cabinet's own size.
uint64_t cabinet_end(byte_view v, uint32_t size) {
  if ((v.le16(kOffFlags) & kFlagReservePresent) == 0 || !v.has(kOffReserve, kSignedReserveSize)) return size;
  if (v.le16(kOffReserveSize) != kSignedReserveSize || v.le16(kOffReserve) != 0 ||
      v.le16(kOffReserve + 2) != kSignedReserveFollows)
    return size;
  const uint64_t at = v.le32(kOffSignatureAt);
  const uint64_t length = v.le32(kOffSignatureSize);
  if (at < size || length == 0 || length > kMaxSignatureSize) return size;
  return at + length;
}

}  // namespace

int header_check_cab(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinCabinetSize)) return 0;
  if (v.le16(kOffVersion) != kVersion) return 0;
  const uint32_t size = v.le32(kOffCabinetSize);
  if (size < kMinCabinetSize) return 0;
  // A cabinet inside the compound document being carved (an installer
  // package's embedded cabinet) is one of its streams.
  if (current_is(current, &format_doc) && header_ignored_adv(current, next) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "cab";
  next->expected_size = cabinet_end(v, size);
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_cab(format_tally_t* tally) {
  register_magic(0, kCabMagic, header_check_cab, tally);
}
