// iNES cartridge images: a 16-byte header giving the number of 16 KiB
// program banks and 8 KiB character banks that follow it.
#include "formats/file_nes.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kNesSignature[4] = {'N', 'E', 'S', 0x1A};
constexpr uint32_t kOffProgramBanks = 4;
constexpr uint32_t kOffCharacterBanks = 5;
constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kCharacterBank = 8192;  // a program bank is two of these

}  // namespace

int header_check_nes(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderSize)) return 0;
  // At most (2 * 255 + 255) banks of 8 KiB: no overflow.
  const uint64_t banks = 2ULL * v.u8(kOffProgramBanks) + v.u8(kOffCharacterBanks);
  return accept_declared_size(next, "nes", banks * kCharacterBank + kHeaderSize, kHeaderSize);
}

void register_nes(format_tally_t* tally) {
  register_magic(0, kNesSignature, header_check_nes, tally);
}
