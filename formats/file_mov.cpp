// QuickTime and ISO media files. A header is an atom type at offset 4 of a
// block; the header check walks the atoms of the block to one that proves
// the file type, and the block check follows the file's top-level atoms
// until one is not a known atom, which ends the file at the end of the last
// good one.
#include "formats/file_mov.h"

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Atom types that start a movie when met at offset 4 of a block.
const char kMovTypes[][5] = {"cmov", "cmvd", "dcom", "free", "jp2h", "mdat", "mdia", "moov", "PICT", "pnot",
                             "skip", "stbl", "trak", "wide", "jP  ", "stsc", "stsz", "udta", "stss"};
const char kFtyp[5] = "ftyp";
const char kMdat[5] = "mdat";
// Atom types the block check accepts at the top level of a file. The second
// line holds the boxes of fragmented files (ffmpeg -movflags frag_keyframe,
// DASH and Smooth Streaming writers): movie fragments, their index and random
// access boxes, segment types, event messages and producer times, which
// follow the "moov" and would otherwise end such a file after it.
const char kTopLevelTypes[][5] = {"mdat", "cmov", "cmvd", "dcom", "frea", "free", "ftyp", "jp2h", "mdia", "meta",
                                  "moov", "PICT", "pnot", "skip", "stbl", "thum", "trak", "uuid", "wide",
                                  "moof", "mfra", "sidx", "ssix", "styp", "emsg", "prft"};

// A movie header above this size is not believed.
constexpr uint64_t kMaxMoovSize = 0x1000000;
// Below this block size the block check cannot read an atom header.
constexpr uint32_t kMinCheckedBlockSize = 16;

// A JPEG picture's first bytes: SOI and the next marker's FF.
const unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
// In extra: the samples' start is noted, but their first bytes lie beyond
// the window seen so far (the next block decides). File offsets stay far
// below this bit.
constexpr uint64_t kSamplesPending = 1ULL << 63;
// In extra: the atom in progress is the movie header ("moov"), whose
// metadata may hold pictures (cover art, a camera's thumbnail).
constexpr uint64_t kMovieAtom = 1ULL << 62;

// Whether the atom type at off is name (four characters).
bool type_is(byte_view v, uint64_t off, const char* name) { return v.equals(off, name, 4); }

bool is_top_level_type(byte_view v, uint64_t off) {
  for (const char* t : kTopLevelTypes) {
    if (type_is(v, off, t)) return true;
  }
  return false;
}

struct brand_t {
  const char* prefix;  // matched over its own length
  const char* ext;
  bool checks_any_block_size;  // checks even below kMinCheckedBlockSize
  bool checked;                // false: no block or final-size check at all
  bool renamed;
};

// Major brands of an "ftyp" atom, by prefix; first match wins. The third
// line holds MP4 brands that writers put first too: the later ISO base
// media versions (ffmpeg's DASH and default-base-moof output says "iso5" or
// "iso6"), DASH segments, iTunes video, and Sony's camera and PSP files.
const brand_t kBrands[] = {
    {"isom", "mp4", false, true, false}, {"mp41", "mp4", false, true, false}, {"mp42", "mp4", false, true, false},
    {"mmp4", "mp4", false, true, false}, {"M4B", "mp4", false, true, false},  {"M4P", "mp4", false, true, false},
    {"iso2", "mp4", false, true, false}, {"iso3", "mp4", false, true, false}, {"iso4", "mp4", false, true, false},
    {"iso5", "mp4", false, true, false}, {"iso6", "mp4", false, true, false}, {"iso7", "mp4", false, true, false},
    {"iso8", "mp4", false, true, false}, {"iso9", "mp4", false, true, false}, {"avc1", "mp4", false, true, false},
    {"dash", "mp4", false, true, false}, {"M4V", "mp4", false, true, false},  {"XAVC", "mp4", false, true, false},
    {"MSNV", "mp4", false, true, false},
    {"M4A ", "m4a", false, true, false}, {"3gp", "3gp", false, true, false},  {"3g2", "3g2", true, true, false},
    {"heic", "heic", true, true, false}, {"jp2 ", "jp2", false, false, false}, {"qt  ", "mov", false, true, true},
    // AV1 pictures and picture sequences: HEIF files like "heic" ones.
    {"avif", "avif", true, true, false}, {"avis", "avif", true, true, false},
    {"crx ", "cr3", false, true, true},
};

