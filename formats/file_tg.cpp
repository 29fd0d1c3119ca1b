// TuxGuitar songs of format 1.2: a length-prefixed UTF-16LE title of the
// format opens the file. Only the header is recognised; the song runs to the
// next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

constexpr char kTitle[] = "TuxGuitar File Format - 1.2";
constexpr uint32_t kTitleChars = sizeof(kTitle) - 1;

// The magic: the 16-bit length of the title, then the title in UTF-16LE.
struct tg_magic_t {
  unsigned char bytes[2 + 2 * kTitleChars];
  constexpr tg_magic_t() : bytes{} {
    bytes[0] = static_cast<unsigned char>(kTitleChars);
    for (uint32_t i = 0; i < kTitleChars; i++) bytes[2 + 2 * i] = static_cast<unsigned char>(kTitle[i]);
  }
};
constexpr tg_magic_t kMagic;

constexpr magic_row_t kRow = magic_row(0, kMagic.bytes, "tg");

}  // namespace

int header_check_tg(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_tg(format_tally_t* tally) { register_magic_row(kRow, header_check_tg, tally); }
