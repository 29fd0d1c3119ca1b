// eCryptfs lower files: the header holds the plain-text size and a marker
// (a random word and the same word XOR 0x3C81B7F5). The encrypted extents
// follow; the kept file is at least the plain-text size and at most 1 MiB
// more (the header and the padding of the last extent).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[2] = {0x00, 0x00};

constexpr uint64_t kOffPlainSize = 0;  // u64 BE
constexpr uint64_t kOffMarker = 8;     // two u32 BE whose XOR is the marker
constexpr uint32_t kMarker = 0x3C81B7F5;
constexpr uint64_t kMinPlainSize = 23;
constexpr uint64_t kMaxOverhead = 0x100000;

}  // namespace

void final_size_ecryptfs(file_recovery* fr) {
  if (fr->size < fr->expected_size) {
    fr->size = 0;
  } else if (fr->size - fr->expected_size > kMaxOverhead) {
    fr->size = fr->expected_size + kMaxOverhead;
  }
}

int header_check_ecryptfs(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if ((v.be32(kOffMarker) ^ v.be32(kOffMarker + 4)) != kMarker || !v.has(kOffMarker, 8)) return 0;
  const uint64_t plain = v.be64(kOffPlainSize);
  if (plain < kMinPlainSize) return 0;
  file_recovery_clear(next);
  next->ext = "eCryptfs";
  next->min_size = plain;
  next->expected_size = plain;
  next->file_check = final_size_ecryptfs;
  return 1;
}

void register_ecryptfs(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_ecryptfs, tally);
}
