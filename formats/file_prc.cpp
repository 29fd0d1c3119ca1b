// PalmOS applications: a Palm database whose type is "appl". The header's
// modification number, application-info and sort-info offsets are zero in
// an application, and so is its unique-ID seed. The file runs to the next
// recognised header; its time is the database's modification date.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
// Modification number, app-info and sort-info offsets (all zero), type "appl".
const unsigned char kMagic[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'p', 'p', 'l'};
constexpr uint32_t kOffMagic = 48;
constexpr uint64_t kOffCreationDate = 36;      // u32 BE
constexpr uint64_t kOffModificationDate = 40;  // u32 BE
constexpr uint64_t kOffUniqueIdSeed = 68;      // u32 BE
// Palm dates count seconds from 1904-01-01 when their top bit is set; a
// date with the top bit clear was written by tools that count from 1970.
constexpr uint32_t kPalmEpochBit = 0x80000000u;
constexpr uint64_t kPalmEpochTo1970 = 2082844800;  // seconds from 1904 to 1970

uint64_t palm_date_to_time(uint32_t date) {
  if (date == 0) return 0;
  if ((date & kPalmEpochBit) == 0) return date;
  return date - kPalmEpochTo1970;
}
}  // namespace

int header_check_prc(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffUniqueIdSeed, 4) || v.be32(kOffUniqueIdSeed) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "prc";
  // The modification date when the database has one, else its creation date.
  uint64_t t = palm_date_to_time(v.be32(kOffModificationDate));
  if (t == 0) t = palm_date_to_time(v.be32(kOffCreationDate));
  next->file_time = t;
  return 1;
}

void register_prc(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_prc, tally);
}
