// HFS+ and HFSX volume headers. The header (1024 bytes into the volume)
// is followed as a small file that is never written: it ends the file in
// progress and keeps the volume header out of the carved files.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// Signature and version: "H+" version 4, "HX" version 5.
const unsigned char kHfsPlusMagic[4] = {'H', '+', 0x00, 0x04};
const unsigned char kHfsxMagic[4] = {'H', 'X', 0x00, 0x05};

// Volume header, big-endian.
constexpr uint64_t kOffBlockSize = 0x28;   // u32, allocation block size
constexpr uint64_t kOffTotalBlocks = 0x2C; // u32
constexpr uint64_t kOffFreeBlocks = 0x30;  // u32

}  // namespace

int header_check_hfsp(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t block_size = v.be32(kOffBlockSize);
  if (block_size == 0 || block_size % 512 != 0) return 0;
  if (!v.has(kOffFreeBlocks, 4) || v.be32(kOffFreeBlocks) > v.be32(kOffTotalBlocks)) return 0;
  file_recovery_clear(next);
  next->ext = "hfsp";
  return 1;
}

void register_hfsp(format_tally_t* tally) {
  register_magic(0, kHfsPlusMagic, header_check_hfsp, tally);
  register_magic(0, kHfsxMagic, header_check_hfsp, tally);
}