// The brand whose prefix stands at off.
const brand_t* find_brand(byte_view v, uint64_t off) {
  for (const brand_t& b : kBrands) {
    if (v.equals_text(off, b.prefix)) return &b;
  }
  return nullptr;
}

// Accepts the header: a clear record with the extension, the renamer, and
// the atom checks when wanted and the block size lets them read atoms.
int accept(file_recovery* next, const char* ext, bool renamed, bool checked, bool any_block_size, uint64_t expected) {
  const uint32_t blocksize = next->blocksize;
  file_recovery_clear(next);
  next->ext = ext;
  if (renamed) next->renamer = rename_mov;
  if (checked && (any_block_size || blocksize >= kMinCheckedBlockSize)) {
    next->expected_size = expected;
    next->block_check = block_check_mov;
    next->file_check = file_check_expected;
    next->holds = holds_mov;
  }
  return 1;
}

int accept_mov(file_recovery* next, uint64_t expected) { return accept(next, "mov", true, true, false, expected); }

// What extra becomes for an "mdat" whose samples start at file offset
// samples, with v the bytes and at the samples' place in them: the offset
// when the first sample is a JPEG picture, 0 when it is not, the offset
// marked pending when its first bytes are not in v.
uint64_t media_note(byte_view v, uint64_t at, uint64_t samples) {
  if (!v.has(at, sizeof(kJpegStart))) return samples | kSamplesPending;
  return v.equals(at, kJpegStart, sizeof(kJpegStart)) ? samples : 0;
}

// Decides a pending note once the window holds the first sample's bytes.
void settle_media_note(byte_view w, file_recovery* fr) {
  if ((fr->extra & kSamplesPending) == 0) return;
  const uint64_t samples = fr->extra & ~kSamplesPending;
  uint32_t at = 0;
  switch (window_locate(fr, static_cast<uint32_t>(w.size), samples, sizeof(kJpegStart), &at)) {
    case WINDOW_INSIDE:
      fr->extra = media_note(w, at, samples);
      break;
    case WINDOW_BEHIND:
      fr->extra = 0;
      break;
    case WINDOW_AHEAD:
      break;
  }
}

}  // namespace

int header_check_mov(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next) {
  // An atom of the movie in progress: its block check followed the atoms
  // exactly to this block, or it has no block check to follow them.
  if (current_is(current, &format_mov) &&
      (current->expected_size == current->size || next->blocksize < kMinCheckedBlockSize)) {
    note_skipped_header(next);
    return 0;
  }
  return header_check_mov_atoms(buf, buf_size, in_discovery, current, next);
}

