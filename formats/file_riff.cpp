// RIFF containers: wave audio, AVI video (also OpenDML files of several RIFF
// chunks and camera files whose movie data follows the first chunk),
// CorelDRAW drawings, audio CD tracks, animated cursors, MIDI in RIFF, WebP
// pictures and a few application files; and the RIFX form of After Effects
// projects. Every file is sized from its header.
//
// A header found inside a RIFF file in progress is the file's where its
// chunk walk puts it: a chunk header due there, or the data of the chunk
// whose header the walk just passed (an AVI's frame, a WebP's Exif, an
// animated cursor's icon). Elsewhere inside the declared size, the size only
// claims it, for an AVI and for a wave file or a WebP whose chunks agree
// with their size: their samples or data may read as another format's
// header (quiet samples as an icon directory, a WebP's Exif thumbnail as a
// JPEG), which is carved as well, unless the kept file's own tables place it
// (an AVI's index, the Exif directory naming its thumbnail).
#include "formats/file_riff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_tiff.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kRiff[4] = {'R', 'I', 'F', 'F'};
const unsigned char kRifx[4] = {'R', 'I', 'F', 'X'};
// An empty movie list: "LIST", size 4, "movi".
const unsigned char kEmptyMovi[12] = {'L', 'I', 'S', 'T', 0x04, 0x00, 0x00, 0x00, 'm', 'o', 'v', 'i'};

constexpr uint32_t kRiffHeaderSize = 12;
// LIST chunks nest this deep at most; AVI files use three levels.
constexpr uint32_t kMaxListDepth = 5;

constexpr uint64_t kOffForm = 8;  // the form type, four characters
constexpr uint32_t kChunkHead = 8;  // id, u32 size

// In extra of a file whose chunks are walked: the file offset of the next
// chunk header the walk expects (0 once the walk lost its way), and in the
// top bit whether the file's declared size claims what it covers.
constexpr uint64_t kClaimsSize = 1ULL << 63;
constexpr uint64_t kFirstChunk = kRiffHeaderSize;

uint64_t walk_cursor(const file_recovery* fr) { return fr->extra & ~kClaimsSize; }

// A chunk id: four printable characters ("fmt ", "00dc", "_PMX" ...).
bool is_chunk_id(byte_view v, uint64_t off) {
  if (!v.has(off, 4)) return false;
  for (uint64_t i = 0; i < 4; i++)
    if (!is_ascii_print(v.u8(off + i))) return false;
  return true;
}

// Whether the chunk whose 8-byte header is h is a list of chunks: a LIST
// (hdrl, movi, INFO ...) or a RIFF (an OpenDML AVI's AVIX), whose children
// follow its 4-character list type.
bool is_list(byte_view h) { return (h.equals_text(0, "LIST") || h.equals_text(0, "RIFF")) && h.le32(4) >= 4; }

// Walks the chunk headers in the window from the cursor, up to the declared
// end: a list is entered, any other chunk stepped over with its pad byte.
// Stops at a header not wholly in the window yet; loses the way (cursor 0)
// at one that is no chunk header.
void walk_chunks(byte_view v, uint32_t buf_size, file_recovery* fr) {
  uint64_t cursor = walk_cursor(fr);
  while (cursor != 0 && cursor < fr->expected_size) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, cursor, kChunkHead, &at);
    if (place == WINDOW_AHEAD) break;
    if (place == WINDOW_BEHIND || !is_chunk_id(v, at)) {
      cursor = 0;
      break;
    }
    const uint64_t size = v.le32(at + 4);
    if (is_list(v.sub(at, kChunkHead))) {
      // A list is entered past its type, which the next block may bring.
      if (window_locate(fr, buf_size, cursor, kRiffHeaderSize, &at) != WINDOW_INSIDE) break;
      cursor += kRiffHeaderSize;
    } else {
      cursor = sat_add64(cursor, kChunkHead, size + (size & 1));
    }
  }
  fr->extra = (fr->extra & kClaimsSize) | cursor;
}

// The block check of the forms sized by their header alone: the chunk walk,
// then the file ends with the block that reaches its declared size.
int block_check_riff(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  walk_chunks(byte_view(buf, buf_size), buf_size, fr);
  return block_check_expected(buf, buf_size, fr);
}

bool form_is(byte_view v, const char* form) { return v.equals(kOffForm, form, 4); }

