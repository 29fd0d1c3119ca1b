// RIFF containers: wave audio, AVI video (also OpenDML files of several RIFF
// chunks and camera files whose movie data follows the first chunk),
// CorelDRAW drawings, audio CD tracks, animated cursors, MIDI in RIFF, WebP
// pictures and a few application files; and the RIFX form of After Effects
// projects. Every file is sized from its header. A wave file or a WebP
// whose chunks agree with its declared size vouches for that extent: its
// samples or data may read as another format's header (quiet samples as an
// icon directory, a WebP's Exif as a JPEG), and such a header is its own.
#include "formats/file_riff.h"

#include <cstring>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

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

// A chunk id of a video stream: the stream number in two hex digits, then
// "dc" (compressed) or "db" (uncompressed; cameras write motion JPEG so).
bool is_video_chunk_id(byte_view v, uint64_t off) {
  const auto hex = [&](uint64_t i) {
    const uint8_t c = v.u8(i);
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  return v.has(off, 4) && hex(off) && hex(off + 1) && (v.equals_text(off + 2, "dc") || v.equals_text(off + 2, "db"));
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
// vouch for.
constexpr uint64_t kUnknownLengthMark = 0x7FFFF000;

// Whether the header's chunks agree with the declared size, so the file can
// vouch for it: a wave file's "fmt " (an uncompressed format whose byte rate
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

}  // namespace

int header_check_riff(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next) {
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
    return 1;
  }
  if (form_is(v, "AVI ")) {
    file_recovery_clear(next);
    next->ext = "avi";
    // A camera AVI: the first chunk ends with an empty movie list and movie
    // chunks ("00db" ...) follow it outside any RIFF chunk.
    if (total >= sizeof(kEmptyMovi) && total + 4 < v.size &&
        v.equals(total - sizeof(kEmptyMovi), kEmptyMovi, sizeof(kEmptyMovi)) && v.equals_text(total + 2, "db")) {
      if (next->blocksize >= 8) {
        next->block_check = block_check_avi;
        next->file_check = file_check_cap_expected;
        next->expected_size = total;
      }
    } else if (next->blocksize >= 12) {
      next->block_check = block_check_avix;
      next->file_check = final_size_riff;
      next->expected_size = total;
    }
    return 1;
  }
  if (total < kRiffHeaderSize) return 0;
  file_recovery_clear(next);
  next->ext = riff_form_ext(v);
  set_expected(next, total);
  // A wave file's samples and a WebP's data may read as other headers; the
  // declared size, where the chunks agree with it, holds them.
  if (declared_size_agrees(v, next->ext, total)) next->holds = holds_expected;
  return 1;
}

int header_check_rifx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next) {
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
  // The new block ends with a video chunk's head: the next block opens
  // with that chunk's frame.
  const uint64_t tail = buf_size - kChunkHead;
  fr->extra = buf_size >= 2 * kChunkHead && is_video_chunk_id(v, tail) && v.le32(tail + 4) != 0
                  ? fr->size + buf_size / 2
                  : 0;
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kRiffHeaderSize, &at);
    if (place != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (!v.equals_text(at, "RIFF") || !v.equals_text(at + kOffForm, "AVIX")) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, v.le32(at + 4), 8);
  }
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

bool riff_video_chunk_ends_at(const file_recovery* fr, uint64_t off) {
  return fr->block_check == block_check_avix && fr->extra != 0 && fr->extra == off;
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
