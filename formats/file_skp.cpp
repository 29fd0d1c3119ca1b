// SketchUp models: FF FE FF 0E, then "SketchUp Model" in UTF-16LE.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kSignature[32] = {0xFF, 0xFE, 0xFF, 0x0E, 0x53, 0x00, 0x6B, 0x00, 0x65, 0x00, 0x74,
                                      0x00, 0x63, 0x00, 0x68, 0x00, 0x55, 0x00, 0x70, 0x00, 0x20, 0x00,
                                      0x4D, 0x00, 0x6F, 0x00, 0x64, 0x00, 0x65, 0x00, 0x6C, 0x00};

constexpr magic_row_t kRow = magic_row(0, kSignature, "skp");

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_skp(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_skp(format_tally_t* tally) { register_magic_row(kRow, header_check_skp, tally); }
