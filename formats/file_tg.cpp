// TuxGuitar songs of format 1.2: a length-prefixed UTF-16LE title of the
// format opens the file. Only the header is recognised; the song runs to the
// next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

namespace {
// The 16-bit length 27, then "TuxGuitar File Format - 1.2" in UTF-16LE.
constexpr char kTitle[] = "TuxGuitar File Format - 1.2";
constexpr uint32_t kTitleChars = sizeof(kTitle) - 1;
}  // namespace

int header_check_tg(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "tg";
  return 1;
}

void register_tg(format_tally_t* tally) {
  static unsigned char magic[2 + 2 * kTitleChars];
  magic[0] = static_cast<unsigned char>(kTitleChars);
  magic[1] = 0;
  for (uint32_t i = 0; i < kTitleChars; i++) {
    magic[2 + 2 * i] = static_cast<unsigned char>(kTitle[i]);
    magic[3 + 2 * i] = 0;
  }
  header_sig_register(0, magic, sizeof(magic), header_check_tg, tally);
}
