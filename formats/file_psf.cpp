// Print Shop documents: "PSD5RDOC" at byte 12 and the length of the data
// that follows the 272-byte header, big-endian at byte 28. The same marker
// recurs inside a document (its pages); nothing of the document's own
// structure known here places those, so the declared length only claims
// them: a marker inside it keeps the document going and is carved as a
// file of its own as well.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPsfSignature[8] = {'P', 'S', 'D', '5', 'R', 'D', 'O', 'C'};
constexpr uint32_t kSignatureOffset = 12;
constexpr uint64_t kOffDataLength = 28;  // u32 BE
constexpr uint64_t kHeaderSize = 272;

}  // namespace

int header_check_psf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  accept_declared_size(next, "psf", static_cast<uint64_t>(v.be32(kOffDataLength)) + kHeaderSize);
  next->holds = holds_expected;
  return 1;
}

void register_psf(format_tally_t* tally) {
  register_magic(kSignatureOffset, kPsfSignature, header_check_psf, tally);
}
