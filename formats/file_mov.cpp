// QuickTime and ISO media files. A header is an atom type at offset 4 of a
// block; the header check walks the atoms of the block to one that proves
// the file type, and the block check follows the file's top-level atoms
// until one is not a known atom, which ends the file at the end of the last
// good one.
//
// A header found inside a movie in progress is the movie's where its atom
// walk put the next atom; inside an atom's declared size (the media data, a
// "moov" not walked yet) the size only claims it. Once the movie is kept,
// its own tables decide: the sample tables of every track name where each
// sample starts (a motion-JPEG frame is a sample, not a photo), and the
// walk of the "moov" reaches its metadata pictures (cover art).
#include "formats/file_mov.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"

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

// Gives the record the movie's own place for its sample tables.
void keep_movie_samples(file_recovery* next);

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
    keep_movie_samples(next);
  }
  return 1;
}

int accept_mov(file_recovery* next, uint64_t expected) { return accept(next, "mov", true, true, false, expected); }

}  // namespace

int header_check_mov(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  return header_check_mov_atoms(buf, buf_size, in_discovery, next);
}

int header_check_mov_atoms(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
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
      return accept_mov(next, i + size);
    }
    if (type_is(v, type, kFtyp)) {
      if (size < 20 || size > 256 || size % 4 != 0) return 0;
      const brand_t* b = find_brand(v, i + 8);
      if (b != nullptr) return accept(next, b->ext, b->renamed, b->checked, b->checks_any_block_size, i + size);
      // An unknown brand: the following atoms decide.
    } else if (type_is(v, type, kMdat)) {
      // A file name inside XML, not an atom.
      if (v.equals_text(0, "der.mdat\" anim=\"")) return 0;
      // Text such as "....mdata": a size of four printable characters (an
      // atom of half a gigabyte or more) and a word going on behind the type.
      if (v.u8(8) == 'a' && is_ascii_print(v.u8(0)) && is_ascii_print(v.u8(1)) && is_ascii_print(v.u8(2)) &&
          is_ascii_print(v.u8(3)))
        return 0;
      // A 64-bit media size is taken whole.
      return accept_mov(next, sat_add64(i, size));
    }
    if ((size >> 32) != 0 || i + size > (1ULL << 32)) return 0;
    i += size;
  }
  return 0;
}

int block_check_mov(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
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
    // A 64-bit size near 2^64 saturates: the file then runs to its size
    // limit instead of wrapping to a small end.
    fr->expected_size = sat_add64(fr->expected_size, size);
  }
  return BLOCK_CONTINUE;
}

namespace {

// An atom of the kept file.
struct atom_t {
  uint64_t at;    // file offset of its header
  uint64_t head;  // header length: 8, or 16 with a 64-bit size
  uint64_t end;   // file offset past it (may lie past the bytes kept)
  char type[4];
};

bool atom_is(const atom_t& a, const char* name) { return memcmp(a.type, name, 4) == 0; }

// Reads the atom whose header starts at off, a header that lies wholly
// before limit; false when none can be read there. A size of 0 runs to
// limit (the atom is the last of its container).
bool read_atom(FILE* stream, uint64_t off, uint64_t limit, atom_t* a) {
  if (off >= limit || limit - off < 8) return false;
  unsigned char h[16];
  const byte_view v(h, stream_read_at(stream, off, h, limit - off < sizeof(h) ? 8 : sizeof(h)));
  if (!v.has(0, 8)) return false;
  uint64_t size = v.be32(0);
  a->head = 8;
  if (size == 1) {
    if (!v.has(8, 8)) return false;
    size = v.be64(8);
    a->head = 16;
  } else if (size == 0) {
    size = limit - off;
  }
  if (size < a->head) return false;
  a->at = off;
  a->end = sat_add64(off, size);
  memcpy(a->type, h + 4, 4);
  return true;
}

// Containers whose children the walk of a "moov" visits: tracks and their
// media, sample tables and data references, user data and iTunes-style
// metadata (each item of the metadata list holds "data" atoms).
bool is_container(const atom_t& a, const atom_t& parent) {
  static const char kContainers[][5] = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "edts",
                                        "udta", "meta", "ilst", "mvex", "tref"};
  for (const char* t : kContainers)
    if (atom_is(a, t)) return true;
  return atom_is(parent, "ilst");
}

// Atoms nest no deeper than this in a movie header.
constexpr uint32_t kMaxDepth = 8;
// A walk visits at most this many atoms: far more than any movie header
// holds, and a bound on the time spent on a broken one.
constexpr uint32_t kMaxAtoms = 100000;

// Where the children of container a start: after its header, and after the
// version and flags of an ISO "meta" box (QuickTime's "meta" has none: its
// first child's size follows the header, never 0).
uint64_t children_start(FILE* stream, const atom_t& a) {
  uint64_t start = a.at + a.head;
  if (atom_is(a, "meta")) {
    unsigned char vf[4];
    if (stream_read_at(stream, start, vf, sizeof(vf)) == sizeof(vf) && byte_view(vf, 4).be32(0) == 0) start += 4;
  }
  return start;
}

