// RPM packages: the 96-byte lead (magic, package type, name, signature
// type) before the signature and header sections and the payload. The lead
// gives no length; the file runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kRpmLead[5] = {0xED, 0xAB, 0xEE, 0xDB, 0x03};

// Lead, big-endian.
constexpr uint32_t kOffType = 6;            // u16: 0 binary, 1 source
constexpr uint32_t kOffName = 10;           // 66 bytes, NUL-padded
constexpr uint32_t kNameSize = 66;
constexpr uint32_t kOffSignatureType = 78;  // u16: 0, 1 (old) or 5 (header-style)
constexpr uint32_t kLeadSize = 96;
constexpr uint16_t kMaxType = 1;
constexpr uint64_t kRpmMinSize = 128;

bool is_signature_type(uint16_t t) { return t == 0 || t == 1 || t == 5; }

// Renamers run after the file is closed: the kept file is opened by its path.
int rename_rpm(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char lead[kLeadSize];
  const size_t got = stream_read_at(f, 0, lead, sizeof lead);
  fclose(f);
  if (got != sizeof lead) return -1;
  return rename_with_text(fr->path, byte_view(lead, sizeof lead).ptr(kOffName, kNameSize), kNameSize, 0, "rpm", 0);
}

}  // namespace

int header_check_rpm(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kLeadSize)) return 0;
  if (v.be16(kOffType) > kMaxType) return 0;
  if (!is_signature_type(v.be16(kOffSignatureType))) return 0;
  if (v.u8(kOffName) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "rpm";
  next->min_size = kRpmMinSize;
  next->renamer = rename_rpm;
  return 1;
}

void register_rpm(format_tally_t* tally) {
  register_magic(0, kRpmLead, header_check_rpm, tally);
}
