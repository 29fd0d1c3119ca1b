// Gobe Productive documents: the text "GOBE SCOTT/01/02DOC!" opens them and
// the mark 00 00 00 01 "END!" closes them.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kGp2Magic[20] = {'G', 'O', 'B', 'E', ' ', 'S', 'C', 'O', 'T', 'T',
                                     '/', '0', '1', '/', '0', '2', 'D', 'O', 'C', '!'};
const unsigned char kGp2Footer[8] = {0x00, 0x00, 0x00, 0x01, 'E', 'N', 'D', '!'};

}  // namespace

void final_size_gp2(file_recovery* fr);

// The twenty-byte signature is the whole test.
int header_check_gp2(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "gp2";
  next->file_check = final_size_gp2;
  return 1;
}

void final_size_gp2(file_recovery* fr) { file_trim_to_footer(fr, kGp2Footer, sizeof(kGp2Footer), 0); }

void register_gp2(format_tally_t* tally) {
  register_magic(0, kGp2Magic, header_check_gp2, tally);
}
