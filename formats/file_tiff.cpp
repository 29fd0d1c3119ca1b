// TIFF and the camera raw files that keep a TIFF header (DNG, Canon CR2,
// Nikon NEF, Pentax PEF, Kodak DCR, Sony SR2 and ARW), and the TIFF helpers
// that the JPEG, ORF, RW2 and HD Photo modules share.
//
// No block check: a TIFF grows until a header starts that its directories
// neither place nor cover (holds_tif, tiff_walk.cpp), or its size limit is
// reached. The final-size check (tiff_walk.cpp) then walks every IFD of the
// kept file and cuts it at the furthest byte the IFDs reference, when it
// could size everything they point to.
// Beyond the usual rule: "tif", "dng" and "arw" files are cut by that walk
// too, not only validated by it; anything it cannot size keeps every byte.
#include "formats/file_tiff.h"

#include <cstring>
#include <initializer_list>

#include "engine/carve/date_text.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kTifBe[4] = {'M', 'M', 0x00, 0x2A};
const unsigned char kTifLe[4] = {'I', 'I', 0x2A, 0x00};

constexpr uint32_t kTiffHeaderSize = 8;
constexpr uint32_t kTiffEntrySize = 12;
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

void fill_common(byte_view v, file_recovery* next) {
  next->file_time = tiff_date_from_exif(v);
  next->file_check = final_size_tif;
  next->holds = holds_tif;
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

int header_check_tif_be(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.be32(4) < kTiffHeaderSize) return 0;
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

int header_check_tif_le(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(4) < kTiffHeaderSize) return 0;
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
  register_magic(0, kTifBe, header_check_tif_be, tally);
  register_magic(0, kTifLe, header_check_tif_le, tally);
}
