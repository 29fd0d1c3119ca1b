// The IFD walk over a kept TIFF-based file, and the final-size check built
// on it that the TIFF, ORF, RW2 and HD Photo modules install.
//
// Beyond the format's usual rule: every TIFF-based file ("tif", "dng", "arw"
// and "rw2" included) is cut at the furthest byte its directories reference,
// but only when the walk accounted for every pointer it met; a file holding
// anything the walk cannot size keeps its carved bytes, whatever its kind.
//
// Beyond that too: Photoshop's layer data (tag 37724) is a run of blocks
// each padded to 4 bytes, and the tag's count may stop before the last
// pad; when that data ends the file, the zeros of that pad are kept.
//
// The walk follows the chain of IFDs, SubIFDs, the Exif, GPS and
// interoperability IFDs, the maker's private IFD, the maker notes whose
// layout is known (Nikon, Canon, Sony, Panasonic, Fujifilm) and Sony's SR2
// private IFD, and sizes strips, tiles, JPEG thumbnails and every entry's
// own data. Layouts: TIFF 6.0, TIFF/EP (ISO 12234-2), Exif 2.32, DNG 1.6,
// and for the maker notes the descriptions in ExifTool's MakerNotes, Nikon,
// Canon, Sony, Panasonic and FujiFilm tag tables.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/file_tiff.h"
#include "formats/format_kit.h"

