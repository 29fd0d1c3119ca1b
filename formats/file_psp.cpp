// Paint Shop Pro images: a 32-byte signature, the major and minor version,
// then a chain of blocks, each with the head "~BK" NUL, a u16 block id and
// (from major version 4 on) a u32 length of the data that follows the
// 10-byte head. The file ends where the chain stops. Files of major version
// 3 and older give each block two lengths in a 14-byte head; they are
// recognised without a size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPspSignature[32] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ',
                                         'P', 'r', 'o', ' ', 'I', 'm', 'a', 'g', 'e', ' ', 'F',
                                         'i', 'l', 'e', 0x0A, 0x1A, 0, 0, 0, 0, 0};
const unsigned char kBlockMagic[4] = {0x7E, 0x42, 0x4B, 0x00};  // "~BK" NUL

constexpr uint64_t kOffMajorVersion = 32;  // u16 LE
constexpr uint64_t kFirstBlock = 36;
constexpr uint32_t kBlockHeadSize = 10;    // magic, u16 id, u32 data length
constexpr uint64_t kOffBlockLength = 6;
// Versions up to this one use the older 14-byte block head.
constexpr uint32_t kLastOldVersion = 3;
// The block heads must fit a block of the run to be followed.
constexpr uint32_t kMinWalkBlockSize = 16;

bool read_psp_block(byte_view head, uint64_t* length) {
  if (!head.equals(0, kBlockMagic, sizeof kBlockMagic)) return false;
  *length = kBlockHeadSize + static_cast<uint64_t>(head.le32(kOffBlockLength));
  return true;
}

const record_walk_t kPspBlocks = {kBlockHeadSize, read_psp_block};

}  // namespace

int block_check_psp(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kPspBlocks);
}

int header_check_psp(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kFirstBlock, kBlockMagic, sizeof kBlockMagic)) return 0;
  file_recovery_clear(next);
  next->ext = "psp";
  if (v.le16(kOffMajorVersion) > kLastOldVersion && next->blocksize >= kMinWalkBlockSize) {
    next->expected_size = kFirstBlock;
    next->block_check = block_check_psp;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_psp(format_tally_t* tally) {
  register_magic(0, kPspSignature, header_check_psp, tally);
}
