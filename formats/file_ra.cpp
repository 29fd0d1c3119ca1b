// RealAudio files of versions 3 and 4, sized by their header and data
// length fields.
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

int header_check_ra(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                    file_recovery* next) {
  if (buf_size < 22 || buf[4] != 0) return 0;
  uint64_t expected;
  if (buf[5] == 3) {
    expected = 8 + uint64_t{rd_be16(buf, buf_size, 6)} + rd_be32(buf, buf_size, 18);
  } else if (buf[5] == 4 && memcmp(buf + 8, ".ra4", 4) == 0) {
    expected = 40 + uint64_t{rd_be32(buf, buf_size, 12)} + rd_be16(buf, buf_size, 18);
  } else {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = "ra";
  next->expected_size = expected;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_ra(format_tally_t* tally) {
  static const unsigned char kRa[4] = {0x2E, 0x72, 0x61, 0xFD};
  header_sig_register(0, kRa, sizeof kRa, header_check_ra, tally);
}