namespace {

constexpr uint32_t kTiffHeaderSize = 8;
constexpr uint32_t kTiffEntrySize = 12;
// An IFD is read in one piece of at most this many bytes (681 entries);
// an IFD that declares more entries than that is not fully seen.
constexpr uint32_t kIfdReadSize = 8192;
// Sub-IFDs nest this deep at most; real files use three levels (IFD0, Exif,
// maker note, and the maker's preview IFD inside it).
constexpr uint32_t kMaxIfdDepth = 4;
// Chains of next IFDs are followed this far at most. Multi-page files rarely
// hold more than a few hundred pages.
constexpr uint32_t kMaxIfdChain = 4096;
// IFDs walked in one file, all kinds together: a page's IFD with its Exif,
// GPS and sub-IFDs, for a full chain of pages.
constexpr uint32_t kMaxIfds = 4 * kMaxIfdChain;
// Sub-IFD offset lists are read up to this many entries; DNG files hold a
// handful (raw image, previews).
constexpr uint32_t kMaxSubIfds = 32;
// Strip and tile arrays are read in pieces of this many values.
constexpr uint32_t kStripChunk = 2048;
// A walk reads each IFD once and each strip array once in a sound file;
// this is far above what any real file needs.
constexpr size_t kWalkReadBudget = 256u << 20;
// A probe runs for each JPEG header met inside a TIFF in progress; a raw
// file's directories and strip arrays take a few KiB of it.
constexpr size_t kProbeReadBudget = 4u << 20;
// Bytes at a maker note's start that tell its layout: the longest prefix
// (Nikon's, 10 bytes) and the inner TIFF header after it.
constexpr uint32_t kMakerHeadSize = 18;

// Field types (TIFF 6.0 and BigTIFF).
enum : uint16_t {
  kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5, kTypeSbyte = 6,
  kTypeUndefined = 7, kTypeSshort = 8, kTypeSlong = 9, kTypeSrational = 10, kTypeFloat = 11,
  kTypeDouble = 12, kTypeIfd = 13, kTypeLong8 = 16, kTypeSlong8 = 17, kTypeIfd8 = 18,
};

bool type_is_known(uint16_t t) { return (t >= kTypeByte && t <= kTypeIfd) || (t >= kTypeLong8 && t <= kTypeIfd8); }

// What an entry means to the walk.
enum tag_role_t : uint8_t {
  ROLE_OTHER,      // not known here: judged by its field type
  ROLE_PLAIN,      // numbers, text or a self-contained block: its bytes are all it holds
  ROLE_PAIR_OFFSETS,  // offsets of a pair (strips, tiles, thumbnail, ...): see pair_of
  ROLE_PAIR_COUNTS,   // byte counts of the same pair
  ROLE_SUB_IFDS,   // 330: walked; a broken one breaks the file
  ROLE_EXIF_IFD,   // 34665: the same
  ROLE_PRIVATE_IFD,  // 33424: the same
  ROLE_SIDE_IFD,   // GPS, interoperability, a maker's preview IFD: walked, a broken one is not sized
  ROLE_MAKER_NOTE, // 37500: walked when its layout is known
  ROLE_DNG_PRIVATE,  // 50740: Sony keeps a pointer to its SR2 IFD in it
  ROLE_UNSIZABLE,  // points at data whose length nothing gives
};

// The offset/length pairs the walk sizes.
enum pair_t : uint8_t { PAIR_STRIPS, PAIR_TILES, PAIR_FREE, PAIR_JPEG, PAIR_IMAGE, PAIR_ALPHA, PAIR_SR2, kPairCount };

// Photoshop's layers and masks, as its document data block.
constexpr uint16_t kTagImageSourceData = 37724;

// Kinds of IFD: their tags are numbered in different spaces.
enum ifd_kind_t : uint8_t { IFD_TIFF, IFD_GPS, IFD_INTEROP, IFD_MAKER, IFD_SR2 };

// Tags of the TIFF, Exif and DNG directories whose values are numbers, text
// or blocks that hold no file offsets, sorted (TIFF 6.0 with its technical
// notes, TIFF/EP, Exif 2.32, DNG 1.6, HD Photo, and the XMP, IPTC,
// Photoshop, ICC and PrintIM blocks that editors add, and Canon's CR2
// CFA pattern and slices, 50656 and 50752).
constexpr uint16_t kPlainTags[] = {
    254,   255,   256,   257,   258,   259,   262,   263,   264,   265,   266,   269,   270,   271,   272,
    274,   277,   278,   280,   281,   282,   283,   284,   285,   286,   287,   290,   291,   292,   293,
    296,   297,   301,   305,   306,   315,   316,   317,   318,   319,   320,   321,   322,   323,   332,
    333,   334,   336,   337,   338,   339,   340,   341,   342,   343,   344,   345,   346,   347,   512,
    515,   517,   518,   529,   530,   531,   532,   559,   700,   18246, 18249, 32781, 32995, 32996, 32997,
    32998, 33421, 33422, 33423, 33432, 33434, 33437, 33723, 34377, 34675, 34850, 34852, 34855, 34856, 34857,
    34858, 34859, 34864, 34865, 34866, 34867, 34868, 34869, 36864, 36867, 36868, 36880, 36881, 36882, 37121,
    37122, 37377, 37378, 37379, 37380, 37381, 37382, 37383, 37384, 37385, 37386, 37387, 37388, 37389, 37390,
    37391, 37392, 37393, 37394, 37395, 37396, 37397, 37398, 37399, 37510, 37520, 37521, 37522, 37724, 37888,
    37889, 37890, 37891, 37892, 37893, 40091, 40092, 40093, 40094, 40095, 40960, 40961, 40962, 40963, 40964,
    41483, 41484, 41486, 41487, 41488, 41492, 41493, 41495, 41728, 41729, 41730, 41985, 41986, 41987, 41988,
    41989, 41990, 41991, 41992, 41993, 41994, 41995, 41996, 42016, 42032, 42033, 42034, 42035, 42036, 42037,
    42080, 42081, 42082, 42240, 48129, 48130, 48131, 48132, 48256, 48257, 48258, 48259, 48324, 48325, 50341,
    50656,    50706, 50707, 50708, 50709, 50710, 50711, 50712, 50713, 50714, 50715, 50716, 50717, 50718, 50719, 50720,
    50721, 50722, 50723, 50724, 50725, 50726, 50727, 50728, 50729, 50730, 50731, 50732, 50733, 50734, 50735,
    50736, 50737, 50738, 50739, 50741, 50752, 50778, 50779, 50780, 50781, 50827, 50828, 50829, 50830, 50831, 50832,
    50833, 50834, 50879, 50931, 50932, 50934, 50935, 50936, 50937, 50938, 50939, 50940, 50941, 50942, 50964,
    50965, 50966, 50967, 50968, 50969, 50970, 50971, 50972, 50973, 50974, 50975, 50981, 50982, 51008, 51009,
    51022, 51041, 51089, 51090, 51091, 51107, 51108, 51109, 51110, 51111, 51112, 51125,
};

constexpr bool is_sorted_strictly(const uint16_t* a, size_t n) {
  for (size_t i = 1; i < n; i++)
    if (a[i - 1] >= a[i]) return false;
  return true;
}
static_assert(is_sorted_strictly(kPlainTags, sizeof(kPlainTags) / sizeof(kPlainTags[0])), "kPlainTags must ascend");

bool in_sorted(const uint16_t* a, size_t n, uint16_t tag) { return std::binary_search(a, a + n, tag); }

// A maker note's layout: how to find its IFD, what its offsets count from,
// its byte order, and which of its tags point at an IFD of TIFF tags or
// hold plain 32-bit numbers (every other 32-bit value might be an offset).
enum maker_base_t : uint8_t {
  BASE_FILE,        // offsets from the file's TIFF header; the IFD at the note's start + ifd_at
  BASE_NOTE,        // offsets from the note's start; the IFD at the u32 (little-endian) at ifd_at
  BASE_INNER_TIFF,  // a TIFF header of its own at ifd_at: its order, its IFD0, offsets from it
};

struct maker_layout_t {
  const char* name;
  const char* make;        // Make text it needs at the start, or null
  const char* prefix;      // bytes the note starts with, or null
  uint32_t prefix_len;
  uint32_t ifd_at;
  maker_base_t base;
  bool little_endian;      // BASE_NOTE: its order is fixed
  const uint16_t* pointers;  // sorted
  size_t n_pointers;
  const uint16_t* numbers;   // sorted
  size_t n_numbers;
};

// Nikon: "Nikon\0" 02 xx 00 00, then a TIFF header of its own. 0x0011 is
// the preview IFD. Numbers: 0x0037, 0x00A2, 0x00A5-0x00A7 (counters, sizes).
const uint16_t kNikonPointers[] = {0x0011};
const uint16_t kNikonNumbers[] = {0x0037, 0x00A2, 0x00A5, 0x00A6, 0x00A7};
// Canon: a plain IFD, offsets from the file's header (0x0083 and 0x00D0 are
// offsets of blocks of unknown length, so not listed).
const uint16_t kCanonNumbers[] = {0x0008, 0x000C, 0x000E, 0x0010, 0x0015, 0x001E, 0x0023};
// Sony: "SONY DSC " (or CAM, MOBILE) then the IFD at 12 (0xB028 is an offset).
const uint16_t kSonyNumbers[] = {0x0102, 0x0105, 0x0112, 0x0115, 0x2002, 0x2004, 0x2005, 0x2006, 0x2007,
                                 0x2008, 0x200A, 0x200B, 0x200F, 0x2011, 0x2012, 0x2013, 0x2014, 0x2017,
                                 0x201A, 0x2023, 0x2026, 0x2032, 0x2033, 0x2034, 0x2035, 0x2036, 0xB021,
                                 0xB022, 0xB023, 0xB024, 0xB025, 0xB026, 0xB027, 0xB029, 0xB02B, 0xB02C};
// Panasonic: "Panasonic\0\0\0" then the IFD at 12.
const uint16_t kPanasonicNumbers[] = {0x0029, 0x002B, 0x004B, 0x004C, 0x00BB, 0x00BF, 0x00D1, 0x00E8};
// Fujifilm: "FUJIFILM", the IFD's offset from the note's start at 8, always
// little-endian.
const uint16_t kFujiNumbers[] = {0x100A, 0x100F, 0x1040, 0x1041, 0x1044, 0x1045, 0x1047, 0x1048,
                                 0x104E, 0x1201, 0x1431, 0x1446, 0x3803, 0x3824, 0x8002};

#define TABLE(a) a, sizeof(a) / sizeof(a[0])
// Rows with a prefix come before the one that goes by the Make text alone.
const maker_layout_t kMakerLayouts[] = {
    {"Nikon", nullptr, "Nikon\0\x02", 7, 10, BASE_INNER_TIFF, false, TABLE(kNikonPointers), TABLE(kNikonNumbers)},
    {"Sony", nullptr, "SONY DSC \0\0\0", 12, 12, BASE_FILE, false, nullptr, 0, TABLE(kSonyNumbers)},
    {"Sony", nullptr, "SONY CAM \0\0\0", 12, 12, BASE_FILE, false, nullptr, 0, TABLE(kSonyNumbers)},
    {"Sony", nullptr, "SONY MOBILE\0", 12, 12, BASE_FILE, false, nullptr, 0, TABLE(kSonyNumbers)},
    {"Panasonic", nullptr, "Panasonic\0\0\0", 12, 12, BASE_FILE, false, nullptr, 0, TABLE(kPanasonicNumbers)},
    {"Fujifilm", nullptr, "FUJIFILM", 8, 8, BASE_NOTE, true, nullptr, 0, TABLE(kFujiNumbers)},
    {"Canon", "Canon", nullptr, 0, 0, BASE_FILE, false, nullptr, 0, TABLE(kCanonNumbers)},
};
#undef TABLE

// Where one IFD's offsets count from and how its tags are read.
struct ifd_ctx_t {
  ifd_kind_t kind;
  bool be;
  uint64_t base;                // file offset its offsets count from
  const maker_layout_t* maker;  // IFD_MAKER only
};

struct walk_t {
  FILE* stream;
  const char* ext;
  uint64_t carved;  // bytes of the kept file
  // Bytes the walk may still read. Sub-IFD lists that point back at their
  // own IFD could otherwise make a few bytes cost millions of reads.
  size_t budget;
  uint32_t ifds;  // IFDs walked so far
  bool sized;     // false once the walk met something it cannot size
  // Furthest end of the data that offset/length pairs place (strips,
  // tiles, thumbnails): tells a file whose image data comes last from one
  // whose directories do.
  uint64_t data_end;
  // Where the data of IFD0's Photoshop layer tag (37724) lies, by its count.
  uint64_t layers_at, layers_len;
  // File offsets of the IFDs being walked, outermost first: an IFD that
  // points back at one of them loops.
  uint64_t path[kMaxIfdDepth + 1];
  uint32_t path_len;
  std::vector<uint64_t> seen;  // file offsets of the IFDs walked, sorted
  char make[16];               // IFD0's Make text, cut short
  // A probe (tiff_points_at) looks for the file offset target among the
  // offsets where the file places its data, and walks on past broken
  // sub-IFDs: the directories of a file in progress may lie beyond the
  // bytes carved so far.
  bool probing;
  uint64_t target;
  bool hit;
};

struct entry_t {
  uint16_t tag, type;
  uint32_t count;
  uint32_t value;  // the value field read as a u32
  unsigned char raw[4];
  uint64_t bytes;  // count x width of the type
};

struct pair_state_t {
  bool has_offsets, has_counts;
  entry_t offsets, counts;
};

struct role_t {
  tag_role_t role;
  pair_t pair = PAIR_STRIPS;      // ROLE_PAIR_* only
  ifd_kind_t child = IFD_TIFF;    // ROLE_SIDE_IFD only
};

inline uint16_t rd16(bool be, byte_view v, uint64_t off) { return be ? v.be16(off) : v.le16(off); }
inline uint32_t rd32(bool be, byte_view v, uint64_t off) { return be ? v.be32(off) : v.le32(off); }

void raise_to(uint64_t* end, uint64_t e) {
  if (e > *end) *end = e;
}

// Takes n bytes from the read budget; false (and the file unsized) when spent.
bool charge(walk_t& w, size_t n) {
  if (n > w.budget) {
    w.sized = false;
    return false;
  }
  w.budget -= n;
  return true;
}

// The end of an IFD that a broken IFD may not spoil: counted when it lies
// within the carved bytes; otherwise the file is left unsized.
void soft_candidate(walk_t& w, uint64_t sub, uint64_t* end) {
  if (sub == kTiffWalkFailed || sub > w.carved) {
    w.sized = false;
    return;
  }
  raise_to(end, sub);
}

role_t role_of(const walk_t& w, const ifd_ctx_t& ctx, uint16_t tag) {
  switch (ctx.kind) {
    case IFD_GPS:  // every GPS tag (0 to 31) is a number or text
      return {tag <= 31 ? ROLE_PLAIN : ROLE_OTHER};
    case IFD_INTEROP:
      return {tag == 1 || tag == 2 || (tag >= 4096 && tag <= 4098) ? ROLE_PLAIN : ROLE_OTHER};
    case IFD_SR2:  // Sony's SR2 private IFD: the encrypted SR2 block and its key
      if (tag == 0x7200) return {ROLE_PAIR_OFFSETS, PAIR_SR2};
      if (tag == 0x7201) return {ROLE_PAIR_COUNTS, PAIR_SR2};
      return {tag == 0x7221 ? ROLE_PLAIN : ROLE_OTHER};
    case IFD_MAKER:
      if (in_sorted(ctx.maker->pointers, ctx.maker->n_pointers, tag)) return {ROLE_SIDE_IFD, PAIR_STRIPS, IFD_TIFF};
      return {in_sorted(ctx.maker->numbers, ctx.maker->n_numbers, tag) ? ROLE_PLAIN : ROLE_OTHER};
    case IFD_TIFF:
      break;
  }
  switch (tag) {
    case kTiffTagStripOffsets: return {ROLE_PAIR_OFFSETS, PAIR_STRIPS};
    case kTiffTagStripByteCounts: return {ROLE_PAIR_COUNTS, PAIR_STRIPS};
    case kTiffTagTileOffsets: return {ROLE_PAIR_OFFSETS, PAIR_TILES};
    case kTiffTagTileByteCounts: return {ROLE_PAIR_COUNTS, PAIR_TILES};
    case 288: return {ROLE_PAIR_OFFSETS, PAIR_FREE};  // FreeOffsets
    case 289: return {ROLE_PAIR_COUNTS, PAIR_FREE};   // FreeByteCounts
    case kTiffTagJpegOffset: return {ROLE_PAIR_OFFSETS, PAIR_JPEG};
    case kTiffTagJpegLength: return {ROLE_PAIR_COUNTS, PAIR_JPEG};
    case kTiffTagImageOffset: return {ROLE_PAIR_OFFSETS, PAIR_IMAGE};
    case kTiffTagImageByteCount: return {ROLE_PAIR_COUNTS, PAIR_IMAGE};
    case kTiffTagAlphaOffset: return {ROLE_PAIR_OFFSETS, PAIR_ALPHA};
    case kTiffTagAlphaByteCount: return {ROLE_PAIR_COUNTS, PAIR_ALPHA};
    case kTiffTagSubIfds: return {ROLE_SUB_IFDS};
    case kTiffTagPrivateIfd: return {ROLE_PRIVATE_IFD};
    case kTiffTagExifIfd: return {ROLE_EXIF_IFD};
    case kTiffTagGpsIfd: return {ROLE_SIDE_IFD, PAIR_STRIPS, IFD_GPS};
    case kTiffTagInteropIfd: return {ROLE_SIDE_IFD, PAIR_STRIPS, IFD_INTEROP};
    case kTiffTagMakerNote: return {ROLE_MAKER_NOTE};
    case kTiffTagDngPrivateData: return {ROLE_DNG_PRIVATE};
    // Old-style JPEG tables: one offset per component, lengths nowhere.
    case 519: case 520: case 521: return {ROLE_UNSIZABLE};
    // DNG's extra camera profiles: offsets of structures of their own.
    case 50933: return {ROLE_UNSIZABLE};
    case 280:
      // Panasonic numbers its raw data offset as TIFF's MinSampleValue.
      if (strcmp(w.ext, "rw2") == 0) return {ROLE_UNSIZABLE};
      break;
    default: break;
  }
  return {in_sorted(kPlainTags, sizeof(kPlainTags) / sizeof(kPlainTags[0]), tag) ? ROLE_PLAIN : ROLE_OTHER};
}

uint64_t walk_dir(walk_t& w, const ifd_ctx_t& ctx, uint64_t rel, uint32_t depth, uint32_t chain_left);

// Reads n values of an array entry (SHORT or LONG, inline in the entry or
// at its offset) from value index first on. False on a short read or when
// the read budget is spent (the file is then unsized).
bool read_values(walk_t& w, const ifd_ctx_t& ctx, const entry_t& a, uint32_t first, uint32_t n,
                 std::vector<uint32_t>* out, bool* spent) {
  const uint32_t width = a.type == kTypeShort ? 2 : 4;
  out->resize(n);
  if (a.bytes <= 4) {
    const byte_view inline_values(a.raw, 4);
    for (uint32_t i = 0; i < n; i++) {
      const uint64_t at = static_cast<uint64_t>(first + i) * width;
      (*out)[i] = width == 2 ? rd16(ctx.be, inline_values, at) : rd32(ctx.be, inline_values, at);
    }
    return true;
  }
  const size_t bytes = static_cast<size_t>(n) * width;
  if (!charge(w, bytes)) {
    *spent = true;
    return false;
  }
  std::vector<unsigned char> raw(bytes);
  const uint64_t at = ctx.base + a.value + static_cast<uint64_t>(first) * width;
  if (stream_read_at(w.stream, at, raw.data(), bytes) != bytes) return false;
  const byte_view values(raw.data(), bytes);
  for (uint32_t i = 0; i < n; i++)
    (*out)[i] = width == 2 ? rd16(ctx.be, values, i * 2ull) : rd32(ctx.be, values, i * 4ull);
  return true;
}

// End of an array of strips or tiles: the largest offset + byte count, in
// 64-bit sums. SHORT arrays are as valid as LONG ones. 0 when the budget
// ran out (the file is then unsized).
uint64_t strips_end(walk_t& w, const ifd_ctx_t& ctx, const entry_t& offsets, const entry_t& counts) {
  const auto ok_type = [](uint16_t t) { return t == kTypeShort || t == kTypeLong; };
  if (offsets.count == 0 || offsets.count != counts.count || !ok_type(offsets.type) || !ok_type(counts.type))
    return kTiffWalkFailed;
  std::vector<uint32_t> offs, lens;
  uint64_t end = 0;
  for (uint32_t done = 0; done < offsets.count;) {
    const uint32_t n = offsets.count - done < kStripChunk ? offsets.count - done : kStripChunk;
    bool spent = false;
    if (!read_values(w, ctx, offsets, done, n, &offs, &spent) || !read_values(w, ctx, counts, done, n, &lens, &spent))
      return spent ? 0 : kTiffWalkFailed;
    for (uint32_t i = 0; i < n; i++) raise_to(&end, ctx.base + offs[i] + lens[i]);
    done += n;
  }
  return end;
}

bool single_value(const ifd_ctx_t& ctx, const entry_t& e, uint32_t* v) {
  if (e.count != 1 || (e.type != kTypeByte && e.type != kTypeShort && e.type != kTypeLong && e.type != kTypeIfd))
    return false;
  *v = ctx.be ? tiff_read_value_be(e.type, byte_view(e.raw, 4)) : tiff_read_value_le(e.type, byte_view(e.raw, 4));
  return true;
}

// Probe: whether an offsets entry of a pair (one value, or an array of
// SHORT or LONG values) places data at the offset looked for.
void probe_offsets(walk_t& w, const ifd_ctx_t& ctx, const entry_t& e) {
  if (e.count == 1) {
    uint32_t one = 0;
    if (single_value(ctx, e, &one) && ctx.base + one == w.target) w.hit = true;
    return;
  }
  if (e.type != kTypeShort && e.type != kTypeLong) return;
  std::vector<uint32_t> offs;
  for (uint32_t done = 0; done < e.count && !w.hit;) {
    const uint32_t n = e.count - done < kStripChunk ? e.count - done : kStripChunk;
    bool spent = false;
    if (!read_values(w, ctx, e, done, n, &offs, &spent)) return;
    for (uint32_t v : offs)
      if (ctx.base + v == w.target) w.hit = true;
    done += n;
  }
}

// Sizes one offset/length pair of an IFD. False when strip or tile arrays
// do not match (the walk fails, as a broken IFD does).
bool size_pair(walk_t& w, const ifd_ctx_t& ctx, pair_t p, const pair_state_t& s, uint64_t* end) {
  if (!s.has_offsets && !s.has_counts) return true;
  const bool image_data = p == PAIR_STRIPS || p == PAIR_TILES;
  uint32_t off = 0, len = 0;
  if (s.has_offsets && s.has_counts && s.offsets.count == 1 && s.counts.count == 1) {
    if (!single_value(ctx, s.offsets, &off) || !single_value(ctx, s.counts, &len)) {
      w.sized = false;
      return true;
    }
    // An offset of all ones marks data never written.
    if (image_data && off == 0xFFFFFFFFu) return true;
    // A length of 0 at a real offset: data of unknown length (Panasonic
    // writes its raw strip so).
    if (len == 0) {
      if (off != 0) w.sized = false;
      return true;
    }
    raise_to(end, ctx.base + off + len);
    raise_to(&w.data_end, ctx.base + off + len);
    return true;
  }
  if (s.has_offsets && s.has_counts && s.offsets.count > 1 && s.counts.count > 1 &&
      (image_data || p == PAIR_FREE)) {
    const uint64_t e = strips_end(w, ctx, s.offsets, s.counts);
    if (e == kTiffWalkFailed) {
      if (image_data) return false;
      w.sized = false;
      return true;
    }
    raise_to(end, e);
    raise_to(&w.data_end, e);
    return true;
  }
  // Offsets without lengths, lengths without offsets, or one value against
  // many: nothing places the data.
  w.sized = false;
  return true;
}

// Walks the IFDs an entry points to (one value, or a list of LONG or IFD
// offsets). strict: a broken one fails the walk (false), as the file's own
// sub-IFDs do; otherwise a broken one, or one reaching past the carved
// bytes, only leaves the file unsized.
bool walk_pointed(walk_t& w, const ifd_ctx_t& ctx, const entry_t& e, ifd_kind_t child, uint32_t depth, bool strict,
                  uint64_t* end) {
  std::vector<uint32_t> offsets;
  uint32_t one = 0;
  if (e.count == 1 && e.bytes <= 4) {
    // A value of a type that is not an offset reads as 0, which fails.
    single_value(ctx, e, &one);
    offsets.push_back(one);
  } else if (e.count > 1 && (e.type == kTypeLong || e.type == kTypeIfd)) {
    uint32_t k = e.count;
    if (k > kMaxSubIfds) {
      k = kMaxSubIfds;
      w.sized = false;
    }
    unsigned char list[kMaxSubIfds * 4];
    if (!charge(w, k * 4u)) return true;
    if (stream_read_at(w.stream, ctx.base + e.value, list, k * 4u) != k * 4u) {
      if (strict) return false;
      w.sized = false;
      return true;
    }
    for (uint32_t j = 0; j < k; j++) offsets.push_back(rd32(ctx.be, byte_view(list, sizeof(list)), j * 4ull));
  } else {
    w.sized = false;
    return true;
  }
  const ifd_ctx_t c{child, ctx.be, ctx.base, nullptr};
  for (uint32_t off : offsets) {
    const uint64_t sub = walk_dir(w, c, off, depth + 1, kMaxIfdChain);
    if (!strict) {
      soft_candidate(w, sub, end);
    } else if (sub == kTiffWalkFailed) {
      return false;
    } else {
      raise_to(end, sub);
    }
  }
  return true;
}

const maker_layout_t* find_layout(const walk_t& w, byte_view head) {
  for (const maker_layout_t& m : kMakerLayouts) {
    if (m.prefix != nullptr ? head.equals(0, m.prefix, m.prefix_len) : strncmp(w.make, m.make, strlen(m.make)) == 0)
      return &m;
  }
  return nullptr;
}

// Walks a maker note whose layout is known; any other leaves the file
// unsized, since makers keep offsets of their own inside.
void walk_maker_note(walk_t& w, const ifd_ctx_t& ctx, const entry_t& e, uint32_t depth, uint64_t* end) {
  if (e.bytes <= 4 || !charge(w, kMakerHeadSize)) {
    w.sized = false;
    return;
  }
  const uint64_t at = ctx.base + e.value;
  unsigned char raw[kMakerHeadSize] = {};
  const size_t got = stream_read_at(w.stream, at, raw, e.bytes < kMakerHeadSize ? static_cast<size_t>(e.bytes) : kMakerHeadSize);
  const byte_view head(raw, got);
  const maker_layout_t* m = find_layout(w, head);
  if (m == nullptr) {
    w.sized = false;
    return;
  }
  ifd_ctx_t c{IFD_MAKER, ctx.be, ctx.base, m};
  uint64_t rel = 0;
  switch (m->base) {
    case BASE_FILE:
      rel = at + m->ifd_at - ctx.base;
      break;
    case BASE_NOTE:
      c.be = !m->little_endian;
      c.base = at;
      rel = rd32(c.be, head, m->ifd_at);
      break;
    case BASE_INNER_TIFF: {
      static const unsigned char kLe[4] = {'I', 'I', 0x2A, 0x00};
      static const unsigned char kBe[4] = {'M', 'M', 0x00, 0x2A};
      if (head.equals(m->ifd_at, kLe, 4)) {
        c.be = false;
      } else if (head.equals(m->ifd_at, kBe, 4)) {
        c.be = true;
      } else {
        w.sized = false;
        return;
      }
      c.base = at + m->ifd_at;
      rel = rd32(c.be, head, m->ifd_at + 4);
      break;
    }
  }
  // A maker's IFD has no chain: what follows its entries is not always a
  // next-IFD offset.
  soft_candidate(w, walk_dir(w, c, rel, depth + 1, 0), end);
}

// An entry the walk does not know, judged by its type.
void judge_other(walk_t& w, const ifd_ctx_t& ctx, const entry_t& e, uint32_t depth, uint64_t* end) {
  switch (e.type) {
    case kTypeIfd:
      // Points at an IFD of TIFF tags, by its type; inside the other kinds
      // the tags would be numbered in a space the walk does not know.
      if (ctx.kind == IFD_TIFF) {
        walk_pointed(w, ctx, e, IFD_TIFF, depth, false, end);
      } else {
        w.sized = false;
      }
      return;
    case kTypeLong: case kTypeSlong:
      // A single value below 8 points into the header: a number, not an
      // offset (Canon's CR2 raw IFD holds 0xC5D8 = 1 so).
      if (e.count == 1 && e.value < kTiffHeaderSize) return;
      w.sized = false;
      return;
    case kTypeLong8: case kTypeSlong8: case kTypeIfd8:
      // May be, or hold, offsets of data the walk cannot size.
      w.sized = false;
      return;
    case kTypeByte: case kTypeUndefined:
      // A maker's records are blocks of their own; elsewhere an unknown
      // block may hold offsets, as maker notes do.
      if (ctx.kind != IFD_MAKER) w.sized = false;
      return;
    default:
      // Text, 16-bit numbers, fractions and floating-point numbers.
      return;
  }
}

void read_make(walk_t& w, const ifd_ctx_t& ctx, const entry_t& e) {
  const size_t n = e.count < sizeof(w.make) - 1 ? e.count : sizeof(w.make) - 1;
  memset(w.make, 0, sizeof(w.make));
  if (e.bytes <= 4) {
    memcpy(w.make, e.raw, n);
  } else if (charge(w, n)) {
    stream_read_at(w.stream, ctx.base + e.value, w.make, n);
  }
}

// Walks one IFD and what its entries point to. *next gets the offset of
// the next IFD in its chain (0 when none).
uint64_t walk_one(walk_t& w, const ifd_ctx_t& ctx, uint64_t at, uint32_t depth, uint64_t* next) {
  *next = 0;
  if (w.hit) return 0;  // a probe has its answer
  if (!charge(w, kIfdReadSize)) return 0;
  std::vector<unsigned char> buf(kIfdReadSize);
  const size_t got = stream_read_at(w.stream, at, buf.data(), buf.size());
  if (got < 2) return kTiffWalkFailed;
  const byte_view ifd(buf.data(), got);
  const uint32_t declared = rd16(ctx.be, ifd, 0);
  uint32_t n = declared;
  if (n > (got - 2) / kTiffEntrySize) n = static_cast<uint32_t>((got - 2) / kTiffEntrySize);
  if (n == 0) return kTiffWalkFailed;
  // Entries past the piece read are not seen.
  if (n < declared) w.sized = false;

  // The IFD itself, with its next-IFD offset, is part of the file.
  uint64_t end = at + 2 + static_cast<uint64_t>(declared) * kTiffEntrySize + 4;
  pair_state_t pairs[kPairCount] = {};
  uint32_t prev_tag = 0, disorder = 0;
  const bool sony_sr2 = !ctx.be && strcmp(w.ext, "sr2") == 0;
  const bool sony = strcmp(w.ext, "arw") == 0 || strcmp(w.ext, "sr2") == 0;

  for (uint32_t i = 0; i < n; i++) {
    const uint64_t off = 2 + static_cast<uint64_t>(i) * kTiffEntrySize;
    entry_t e{};
    e.tag = rd16(ctx.be, ifd, off);
    e.type = rd16(ctx.be, ifd, off + 2);
    e.count = rd32(ctx.be, ifd, off + 4);
    e.value = rd32(ctx.be, ifd, off + 8);
    memcpy(e.raw, buf.data() + off + 8, 4);
    e.bytes = static_cast<uint64_t>(e.count) * tiff_type_width(e.type);
    // Tags ascend; one slip per IFD is tolerated (Sony's SR2 writer slips often).
    if (e.tag < prev_tag && ++disorder > 1 && !sony_sr2) return kTiffWalkFailed;
    prev_tag = e.tag;
    if (!type_is_known(e.type)) {
      w.sized = false;
      continue;
    }
    // The entry's own data, when it does not fit the entry. A probe hits
    // where such data starts: Panasonic keeps its preview JPEG as the data
    // of an entry (JpgFromRaw), not at an offset/length pair.
    if (e.bytes > 4) {
      raise_to(&end, ctx.base + e.value + e.bytes);
      if (w.probing && ctx.base + e.value == w.target) w.hit = true;
      // Photoshop's resources keep a JPEG thumbnail inside their data.
      if (w.probing && e.tag == kTiffTagPhotoshop && w.target > ctx.base + e.value &&
          w.target < ctx.base + e.value + e.bytes)
        w.hit = true;
    }
    if (e.tag == kTiffTagMake && depth == 0 && ctx.kind == IFD_TIFF && e.type == kTypeAscii) read_make(w, ctx, e);
    if (e.tag == kTagImageSourceData && depth == 0 && ctx.kind == IFD_TIFF && e.bytes > 4) {
      w.layers_at = ctx.base + e.value;
      w.layers_len = e.bytes;
    }

    const role_t r = role_of(w, ctx, e.tag);
    switch (r.role) {
      case ROLE_PLAIN:
        break;
      case ROLE_OTHER:
        judge_other(w, ctx, e, depth, &end);
        break;
      case ROLE_PAIR_OFFSETS:
        if (w.probing) probe_offsets(w, ctx, e);
        pairs[r.pair].has_offsets = true;
        pairs[r.pair].offsets = e;
        break;
      case ROLE_PAIR_COUNTS:
        pairs[r.pair].has_counts = true;
        pairs[r.pair].counts = e;
        break;
      case ROLE_SUB_IFDS:
        // Sony's first ARW writer put the raw data itself where the SubIFD
        // offset goes: the value is an end, and a walk that fails there
        // does not break the file.
        if (sony && !ctx.be && e.count == 1) {
          uint32_t v = 0;
          if (single_value(ctx, e, &v)) raise_to(&end, ctx.base + v);
          walk_pointed(w, ctx, e, IFD_TIFF, depth, false, &end);
          break;
        }
        if (!walk_pointed(w, ctx, e, IFD_TIFF, depth, !w.probing, &end)) return kTiffWalkFailed;
        break;
      case ROLE_EXIF_IFD:
      case ROLE_PRIVATE_IFD:
        if (!walk_pointed(w, ctx, e, IFD_TIFF, depth, !w.probing, &end)) return kTiffWalkFailed;
        break;
      case ROLE_SIDE_IFD:
        walk_pointed(w, ctx, e, r.child, depth, false, &end);
        break;
      case ROLE_MAKER_NOTE:
        walk_maker_note(w, ctx, e, depth, &end);
        break;
      case ROLE_DNG_PRIVATE:
        // Adobe's block (a copy of the maker note with its original offset)
        // is whole in itself. Sony keeps four bytes there instead: the
        // offset of its SR2 private IFD.
        if (e.bytes > 4) break;
        if (sony && e.count == 4 && (e.type == kTypeByte || e.type == kTypeUndefined)) {
          const ifd_ctx_t c{IFD_SR2, ctx.be, ctx.base, nullptr};
          soft_candidate(w, walk_dir(w, c, rd32(ctx.be, byte_view(e.raw, 4), 0), depth + 1, 0), &end);
        } else {
          w.sized = false;
        }
        break;
      case ROLE_UNSIZABLE:
        w.sized = false;
        break;
    }
  }

  for (uint32_t p = 0; p < kPairCount; p++)
    if (!size_pair(w, ctx, static_cast<pair_t>(p), pairs[p], &end)) return kTiffWalkFailed;
  if (n == declared) {
    const uint64_t next_at = 2 + static_cast<uint64_t>(n) * kTiffEntrySize;
    if (ifd.has(next_at, 4)) *next = rd32(ctx.be, ifd, next_at);
  }
  return end;
}

bool mark_seen(walk_t& w, uint64_t at) {
  const auto it = std::lower_bound(w.seen.begin(), w.seen.end(), at);
  if (it != w.seen.end() && *it == at) return false;
  w.seen.insert(it, at);
  return true;
}

// Walks the IFD at rel (from ctx.base), then up to chain_left IFDs of the
// chain after it, one by one (no recursion, so a long chain costs no
// stack). Returns the furthest end, 0 when there is nothing new to count
// (an IFD already walked, or a cap met: the file is then unsized), or
// kTiffWalkFailed.
uint64_t walk_dir(walk_t& w, const ifd_ctx_t& ctx, uint64_t rel, uint32_t depth, uint32_t chain_left) {
  if (depth > kMaxIfdDepth || rel < kTiffHeaderSize) return kTiffWalkFailed;
  const uint64_t at = ctx.base + rel;
  // An IFD that points back at one it hangs from loops.
  for (uint32_t i = 0; i < w.path_len; i++)
    if (w.path[i] == at) return kTiffWalkFailed;
  uint64_t end = 0;
  uint64_t next = 0;
  for (uint32_t step = 0;; step++) {
    const uint64_t here = step == 0 ? at : ctx.base + next;
    if (step > 0) {
      // A chain that comes back to an IFD already walked has nothing new.
      if (next < kTiffHeaderSize || step > chain_left) {
        w.sized = false;
        break;
      }
      if (std::binary_search(w.seen.begin(), w.seen.end(), here)) break;
    }
    if (w.ifds >= kMaxIfds || w.path_len >= kMaxIfdDepth + 1) {
      w.sized = false;
      break;
    }
    if (!mark_seen(w, here)) break;  // reached by another path: already counted
    w.ifds++;
    w.path[w.path_len++] = here;
    const uint64_t e = walk_one(w, ctx, here, depth, &next);
    w.path_len--;
    if (e == kTiffWalkFailed) {
      if (step == 0) return kTiffWalkFailed;
      // A broken IFD further down the chain ends it; what it held is not sized.
      w.sized = false;
      break;
    }
    raise_to(&end, e);
    if (next == 0) break;
  }
  return end;
}

void walk_init(walk_t& w, const file_recovery* fr, size_t budget) {
  w.stream = fr->stream;
  w.ext = fr->ext != nullptr ? fr->ext : "";
  w.carved = fr->size;
  w.budget = budget;
  w.sized = true;
}

uint64_t walk_file(file_recovery* fr, bool be, uint32_t ifd_off, uint32_t depth, uint32_t chain, bool* sized,
                   uint64_t* data_end = nullptr) {
  walk_t w{};
  walk_init(w, fr, kWalkReadBudget);
  uint64_t end = kTiffWalkFailed;
  if (chain <= kMaxIfdChain) {
    const ifd_ctx_t ctx{IFD_TIFF, be, 0, nullptr};
    end = walk_dir(w, ctx, ifd_off, depth, kMaxIfdChain - chain);
  }
  if (sized != nullptr) *sized = w.sized;
  if (data_end != nullptr) *data_end = w.data_end;
  return end;
}

// The end of Photoshop's document data block of len bytes at `at` (the
// data of tag 37724) with the pad after its last block: its signature, then
// blocks of a 4-byte signature ("8BIM" or "8B64"; reversed, as every field,
// in a little-endian file), a 4-byte key, a length (8 bytes for the big keys
// of a PSB document) and the data, padded to 4 bytes. 0 when the data does
// not read as such blocks ending at len, or with at most their last pad
// past it.
uint64_t photoshop_layers_end(FILE* stream, uint64_t at, uint64_t len) {
  static const char kPsd[] = "Adobe Photoshop Document Data Block";
  static const char kPsb[] = "Adobe Photoshop Document Data V0002";
  constexpr uint64_t kSignatureLen = 36;  // the text and its NUL
  unsigned char head[kSignatureLen];
  if (len < kSignatureLen + 12 || stream_read_at(stream, at, head, sizeof head) != sizeof head) return 0;
  const byte_view h(head, sizeof head);
  const bool psb = h.equals(0, kPsb, sizeof kPsb);
  if (!psb && !h.equals(0, kPsd, sizeof kPsd)) return 0;
  // Keys of a PSB document whose length is 8 bytes.
  static const char* const kBigKeys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                         "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  // The first block's signature gives the byte order of them all.
  unsigned char first[4];
  if (stream_read_at(stream, at + kSignatureLen, first, sizeof first) != sizeof first) return 0;
  const byte_view sig(first, sizeof first);
  const bool be = sig.equals_text(0, "8BIM") || sig.equals_text(0, "8B64");
  if (!be && !sig.equals_text(0, "MIB8") && !sig.equals_text(0, "46B8")) return 0;
  uint64_t pos = kSignatureLen;
  for (uint32_t blocks = 0; pos + 12 <= len; blocks++) {
    unsigned char raw[16] = {};
    if (blocks >= 4096) return 0;
    const size_t got = stream_read_at(stream, at + pos, raw, sizeof raw);
    if (got < 12) return 0;
    // Signature and key in reading order.
    unsigned char text[8];
    for (int i = 0; i < 8; i++) text[i] = raw[be ? i : (i / 4) * 4 + 3 - i % 4];
    const byte_view t(text, sizeof text);
    if (!t.equals_text(0, "8BIM") && !t.equals_text(0, "8B64")) return 0;
    bool big = false;
    for (const char* k : kBigKeys) big = big || (psb && t.equals(4, k, 4));
    if (big && got < 16) return 0;
    const byte_view r(raw, sizeof raw);
    const uint64_t n = big ? (be ? r.be64(8) : r.le64(8)) : (be ? r.be32(8) : r.le32(8));
    pos += big ? 16 : 12;
    if (pos > len || n > len - pos) return 0;
    pos += n + ((4 - (n & 3)) & 3);
  }
  return pos >= len && pos - len <= 3 ? at + pos : 0;
}

// Whether the n bytes at off (at most 3) are zeros, as a writer's pad is.
bool zeros_at(FILE* stream, uint64_t off, uint64_t n) {
  unsigned char b[3] = {1, 1, 1};
  if (n > sizeof b || stream_read_at(stream, off, b, static_cast<size_t>(n)) != n) return false;
  for (uint64_t i = 0; i < n; i++)
    if (b[i] != 0) return false;
  return true;
}

// Whether the byte at off, just past an odd end, is a writer's pad: the
// file ends with the data its pairs place (ExifTool writes the image data
// last and pads it to an even length with a zero), and the byte is zero.
// Writers whose directory or its values come last (libtiff's, as netpbm,
// tiffcp and ImageMagick use it, and ffmpeg's own) leave an odd end as it
// is, and a byte other than zero is never a pad.
bool is_pad_byte(file_recovery* fr, uint64_t off, uint64_t data_end) {
  if (data_end != off) return false;
  unsigned char b = 0xFF;
  return stream_read_at(fr->stream, off, &b, 1) == 1 && b == 0;
}

}  // namespace

