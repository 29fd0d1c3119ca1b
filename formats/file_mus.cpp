// Finale scores ("ENIGMA BINARY FILE"): the file ends with the text -^end.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[18] = {'E', 'N', 'I', 'G', 'M', 'A', ' ', 'B', 'I',
                                  'N', 'A', 'R', 'Y', ' ', 'F', 'I', 'L', 'E'};

const unsigned char kFooter[5] = {'-', '^', 'e', 'n', 'd'};
constexpr uint32_t kKeptAfter = 0;
constexpr uint64_t kMinSize = 18;

void final_size_mus(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), kKeptAfter); }

}  // namespace

int header_check_mus(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "mus";
  next->min_size = kMinSize;
  next->file_check = final_size_mus;
  return 1;
}

void register_mus(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_mus, tally);
}
