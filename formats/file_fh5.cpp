// FreeHand 5 documents: "AGD1" and four fixed bytes, then the big-endian
// document size. The size field is not always the whole file, so up to one
// more page of 4096 bytes past it is kept.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kFh5Magic[8] = {'A', 'G', 'D', '1', 0xBE, 0xB8, 0xBB, 0xCE};

constexpr uint64_t kOffDocumentSize = 8;   // u32 big-endian
constexpr uint64_t kMinDocumentSize = 12;  // the magic and the size field
constexpr uint64_t kFh5MinSize = 4096;
constexpr uint64_t kFh5Slack = 4096;  // bytes kept past the declared size

}  // namespace

void final_size_fh5(file_recovery* fr);

int header_check_fh5(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinDocumentSize)) return 0;
  const uint64_t size = v.be32(kOffDocumentSize);
  if (size < kMinDocumentSize) return 0;
  file_recovery_clear(next);
  next->ext = "fh5";
  next->min_size = kFh5MinSize;
  next->expected_size = size;
  next->file_check = final_size_fh5;
  return 1;
}

// Fewer bytes than declared: dropped; more than a page past it: cut there.
void final_size_fh5(file_recovery* fr) {
  if (fr->size < fr->expected_size)
    fr->size = 0;
  else if (fr->size > fr->expected_size + kFh5Slack)
    fr->size = fr->expected_size + kFh5Slack;
}

void register_fh5(format_tally_t* tally) {
  register_magic(0, kFh5Magic, header_check_fh5, tally);
}
