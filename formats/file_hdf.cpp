// HDF4 files: a 4-byte magic, then a chain of data-descriptor blocks, each
// a big-endian entry count, the offset of the next block and 12-byte
// descriptors (tag, reference, offset, length) of the file's objects. The
// file ends at the furthest byte that a descriptor block or an object
// reaches, plus the one byte the HDF library leaves after it; the
// final-size check walks the chain in the kept file.
//
// Beyond the usual rule: each descriptor block's head (entry count, next
// offset) is read and checked before its entries.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {0x0E, 0x03, 0x13, 0x01};

constexpr uint64_t kFirstBlock = 4;
constexpr uint32_t kBlockHeadSize = 6;  // u16 BE count, u32 BE next-block offset
constexpr uint32_t kEntrySize = 12;     // u16 tag, u16 ref, u32 offset, u32 length (BE)
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;  // an empty descriptor slot
// The library writes blocks of 16 descriptors and chains a new one as the
// file grows; a million objects is far beyond real files.
constexpr uint32_t kMaxBlocks = 1u << 16;
// Descriptors are read this many at a time.
constexpr uint32_t kEntriesPerRead = 256;

}  // namespace

// The file ends one byte past its furthest descriptor block or object; 0 when
// a block cannot be read, holds no descriptors, or something reaches past
// the carved bytes.
void final_size_hdf(file_recovery* fr) {
  uint64_t end = 0;
  uint64_t pos = kFirstBlock;
  for (uint32_t blocks = 0; blocks < kMaxBlocks; blocks++) {
    unsigned char head[kBlockHeadSize];
    if (stream_read_at(fr->stream, pos, head, sizeof(head)) != sizeof(head)) {
      fr->size = 0;
      return;
    }
    const byte_view h(head, sizeof(head));
    const uint32_t count = h.be16(0);
    const uint64_t next = h.be32(2);
    if (count == 0) {
      fr->size = 0;
      return;
    }
    const uint64_t block_end = pos + kBlockHeadSize + static_cast<uint64_t>(count) * kEntrySize;
    if (block_end > end) end = block_end;
    for (uint32_t first = 0; first < count; first += kEntriesPerRead) {
      const uint32_t n = count - first < kEntriesPerRead ? count - first : kEntriesPerRead;
      unsigned char entries[kEntriesPerRead * kEntrySize];
      const size_t want = static_cast<size_t>(n) * kEntrySize;
      const uint64_t at = pos + kBlockHeadSize + static_cast<uint64_t>(first) * kEntrySize;
      if (stream_read_at(fr->stream, at, entries, want) != want) {
        fr->size = 0;
        return;
      }
      const byte_view e(entries, want);
      for (uint32_t i = 0; i < n; i++) {
        const uint64_t offset = e.be32(static_cast<uint64_t>(i) * kEntrySize + 4);
        const uint64_t length = e.be32(static_cast<uint64_t>(i) * kEntrySize + 8);
        if (offset == kNoOffset) continue;
        if (offset + length > end) end = offset + length;
      }
    }
    // A chain that points backwards (or at itself) ends here.
    if (next <= pos) break;
    pos = next;
  }
  // The library leaves one byte after the furthest object: files it writes
  // are exactly one byte longer than the furthest end.
  const uint64_t size = end + 1;
  fr->size = size <= fr->size ? size : 0;
}

int header_check_hdf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The first descriptor block follows the magic and is never empty.
  if (v.be16(kFirstBlock) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "hdf";
  next->file_check = final_size_hdf;
  return 1;
}

void register_hdf(format_tally_t* tally) { register_magic(0, kMagic, header_check_hdf, tally); }
