// DINO ticket files: a 32-bit file size at offset 2 and the "TaTickets"
// marker at 6. The kept file is named "Ticket.bin" rather than by the
// generic "bin" extension.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[13] = {0x07, 0x00, 0x07, 0x09, 'T', 'a', 'T', 'i', 'c', 'k', 'e', 't', 's'};
constexpr uint32_t kMagicOffset = 6;
constexpr uint64_t kOffFileSize = 2;  // u32 LE
// A ticket is longer than its fixed header; smaller sizes are damage.
constexpr uint64_t kMinDeclared = 65;

}  // namespace

int header_check_bin(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t declared = v.le32(kOffFileSize);
  if (declared < kMinDeclared) return 0;
  return accept_declared_size(next, "Ticket.bin", declared, kMinDeclared);
}

void register_bin(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_bin, tally);
}
