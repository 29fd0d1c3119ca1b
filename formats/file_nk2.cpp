// Outlook nickname caches (nk2): a 16-byte header with the row count, rows
// of properties, and a 12-byte trailer. The final size walks the rows in the
// kept file; the file is kept only when every property parses.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {
const unsigned char kMagic[8] = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00};

constexpr uint32_t kOffRowCount = 12;  // u32, the last field of the 16-byte header
constexpr uint32_t kPropertyHeadSize = 16;
constexpr uint64_t kTrailerSize = 12;
constexpr uint16_t kTypeNull = 0x0001;
constexpr uint16_t kTypeInt32 = 0x0003;
constexpr uint16_t kTypeError = 0x000A;
constexpr uint16_t kTypeBoolean = 0x000B;
constexpr uint16_t kTypeUnicode = 0x001F;
constexpr uint16_t kTypeBinary = 0x0102;

// The offset just past the last row, or 0 when the rows do not parse. Every
// row consumes at least 4 bytes and every property 16, and nothing is read
// past the kept bytes, so the walk ends within kept / 4 steps.
uint64_t walk_rows(kept_reader* r) {
  r->skip(kOffRowCount);
  const uint64_t rows = r->le(4);
  for (uint64_t row = 0; row < rows && r->ok(); row++) {
    const uint64_t properties = r->le(4);
    for (uint64_t p = 0; p < properties && r->ok(); p++) {
      const uint64_t type = r->le(2);
      r->skip(kPropertyHeadSize - 2);
      switch (type) {
        case kTypeNull:
        case kTypeInt32:
        case kTypeError:
        case kTypeBoolean:
          break;
        case kTypeUnicode:
        case kTypeBinary:
          r->skip(r->le(4));
          break;
        default:
          if (!r->ok()) return 0;
          log_write(ENGINE_LOG_INFO, "nk2   entry %04x size=? at 0x%llx\n", static_cast<unsigned>(type),
                    static_cast<unsigned long long>(r->pos()));
          return 0;
      }
    }
  }
  return r->ok() ? r->pos() : 0;
}
}  // namespace

int header_check_nk2(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "nk2";
  next->file_check = final_size_nk2;
  return 1;
}

void final_size_nk2(file_recovery* fr) {
  const uint64_t kept = fr->size;
  fr->verified_to = 0;
  fr->error_at = 0;
  kept_reader reader(fr->stream, kept);
  const uint64_t end = walk_rows(&reader);
  if (end == 0 || kTrailerSize > kept - end) {
    // The rows do not parse, or the trailer was not carved.
    fr->error_at = reader.pos();
    fr->size = 0;
    return;
  }
  fr->size = end + kTrailerSize;
}

void register_nk2(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_nk2, tally);
}
