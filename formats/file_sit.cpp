// Mikron thermal pictures: the text at the start is the whole test; the
// file runs until the next recognised header (the shared "sit" check).
#include "engine/carve/registry.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMikron[14] = {'7', '1', '0', '0', ' ', '3', '.', '3', 'D', ' ', '7', '1', '0', '0'};
}

void register_sit_mikron(format_tally_t* tally) {
  register_magic(0, kMikron, header_check_sit, tally);
}
