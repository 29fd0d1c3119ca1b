// IncrediMail mail stores: "Incredimail " after a byte and three zeros. No
// length field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[15] = {0x00, 0x00, 0x00, 'I', 'n', 'c', 'r', 'e', 'd', 'i', 'm', 'a', 'i', 'l', ' '};
constexpr uint32_t kMagicOffset = 1;
constexpr uint64_t kMinFileSize = 16;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "imb", kMinFileSize);

}  // namespace

int header_check_imb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_imb(format_tally_t* tally) { register_magic_row(kRow, header_check_imb, tally); }
