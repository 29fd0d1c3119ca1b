// A whole ext2/ext3/ext4 file system (off by default): the block that holds
// the primary superblock at 1024 starts a file whose size is the block
// count times the block size. That size only claims what lies inside it:
// the file system's files (a picture, a copy of its first block in the
// journal, an image file) are carved as files of their own as well.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/fs/ext2.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kExtMagic[2] = {0x53, 0xEF};
constexpr uint64_t kOffSuperblock = 1024;
constexpr uint32_t kSuperblockSize = 1024;
constexpr uint32_t kOffMagic = 1024 + 56;
// Superblock fields, little-endian, from the superblock's start.
constexpr uint64_t kSbOffBlocksCount = 4;     // u32
constexpr uint64_t kSbOffLogBlockSize = 0x18; // u32, block size = 1024 << it
constexpr uint64_t kSbOffBlockGroup = 0x5A;   // u16, 0 in the primary superblock
// A shift of 32 or more is undefined; the superblock check already stops
// at 64 KiB blocks (log 6), this keeps the shift sound on its own.
constexpr uint32_t kMaxLogBlockSize = 31;

}  // namespace

int header_check_ext_volume(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const byte_view sb = v.sub(kOffSuperblock, kSuperblockSize);
  if (sb.empty() || ext2_superblock_check(sb.data, sb.size, nullptr) != 0) return 0;
  if (sb.le16(kSbOffBlockGroup) != 0) return 0;
  const uint32_t log = sb.le32(kSbOffLogBlockSize);
  if (log > kMaxLogBlockSize) return 0;
  const uint64_t size = sat_mul64(1024ull << log, sb.le32(kSbOffBlocksCount));
  accept_declared_size(next, "ext", size);
  next->holds = holds_expected;
  return 1;
}

void register_ext_volume(format_tally_t* tally) {
  register_magic(kOffMagic, kExtMagic, header_check_ext_volume, tally);
}
