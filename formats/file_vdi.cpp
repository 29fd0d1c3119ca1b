// VirtualBox disk images (header version 1.1). A fixed-size image is its
// header, block map and every data block, so its size follows from the
// header; a dynamic one grows as blocks are written and runs until the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// The image signature, after the 64-byte text line that names the tool.
const unsigned char kVdiSignature[4] = {0x7F, 0x10, 0xDA, 0xBE};
constexpr uint32_t kOffSignature = 64;

// Header, little-endian, offsets from the start of the file.
constexpr uint64_t kOffVersion = 68;      // u32, 0x00010001 (1.1)
constexpr uint64_t kOffImageType = 76;    // u32, 1 dynamic, 2 fixed
constexpr uint64_t kOffDataOffset = 344;  // u32, first data block
constexpr uint64_t kOffBlockSize = 376;   // u32, bytes per block
constexpr uint64_t kOffBlockCount = 384;  // u32, blocks of the disk

constexpr uint32_t kVdiVersion11 = 0x00010001;
constexpr uint32_t kVdiTypeFixed = 2;
// The header sector comes before the data.
constexpr uint32_t kMinDataOffset = 512;

}  // namespace

int header_check_vdi(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffVersion) != kVdiVersion11) return 0;
  const uint32_t data_offset = v.le32(kOffDataOffset);
  if (data_offset < kMinDataOffset) return 0;
  file_recovery_clear(next);
  next->ext = "vdi";
  if (v.le32(kOffImageType) == kVdiTypeFixed) {
    // Computed in 64 bits: a fixed image of 4 GiB or more is common.
    const uint64_t data = sat_mul64(v.le32(kOffBlockCount), v.le32(kOffBlockSize));
    next->expected_size = sat_add64(data, data_offset);
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_vdi(format_tally_t* tally) {
  register_magic(kOffSignature, kVdiSignature, header_check_vdi, tally);
}
