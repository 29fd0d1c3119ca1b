// xz streams: the stream header magic, and a stream footer that ends with
// "YZ". The file ends right after the last footer magic in the carved bytes.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kXzMagic[7] = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00};
const unsigned char kFooterMagic[2] = {'Y', 'Z'};
// Stream header (12) is the most a valid stream can be without blocks, but
// anything shorter than the magic and a footer magic is no stream at all.
constexpr uint64_t kXzMinSize = 9;

void final_size_xz(file_recovery* fr) { file_trim_to_footer(fr, kFooterMagic, sizeof kFooterMagic, 0); }

}  // namespace

int header_check_xz(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "xz";
  next->min_size = kXzMinSize;
  next->file_check = final_size_xz;
  return 1;
}

void register_xz(format_tally_t* tally) { register_magic(0, kXzMagic, header_check_xz, tally); }
