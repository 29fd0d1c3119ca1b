// ISO 9660 images. The primary volume descriptor at 32 KiB gives the volume
// size in blocks and the block size, each twice (little- and big-endian);
// when both pairs agree their product is the image's size, otherwise the
// image runs until the next recognised header. A size that agrees so
// vouches for the volume: a header inside it (a picture stored in the
// image, another image) is one of its files' bytes.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Descriptor type 1 (primary) and the standard identifier.
const unsigned char kPvdMagic[6] = {0x01, 'C', 'D', '0', '0', '1'};
constexpr uint32_t kOffPvd = 32768;

constexpr uint64_t kOffVolumeSizeLe = 0x8050;  // u32 LE, blocks
constexpr uint64_t kOffVolumeSizeBe = 0x8054;  // u32 BE
constexpr uint64_t kOffBlockSizeLe = 0x8080;   // u16 LE, bytes
constexpr uint64_t kOffBlockSizeBe = 0x8082;   // u16 BE
// The system area and the primary volume descriptor: no image is smaller.
constexpr uint64_t kIsoMinSize = 33280;

}  // namespace

int header_check_iso(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kIsoMinSize)) return 0;
  const uint32_t blocks = v.le32(kOffVolumeSizeLe);
  const uint16_t block_size = v.le16(kOffBlockSizeLe);
  if (blocks == v.be32(kOffVolumeSizeBe) && block_size == v.be16(kOffBlockSizeBe)) {
    const uint64_t size = uint64_t{blocks} * block_size;
    if (size < kIsoMinSize) return 0;
    accept_declared_size(next, "iso", size, kIsoMinSize);
    next->holds = holds_expected;
    return 1;
  }
  file_recovery_clear(next);
  next->ext = "iso";
  next->min_size = kIsoMinSize;
  return 1;
}

void register_iso(format_tally_t* tally) { register_magic(kOffPvd, kPvdMagic, header_check_iso, tally); }
