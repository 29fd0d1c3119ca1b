// Shorten lossless audio.
#include "formats/file_shn.h"

#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Magic and format version 2; the bit stream that follows has no fixed
// fields worth checking.
const unsigned char kShnMagic[5] = {'a', 'j', 'k', 'g', 2};

constexpr magic_row_t kRow = magic_row(0, kShnMagic, "shn");

}  // namespace

int header_check_shn(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_shn(format_tally_t* tally) { register_magic_row(kRow, header_check_shn, tally); }
