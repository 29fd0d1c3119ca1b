// Bacula volumes: a chain of blocks, each with a 24-byte header holding its
// length and the "BB02" block id. The block check follows the chain and
// ends the volume at the first header that is not a block's.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"

namespace {

// Block number 0 of the volume's first block, then the block id.
const unsigned char kMagic[8] = {0x00, 0x00, 0x00, 0x00, 'B', 'B', '0', '2'};
constexpr uint32_t kMagicOffset = 8;

constexpr uint64_t kBlockHead = 24;     // checksum, length, number, id, session id and time
constexpr uint64_t kOffLength = 4;      // u32 BE, the whole block
constexpr uint64_t kOffId = 12;

}  // namespace

int block_check_bac(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // A block head is read once at least one byte follows it in the window.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kBlockHead + 1, &at) == WINDOW_INSIDE) {
    const uint64_t length = v.be32(at + kOffLength);
    if (!v.equals_text(at + kOffId, "BB02") || length < kBlockHead) {
      log_write(ENGINE_LOG_ERROR, "file_bac: invalid block at %llu\n",
                static_cast<unsigned long long>(fr->expected_size));
      return BLOCK_COMPLETE;
    }
    fr->expected_size += length;
  }
  return BLOCK_CONTINUE;
}

int header_check_bac(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t length = v.be32(kOffLength);
  if (length < kBlockHead) return 0;
  file_recovery_clear(next);
  next->ext = "bac";
  next->min_size = length;
  next->expected_size = 0;
  // The chain is followed only when a block holds a whole block header.
  if (next->blocksize >= kBlockHead) {
    next->block_check = block_check_bac;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_bac(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_bac, tally);
}
