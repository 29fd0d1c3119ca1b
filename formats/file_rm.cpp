// RealMedia files: a run of chunks, each a four-letter id, a big-endian
// size that counts its head and a version: the file header ".RMF", the
// properties, content and stream headers, the data chunk and the indexes
// and metadata after it. The data chunk's packets each give their length:
// ffmpeg declares the chunk 10 bytes longer than its packets, so the walk
// takes the packets' end. The file ends after its last chunk, and after
// the eight zero bytes that ffmpeg writes there as an end header.
//
// Beyond the usual rule: eight zero bytes after the last chunk are kept as
// that end header, though a writer without one leaves them the card's.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kRmf[9] = {'.', 'R', 'M', 'F', 0, 0, 0, 0x12, 0};

constexpr uint64_t kChunkHead = 10;  // id, u32 size, u16 version
constexpr uint32_t kData = 0x44415441;  // "DATA"
constexpr uint64_t kDataHead = 18;      // ... u32 packet count, u32 next data chunk
constexpr uint64_t kPacketHead = 12;    // u16 version, u16 length, stream, time, flags
constexpr uint64_t kEndHeader = 8;
// Files hold a dozen chunks; more than this is crafted data.
constexpr uint32_t kMaxChunks = 1u << 16;

bool is_chunk_id(uint64_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!is_ascii_print(static_cast<uint8_t>(id >> shift))) return false;
  }
  return true;
}

// The end of the data chunk at at: after its packets when they can be
// walked, else its declared size.
uint64_t data_end(FILE* stream, uint64_t carved, uint64_t at, uint64_t declared) {
  kept_reader r(stream, carved, at + kChunkHead);
  const uint64_t packets = r.be(4);
  r.skip(4);
  for (uint64_t i = 0; i < packets && r.ok(); i++) {
    const uint64_t version = r.be(2);
    const uint64_t length = r.be(2);
    if (version > 1 || length < kPacketHead) return at + declared;
    r.skip(length - 4);
  }
  return r.ok() ? r.pos() : at + declared;
}

// Ends the file after its last chunk (and ffmpeg's end header). A chunk
// that runs past the carved bytes leaves the file as carved.
void file_check_rm(file_recovery* fr) {
  uint64_t at = 0;
  for (uint32_t i = 0; i < kMaxChunks; i++) {
    kept_reader r(fr->stream, fr->size, at);
    const uint64_t id = r.be(4);
    const uint64_t size = r.be(4);
    if (!r.ok() || !is_chunk_id(id) || size < kChunkHead) break;
    if (size > fr->size - at) return;
    at = (id == kData && size >= kDataHead) ? data_end(fr->stream, fr->size, at, size) : at + size;
  }
  unsigned char tail[kEndHeader];
  if (stream_read_at(fr->stream, at, tail, sizeof tail) == sizeof tail &&
      is_all_zero(byte_view(tail, sizeof tail)))
    at += kEndHeader;
  if (at > kChunkHead) fr->size = at;
}

}  // namespace

int header_check_rm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  // The file header counts the headers that follow it: at least the
  // properties, a stream and the data.
  const byte_view v(buf, buf_size);
  if (v.size < 18 || v.be32(14) < 3) return 0;
  file_recovery_clear(next);
  next->ext = "rm";
  next->file_check = file_check_rm;
  return 1;
}

void register_rm(format_tally_t* tally) {
  register_magic(0, kRmf, header_check_rm, tally);
}
