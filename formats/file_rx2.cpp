// REX2 loops: an IFF-style "CAT " container whose first chunk is the REX2
// header, sized by the container's length field.
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

int header_check_rx2(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  if (buf_size < 16 || memcmp(buf + 8, "REX2HEAD", 8) != 0) return 0;
  const uint64_t size = rd_be32(buf, buf_size, 4);
  if (size < 4) return 0;
  file_recovery_clear(next);
  next->ext = "rx2";
  next->expected_size = size + 8;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_rx2(format_tally_t* tally) {
  static const unsigned char kCat[4] = {'C', 'A', 'T', ' '};
  header_sig_register(0, kCat, sizeof kCat, header_check_rx2, tally);
}
