// TIFF and the camera raw files that keep a TIFF header (DNG, Canon CR2,
// Nikon NEF, Pentax PEF, Kodak DCR, Sony SR2 and ARW), and the TIFF helpers
// that the JPEG, ORF, RW2 and HD Photo modules share.
//
// No block check: a TIFF grows until another header starts or its size limit
// is reached. The final-size check then walks every IFD of the kept file and
// cuts it at the furthest byte the IFDs reference.
#include "formats/file_tiff.h"

#include <cstring>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kTifBe[4] = {'M', 'M', 0x00, 0x2A};
const unsigned char kTifLe[4] = {'I', 'I', 0x2A, 0x00};

// Fuji's raw files hold a little-endian TIFF header with this start; it is
// part of the Fuji file, not a picture of its own.
const unsigned char kRafInnerTiff[15] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                                         0x01, 0x00, 0x00, 0xF0, 0x0D, 0x00, 0x01};

constexpr uint32_t kTiffHeaderSize = 8;
constexpr uint32_t kTiffEntrySize = 12;
// An IFD is read in one piece of at most this many bytes (681 entries).
constexpr uint32_t kIfdReadSize = 8192;
// Sub-IFDs nest this deep at most; real files use two levels.
constexpr uint32_t kMaxIfdDepth = 4;
// Chains of next IFDs are followed this far at most; a loop in the chain
// stops here. Multi-page files rarely hold more than a few hundred pages.
constexpr uint32_t kMaxIfdChain = 4096;
// Sub-IFD offset lists are read up to this many entries.
constexpr uint32_t kMaxSubIfds = 32;
// Strip and tile arrays are read in pieces of this many values.
constexpr uint32_t kStripChunk = 2048;

// Fields in the header's byte order.
inline uint16_t tiff16(bool be, byte_view v, uint64_t off) { return be ? v.be16(off) : v.le16(off); }
inline uint32_t tiff32(bool be, byte_view v, uint64_t off) { return be ? v.be32(off) : v.le32(off); }

uint64_t ifd_find(bool be, byte_view tiff, uint64_t ifd, uint16_t tag, uint64_t* unknown) {
  // The IFD lies after the header start with its count and first entry inside.
  if (ifd == 0 || !tiff.has(ifd, 14)) return kTiffNoTag;
  const uint32_t n = tiff16(be, tiff, ifd);
  for (uint32_t i = 0; i < n; i++) {
    const uint64_t e = ifd + 2 + static_cast<uint64_t>(i) * kTiffEntrySize;
    if (!tiff.has(e, kTiffEntrySize)) break;
    const uint16_t etag = tiff16(be, tiff, e);
    const uint16_t type = tiff16(be, tiff, e + 2);
    if (type > 18 && unknown != nullptr && (*unknown == 0 || e + 3 < *unknown)) *unknown = e + 3;
    if (etag == tag) return tiff32(be, tiff, e + 8);
  }
  return kTiffNoTag;
}

uint64_t find_tag(bool be, byte_view tiff, uint16_t tag, uint64_t* unknown) {
  if (tiff.size < kTiffHeaderSize) return kTiffNoTag;
  const uint64_t ifd0 = tiff32(be, tiff, 4);
  if (!tiff.has(ifd0, 14)) return kTiffNoTag;
  uint64_t v = ifd_find(be, tiff, ifd0, tag, unknown);
  if (v != kTiffNoTag) return v;
  const uint64_t exif = ifd_find(be, tiff, ifd0, kTiffTagExifIfd, unknown);
  if (exif != kTiffNoTag) {
    v = ifd_find(be, tiff, exif, tag, unknown);
    if (v != kTiffNoTag) return v;
  }
  const uint64_t next_at = ifd0 + 2 + static_cast<uint64_t>(tiff16(be, tiff, ifd0)) * kTiffEntrySize;
  if (tiff.has(next_at, 4)) {
    const uint64_t ifd1 = tiff32(be, tiff, next_at);
    if (ifd1 != 0) return ifd_find(be, tiff, ifd1, tag, unknown);
  }
  return kTiffNoTag;
}

// True when the text at off (n bytes, as given) lies inside and matches.
bool text_at(byte_view v, uint64_t off, const char* text, size_t n) {
  return off != kTiffNoTag && v.equals(off, text, n);
}

bool current_is(const file_recovery* current, const format_descriptor_t* d) {
  return current != nullptr && current->tally != nullptr && current->tally->descriptor == d;
}

