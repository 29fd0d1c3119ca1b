// Pro Tools sessions: a fixed 18-byte head, then a kind byte: 1 for the
// older sessions (".ptf"), 5 for Pro Tools 10 and later (".ptx"), whose
// head names the program at 45. Only the header is recognised; the session
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[18] = {0x03, '0', '0', '1', '0', '1', '1', '1', '1',
                                  '0',  '0', '1', '0', '1', '0', '1', '1', 0x00};

constexpr uint32_t kOffKind = 18;
constexpr uint32_t kOffProgram = 45;
}  // namespace

int header_check_ptf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t kind = v.u8(kOffKind);
  const char* ext = nullptr;
  if (kind == 1) ext = "ptf";
  else if (kind == 5 && v.equals_text(kOffProgram, "Pro Tools")) ext = "ptx";
  if (ext == nullptr) return 0;
  file_recovery_clear(next);
  next->ext = ext;
  return 1;
}

void register_ptf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_ptf, tally);
}
