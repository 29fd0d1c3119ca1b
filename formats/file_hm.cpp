// HyperMesh models: twelve fixed bytes (ten zeros, then 14 40) and a gzip
// member holding the model; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// The gzip member's head (deflate, no flags, no time, unknown OS) and the
// first byte of its deflate stream are part of the signature.
const unsigned char kHmSignature[23] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40,
                                        0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0xED};

constexpr magic_row_t kRow = magic_row(0, kHmSignature, "hm");

}  // namespace

int header_check_hm(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_hm(format_tally_t* tally) { register_magic_row(kRow, header_check_hm, tally); }
