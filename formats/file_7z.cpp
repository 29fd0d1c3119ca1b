// 7-Zip archives: a 32-byte signature header (magic, version, CRC, then the
// next header's offset and size, both measured from the header's end). The
// next header is the archive's last structure, so the file ends right
// after it.
#include "formats/file_7z.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char k7zMagic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

constexpr uint32_t kOffMajorVersion = 6;
constexpr uint32_t kOffNextHeaderOffset = 12;  // u64, from the end of the signature header
constexpr uint32_t kOffNextHeaderSize = 20;    // u64
constexpr uint64_t kSignatureHeaderSize = 32;
constexpr uint64_t k7zMinSize = 31;

}  // namespace

int header_check_7z(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kSignatureHeaderSize)) return 0;
  if (v.u8(kOffMajorVersion) != 0) return 0;
  const uint64_t offset = v.le64(kOffNextHeaderOffset);
  const uint64_t size = v.le64(kOffNextHeaderSize);
  if (size == 0) return 0;
  // Both fields are 64-bit: a sum that wraps would declare a tiny archive.
  if (offset > UINT64_MAX - size || offset + size > UINT64_MAX - kSignatureHeaderSize) return 0;
  return accept_declared_size(next, "7z", offset + size + kSignatureHeaderSize, k7zMinSize);
}

void register_7z(format_tally_t* tally) { register_magic(0, k7zMagic, header_check_7z, tally); }
