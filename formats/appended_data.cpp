#include "formats/appended_data.h"

#include <vector>

#include "engine/carve/file_recovery.h"
#include "formats/file_7z.h"
#include "formats/format_kit.h"

namespace {

// The first header of an NSIS installer's data (firstheader in NSIS's
// Source/exehead/fileform.h), little-endian: flags, the signature
// 0xDEADBEEF, "NullsoftInst", the header's length, then the length of all
// the data, this first header and the closing CRC included.
constexpr uint64_t kNsisOffSignature = 4;
constexpr uint64_t kNsisOffMagic = 8;
constexpr uint64_t kNsisOffDataLength = 24;
constexpr uint64_t kNsisFirstHeaderSize = 28;
constexpr uint32_t kNsisSignature = 0xDEADBEEFu;
constexpr uint32_t kNsisFlagsMask = 0x0F;  // uninstaller, silent, no CRC, force CRC

// The 7-Zip signature header is 32 bytes.
constexpr uint64_t k7zHeadSize = 32;
constexpr size_t kPayloadHead = 32;

// Reads of the kept file while looking for free space.
constexpr size_t kScanChunk = 65536;

}  // namespace

uint64_t appended_payload_size(byte_view head) {
  if (head.has(0, kNsisFirstHeaderSize) && head.le32(kNsisOffSignature) == kNsisSignature &&
      head.equals_text(kNsisOffMagic, "NullsoftInst") && (head.le32(0) & ~kNsisFlagsMask) == 0) {
    const uint64_t length = head.le32(kNsisOffDataLength);
    return length >= kNsisFirstHeaderSize ? length : 0;
  }
  if (head.has(0, k7zHeadSize)) {
    file_recovery archive{};
    if (header_check_7z(head.data, static_cast<uint32_t>(k7zHeadSize), 0, &archive) == 1)
      return archive.expected_size;
  }
  return 0;
}

uint64_t appended_data_end(FILE* stream, uint64_t end, uint64_t carved, uint32_t blocksize) {
  const uint64_t bs = blocksize != 0 ? blocksize : 512;
  for (int n = 0; n < kMaxAppendedPayloads && end < carved; n++) {
    unsigned char head[kPayloadHead];
    const size_t want = carved - end < sizeof(head) ? static_cast<size_t>(carved - end) : sizeof(head);
    const uint64_t length = appended_payload_size(byte_view(head, stream_read_at(stream, end, head, want)));
    if (length == 0) break;
    end = sat_add64(end, length);
  }
  if (end >= carved) return carved;
  // Whole blocks are read, so a chunk holds at least one block.
  const size_t chunk_size = bs > kScanChunk ? static_cast<size_t>(bs) : kScanChunk / bs * bs;
  std::vector<unsigned char> chunk(chunk_size);
  // Free space right after the end: zeros to the end of the next block.
  const uint64_t next_block = end % bs == 0 ? end : end - end % bs + bs;
  const uint64_t free_end = sat_add64(next_block, bs) < carved ? next_block + bs : carved;
  for (uint64_t at = end; at < free_end;) {
    const size_t want = static_cast<size_t>(free_end - at < chunk_size ? free_end - at : chunk_size);
    const size_t got = stream_read_at(stream, at, chunk.data(), want);
    if (got != want) return carved;
    if (!is_all_zero(byte_view(chunk.data(), got))) break;
    at += got;
    if (at == free_end) return end;
  }
  // Appended data: it ends where a whole block of zeros begins.
  for (uint64_t at = next_block; at < carved;) {
    const size_t want = static_cast<size_t>(carved - at < chunk_size ? carved - at : chunk_size);
    const size_t got = stream_read_at(stream, at, chunk.data(), want);
    if (got != want) return carved;
    for (size_t b = 0; b < got; b += static_cast<size_t>(bs)) {
      const size_t n = got - b < bs ? got - b : static_cast<size_t>(bs);
      if (is_all_zero(byte_view(chunk.data() + b, n))) return at + b;
    }
    at += got;
  }
  return carved;
}