// ---- The walk over the kept file ----

struct array_entry_t {
  bool present;
  uint16_t type;
  uint32_t count;
  uint32_t value;            // offset of the values, when they do not fit the entry
  unsigned char inline_[4];  // the entry's value bytes, when they do
};

struct walk_t {
  FILE* stream;
  bool be;
  const char* ext;
  // Bytes the walk may still read. Sub-IFD lists that point back at their
  // own IFD could otherwise make a few bytes cost millions of reads.
  size_t budget;
};

// A walk reads each IFD once and each strip array once in a sound file;
// this is far above what any real file needs.
constexpr size_t kWalkReadBudget = 256u << 20;

uint64_t walk_chain(walk_t& w, uint32_t ifd_off, uint32_t depth, uint32_t chain);

// Reads n values of an array entry (SHORT or LONG, inline in the entry or
// at its offset) from value index first on. False on a short read or when
// the walk's read budget is spent.
bool read_values(walk_t& w, const array_entry_t& a, uint32_t first, uint32_t n, std::vector<uint32_t>* out) {
  const uint32_t width = a.type == 3 ? 2 : 4;
  out->resize(n);
  if (static_cast<uint64_t>(a.count) * width <= 4) {
    for (uint32_t i = 0; i < n; i++) {
      const uint64_t at = static_cast<uint64_t>(first + i) * width;
      (*out)[i] = width == 2 ? tiff16(w.be, byte_view(a.inline_, 4), at) : tiff32(w.be, byte_view(a.inline_, 4), at);
    }
    return true;
  }
  const size_t bytes = static_cast<size_t>(n) * width;
  if (bytes > w.budget) return false;
  w.budget -= bytes;
  std::vector<unsigned char> raw(bytes);
  const uint64_t at = static_cast<uint64_t>(a.value) + static_cast<uint64_t>(first) * width;
  if (stream_read_at(w.stream, at, raw.data(), bytes) != bytes) return false;
  const byte_view values(raw.data(), bytes);
  for (uint32_t i = 0; i < n; i++)
    (*out)[i] = width == 2 ? tiff16(w.be, values, i * 2ull) : tiff32(w.be, values, i * 4ull);
  return true;
}

// End of an array of strips or tiles: the largest offset + byte count, in
// 64-bit sums. SHORT arrays are as valid as LONG ones.
uint64_t strips_end(walk_t& w, const array_entry_t& offsets, const array_entry_t& counts) {
  const auto ok_type = [](uint16_t t) { return t == 3 || t == 4; };
  if (offsets.count == 0 || offsets.count != counts.count || !ok_type(offsets.type) || !ok_type(counts.type))
    return kTiffWalkFailed;
  std::vector<uint32_t> offs, lens;
  uint64_t end = 0;
  for (uint32_t done = 0; done < offsets.count;) {
    const uint32_t n = offsets.count - done < kStripChunk ? offsets.count - done : kStripChunk;
    if (!read_values(w, offsets, done, n, &offs) || !read_values(w, counts, done, n, &lens)) return kTiffWalkFailed;
    for (uint32_t i = 0; i < n; i++) {
      const uint64_t e = static_cast<uint64_t>(offs[i]) + lens[i];
      if (e > end) end = e;
    }
    done += n;
  }
  return end;
}

