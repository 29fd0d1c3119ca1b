// Broadcast interface module files of professional-disc camcorders: an XML
// document whose binary prefix and namespace URN are fixed. No length
// field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[32] = {0x00, 0x1F, 0x01, 0x34, 'u', 'r', 'n', ':', 's', 'c', 'h', 'e', 'm', 'a', 's', '-',
                                  'p',  'r',  'o',  'f',  'e', 's', 's', 'i', 'o', 'n', 'a', 'l', 'D', 'i', 's', 'c'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "bim");

}  // namespace

int header_check_bim(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_bim(format_tally_t* tally) { register_magic_row(kRow, header_check_bim, tally); }