uint64_t tiff_walk_ifd_be(file_recovery* fr, uint32_t ifd_off, uint32_t depth, uint32_t chain, bool* sized) {
  return walk_file(fr, true, ifd_off, depth, chain, sized);
}
uint64_t tiff_walk_ifd_le(file_recovery* fr, uint32_t ifd_off, uint32_t depth, uint32_t chain, bool* sized) {
  return walk_file(fr, false, ifd_off, depth, chain, sized);
}

bool tiff_points_at(const file_recovery* fr, uint64_t off) {
  if (fr->stream == nullptr || off < kTiffHeaderSize) return false;
  const int64_t position = temp_stream_tell(fr->stream);
  if (position < 0) return false;
  bool hit = false;
  unsigned char raw[kTiffHeaderSize];
  if (stream_read_at(fr->stream, 0, raw, sizeof(raw)) == sizeof(raw)) {
    const byte_view header(raw, sizeof(raw));
    const bool be = header.equals_text(0, "MM");
    if (be || header.equals_text(0, "II")) {
      walk_t w{};
      walk_init(w, fr, kProbeReadBudget);
      w.probing = true;
      w.target = off;
      const ifd_ctx_t ctx{IFD_TIFF, be, 0, nullptr};
      walk_dir(w, ctx, be ? header.be32(4) : header.le32(4), 0, kMaxIfdChain);
      hit = w.hit;
    }
  }
  // The file in progress goes on growing at its end; a stream that cannot
  // be put back must not take more blocks, so the header may end it.
  if (temp_stream_seek(fr->stream, position, SEEK_SET) != 0) return false;
  return hit;
}

