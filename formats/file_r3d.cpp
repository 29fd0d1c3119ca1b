// RED camera clips (.R3D). A clip is a chain of chunks, each a big-endian
// u32 size counting the whole chunk and a four-letter type starting with
// "R": the header chunk, video and audio frames, and an end chunk whose
// type starts with "REO". The block check follows the chain to the end
// chunk, or to the first chunk head that is not one (the clip ends before
// it). The second version of the format is only named. The clip's name in
// the first header names the file.
#include "formats/file_r3d.h"

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kRed1[4] = {'R', 'E', 'D', '1'};
const unsigned char kRed2[4] = {'R', 'E', 'D', '2'};
constexpr uint32_t kOffMagic = 4;
constexpr uint32_t kOffVersion = 10;  // "R1" or "R2"
constexpr uint32_t kChunkHead = 8;    // u32 size, four-letter type
constexpr uint32_t kMinChunkSize = kChunkHead;
// Below this block size a chunk head may straddle more than the window:
// the clip gets an open end.
constexpr uint32_t kMinWalkBlockSize = 8;
const unsigned char kEndChunk[3] = {'R', 'E', 'O'};

constexpr uint32_t kOffClipName = 67;  // in the header chunk, ends at NUL or '.'
constexpr size_t kRenameHead = 512;

}  // namespace

int header_check_r3d(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffVersion + 2)) return 0;
  if (v.be32(0) < kMinChunkSize) return 0;
  if (!v.equals_text(kOffVersion, "R1")) return 0;
  file_recovery_clear(next);
  next->ext = "r3d";
  next->renamer = rename_r3d;
  if (next->blocksize >= kMinWalkBlockSize) {
    next->block_check = block_check_r3d;
    next->file_check = file_check_expected;
  }
  return 1;
}

int header_check_r3d_v2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals_text(kOffVersion, "R2")) return 0;
  file_recovery_clear(next);
  next->ext = "r3d";
  return 1;
}

int block_check_r3d(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // Every chunk read moves the cursor on by at least 8 bytes, and only
  // heads lying wholly inside the window are read: the loop ends.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kChunkHead, &at) == WINDOW_INSIDE) {
    const uint32_t chunk_size = v.be32(at);
    if (chunk_size < kMinChunkSize || v.u8(at + 4) != 'R') return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, chunk_size);
    if (v.equals(at + 4, kEndChunk, sizeof(kEndChunk))) {
      // The end chunk: the clip's size is known; nothing more to follow.
      fr->block_check = nullptr;
      break;
    }
  }
  return BLOCK_CONTINUE;
}

int rename_r3d(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kRenameHead];
  const size_t got = fread(head, 1, sizeof(head), f);
  fclose(f);
  const byte_view v(head, got);
  if (got <= kOffClipName) return -1;
  uint64_t end = kOffClipName;
  while (v.has(end, 1) && v.u8(end) != 0 && v.u8(end) != '.') {
    const uint8_t c = v.u8(end);
    if (!is_ascii_alnum(c) && c != '_') return -1;
    end++;
  }
  if (end == kOffClipName) return -1;
  return rename_with_text(fr->path, head, static_cast<uint32_t>(got), kOffClipName, nullptr, 1);
}

void register_r3d(format_tally_t* tally) {
  register_magic(kOffMagic, kRed1, header_check_r3d, tally);
  register_magic(kOffMagic, kRed2, header_check_r3d_v2, tally);
}
