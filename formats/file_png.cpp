// PNG pictures, MNG animations and JNG pictures. The header check tests the
// first chunk (and a PNG's image header); the block checks follow the chunk
// heads to the end chunk, so the file ends right after it; a PNG's final
// size comes from walking the chunks again in the kept file.
//
// PNG datastreams also live inside other files: OLE2 documents and icon
// files embed whole PNG files, so a PNG header met while one of those is
// carved is weighed against the file in progress first.
#include "formats/file_png.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const unsigned char kMngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const unsigned char kJngSignature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr uint32_t kSignatureSize = 8;
constexpr uint32_t kChunkHeadSize = 8;      // u32 length, type
constexpr uint64_t kChunkOverhead = 12;     // head and CRC around the data
constexpr uint32_t kIhdrDataSize = 13;
// The first chunk's type and an IHDR's data, from the start of the file.
constexpr uint32_t kOffFirstType = 12;
constexpr uint32_t kOffFirstData = 16;
// Shorter files cannot hold a signature and one chunk head.
constexpr uint64_t kMinFileSize = 16;
// The chunk heads need this much of a block to be read whole.
constexpr uint32_t kMinChunkBlockSize = 8;
// "eXIf" read as a big-endian u32: the chunk of an Exif block, whose IFD1
// may hold a JPEG thumbnail.
constexpr uint64_t kExifChunk = 0x65584966;

// Whether the 4 bytes at off are a chunk type: four ASCII letters.
bool chunk_type_is_valid(byte_view v, uint64_t off) {
  return v.has(off, 4) && is_ascii_alpha(v.u8(off)) && is_ascii_alpha(v.u8(off + 1)) && is_ascii_alpha(v.u8(off + 2)) &&
         is_ascii_alpha(v.u8(off + 3));
}

// Icon directories as the icon modules read them.
constexpr uint32_t kIcoHeaderSize = 6;
constexpr uint32_t kIcoEntrySize = 16;
constexpr uint32_t kIcoMaxEntries = 9;     // the most an icon signature names
constexpr uint32_t kIcoOffEntryData = 12;  // u32 LE, the entry's data offset
constexpr uint32_t kIcnsFirstElement = 8;
constexpr uint32_t kIcnsElementHeadSize = 8;  // type, u32 BE size with the head
// Apple icon files hold a few dozen elements; the walk stops after this many.
constexpr uint32_t kMaxIcnsElements = 256;

// Whether rel (an offset inside the icon being carved) is where the icon
// keeps one of its pictures: an entry's data in a Windows icon, the data
// of an element in an Apple icon. Reads the icon's head from its stream
// and puts the stream back where it was.
bool icon_has_picture_at(const file_recovery* current, bool apple, uint64_t rel) {
  FILE* stream = current->stream;
  const int64_t was = kept_tell(stream);
  if (was < 0) return false;
  bool found = false;
  if (!apple) {
    unsigned char dir[kIcoHeaderSize + kIcoEntrySize * kIcoMaxEntries];
    const byte_view d(dir, stream_read_at(stream, 0, dir, sizeof(dir)));
    const uint32_t count = d.le16(4);
    for (uint32_t i = 0; i < count && i < kIcoMaxEntries && !found; i++) {
      const uint64_t e = kIcoHeaderSize + static_cast<uint64_t>(kIcoEntrySize) * i;
      found = d.has(e, kIcoEntrySize) && d.le32(e + kIcoOffEntryData) == rel;
    }
  } else {
    uint64_t pos = kIcnsFirstElement;
    for (uint32_t n = 0; n < kMaxIcnsElements && pos + kIcnsElementHeadSize <= rel && !found; n++) {
      unsigned char head[kIcnsElementHeadSize];
      if (stream_read_at(stream, pos, head, sizeof(head)) != sizeof(head)) break;
      const uint32_t size = byte_view(head, sizeof(head)).be32(4);
      found = pos + kIcnsElementHeadSize == rel;
      if (size < kIcnsElementHeadSize) break;
      pos += size;
    }
  }
  // The engine goes on appending to the stream from where it was.
  if (kept_seek(stream, static_cast<uint64_t>(was)) != 0) return false;
  return found;
}

// Whether next is one of the pictures of the icon file in progress: icons
// keep their large pictures as whole PNG files, and one that happens to
// start on a block boundary must not cut its icon short. A PNG anywhere
// else (one written over the rest of a truncated icon) starts a file.
bool is_picture_of_icon(const file_recovery* current, const file_recovery* next) {
  const bool windows = current_is(current, &format_ico);
  const bool apple = current_is(current, &format_icns);
  if ((!windows && !apple) || current->stream == nullptr) return false;
  if (next->location.start <= current->location.start) return false;
  const uint64_t rel = next->location.start - current->location.start;
  return rel < current->expected_size && icon_has_picture_at(current, apple, rel);
}