// Extension of a RIFF form sized by its header (not NUND, ACON or AVI).
const char* riff_form_ext(byte_view v) {
  if (form_is(v, "CDDA")) return "cda";
  if (v.equals_text(kOffForm, "CDR")) return "cdr";
  if (form_is(v, "WAVE") || form_is(v, "RMP3")) return "wav";
  if (form_is(v, "RMID")) return "mid";
  if (form_is(v, "IDF ") && v.equals_text(12, "LIST")) return "idf";
  if (form_is(v, "AGNX")) return "agn";
  if (form_is(v, "MDLX")) return "mdl";
  if (form_is(v, "QLCM")) return "qcp";
  if (form_is(v, "WEBP")) return "webp";
  return "avi";
}

// Sizes from 0x7FFFF000 on are what writers put where the length is not
// known yet (sox writing to a pipe, ffmpeg's 0xFFFFFFFF): no extent to
// claim.
constexpr uint64_t kUnknownLengthMark = 0x7FFFF000;

// Whether the header's chunks agree with the declared size, so the file can
// claim it: a wave file's "fmt " (an uncompressed format whose byte rate
// is its sample rate times its block size) and its "data" chunk ending
// inside the declared size; a WebP's first chunk (VP8, VP8L or VP8X)
// likewise. Only the chunks in the header's buffer are read.
bool declared_size_agrees(byte_view v, const char* ext, uint64_t total) {
  if (total >= kUnknownLengthMark) return false;
  if (strcmp(ext, "webp") == 0) {
    const bool known = v.equals_text(12, "VP8 ") || v.equals_text(12, "VP8L") || v.equals_text(12, "VP8X");
    return known && sat_add64(20, v.le32(16)) <= total;
  }
  if (strcmp(ext, "wav") != 0 || !form_is(v, "WAVE")) return false;
  bool format_ok = false;
  uint64_t pos = kRiffHeaderSize;
  // Each chunk moves on by at least its head: the walk ends with the buffer.
  while (v.has(pos, kChunkHead)) {
    const uint64_t size = v.le32(pos + 4);
    if (v.equals_text(pos, "fmt ")) {
      const byte_view f = v.sub(pos + kChunkHead, 16);
      const uint16_t tag = f.le16(0), channels = f.le16(2), align = f.le16(12);
      const uint32_t rate = f.le32(4), byte_rate = f.le32(8);
      // PCM, IEEE float, A-law, mu-law, or their extensible form.
      const bool plain = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
      format_ok = size >= 16 && !f.empty() && plain && channels != 0 && rate != 0 && align != 0 &&
                  static_cast<uint64_t>(rate) * align == byte_rate;
    } else if (v.equals_text(pos, "data")) {
      return format_ok && size < kUnknownLengthMark && pos + kChunkHead + size <= total;
    }
    pos = sat_add64(pos, kChunkHead, size + (size & 1));
  }
  return false;
}

void set_expected(file_recovery* next, uint64_t expected) {
  next->expected_size = expected;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
}

// Gives an AVI the place for its index, read once it is kept.
void keep_avi_index(file_recovery* next);

// Lets the chunk walk follow the file from its first chunk; claims the
// declared size when it can be believed.
void walk_from_first_chunk(file_recovery* next, bool claims) {
  next->extra = kFirstChunk | (claims ? kClaimsSize : 0);
  next->holds = holds_riff;
}

}  // namespace

