// Canon CRW raw pictures: a CIFF heap ("HEAPCCDR") cut at its last footer.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"

namespace {

// The registry matches only these two byte-order bytes, so the header check must test the rest of
// the header itself.
const unsigned char kIntel[2] = {'I', 'I'};
const unsigned char kMotorola[2] = {'M', 'M'};

}  // namespace

int header_check_crw(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The heap tag occupies offsets 6 to 13, so at least 14 bytes are needed to read it.
  if (v.size < 14) return 0;
  if (!v.equals_text(0, "II") && !v.equals_text(0, "MM")) return 0;
  if (!v.equals_text(6, "HEAPCCDR")) return 0;
  file_recovery_clear(next);
  next->ext = "crw";
  // The header declares no size, so the kept file's length is set only by this final-size check.
  next->file_check = final_size_crw;
  return 1;
}

void final_size_crw(file_recovery* fr) {
  static const unsigned char kFooter[2] = {0x0A, 0x30};
  file_trim_to_footer(fr, kFooter, sizeof kFooter, 12);
}

// There is one row per byte order, and both rows lead to the same header check.
void register_crw(format_tally_t* tally) {
  register_magic(0, kIntel, header_check_crw, tally);
  register_magic(0, kMotorola, header_check_crw, tally);
}
