// StuffIt archives: the text "StuffIt" at the start is the whole test; the
// file runs until the next recognised header.
#include "engine/carve/registry.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kStuffIt[7] = {'S', 't', 'u', 'f', 'f', 'I', 't'};
}

void register_stuarc(format_tally_t* tally) {
  register_magic(0, kStuffIt, header_check_sit, tally);
}