int header_check_riff(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kRiffHeaderSize) return 0;
  // The form type is four capitals, the last of them may be a space or a digit.
  const uint8_t last = v.u8(kOffForm + 3);
  if (!is_ascii_upper(v.u8(kOffForm)) || !is_ascii_upper(v.u8(kOffForm + 1)) || !is_ascii_upper(v.u8(kOffForm + 2)) ||
      !(is_ascii_upper(last) || last == ' ' || is_ascii_digit(last)))
    return 0;
  if (form_is(v, "NUND")) {
    // Cubase projects keep a big-endian size that leaves out 12 header bytes.
    file_recovery_clear(next);
    next->ext = "cpr";
    set_expected(next, static_cast<uint64_t>(v.be32(4)) + 12);
    return 1;
  }
  const uint64_t size = v.le32(4);
  const uint64_t total = size + 8;
  if (form_is(v, "ACON")) {
    if (size < 12) return 0;
    // An animated cursor's size field counts its data like any RIFF chunk;
    // the 8 header bytes come on top of it.
    file_recovery_clear(next);
    next->ext = "ani";
    set_expected(next, total);
    if (next->blocksize >= kRiffHeaderSize) {
      next->block_check = block_check_riff;
      walk_from_first_chunk(next, false);
    }
    return 1;
  }
  if (form_is(v, "AVI ")) {
    file_recovery_clear(next);
    next->ext = "avi";
    // A size written before the length was known claims nothing.
    const bool claims = total < kUnknownLengthMark;
    // A camera AVI: the first chunk ends with an empty movie list and movie
    // chunks ("00db" ...) follow it outside any RIFF chunk.
    if (total >= sizeof(kEmptyMovi) && total + 4 < v.size &&
        v.equals(total - sizeof(kEmptyMovi), kEmptyMovi, sizeof(kEmptyMovi)) && v.equals_text(total + 2, "db")) {
      if (next->blocksize >= 8) {
        next->block_check = block_check_avi;
        next->file_check = file_check_cap_expected;
        next->expected_size = total;
        // The movie chunks outside the first one are walked by the block
        // check itself (expected_size).
        next->extra = claims ? kClaimsSize : 0;
        next->holds = holds_riff;
      }
    } else if (next->blocksize >= 12) {
      next->block_check = block_check_avix;
      next->file_check = final_size_riff;
      next->expected_size = total;
      walk_from_first_chunk(next, claims);
      keep_avi_index(next);
    }
    return 1;
  }
  if (total < kRiffHeaderSize) return 0;
  file_recovery_clear(next);
  next->ext = riff_form_ext(v);
  set_expected(next, total);
  if (next->blocksize >= kRiffHeaderSize) {
    next->block_check = block_check_riff;
    // A wave file's samples and a WebP's data may read as other headers; the
    // declared size, where the chunks agree with it, claims them.
    walk_from_first_chunk(next, declared_size_agrees(v, next->ext, total));
  }
  return 1;
}

int header_check_rifx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals_text(kOffForm, "Egg!")) return 0;
  file_recovery_clear(next);
  next->ext = "aep";
  next->expected_size = static_cast<uint64_t>(v.be32(4)) + 8;
  next->file_check = final_size_require_expected;
  return 1;
}

int block_check_avix(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  int result = BLOCK_CONTINUE;
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kRiffHeaderSize, &at);
    if (place != WINDOW_INSIDE) break;
    if (!v.equals_text(at, "RIFF") || !v.equals_text(at + kOffForm, "AVIX")) {
      result = BLOCK_COMPLETE;
      break;
    }
    fr->expected_size = sat_add64(fr->expected_size, v.le32(at + 4), 8);
  }
  // Then the chunks inside, up to the last RIFF chunk seen.
  walk_chunks(v, buf_size, fr);
  return result;
}

int block_check_avi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, 8, &at);
    if (place != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (!v.equals_text(at + 2, "db")) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, v.le32(at + 4), 8);
  }
}