int header_check_mov_atoms(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                           const file_recovery* current, file_recovery* next) {
  (void)in_discovery;
  const byte_view v(buf, buf_size);
  uint64_t i = 0;
  while (i + 16 < v.size) {
    uint64_t size = v.be32(i);
    const bool large = size == 1;
    if (large) {
      size = v.be64(i + 8);
      if (size < 16) return 0;
    } else if (size < 8) {
      return 0;
    }
    const uint64_t type = i + 4;
    if (type_is(v, type, "pnot")) {
      if (large || size != 20) return 0;
      return accept_mov(next, i + 20);
    }
    if (type_is(v, type, "wide")) {
      if (large || size != 8) return 0;
      return accept_mov(next, i + 8);
    }
    if (type_is(v, type, "moov")) {
      if ((size >> 32) != 0 || size > kMaxMoovSize) return 0;
      accept_mov(next, i + size);
      if (next->block_check == block_check_mov) next->extra = kMovieAtom;
      return 1;
    }
    if (type_is(v, type, kFtyp)) {
      if (size < 20 || size > 256 || size % 4 != 0) return 0;
      const brand_t* b = find_brand(v, i + 8);
      if (b != nullptr) return accept(next, b->ext, b->renamed, b->checked, b->checks_any_block_size, i + size);
      // An unknown brand: the following atoms decide.
    } else if (type_is(v, type, kMdat)) {
      // A file name inside XML, not an atom.
      if (v.equals_text(0, "der.mdat\" anim=\"")) return 0;
      if (current != nullptr && current->tally != nullptr && v.u8(8) == 'a' && is_ascii_print(v.u8(0)) &&
          is_ascii_print(v.u8(1)) && is_ascii_print(v.u8(2)) && is_ascii_print(v.u8(3))) {
        note_skipped_header(next);
        return 0;
      }
      // A 64-bit media size is taken whole.
      accept_mov(next, sat_add64(i, size));
      if (next->block_check == block_check_mov) next->extra = media_note(v, i + (large ? 16 : 8), i + (large ? 16 : 8));
      return 1;
    }
    if ((size >> 32) != 0 || i + size > (1ULL << 32)) return 0;
    i += size;
  }
  return 0;
}

int block_check_mov(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  settle_media_note(v, fr);
  uint32_t p = 0;
  while (window_locate(fr, buf_size, fr->expected_size, 8, &p) == WINDOW_INSIDE) {
    uint64_t size = v.be32(p);
    const bool large = size == 1;
    if (large) {
      // Wait for the block that completes the 16-byte header.
      if (!v.has(p, 16)) return BLOCK_CONTINUE;
      size = v.be64(p + 8);
      if (size < 16) return BLOCK_COMPLETE;
    } else if (size < 8) {
      return BLOCK_COMPLETE;
    }
    const uint64_t type = p + 4;
    if (!is_top_level_type(v, type)) {
      const uint32_t code = v.be32(type);
      if (code != 0) {
        log_write(ENGINE_LOG_WARNING, "mov: unknown atom %08x at %llu\n", static_cast<unsigned>(code),
                  static_cast<unsigned long long>(fr->expected_size));
      }
      return BLOCK_COMPLETE;
    }
    const uint64_t head = large ? 16 : 8;
    if (type_is(v, type, kMdat)) {
      fr->extra = media_note(v, p + head, fr->expected_size + head);
    } else {
      fr->extra = type_is(v, type, "moov") ? kMovieAtom : 0;
    }
    // A 64-bit size near 2^64 saturates: the file then runs to its size
    // limit instead of wrapping to a small end.
    fr->expected_size = sat_add64(fr->expected_size, size);
  }
  return BLOCK_CONTINUE;
}

bool mov_jpeg_media_covers(const file_recovery* fr, uint64_t off) {
  if (fr->block_check != block_check_mov || fr->extra == 0 || fr->extra == kMovieAtom || off >= fr->expected_size)
    return false;
  // Still pending: a JPEG header right at the samples' start is their first
  // sample, a picture.
  if ((fr->extra & kSamplesPending) != 0) return off == (fr->extra & ~kSamplesPending);
  return off >= fr->extra;
}

hold_t holds_mov(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*, uint32_t) {
  return fr->block_check == block_check_mov && fr->extra == kMovieAtom && off < fr->expected_size ? HOLD_CLAIM
                                                                                                    : HOLD_NONE;
}

int rename_mov(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[512];
  const size_t got = fread(head, 1, sizeof(head), f);
  fclose(f);
  if (got < sizeof(head)) return -1;
  head[8] = '\0';
  return rename_with_text(fr->path, head, sizeof(head), 4, nullptr, 1);
}

void register_mov(format_tally_t* tally) {
  for (const auto& type : kMovTypes) register_magic(4, type, header_check_mov, tally);
  register_magic(4, kFtyp, header_check_mov_atoms, tally);
}

void register_mov_mdat(format_tally_t* tally) {
  register_magic(4, kMdat, header_check_mov_atoms, tally);
}