// Walks one IFD and its sub-IFDs. *next gets the offset of the next IFD in
// the chain (0 when none).
uint64_t walk_one(walk_t& w, uint32_t ifd_off, uint32_t depth, uint32_t* next) {
  *next = 0;
  if (depth > kMaxIfdDepth || ifd_off < kTiffHeaderSize) return kTiffWalkFailed;
  if (w.budget < kIfdReadSize) return kTiffWalkFailed;
  w.budget -= kIfdReadSize;
  std::vector<unsigned char> buf(kIfdReadSize);
  const size_t got = stream_read_at(w.stream, ifd_off, buf.data(), buf.size());
  if (got < 2) return kTiffWalkFailed;
  const byte_view ifd(buf.data(), got);
  const uint32_t declared = tiff16(w.be, ifd, 0);
  uint32_t n = declared;
  if (n > (got - 2) / kTiffEntrySize) n = static_cast<uint32_t>((got - 2) / kTiffEntrySize);
  if (n == 0) return kTiffWalkFailed;

  // The IFD itself, with its next-IFD offset, is part of the file.
  uint64_t end = static_cast<uint64_t>(ifd_off) + 2 + static_cast<uint64_t>(declared) * kTiffEntrySize + 4;
  const auto candidate = [&end](uint64_t e) {
    if (e > end) end = e;
  };
  uint32_t strip_off = 0, strip_len = 0, tile_off = 0, tile_len = 0, thumb_off = 0, thumb_len = 0;
  uint32_t image_off = 0, image_len = 0, alpha_off = 0, alpha_len = 0;
  array_entry_t strip_offs{}, strip_lens{}, tile_offs{}, tile_lens{};
  uint32_t prev_tag = 0, disorder = 0;
  const bool sony_sr2 = !w.be && strcmp(w.ext, "sr2") == 0;
  const bool sony_arw = !w.be && strcmp(w.ext, "arw") == 0;

  for (uint32_t i = 0; i < n; i++) {
    const uint64_t e = 2 + static_cast<uint64_t>(i) * kTiffEntrySize;
    const uint16_t tag = tiff16(w.be, ifd, e);
    const uint16_t type = tiff16(w.be, ifd, e + 2);
    const uint32_t count = tiff32(w.be, ifd, e + 4);
    const uint32_t value = tiff32(w.be, ifd, e + 8);
    const byte_view raw = ifd.sub(e + 8, 4);
    // Tags ascend; one slip per IFD is tolerated (Sony's SR2 writer slips often).
    if (tag < prev_tag && ++disorder > 1 && !sony_sr2) return kTiffWalkFailed;
    prev_tag = tag;
    const uint64_t bytes = static_cast<uint64_t>(count) * tiff_type_width(type);
    if (bytes > 4) candidate(static_cast<uint64_t>(value) + bytes);

    if (count == 1 && bytes <= 4) {
      const uint32_t v = w.be ? tiff_read_value_be(type, raw) : tiff_read_value_le(type, raw);
      switch (tag) {
        case kTiffTagStripOffsets: strip_off = v; break;
        case kTiffTagStripByteCounts: strip_len = v; break;
        case kTiffTagTileOffsets: tile_off = v; break;
        case kTiffTagTileByteCounts: tile_len = v; break;
        case kTiffTagJpegOffset: thumb_off = v; break;
        case kTiffTagJpegLength: thumb_len = v; break;
        case kTiffTagImageOffset: image_off = v; break;
        case kTiffTagImageByteCount: image_len = v; break;
        case kTiffTagAlphaOffset: alpha_off = v; break;
        case kTiffTagAlphaByteCount: alpha_len = v; break;
        case kTiffTagSubIfds:
        case kTiffTagPrivateIfd:
        case kTiffTagExifIfd: {
          if (tag == kTiffTagSubIfds && sony_arw) {
            candidate(v);
            break;
          }
          const uint64_t sub = walk_chain(w, v, depth + 1, kMaxIfdChain);
          if (sub == kTiffWalkFailed) return kTiffWalkFailed;
          candidate(sub);
          break;
        }
        case kTiffTagGpsIfd:
        case kTiffTagInteropIfd: {
          // Pointers to small IFDs that writers may put last; a broken one
          // does not spoil the picture.
          const uint64_t sub = walk_chain(w, v, depth + 1, kMaxIfdChain);
          if (sub != kTiffWalkFailed) candidate(sub);
          break;
        }
        default: break;
      }
    } else if (count > 1) {
      array_entry_t a{true, type, count, value, {raw.u8(0), raw.u8(1), raw.u8(2), raw.u8(3)}};
      switch (tag) {
        case kTiffTagStripOffsets: strip_offs = a; break;
        case kTiffTagStripByteCounts: strip_lens = a; break;
        case kTiffTagTileOffsets: tile_offs = a; break;
        case kTiffTagTileByteCounts: tile_lens = a; break;
        case kTiffTagSubIfds:
        case kTiffTagPrivateIfd:
        case kTiffTagExifIfd: {
          if (type != 4 && type != 13) break;
          const uint32_t k = count < kMaxSubIfds ? count : kMaxSubIfds;
          unsigned char list[kMaxSubIfds * 4];
          if (stream_read_at(w.stream, value, list, k * 4u) != k * 4u) return kTiffWalkFailed;
          const byte_view offs(list, k * 4u);
          for (uint32_t j = 0; j < k; j++) {
            const uint64_t sub = walk_chain(w, tiff32(w.be, offs, j * 4ull), depth + 1, kMaxIfdChain);
            if (sub == kTiffWalkFailed) return kTiffWalkFailed;
            candidate(sub);
          }
          break;
        }
        default: break;
      }
    }
  }

  if (alpha_len != 0) candidate(static_cast<uint64_t>(alpha_len) + alpha_off);
  if (image_len != 0) candidate(static_cast<uint64_t>(image_len) + image_off);
  if (thumb_len != 0) candidate(static_cast<uint64_t>(thumb_len) + thumb_off);
  if (strip_len != 0 && strip_off != 0xFFFFFFFFu) candidate(static_cast<uint64_t>(strip_len) + strip_off);
  if (tile_len != 0 && tile_off != 0xFFFFFFFFu) candidate(static_cast<uint64_t>(tile_len) + tile_off);
  if (strip_offs.present && strip_lens.present) {
    const uint64_t s = strips_end(w, strip_offs, strip_lens);
    if (s == kTiffWalkFailed) return kTiffWalkFailed;
    candidate(s);
  }
  if (tile_offs.present && tile_lens.present) {
    const uint64_t s = strips_end(w, tile_offs, tile_lens);
    if (s == kTiffWalkFailed) return kTiffWalkFailed;
    candidate(s);
  }
  const uint64_t next_at = 2 + static_cast<uint64_t>(n) * kTiffEntrySize;
  if (ifd.has(next_at, 4)) *next = tiff32(w.be, ifd, next_at);
  return end;
}