// Whether the walk of the atoms inside container c (nested depth deep)
// reaches file offset off: an atom header there, or the picture of a cover
// ("covr") atom's "data" atom, whose 8 bytes of type and locale come first.
bool walk_reaches(FILE* stream, const atom_t& c, uint64_t limit, uint64_t off, uint32_t depth, uint32_t* visited) {
  const uint64_t end = c.end < limit ? c.end : limit;
  uint64_t pos = children_start(stream, c);
  atom_t a;
  while (pos < end && ++*visited < kMaxAtoms && read_atom(stream, pos, end, &a)) {
    if (off == a.at) return true;
    if (off > a.at && off < a.end) {
      if (atom_is(a, "data") && atom_is(c, "covr")) return off == a.at + a.head + 8;
      if (depth < kMaxDepth && is_container(a, c)) return walk_reaches(stream, a, end, off, depth + 1, visited);
      return false;
    }
    pos = a.end;
  }
  return false;
}

// Samples of a track as the sample tables place them: count samples of
// stride bytes each from start (stride 0 for a single sample).
struct sample_run_t {
  uint64_t start;
  uint64_t count;
  uint64_t stride;
};

// The whole body of atom a (past its header and its version and flags),
// when it is small enough to read; empty otherwise.
constexpr uint64_t kMaxTableBytes = 64 * 1024 * 1024;
std::vector<unsigned char> read_table(FILE* stream, const atom_t& a, uint64_t limit) {
  std::vector<unsigned char> body;
  const uint64_t start = a.at + a.head + 4;
  const uint64_t end = a.end < limit ? a.end : limit;
  if (start >= end || end - start > kMaxTableBytes) return body;
  body.resize(static_cast<size_t>(end - start));
  body.resize(stream_read_at(stream, start, body.data(), body.size()));
  return body;
}

// Adds the sample runs of the sample table stbl: chunk offsets ("stco", or
// "co64"), samples per chunk ("stsc") and sample sizes ("stsz", or the
// compact "stz2").
void add_track_samples(FILE* stream, const atom_t& stbl, uint64_t limit, std::vector<sample_run_t>* runs) {
  std::vector<unsigned char> co, sc, sz;
  bool co64 = false, compact = false;
  uint64_t pos = stbl.at + stbl.head;
  const uint64_t end = stbl.end < limit ? stbl.end : limit;
  atom_t a;
  for (uint32_t n = 0; pos < end && n < kMaxAtoms && read_atom(stream, pos, end, &a); n++, pos = a.end) {
    if (atom_is(a, "stco") || atom_is(a, "co64")) {
      co = read_table(stream, a, end);
      co64 = atom_is(a, "co64");
    } else if (atom_is(a, "stsc")) {
      sc = read_table(stream, a, end);
    } else if (atom_is(a, "stsz") || atom_is(a, "stz2")) {
      sz = read_table(stream, a, end);
      compact = atom_is(a, "stz2");
    }
  }
  const byte_view c(co.data(), co.size()), s(sc.data(), sc.size()), z(sz.data(), sz.size());
  if (!c.has(0, 4) || !s.has(0, 4) || !z.has(0, 8)) return;
  const uint64_t entry = co64 ? 8 : 4;
  const uint64_t chunks = std::min<uint64_t>(c.be32(0), (c.size - 4) / entry);
  const uint64_t stsc_entries = std::min<uint64_t>(s.be32(0), (s.size - 4) / 12);
  // Sample sizes: one for all, or a table of 32-bit (stsz) or 4, 8 or
  // 16-bit (stz2) sizes.
  uint64_t fixed = 0, samples = z.be32(4), field = 32;
  if (compact) {
    field = z.u8(3);
    if (field != 4 && field != 8 && field != 16) return;
  } else {
    fixed = z.be32(0);
  }
  if (fixed == 0) samples = std::min<uint64_t>(samples, (z.size - 8) * 8 / field);
  const auto size_of = [&](uint64_t i) -> uint64_t {
    if (fixed != 0) return fixed;
    if (field == 32) return z.be32(8 + 4 * i);
    if (field == 16) return z.be16(8 + 2 * i);
    if (field == 8) return z.u8(8 + i);
    const uint8_t b = z.u8(8 + i / 2);
    return i % 2 == 0 ? b >> 4 : b & 0x0F;
  };
  uint64_t sample = 0;
  uint64_t e = 0;  // the stsc entry of the chunk
  for (uint64_t k = 0; k < chunks && sample < samples; k++) {
    // Entries give the first chunk (from 1) each applies to.
    while (e + 1 < stsc_entries && s.be32(4 + 12 * (e + 1)) <= k + 1) e++;
    if (stsc_entries == 0 || s.be32(4 + 12 * e) > k + 1) return;
    const uint64_t per_chunk = std::min<uint64_t>(s.be32(4 + 12 * e + 4), samples - sample);
    const uint64_t start = co64 ? c.be64(4 + 8 * k) : c.be32(4 + 4 * k);
    if (fixed != 0) {
      runs->push_back({start, per_chunk, fixed});
      sample += per_chunk;
      continue;
    }
    uint64_t at = start;
    for (uint64_t i = 0; i < per_chunk; i++, sample++) {
      runs->push_back({at, 1, 0});
      at = sat_add64(at, size_of(sample));
    }
  }
}

