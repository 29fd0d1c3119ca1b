// Photoshop brush files (version 6 and later): a big-endian version and
// sub-version, then resource sections of "8BIM", a four-letter key and a
// big-endian length; the file ends after its last section.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// Sub-version 2, then the first section: "8BIM", "samp", the high byte of
// its length.
const unsigned char kAbrSignature[11] = {0x00, 0x02, '8', 'B', 'I', 'M', 's', 'a', 'm', 'p', 0x00};
constexpr uint32_t kAbrSignatureOffset = 2;

constexpr uint64_t kFirstSection = 4;
constexpr uint64_t kSectionHead = 12;      // "8BIM", the key, the length
constexpr uint64_t kOffSectionLength = 8;  // u32 big-endian, the data after the head
// The header check looks at the sections that start in the first 500 bytes.
constexpr uint64_t kHeaderWalkEnd = 500;

bool is_section(byte_view v, uint64_t at) { return v.equals_text(at, "8BIM"); }

}  // namespace

int block_check_abr(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

int header_check_abr(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kFirstSection + kSectionHead)) return 0;
  // Each section start below both limits must hold a section; a start past
  // 32 bits ends the walk.
  const uint64_t limit = v.size - kSectionHead < kHeaderWalkEnd ? v.size - kSectionHead : kHeaderWalkEnd;
  for (uint64_t at = kFirstSection; at < limit;) {
    if (!is_section(v, at)) return 0;
    at = at + kSectionHead + v.be32(at + kOffSectionLength);
    if (at > UINT32_MAX) break;
  }
  file_recovery_clear(next);
  next->ext = "abr";
  next->min_size = static_cast<uint64_t>(v.be32(kFirstSection + kOffSectionLength)) + kFirstSection + kSectionHead;
  next->expected_size = next->min_size;
  if (next->blocksize >= kSectionHead) {
    next->block_check = block_check_abr;
    next->file_check = file_check_expected;
  }
  return 1;
}

int block_check_abr(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kSectionHead, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (!is_section(v, at)) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, kSectionHead, v.be32(at + kOffSectionLength));
  }
}

void register_abr(format_tally_t* tally) {
  register_magic(kAbrSignatureOffset, kAbrSignature, header_check_abr, tally);
}