// Walks the IFD at ifd_off, then the chain of next IFDs after it, one by one
// (no recursion, so a long chain costs no stack). A broken IFD further down
// the chain ends the chain without failing the walk. chain_left counts the
// steps still allowed.
uint64_t walk_chain(walk_t& w, uint32_t ifd_off, uint32_t depth, uint32_t chain_left) {
  uint32_t next = 0;
  uint64_t end = walk_one(w, ifd_off, depth, &next);
  if (end == kTiffWalkFailed) return kTiffWalkFailed;
  for (uint32_t steps = 0; next != 0 && steps < chain_left; steps++) {
    const uint32_t at = next;
    const uint64_t e = walk_one(w, at, depth, &next);
    if (e == kTiffWalkFailed) break;
    if (e > end) end = e;
  }
  return end;
}

uint64_t walk_ifd(file_recovery* fr, bool be, uint32_t ifd_off, uint32_t depth, uint32_t chain) {
  walk_t w{fr->stream, be, fr->ext != nullptr ? fr->ext : "", kWalkReadBudget};
  if (chain > kMaxIfdChain) return kTiffWalkFailed;
  return walk_chain(w, ifd_off, depth, kMaxIfdChain - chain);
}

void fill_common(byte_view v, file_recovery* next) {
  next->file_time = tiff_date_from_exif(v);
  next->file_check = final_size_tif;
}

int accept_while_jpeg(const file_recovery* current, const file_recovery* next) {
  // Inside a JPEG this is most likely its Exif block or a thumbnail.
  if (current_is(current, &format_jpg)) return header_ignored_adv(current, next);
  return 1;
}

}  // namespace

