// FreeHand 10 documents: a fixed run of tagged records ending in the text
// "FreeHand10"; they are at least 4096 bytes and run to the next recognised
// header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x01, 0x14, 0x00, 0x02,
                                0x00, 0x14, 0x1C, 0x01, 0x16, 0x00, 0x02, 0x00, 0x08, 0x1C, 0x01, 0x1E,
                                0x00, 0x0A, 'F',  'r',  'e',  'e',  'H',  'a',  'n',  'd',  '1',  '0'};
constexpr uint32_t kMagicOffset = 0;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "fh10", 4096);

}  // namespace

// The signature is the whole test.
int header_check_fh10(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fh10(format_tally_t* tally) { register_magic_row(kRow, header_check_fh10, tally); }
