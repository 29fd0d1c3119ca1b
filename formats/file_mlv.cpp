// Magic Lantern raw video: an "MLVI" file header followed by blocks, each
// a four-character type and its own 32-bit size. A long recording is split
// into chunk files; each chunk starts with a file header naming its number,
// and the count of chunks is only known in the first one.
#include "formats/file_mlv.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const char kMagic[] = "MLVI";
// File header, little-endian: "MLVI", header size (u32 at 4, at least 52),
// version text, GUID, file number (u16 at 24), file count (u16 at 26), ...
constexpr uint32_t kOffBlockSize = 4;
constexpr uint32_t kOffFileNum = 24;
constexpr uint32_t kOffFileCount = 26;
constexpr uint32_t kMinHeaderSize = 52;
// Every block: type (4 letters or digits) and size (u32, at least its head).
constexpr uint32_t kBlockHead = 8;
constexpr uint32_t kFinalHead = 16;
constexpr uint32_t kMinBlockSize = 16;
// A recording of many hours holds a few hundred thousand blocks; a chain
// longer than this is not one the camera wrote.
constexpr uint64_t kMaxMlvBlocks = 1u << 24;

bool is_block_head(byte_view head, uint64_t* length) {
  for (uint32_t i = 0; i < 4; i++)
    if (!is_ascii_alnum(head.u8(i))) return false;
  *length = head.le32(kOffBlockSize);
  return *length >= kMinBlockSize;
}

const record_walk_t kMlvWalk = {kBlockHead, is_block_head};

void accept_mlv(file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mlv";
  next->file_check = final_size_mlv;
  if (next->blocksize > kMinBlockSize) {
    next->expected_size = 0;
    next->block_check = block_check_mlv;
  }
}

}  // namespace

int header_check_mlv(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinHeaderSize) || v.le32(kOffBlockSize) < kMinHeaderSize) return 0;
  const uint32_t n = v.le16(kOffFileNum);
  const uint32_t c = v.le16(kOffFileCount);
  if (c == 0 && n > 0) {
    // A continuation chunk: its blocks are walked like the first file's,
    // and it is named after its number (M00, M01, ...).
    accept_mlv(next);
    next->renamer = rename_mlv;
    return 1;
  }
  if (n > c || (n == c && c > 0)) return 0;
  accept_mlv(next);
  return 1;
}

int block_check_mlv(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kMlvWalk);
}

void final_size_mlv(file_recovery* fr) {
  uint64_t pos = 0;
  for (uint64_t blocks = 0; blocks < kMaxMlvBlocks; blocks++) {
    unsigned char raw[kFinalHead];
    const byte_view head(raw, stream_read_at(fr->stream, pos, raw, sizeof(raw)));
    uint64_t length = 0;
    if (!head.has(0, kFinalHead) || !is_block_head(head, &length)) break;
    // A block that would end past the kept bytes is not whole.
    if (length > fr->size - pos) break;
    pos += length;
    if (pos + kFinalHead > fr->size) break;
  }
  fr->size = pos > fr->blocksize ? pos : 0;
}

int rename_mlv(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char raw[kMinHeaderSize];
  const size_t got = fread(raw, 1, sizeof(raw), f);
  fclose(f);
  const byte_view v(raw, got);
  if (!v.has(0, kMinHeaderSize)) return -1;
  char ext[16];
  snprintf(ext, sizeof(ext), "M%02u", static_cast<unsigned>(v.le16(kOffFileNum)));
  return rename_with_text(fr->path, nullptr, 0, 0, ext, 1);
}

void register_mlv(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_mlv, tally);
}