namespace {

// Reads the chunk header at off of the kept file (id, size and, for a list,
// its type), inside [off, limit).
bool read_chunk(FILE* stream, uint64_t off, uint64_t limit, unsigned char (&h)[kRiffHeaderSize]) {
  if (off >= limit || limit - off < kChunkHead) return false;
  const size_t got = stream_read_at(stream, off, h, sizeof(h));
  if (got < kChunkHead) return false;
  if (got < sizeof(h)) memset(h + got, 0, sizeof(h) - got);
  return is_chunk_id(byte_view(h, sizeof(h)), 0);
}

// A chunk list visits at most this many chunks.
constexpr uint32_t kMaxChunks = 1000000;
// Tables read whole from a kept file are at most this large.
constexpr uint64_t kMaxTableBytes = 64 * 1024 * 1024;

// The chunk offsets an AVI's index ("idx1") names, kept on the file: its
// proof is asked once for each header it claimed, and the index is read once.
struct avi_index_t {
  bool read = false;
  uint64_t size = 0;  // the carved bytes it was read from
  std::vector<uint64_t> chunks;  // file offsets of chunk headers, sorted
};

void keep_avi_index(file_recovery* next) { next->state.emplace<avi_index_t>(); }

// Reads the index of the kept AVI: the "movi" list and "idx1" among the
// first RIFF chunk's children. Each entry gives a chunk's id and its offset,
// from the "movi" list type (as most writers put it) or from the file's
// start; the first entry tells which.
void read_avi_index(FILE* stream, uint64_t limit, std::vector<uint64_t>* chunks) {
  unsigned char h[kRiffHeaderSize];
  if (!read_chunk(stream, 0, limit, h)) return;
  const uint64_t end = std::min<uint64_t>(limit, uint64_t{byte_view(h, sizeof(h)).le32(4)} + kChunkHead);
  uint64_t movi = 0, index = 0, index_size = 0;
  uint64_t pos = kFirstChunk;
  for (uint32_t n = 0; n < kMaxChunks && read_chunk(stream, pos, end, h); n++) {
    const byte_view c(h, sizeof(h));
    const uint64_t size = c.le32(4);
    if (c.equals_text(0, "LIST") && c.equals_text(kOffForm, "movi")) movi = pos + kOffForm;
    if (c.equals_text(0, "idx1")) {
      index = pos + kChunkHead;
      index_size = size;
    }
    pos = sat_add64(pos, kChunkHead, size + (size & 1));
  }
  if (movi == 0 || index == 0 || index_size < 16 || index_size > kMaxTableBytes) return;
  std::vector<unsigned char> body(static_cast<size_t>(index_size));
  body.resize(stream_read_at(stream, index, body.data(), body.size()));
  const byte_view t(body.data(), body.size());
  // Entries: id, flags, offset, size.
  const uint64_t count = t.size / 16;
  unsigned char id[4];
  uint64_t base = 0;
  if (stream_read_at(stream, movi + t.le32(8), id, sizeof(id)) == sizeof(id) && t.equals(0, id, sizeof(id))) {
    base = movi;
  } else if (!(stream_read_at(stream, t.le32(8), id, sizeof(id)) == sizeof(id) && t.equals(0, id, sizeof(id)))) {
    return;
  }
  chunks->reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; i++) chunks->push_back(base + t.le32(16 * i + 8));
  std::sort(chunks->begin(), chunks->end());
}

// Whether the kept AVI's index names a chunk whose header, or whose data,
// starts at off.
bool avi_index_places(const file_recovery* fr, uint64_t off) {
  // A record the header check did not give a place reads the index for
  // this question alone.
  avi_index_t own;
  avi_index_t* index = fr->state.get<avi_index_t>();
  if (index == nullptr) index = &own;
  if (!index->read || index->size != fr->size) {
    index->read = true;
    index->size = fr->size;
    index->chunks.clear();
    read_avi_index(fr->stream, fr->size, &index->chunks);
  }
  const auto& c = index->chunks;
  return std::binary_search(c.begin(), c.end(), off) ||
         (off >= kChunkHead && std::binary_search(c.begin(), c.end(), off - kChunkHead));
}

// Exif data this large or larger is not read.
constexpr uint64_t kMaxExifBytes = 16 * 1024 * 1024;

// Whether the Exif of the kept WebP ("EXIF" chunk: a TIFF header, which
// some writers put behind "Exif" and two zeros as in a JPEG) names its
// thumbnail at file offset off.
bool webp_thumbnail_at(const file_recovery* fr, uint64_t off) {
  unsigned char h[kRiffHeaderSize];
  uint64_t pos = kFirstChunk;
  for (uint32_t n = 0; n < kMaxChunks && read_chunk(fr->stream, pos, fr->size, h); n++) {
    const byte_view c(h, sizeof(h));
    const uint64_t size = c.le32(4);
    if (c.equals_text(0, "EXIF") && off > pos && size <= kMaxExifBytes) {
      std::vector<unsigned char> exif(static_cast<size_t>(size));
      exif.resize(stream_read_at(fr->stream, pos + kChunkHead, exif.data(), exif.size()));
      byte_view t(exif.data(), exif.size());
      uint64_t base = pos + kChunkHead;
      if (t.equals_text(0, "Exif") && t.u8(4) == 0 && t.u8(5) == 0) {
        t = t.from(6);
        base += 6;
      }
      uint64_t at = kTiffNoTag;
      if (t.equals_text(0, "II")) at = tiff_find_tag_le(t, kTiffTagJpegOffset, nullptr);
      if (t.equals_text(0, "MM")) at = tiff_find_tag_be(t, kTiffTagJpegOffset, nullptr);
      return at != kTiffNoTag && off == base + at;
    }
    pos = sat_add64(pos, kChunkHead, size + (size & 1));
  }
  return false;
}

