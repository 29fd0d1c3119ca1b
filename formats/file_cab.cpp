// Microsoft cabinet files: "MSCF", the cabinet's total size at 8 and the
// format version 1.3 at 0x18. The file ends at its declared size. Windows
// Installer packages embed their cabinet as a stream of the compound
// document, which starts on a sector: there it is not a file of its own.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kCabMagic[4] = {'M', 'S', 'C', 'F'};
constexpr uint32_t kOffCabinetSize = 8;  // u32, the whole cabinet
constexpr uint32_t kOffVersion = 0x18;   // u16: minor 3, major 1
constexpr uint16_t kVersion = 0x0103;
// The fixed cabinet header alone is 36 bytes.
constexpr uint32_t kMinCabinetSize = 36;

}  // namespace

int header_check_cab(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinCabinetSize)) return 0;
  if (v.le16(kOffVersion) != kVersion) return 0;
  const uint32_t size = v.le32(kOffCabinetSize);
  if (size < kMinCabinetSize) return 0;
  // A cabinet inside the compound document being carved (an installer
  // package's embedded cabinet) is one of its streams.
  if (current_is(current, &format_doc) && header_ignored_adv(current, next) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "cab";
  next->expected_size = size;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_cab(format_tally_t* tally) {
  register_magic(0, kCabMagic, header_check_cab, tally);
}