void final_size_tif(file_recovery* fr) {
  unsigned char raw[kTiffHeaderSize];
  if (stream_read_at(fr->stream, 0, raw, sizeof(raw)) != sizeof(raw)) {
    fr->size = 0;
    return;
  }
  const byte_view header(raw, sizeof(raw));
  uint64_t end = 0;
  walk_t w{};
  walk_init(w, fr, kWalkReadBudget);
  const bool be = header.equals_text(0, "MM");
  if (be || header.equals_text(0, "II")) {
    const ifd_ctx_t ctx{IFD_TIFF, be, 0, nullptr};
    end = walk_dir(w, ctx, be ? header.be32(4) : header.le32(4), 0, kMaxIfdChain);
  }
  // Broken directories, or data they place beyond the carved bytes: the
  // file is not whole.
  if (end == 0 || end == kTiffWalkFailed || fr->size < end) {
    fr->size = 0;
    return;
  }
  // Something the walk cannot size may lie past its end: keep every byte.
  if (!w.sized) return;
  // Every byte the IFDs reference is inside: the file ends at the last one,
  // after the pad of Photoshop's last layer block when that comes last, or
  // at the pad byte after an odd end when its writer put one there.
  if (w.layers_len != 0 && w.layers_at + w.layers_len == end) {
    const uint64_t padded = photoshop_layers_end(fr->stream, w.layers_at, w.layers_len);
    if (padded > end && padded <= fr->size && zeros_at(fr->stream, end, padded - end)) end = padded;
  }
  if ((end & 1) != 0 && end + 1 <= fr->size && is_pad_byte(fr, end, w.data_end)) end++;
  fr->size = end;
}
