// ConceptDraw documents: "CONCEPT" at offset 12; the first byte tells a
// library (cdl, EE) and a document (cdd, EF) from a template (cdt). The file
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const char kCdtSignature[] = "CONCEPT";
constexpr uint32_t kOffSignature = 12;
constexpr uint8_t kLibraryKind = 0xEE;
constexpr uint8_t kDocumentKind = 0xEF;

}  // namespace

int header_check_cdt(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t kind = v.u8(0);
  file_recovery_clear(next);
  next->ext = kind == kLibraryKind ? "cdl" : kind == kDocumentKind ? "cdd" : "cdt";
  return 1;
}

void register_cdt(format_tally_t* tally) {
  register_magic(kOffSignature, kCdtSignature, header_check_cdt, tally);
}
