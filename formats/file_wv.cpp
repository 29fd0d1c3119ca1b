// WavPack: a chain of "wvpk" blocks, each giving its own size, optionally
// followed by an APEv2 tag and an ID3v1 tag. The first block of a file has
// sample index 0; the file is followed block by block to the first bytes
// that are none of these.
#include "formats/file_wv.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const char kMagic[] = "wvpk";
// Block header, little-endian: "wvpk", block size (u32, bytes after this
// field), version (u16), ..., block index (u32 at 16).
constexpr uint32_t kOffBlockSize = 4;
constexpr uint32_t kOffVersion = 8;
constexpr uint32_t kOffBlockIndex = 16;
constexpr uint32_t kBlockHead = 8;  // the magic and the size
constexpr uint64_t kMinBlock = 32;  // a whole block header
// Stream versions that WavPack 4 and later write.
constexpr uint16_t kMinVersion = 0x402;
constexpr uint16_t kMaxVersion = 0x410;
// APEv2 tag header or footer: "APETAGEX", version (u32), tag size (u32 at
// 12, everything after the header), ...; 32 bytes.
constexpr uint32_t kApeHead = 16;
constexpr uint32_t kOffApeSize = 12;
constexpr uint64_t kApeHeaderSize = 32;
constexpr uint64_t kId3v1Size = 128;

}  // namespace

int header_check_wv(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinBlock)) return 0;
  const uint64_t block = uint64_t{v.le32(kOffBlockSize)} + kBlockHead;
  const uint16_t version = v.le16(kOffVersion);
  if (v.le32(kOffBlockIndex) != 0 || block < kMinBlock || version < kMinVersion || version > kMaxVersion) return 0;
  file_recovery_clear(next);
  next->ext = "wv";
  next->min_size = block;
  if (next->blocksize >= kBlockHead) {
    next->expected_size = 0;
    next->block_check = block_check_wv;
    next->file_check = file_check_expected;
  }
  return 1;
}

int block_check_wv(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // Each pass moves the cursor by at least one block head: the window
  // bounds it.
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kBlockHead, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    const byte_view item = v.from(at);
    uint64_t length = 0;
    if (item.equals_text(0, "wvpk")) {
      length = uint64_t{item.le32(kOffBlockSize)} + kBlockHead;
    } else if (item.equals_text(0, "APETAGEX")) {
      // The tag's size lies past the 8 bytes that told its kind: wait for
      // the block that brings it.
      if (window_locate(fr, buf_size, fr->expected_size, kApeHead, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
      length = uint64_t{v.le32(uint64_t{at} + kOffApeSize)} + kApeHeaderSize;
    } else if (item.equals_text(0, "TAG")) {
      length = kId3v1Size;
    } else {
      // The end lies here. When it lies in the new block, the file takes
      // the new block and reports its end with the next one.
      return fr->expected_size <= fr->size ? BLOCK_COMPLETE : BLOCK_CONTINUE;
    }
    fr->expected_size = sat_add64(fr->expected_size, length);
  }
}

void register_wv(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_wv, tally);
}
