// GIF pictures, followed block by block to the trailer: extensions and
// images are walked through their data sub-blocks, so the file ends right
// after its 3B byte; the final-size check confirms that byte in the kept
// file.
#include "formats/file_gif.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kGif87a[6] = {'G', 'I', 'F', '8', '7', 'a'};
const unsigned char kGif89a[6] = {'G', 'I', 'F', '8', '9', 'a'};

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
// A whole picture ends with the last sub-block's terminator and the trailer.
const unsigned char kGifEnd[2] = {0x00, kTrailer};

// Signature (6) and logical screen descriptor (7); its flags at 10.
constexpr uint32_t kHeaderSize = 13;
constexpr uint32_t kOffScreenFlags = 10;
// Image descriptor (10 bytes with its 0x2C, flags at 9) and the LZW code
// size byte before the data sub-blocks.
constexpr uint64_t kImageDescriptorSize = 10;
constexpr uint64_t kImageHeadSize = 11;
constexpr uint64_t kOffImageFlags = 9;
constexpr uint64_t kMinFileSize = 42;
constexpr uint32_t kMinBlockSize = 2;

// Bytes of the colour table that flags announce (bit 7 set: 3 x 2^(n+1)).
uint64_t colour_table_size(uint8_t flags) { return (flags & 0x80) != 0 ? 3u << ((flags & 0x07) + 1) : 0; }

// Index of file offset off in the window, or -1 when it is not inside with
// room bytes after it.
int64_t window_at(const file_recovery* fr, uint32_t buf_size, uint64_t off, uint64_t room) {
  uint32_t at = 0;
  return window_locate(fr, buf_size, off, room, &at) == WINDOW_INSIDE ? static_cast<int64_t>(at) : -1;
}

}  // namespace

int header_check_gif(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size <= kHeaderSize) return 0;
  const uint64_t first = kHeaderSize + colour_table_size(v.u8(kOffScreenFlags));
  if (first < v.size && v.u8(first) != kExtension && v.u8(first) != kImage) return 0;
  file_recovery_clear(next);
  next->ext = "gif";
  next->min_size = kMinFileSize;
  if (next->blocksize >= kMinBlockSize) {
    next->expected_size = first;
    next->block_check = block_check_gif;
    next->file_check = final_size_gif;
  }
  return 1;
}

int block_check_gif(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  fr->block_check = block_check_gif;
  for (;;) {
    const int64_t at = window_at(fr, buf_size, fr->expected_size, 1);
    if (at < 0) return BLOCK_CONTINUE;
    const uint8_t code = v.u8(static_cast<uint64_t>(at));
    // The trailer needs no byte after it: a picture whose 3B ends a block
    // is complete with that block, whatever comes next.
    if (code == kTrailer) {
      fr->expected_size++;
      return BLOCK_COMPLETE;
    }
    if (code == kExtension) {
      // The label byte must be there too.
      if (window_at(fr, buf_size, fr->expected_size, 2) < 0) return BLOCK_CONTINUE;
      fr->expected_size += 2;
      fr->block_check = block_check_gif_data;
      return block_check_gif_data(buf, buf_size, fr);
    }
    if (code != kImage) return BLOCK_INVALID;
    // Only the descriptor's flags are needed here; the sub-block walk checks
    // its own bytes. (Asking for more would leave a small last image that
    // ends a block unread when another file's header follows, and lose the
    // picture.)
    const int64_t head = window_at(fr, buf_size, fr->expected_size, kImageDescriptorSize);
    if (head < 0) return BLOCK_CONTINUE;  // looked at again with the next block
    fr->expected_size += kImageHeadSize + colour_table_size(v.u8(static_cast<uint64_t>(head) + kOffImageFlags));
    fr->block_check = block_check_gif_data;
    return block_check_gif_data(buf, buf_size, fr);
  }
}

int block_check_gif_data(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  for (;;) {
    // The length byte and the byte after it.
    const int64_t at = window_at(fr, buf_size, fr->expected_size, 2);
    if (at < 0) return BLOCK_CONTINUE;
    const uint8_t length = v.u8(static_cast<uint64_t>(at));
    fr->expected_size += 1 + static_cast<uint64_t>(length);
    if (length == 0) return block_check_gif(buf, buf_size, fr);
  }
}

void final_size_gif(file_recovery* fr) {
  const uint64_t end = fr->expected_size;
  unsigned char tail[2];
  if (end < 2 || end > fr->size || stream_read_at(fr->stream, end - 2, tail, 2) != 2 ||
      !byte_view(tail, sizeof(tail)).equals(0, kGifEnd, sizeof(kGifEnd))) {
    fr->size = 0;
    return;
  }
  fr->size = end;
}

void register_gif(format_tally_t* tally) {
  register_magic(0, kGif87a, header_check_gif, tally);
  register_magic(0, kGif89a, header_check_gif, tally);
}
