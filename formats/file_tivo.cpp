// TiVo recordings: a "TiVo" head with an XML description at 28, then MPEG
// program-stream data ending with a sequence end code and a program end
// code.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[7] = {'T', 'i', 'V', 'o', 0x00, 0x04, 0x00};

constexpr uint32_t kOffXml = 28;
// The stream's last bytes: sequence end code, program end code.
const unsigned char kFooter[8] = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9};
constexpr uint32_t kKeptAfter = 0;

void final_size_tivo(file_recovery* fr) { file_trim_to_footer(fr, kFooter, sizeof(kFooter), kKeptAfter); }

}  // namespace

int header_check_tivo(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals_text(kOffXml, "<?xml ")) return 0;
  file_recovery_clear(next);
  next->ext = "TiVo";
  next->file_check = final_size_tivo;
  return 1;
}

void register_tivo(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_tivo, tally);
}
