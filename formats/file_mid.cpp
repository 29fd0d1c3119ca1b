// Standard MIDI files: a 14-byte header chunk and then track chunks
// ("MTrk" and a length). The tracks are followed while carving and read
// back from the kept file at the end, so a file whose last track was cut
// off is dropped.
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMThd[8] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};

constexpr uint64_t kMidHeaderSize = 14;
constexpr uint64_t kChunkHead = 8;
}  // namespace

int header_check_mid(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kMidHeaderSize) return 0;
  if (v.be16(8) > 2 || v.be16(10) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "mid";
  next->file_check = final_size_mid;
  if (next->blocksize >= 8) {
    next->expected_size = kMidHeaderSize;
    next->block_check = block_check_mid;
  }
  return 1;
}

int block_check_mid(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // A chunk head is read once at least one byte follows it in the window.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kChunkHead + 1, &at) == WINDOW_INSIDE) {
    if (!v.equals_text(at, "MTrk")) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, v.be32(at + 4), kChunkHead);
  }
  return BLOCK_CONTINUE;
}

void final_size_mid(file_recovery* fr) {
  const uint64_t carved = fr->size;
  fr->size = 0;
  unsigned char header[kMidHeaderSize];
  if (temp_stream_seek(fr->stream, 0, SEEK_SET) != 0 || fread(header, 1, sizeof header, fr->stream) != sizeof header)
    return;
  const uint32_t tracks = byte_view(header, sizeof header).be16(10);
  uint64_t offset = kMidHeaderSize;
  for (uint32_t t = 0; t < tracks; t++) {
    // Past the carved bytes there is nothing to read back.
    if (offset + kChunkHead > carved) return;
    unsigned char head[kChunkHead];
    if (temp_stream_seek(fr->stream, static_cast<int64_t>(offset), SEEK_SET) != 0 ||
        fread(head, 1, sizeof head, fr->stream) != sizeof head)
      return;
    const byte_view h(head, sizeof head);
    if (!h.equals_text(0, "MTrk")) return;
    offset += h.be32(4) + kChunkHead;
  }
  if (offset <= carved) fr->size = offset;
}

void register_mid(format_tally_t* tally) {
  register_magic(0, kMThd, header_check_mid, tally);
}
