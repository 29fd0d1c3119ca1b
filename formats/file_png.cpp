// PNG pictures, MNG animations and JNG pictures. The header check tests the
// first chunk (and a PNG's image header); the block checks follow the chunk
// heads to the end chunk, so the file ends right after it; a PNG's final
// size comes from walking the chunks again in the kept file.
//
// A header found inside a chunk's data while the walk steps over it is
// claimed by the chunk's length (holds_png), and is the file's own once the
// kept file's chunks are walked around it to the end chunk; the thumbnail
// that an eXIf chunk's own Exif block places is the file's own at once.
#include "formats/file_png.h"

#include <cstring>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_tiff.h"
#include "formats/format_kit.h"
#include "formats/kept_peek.h"
#include "formats/kept_reader.h"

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
// "eXIf" read as a big-endian u32: the chunk of an Exif block, whose IFD1
// may place a JPEG thumbnail inside it.
constexpr uint32_t kExifChunk = 0x65584966;
// Shorter files cannot hold a signature and one chunk head.
constexpr uint64_t kMinFileSize = 16;
// The chunk heads need this much of a block to be read whole.
constexpr uint32_t kMinChunkBlockSize = 8;
// A thumbnail's JPEG data is looked for in this much of an Exif chunk.
constexpr uint64_t kExifHeadBytes = 64 * 1024;

// Whether the 4 bytes at off are a chunk type: four ASCII letters.
bool chunk_type_is_valid(byte_view v, uint64_t off) {
  return v.has(off, 4) && is_ascii_alpha(v.u8(off)) && is_ascii_alpha(v.u8(off + 1)) && is_ascii_alpha(v.u8(off + 2)) &&
         is_ascii_alpha(v.u8(off + 3));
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
    next->holds = block_check == block_check_mng ? holds_mng : holds_png;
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

int header_check_png(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kOffFirstData + kIhdrDataSize) return 0;
  if (!chunk_type_is_valid(v, kOffFirstType)) return 0;
  if (v.equals_text(kOffFirstType, "IHDR") && !png_check_ihdr(v.sub(kOffFirstData, kIhdrDataSize))) return 0;
  fill_record(next, "png", block_check_png, final_size_png);
  return 1;
}

int header_check_mng(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!chunk_type_is_valid(byte_view(buf, buf_size), kOffFirstType)) return 0;
  fill_record(next, "mng", block_check_mng, file_check_expected);
  return 1;
}

int header_check_jng(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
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

namespace {

// The chunk of the kept copy (its first limit bytes) whose bytes hold file
// offset off past its first byte, found by walking the chunk heads from the
// signature: *data and *end get where its data starts and where it ends
// (with its CRC), *type its type. *whole is whether the walk goes on from
// there to the end chunk end_type within limit (looked for only when
// to_end is set): the chunks around off are then the file's, one after the
// other. False when no chunk holds off.
bool chunk_holding(FILE* stream, uint64_t limit, uint64_t off, const char* end_type, bool to_end, uint64_t* data,
                   uint64_t* end, uint32_t* type, bool* whole) {
  kept_reader r(stream, limit, kSignatureSize);
  bool found = false;
  *whole = false;
  while (r.ok()) {
    const uint64_t pos = r.pos();
    const uint64_t length = r.be(4);
    const uint32_t t = static_cast<uint32_t>(r.be(4));
    if (!r.ok()) return found;
    const uint64_t chunk_end = sat_add64(pos, length, kChunkOverhead);
    if (!found && pos < off && off < chunk_end) {
      found = true;
      *data = pos + kChunkHeadSize;
      *end = chunk_end;
      *type = t;
    }
    const unsigned char name[4] = {static_cast<unsigned char>(t >> 24), static_cast<unsigned char>(t >> 16),
                                   static_cast<unsigned char>(t >> 8), static_cast<unsigned char>(t)};
    if (memcmp(name, end_type, 4) == 0) {
      *whole = found && chunk_end <= limit;
      return found;
    }
    // A head that is no chunk ends the walk; so does the chunk holding off
    // when the walk need not go on.
    if (!chunk_type_is_valid(byte_view(name, 4), 0) || (found && !to_end)) return found;
    if (!r.skip(chunk_end - pos - kChunkHeadSize)) return found;
  }
  return found;
}

// Whether the Exif block of an eXIf chunk whose data starts at data places
// its thumbnail's JPEG data (IFD1's JPEGInterchangeFormat) at off.
bool exif_thumbnail_at(FILE* stream, uint64_t data, uint64_t end, uint64_t off) {
  const uint64_t want = end - data < kExifHeadBytes ? end - data : kExifHeadBytes;
  std::vector<unsigned char> raw(static_cast<size_t>(want));
  const byte_view tiff(raw.data(), stream_read_at(stream, data, raw.data(), raw.size()));
  const bool be = tiff.equals_text(0, "MM");
  if (!be && !tiff.equals_text(0, "II")) return false;
  const uint64_t at =
      be ? tiff_find_tag_be(tiff, kTiffTagJpegOffset, nullptr) : tiff_find_tag_le(tiff, kTiffTagJpegOffset, nullptr);
  return at != kTiffNoTag && data + at == off;
}

hold_t holds_chunks(const file_recovery* fr, uint64_t off, bool complete, const char* end_type) {
  // While the walk steps over a chunk's data, that chunk's declared length
  // covers the offset; once the file is complete, its chunks walked from
  // the signature to the end chunk around the offset show it is its own.
  if (!complete && off >= fr->expected_size) return HOLD_NONE;
  uint64_t data = 0, end = 0;
  uint32_t type = 0;
  bool found = false, whole = false, thumbnail = false;
  const uint64_t limit = fr->size;
  if (fr->stream != nullptr && !kept_peek(fr->stream, [&] {
        found = chunk_holding(fr->stream, limit, off, end_type, complete, &data, &end, &type, &whole);
        // The Exif thumbnail that the chunk's own IFD1 places.
        if (found && type == kExifChunk && off >= data) thumbnail = exif_thumbnail_at(fr->stream, data, end, off);
        return true;
      }))
    return HOLD_NONE;
  if (thumbnail) return HOLD_PROOF;
  if (complete) return found && whole ? HOLD_PROOF : HOLD_CLAIM;
  return HOLD_CLAIM;
}

}  // namespace

hold_t holds_png(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t) {
  return holds_chunks(fr, off, buf == nullptr, "IEND");
}

hold_t holds_mng(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t) {
  return holds_chunks(fr, off, buf == nullptr, "MEND");
}

void register_png(format_tally_t* tally) {
  register_magic(0, kPngSignature, header_check_png, tally);
  register_magic(0, kMngSignature, header_check_mng, tally);
  register_magic(0, kJngSignature, header_check_jng, tally);
}