// Whether the kept file's own tables place file offset off.
bool riff_places(const file_recovery* fr, uint64_t off) {
  if (fr->stream == nullptr) return false;
  if (fr->block_check == block_check_avix) return avi_index_places(fr, off);
  if (fr->ext != nullptr && strcmp(fr->ext, "webp") == 0) return webp_thumbnail_at(fr, off);
  return false;
}

}  // namespace

hold_t holds_riff(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                  uint32_t buf_size) {
  if (buf == nullptr) return riff_places(fr, off) ? HOLD_PROOF : HOLD_CLAIM;
  const byte_view v(buf, buf_size);
  const bool claims = (fr->extra & kClaimsSize) != 0;
  uint64_t next = walk_cursor(fr);
  if (fr->block_check == block_check_avi) {
    // A camera AVI's movie chunks: walked by the block check, unpadded.
    next = fr->expected_size;
    if (off == next) return v.equals_text(2, "db") ? HOLD_PROOF : HOLD_NONE;
  } else if (next != 0 && off == next) {
    // A chunk header where the walk expects one, or the next RIFF chunk of
    // an OpenDML AVI.
    if (off < fr->expected_size && is_chunk_id(v, 0)) return HOLD_PROOF;
    if (fr->block_check == block_check_avix && v.equals_text(0, "RIFF") && v.equals_text(kOffForm, "AVIX"))
      return HOLD_PROOF;
  }
  if (next != 0 && off < next && off >= kChunkHead) {
    // The data of the chunk whose header the walk passed right in front of
    // the block (the previous block lies in front of buf).
    const byte_view head(buf - kChunkHead, kChunkHead);
    const uint64_t size = head.le32(4);
    const uint64_t pad = fr->block_check == block_check_avi ? 0 : (size & 1);
    if (is_chunk_id(head, 0) && !is_list(head) && sat_add64(off, size, pad) == next) return HOLD_PROOF;
  }
  return off < fr->expected_size && claims ? HOLD_CLAIM : HOLD_NONE;
}

void riff_walk_chunks(file_recovery* fr, uint32_t depth, uint64_t first, uint64_t last) {
  uint64_t pos = first;
  while (pos < last) {
    unsigned char head[kRiffHeaderSize];
    const byte_view h(head, stream_read_at(fr->stream, pos, head, sizeof(head)));
    // An id and a size make a chunk header; the list type is read for LISTs.
    const bool is_list = h.equals_text(0, "LIST");
    if (!h.has(0, 8) || (is_list && !h.has(0, kRiffHeaderSize))) {
      fr->error_at = pos;
      return;
    }
    const uint64_t size = h.le32(4);
    if (is_list && depth + 1 <= kMaxListDepth) {
      riff_walk_chunks(fr, depth + 1, pos + kRiffHeaderSize, pos + size + 7);
      if (fr->error_at != 0) return;
    }
    pos = sat_add64(pos, size + (size & 1), 8);
  }
}

void final_size_riff(file_recovery* fr) {
  const uint64_t carved = fr->size;
  fr->size = 0;
  fr->error_at = 0;
  if (fr->expected_size == 0) return;
  uint64_t offset = 0;
  // Every top-level chunk is at least 8 bytes, so the walk ends within the
  // carved data or fails reading past it.
  while (offset < carved) {
    unsigned char head[kRiffHeaderSize];
    const byte_view h(head, stream_read_at(fr->stream, offset, head, sizeof(head)));
    // The file ends with its last complete RIFF chunk when what follows is
    // no RIFF chunk, or too short to be one (a new file may start right after).
    if (h.size != sizeof(head) || !h.equals_text(0, "RIFF")) {
      // The file ends with its last complete RIFF chunk.
      fr->error_at = offset;
      fr->size = offset;
      return;
    }
    const uint64_t chunk = h.le32(4);
    riff_walk_chunks(fr, 1, offset + kRiffHeaderSize, offset + chunk + 7);
    if (fr->error_at != 0) {
      fr->size = 0;
      return;
    }
    offset = offset + chunk + 8;
    // A chunk that ends beyond the carved data is not all there.
    if (offset > carved) {
      fr->size = 0;
      return;
    }
    fr->size = offset;
    if (offset == fr->expected_size) return;
  }
}

void final_size_require_expected(file_recovery* fr) {
  if (fr->expected_size > fr->size) fr->size = 0;
}

void register_riff(format_tally_t* tally) {
  register_magic(0, kRiff, header_check_riff, tally);
  register_magic(0, kRifx, header_check_rifx, tally);
}