uint32_t tiff_type_width(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

uint32_t tiff_read_value_be(uint16_t type, byte_view value) {
  switch (type) {
    case 1: return value.u8(0);
    case 3: return value.be16(0);
    case 4: case 13: return value.be32(0);
    default: return 0;
  }
}

uint32_t tiff_read_value_le(uint16_t type, byte_view value) {
  switch (type) {
    case 1: return value.u8(0);
    case 3: return value.le16(0);
    case 4: case 13: return value.le32(0);
    default: return 0;
  }
}

uint64_t tiff_find_tag_be(byte_view tiff, uint16_t tag, uint64_t* unknown) {
  return find_tag(true, tiff, tag, unknown);
}
uint64_t tiff_find_tag_le(byte_view tiff, uint16_t tag, uint64_t* unknown) {
  return find_tag(false, tiff, tag, unknown);
}
uint64_t tiff_ifd_find_be(byte_view tiff, uint64_t ifd_off, uint16_t tag, uint64_t* unknown) {
  return ifd_find(true, tiff, ifd_off, tag, unknown);
}
uint64_t tiff_ifd_find_le(byte_view tiff, uint64_t ifd_off, uint16_t tag, uint64_t* unknown) {
  return ifd_find(false, tiff, ifd_off, tag, unknown);
}

uint64_t tiff_date_from_exif(byte_view tiff) {
  bool be;
  if (tiff.equals_text(0, "MM")) {
    be = true;
  } else if (tiff.equals_text(0, "II")) {
    be = false;
  } else {
    return 0;
  }
  for (uint16_t tag : {kTiffTagDateTimeOriginal, kTiffTagDateTimeDigitized, kTiffTagDateTime}) {
    const uint64_t off = find_tag(be, tiff, tag, nullptr);
    const uint8_t* date = off != kTiffNoTag ? tiff.ptr(off, 19) : nullptr;
    if (date == nullptr) continue;
    char text[20];
    memcpy(text, date, 19);
    text[19] = 0;
    return date19_to_time(text);
  }
  return 0;
}

uint64_t tiff_walk_ifd_be(file_recovery* fr, uint32_t ifd_off, uint32_t depth, uint32_t chain) {
  return walk_ifd(fr, true, ifd_off, depth, chain);
}
uint64_t tiff_walk_ifd_le(file_recovery* fr, uint32_t ifd_off, uint32_t depth, uint32_t chain) {
  return walk_ifd(fr, false, ifd_off, depth, chain);
}

void final_size_tif(file_recovery* fr) {
  unsigned char raw[kTiffHeaderSize];
  if (stream_read_at(fr->stream, 0, raw, sizeof(raw)) != sizeof(raw)) {
    fr->size = 0;
    return;
  }
  const byte_view header(raw, sizeof(raw));
  uint64_t end = 0;
  if (header.equals_text(0, "II")) {
    end = tiff_walk_ifd_le(fr, header.le32(4), 0, 0);
  } else if (header.equals_text(0, "MM")) {
    end = tiff_walk_ifd_be(fr, header.be32(4), 0, 0);
  }
  if (end == 0 || end == kTiffWalkFailed || fr->size < end) {
    fr->size = 0;
    return;
  }
  // Every byte the IFDs reference is inside: the file ends at the last one,
  // or at the word boundary after it, since TIFF keeps its offsets even and
  // writers that put data last pad the file to an even length.
  if ((end & 1) != 0 && end + 1 <= fr->size) end++;
  fr->size = end;
}

int header_check_tif_be(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                        const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.be32(4) < kTiffHeaderSize) return 0;
  if (!accept_while_jpeg(current, next)) return 0;
  file_recovery_clear(next);
  next->ext = "tif";
  if (tiff_find_tag_be(v, kTiffTagDngVersion, nullptr) != kTiffNoTag) {
    next->ext = "dng";
  } else {
    const uint64_t make = tiff_find_tag_be(v, kTiffTagMake, nullptr);
    // The maker's text must start more than 20 bytes before the buffer's end.
    if (make != kTiffNoTag && make + 20 < v.size) {
      if (text_at(v, make, "PENTAX Corporation ", 20) || text_at(v, make, "PENTAX             ", 20)) {
        next->ext = "pef";
      } else if (text_at(v, make, "NIKON CORPORATION", 18)) {
        next->ext = "nef";
      } else if (text_at(v, make, "Kodak", 6)) {
        next->ext = "dcr";
      }
    }
  }
  fill_common(v, next);
  return 1;
}

int header_check_tif_le(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                        const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(4) < kTiffHeaderSize) return 0;
  if (current_is(current, &format_raf) && v.equals(0, kRafInnerTiff, sizeof(kRafInnerTiff))) {
    note_skipped_header(next);
    return 0;
  }
  if (!accept_while_jpeg(current, next)) return 0;
  file_recovery_clear(next);
  next->ext = "tif";
  // Canon's CR2 marks itself right after the TIFF header: "CR", version 2.
  static const unsigned char kCr2[3] = {'C', 'R', 2};
  if (v.equals(8, kCr2, sizeof(kCr2))) {
    next->ext = "cr2";
  } else if (tiff_find_tag_le(v, kTiffTagDngVersion, nullptr) != kTiffNoTag) {
    next->ext = "dng";
  } else {
    const uint64_t make = tiff_find_tag_le(v, kTiffTagMake, nullptr);
    if (make != kTiffNoTag && make + 5 < v.size) {
      if (text_at(v, make, "SONY", 5)) {
        next->ext = "sr2";
      } else if (text_at(v, make, "SONY ", 5)) {
        next->ext = "arw";
      }
    }
  }
  fill_common(v, next);
  return 1;
}

void register_tif(format_tally_t* tally) {
  header_sig_register(0, kTifBe, sizeof(kTifBe), header_check_tif_be, tally);
  header_sig_register(0, kTifLe, sizeof(kTifLe), header_check_tif_le, tally);
}
