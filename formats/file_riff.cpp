// RIFF containers: wave audio, AVI video (also OpenDML files of several RIFF
// chunks and camera files whose movie data follows the first chunk),
// CorelDRAW drawings, audio CD tracks, animated cursors, MIDI in RIFF, WebP
// pictures and a few application files; and the RIFX form of After Effects
// projects. Every file is sized from its header.
#include "formats/file_riff.h"

#include <cstring>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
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

bool form_is(const unsigned char* buf, const char* form) { return memcmp(buf + 8, form, 4) == 0; }

// Extension of a RIFF form sized by its header (not NUND, ACON or AVI).
const char* riff_form_ext(const unsigned char* buf, uint32_t buf_size) {
  if (form_is(buf, "CDDA")) return "cda";
  if (memcmp(buf + 8, "CDR", 3) == 0) return "cdr";
  if (form_is(buf, "WAVE") || form_is(buf, "RMP3")) return "wav";
  if (form_is(buf, "RMID")) return "mid";
  if (form_is(buf, "IDF ") && rd_equals(buf, buf_size, 12, "LIST", 4)) return "idf";
  if (form_is(buf, "AGNX")) return "agn";
  if (form_is(buf, "MDLX")) return "mdl";
  if (form_is(buf, "QLCM")) return "qcp";
  if (form_is(buf, "WEBP")) return "webp";
  return "avi";
}

void set_expected(file_recovery* next, uint64_t expected) {
  next->expected_size = expected;
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
}

}  // namespace

int header_check_riff(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next) {
  if (buf_size < kRiffHeaderSize) return 0;
  // The form type is four capitals, the last of them may be a space or a digit.
  if (!is_ascii_upper(buf[8]) || !is_ascii_upper(buf[9]) || !is_ascii_upper(buf[10]) ||
      !(is_ascii_upper(buf[11]) || buf[11] == ' ' || is_ascii_digit(buf[11])))
    return 0;
  if (form_is(buf, "NUND")) {
    // Cubase projects keep a big-endian size that leaves out 12 header bytes.
    file_recovery_clear(next);
    next->ext = "cpr";
    set_expected(next, static_cast<uint64_t>(rd_be32(buf, buf_size, 4)) + 12);
    return 1;
  }
  const uint64_t size = rd_le32(buf, buf_size, 4);
  const uint64_t total = size + 8;
  if (form_is(buf, "ACON")) {
    if (size < 12) return 0;
    // An animated cursor's size field counts its data like any RIFF chunk;
    // the 8 header bytes come on top of it.
    file_recovery_clear(next);
    next->ext = "ani";
    set_expected(next, total);
    return 1;
  }
  if (form_is(buf, "AVI ")) {
    file_recovery_clear(next);
    next->ext = "avi";
    // A camera AVI: the first chunk ends with an empty movie list and movie
    // chunks ("00db" ...) follow it outside any RIFF chunk.
    if (total >= sizeof(kEmptyMovi) && total + 4 < buf_size &&
        rd_equals(buf, buf_size, total - sizeof(kEmptyMovi), kEmptyMovi, sizeof(kEmptyMovi)) &&
        buf[total + 2] == 'd' && buf[total + 3] == 'b') {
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
  next->ext = riff_form_ext(buf, buf_size);
  set_expected(next, total);
  return 1;
}

int header_check_rifx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next) {
  if (!rd_equals(buf, buf_size, 8, "Egg!", 4)) return 0;
  file_recovery_clear(next);
  next->ext = "aep";
  next->expected_size = static_cast<uint64_t>(rd_be32(buf, buf_size, 4)) + 8;
  next->file_check = final_size_require_expected;
  return 1;
}

int block_check_avix(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kRiffHeaderSize, &at);
    if (place != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (memcmp(buf + at, "RIFF", 4) != 0 || memcmp(buf + at + 8, "AVIX", 4) != 0) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, rd_le32(buf, buf_size, at + 4), 8);
  }
}

int block_check_avi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  for (;;) {
    uint32_t at = 0;
    const window_place_t place = window_locate(fr, buf_size, fr->expected_size, 8, &at);
    if (place != WINDOW_INSIDE) return BLOCK_CONTINUE;
    if (buf[at + 2] != 'd' || buf[at + 3] != 'b') return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, rd_le32(buf, buf_size, at + 4), 8);
  }
}

void riff_walk_chunks(file_recovery* fr, uint32_t depth, uint64_t first, uint64_t last) {
  uint64_t pos = first;
  while (pos < last) {
    unsigned char head[kRiffHeaderSize];
    const size_t got = stream_read_at(fr->stream, pos, head, sizeof(head));
    // An id and a size make a chunk header; the list type is read for LISTs.
    const bool is_list = got >= 4 && memcmp(head, "LIST", 4) == 0;
    if (got < 8 || (is_list && got < kRiffHeaderSize)) {
      fr->error_at = pos;
      return;
    }
    const uint64_t size = rd_le32(head, sizeof(head), 4);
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
    const size_t got = stream_read_at(fr->stream, offset, head, sizeof(head));
    // The file ends with its last complete RIFF chunk when what follows is
    // no RIFF chunk, or too short to be one (a new file may start right after).
    if (got != sizeof(head) || memcmp(head, "RIFF", 4) != 0) {
      // The file ends with its last complete RIFF chunk.
      fr->error_at = offset;
      fr->size = offset;
      return;
    }
    const uint64_t chunk = rd_le32(head, sizeof(head), 4);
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
  header_sig_register(0, kRiff, sizeof(kRiff), header_check_riff, tally);
  header_sig_register(0, kRifx, sizeof(kRifx), header_check_rifx, tally);
}
