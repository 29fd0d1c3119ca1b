// Compiled Win32 resource files (.res, as rc and windres write them). They
// open with an empty resource entry: data size 0, header size 32, type and
// name given as ordinals (FFFF 0000). No total size is stored, but the file
// is a chain of entries, each a data size (32-bit at 0) and a header size
// (32-bit at 4), the header, the data, and padding to a 4-byte boundary.
// The block check walks the chain; the file ends after the last entry that
// is well formed and whose data the carved blocks hold.
//
// Beyond the usual rule: the resource entries are walked to size the file,
// which has no size field.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kEmptyEntry[14] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                                       0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};

constexpr uint64_t kOffHeaderSize = 4;
constexpr uint64_t kOffType = 8;
constexpr uint16_t kOrdinalMark = 0xFFFF;
// The smallest header: the two sizes, type and name as ordinals, the data
// version, memory flags, language, version and characteristics.
constexpr uint32_t kMinHeaderSize = 32;
// Type and name strings are at most a few hundred UTF-16 characters; 8 KiB
// holds two of 2000 characters and refuses a size read from garbage.
constexpr uint32_t kMaxHeaderSize = 8192;
// Resource data is an icon, a dialog, a string table, or a file embedded as
// RCDATA; no linker takes a resource section of more than 256 MiB.
constexpr uint32_t kMaxDataSize = 256u * 1024 * 1024;
constexpr uint64_t kAlign = 4;
// The window must hold the empty first entry and the next entry's head.
constexpr uint32_t kMinWalkBlockSize = 2 * kMinHeaderSize;

// Whether the entry head at the start of head (kMinHeaderSize bytes) is well
// formed; *length is the entry's length with its padding.
bool read_entry_head(byte_view head, uint64_t* length) {
  const uint32_t data_size = head.le32(0);
  const uint32_t header_size = head.le32(kOffHeaderSize);
  if (header_size < kMinHeaderSize || header_size > kMaxHeaderSize || header_size % kAlign != 0) return false;
  if (data_size > kMaxDataSize) return false;
  // The type is an ordinal (FFFF and a number) or a string of at least one
  // character; an ordinal type header has room only for an ordinal name.
  const uint16_t type = head.le16(kOffType);
  if (type == 0) return false;
  if (type == kOrdinalMark && header_size == kMinHeaderSize && head.le16(kOffType + 4) != kOrdinalMark) return false;
  const uint64_t unpadded = static_cast<uint64_t>(header_size) + data_size;
  *length = (unpadded + kAlign - 1) / kAlign * kAlign;
  return true;
}

const record_walk_t kEntryWalk = {kMinHeaderSize, read_entry_head};

// An entry longer than the window is passed over until the window reaches
// its end.
int block_check_res(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kEntryWalk);
}

// The file ends where the walk ended; when the last entry found runs past
// the carved bytes, it ends before that entry.
void file_check_res(file_recovery* fr) {
  if (fr->expected_size <= fr->size) {
    fr->size = fr->expected_size;
  } else if (fr->verified_to < fr->size) {
    fr->size = fr->verified_to;
  }
}

}  // namespace

int header_check_res(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "res";
  if (next->blocksize >= kMinWalkBlockSize) {
    next->expected_size = 0;
    next->verified_to = 0;
    next->block_check = block_check_res;
    next->file_check = file_check_res;
  }
  return 1;
}

void register_res(format_tally_t* tally) {
  register_magic(0, kEmptyEntry, header_check_res, tally);
}