void fill_record(file_recovery* next, const char* ext, block_check_fn block_check, file_check_fn file_check) {
  file_recovery_clear(next);
  next->ext = ext;
  next->min_size = kMinFileSize;
  // Below this block size the chunk heads cannot be followed: open end.
  if (next->blocksize >= kMinChunkBlockSize) {
    next->expected_size = kSignatureSize;
    next->block_check = block_check;
    next->file_check = file_check;
    next->holds = holds_png;
  }
}

// Follows the chunks in the window until the end chunk end_type.
int follow_chunks(const unsigned char* buf, uint32_t buf_size, file_recovery* fr, const char* end_type) {
  const byte_view v(buf, buf_size);
  // The head of the chunk at expected_size must lie wholly in the window,
  // with a byte after it.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kChunkHeadSize + 1, &at) == WINDOW_INSIDE) {
    const uint64_t length = v.be32(at);
    if (v.equals(at + 4, end_type, 4)) {
      fr->expected_size = sat_add64(fr->expected_size, length, kChunkOverhead);
      return BLOCK_COMPLETE;
    }
    if (!chunk_type_is_valid(v, at + 4)) {
      fr->error_at = fr->expected_size + 7;
      return BLOCK_INVALID;
    }
    // The chunk whose data the walk now steps over.
    fr->extra = v.be32(at + 4);
    fr->expected_size = sat_add64(fr->expected_size, length, kChunkOverhead);
  }
  return BLOCK_CONTINUE;
}

}  // namespace

bool png_check_ihdr(byte_view ihdr) {
  if (!ihdr.has(0, kIhdrDataSize)) return false;
  if (ihdr.be32(0) == 0 || ihdr.be32(4) == 0) return false;
  const uint8_t depth = ihdr.u8(8);
  switch (ihdr.u8(9)) {
    case 0:  // grey
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2:  // RGB
    case 4:  // grey and alpha
    case 6:  // RGB and alpha
      return depth == 8 || depth == 16;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
      return false;
  }
}

int header_check_png(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kOffFirstData + kIhdrDataSize) return 0;
  if (!chunk_type_is_valid(v, kOffFirstType)) return 0;
  if (v.equals_text(kOffFirstType, "IHDR") && !png_check_ihdr(v.sub(kOffFirstData, kIhdrDataSize))) return 0;
  if (is_picture_of_icon(current, next)) return 0;
  fill_record(next, "png", block_check_png, final_size_png);
  return 1;
}

int header_check_mng(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  if (!chunk_type_is_valid(byte_view(buf, buf_size), kOffFirstType)) return 0;
  fill_record(next, "mng", block_check_mng, file_check_expected);
  return 1;
}

int header_check_jng(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  if (!chunk_type_is_valid(byte_view(buf, buf_size), kOffFirstType)) return 0;
  fill_record(next, "jng", block_check_png, file_check_expected);
  return 1;
}

int block_check_png(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return follow_chunks(buf, buf_size, fr, "IEND");
}

int block_check_mng(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return follow_chunks(buf, buf_size, fr, "MEND");
}

void final_size_png(file_recovery* fr) {
  const uint64_t carved = fr->size;
  fr->size = 0;
  if (carved < fr->expected_size) return;
  // Every chunk takes at least 12 bytes, so the walk leaves the carved bytes
  // after at most carved / 12 heads and fails reading there.
  uint64_t pos = kSignatureSize;
  for (;;) {
    unsigned char head[kChunkHeadSize + kIhdrDataSize];
    if (stream_read_at(fr->stream, pos, head, kChunkHeadSize) != kChunkHeadSize) return;
    const byte_view h(head, kChunkHeadSize);
    const uint64_t end = sat_add64(pos, h.be32(0), kChunkOverhead);
    if (h.equals_text(4, "IHDR")) {
      if (stream_read_at(fr->stream, pos + kChunkHeadSize, head + kChunkHeadSize, kIhdrDataSize) != kIhdrDataSize ||
          !png_check_ihdr(byte_view(head + kChunkHeadSize, kIhdrDataSize)))
        return;
    }
    // An end that the carved bytes do not reach is not all there.
    if (end > carved) return;
    if (h.equals_text(4, "IEND")) {
      fr->size = end;
      return;
    }
    pos = end;
  }
}

hold_t holds_png(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*, uint32_t) {
  return fr->block_check == block_check_png && off < fr->expected_size && fr->extra == kExifChunk ? HOLD_CLAIM
                                                                                                    : HOLD_NONE;
}

void register_png(format_tally_t* tally) {
  register_magic(0, kPngSignature, header_check_png, tally);
  register_magic(0, kMngSignature, header_check_mng, tally);
  register_magic(0, kJngSignature, header_check_jng, tally);
}