// Adds the samples of every track of the movie header moov.
void add_movie_samples(FILE* stream, const atom_t& moov, uint64_t limit, std::vector<sample_run_t>* runs) {
  // moov > trak > mdia > minf > stbl.
  static const char kPath[][5] = {"trak", "mdia", "minf", "stbl"};
  std::vector<atom_t> level{moov};
  for (const char* name : kPath) {
    std::vector<atom_t> inner;
    uint32_t n = 0;
    for (const atom_t& parent : level) {
      const uint64_t end = parent.end < limit ? parent.end : limit;
      atom_t a;
      for (uint64_t pos = parent.at + parent.head; pos < end && n < kMaxAtoms && read_atom(stream, pos, end, &a);
           pos = a.end, n++)
        if (atom_is(a, name)) inner.push_back(a);
    }
    level.swap(inner);
  }
  for (const atom_t& stbl : level) add_track_samples(stream, stbl, limit, runs);
}

// The samples of a kept movie, kept on it: its proof is asked once for
// each header it claimed, and its tables are read once.
struct movie_samples_t {
  bool read = false;
  uint64_t size = 0;    // the carved bytes they were read from
  uint64_t moov = 0;    // where its "moov" lies
  std::vector<sample_run_t> runs;  // sorted by start
};

void keep_movie_samples(file_recovery* next) { next->state.emplace<movie_samples_t>(); }

bool sample_starts_at(const std::vector<sample_run_t>& runs, uint64_t off) {
  // The run with the last start at or before off (runs of one file do not
  // overlap).
  auto it = std::upper_bound(runs.begin(), runs.end(), off,
                             [](uint64_t o, const sample_run_t& r) { return o < r.start; });
  if (it == runs.begin()) return false;
  const sample_run_t& r = *--it;
  if (r.start == off) return true;
  return r.stride != 0 && (off - r.start) % r.stride == 0 && (off - r.start) / r.stride < r.count;
}

// Whether the kept movie's own structure places file offset off: an atom
// header its top-level walk reaches, an atom or cover picture the walk of
// its movie header reaches, or the start of a sample its sample tables
// name.
bool movie_places(const file_recovery* fr, uint64_t off) {
  FILE* stream = fr->stream;
  if (stream == nullptr) return false;
  const uint64_t limit = fr->size;
  atom_t moov{};
  bool have_moov = false;
  uint32_t visited = 0;
  atom_t a;
  for (uint64_t pos = 0; pos < limit && ++visited < kMaxAtoms && read_atom(stream, pos, limit, &a); pos = a.end) {
    if (off == a.at) return true;
    if (atom_is(a, "moov") && !have_moov) {
      moov = a;
      have_moov = true;
    }
  }
  if (!have_moov) return false;
  if (off > moov.at && off < moov.end) return walk_reaches(stream, moov, limit, off, 1, &visited);
  // A record the header check did not give a place reads its tables for
  // this question alone.
  movie_samples_t own;
  movie_samples_t* samples = fr->state.get<movie_samples_t>();
  if (samples == nullptr) samples = &own;
  if (!samples->read || samples->size != limit || samples->moov != moov.at) {
    samples->read = true;
    samples->size = limit;
    samples->moov = moov.at;
    samples->runs.clear();
    add_movie_samples(stream, moov, limit, &samples->runs);
    std::sort(samples->runs.begin(), samples->runs.end(),
              [](const sample_run_t& x, const sample_run_t& y) { return x.start < y.start; });
  }
  return sample_starts_at(samples->runs, off);
}

// Whether the bytes at v's start are an atom header the block check takes
// at the top level.
bool top_level_head(byte_view v) {
  const uint64_t size = v.be32(0);
  if (size == 1) {
    if (v.be64(8) < 16) return false;
  } else if (size < 8) {
    return false;
  }
  return v.has(0, 8) && is_top_level_type(v, 4);
}

}  // namespace

hold_t holds_mov(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t buf_size) {
  if (buf == nullptr) return movie_places(fr, off) ? HOLD_PROOF : HOLD_CLAIM;
  if (fr->block_check != block_check_mov) return HOLD_NONE;
  // The next atom, where the walk put it.
  if (off == fr->expected_size) return top_level_head(byte_view(buf, buf_size)) ? HOLD_PROOF : HOLD_NONE;
  // Inside the atom the walk is in: its declared size covers the offset.
  return off < fr->expected_size ? HOLD_CLAIM : HOLD_NONE;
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
