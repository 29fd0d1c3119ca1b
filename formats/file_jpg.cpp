// JPEG pictures. The header check walks the header segments of the first
// block; the block checks follow the segments to the start of scan, scan the
// entropy-coded data for the end-of-image marker (going back to the segment
// walk between the scans of a progressive picture), and switch to the
// declared end of a Multi-Picture file; the final-size check re-reads the
// head of the kept file and verifies its marker structure.
//
// A header found inside a picture in progress is its own where its structure
// places it (holds_jpg): the thumbnail its Exif or Photoshop segment names,
// the next image its Multi-Picture index places, and, once the picture is
// complete, any header inside a segment its walk passed through. A header
// inside a segment still being walked is only claimed; one in the scan data
// ends the picture.
//
// Beyond the usual rule: a progressive picture is followed from scan to scan
// instead of being dropped, and a header inside a video is a frame only
// where the video's structure puts one. A picture cut in its scan data is
// kept without the empty blocks after it. A DCT stream with no quantisation
// table (a JPEG-compressed TIFF's strip) is no picture of its own.
#include "formats/file_jpg.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_psd.h"
#include "formats/file_tiff.h"
#include "formats/file_zip.h"
#include "formats/format_kit.h"
#include "formats/kept_peek.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kJpgSignature[3] = {0xFF, 0xD8, 0xFF};
// The XMP packet's namespace, right after an APP1 length.
const char kXmpId[] = "http://ns.adobe.com/xap/";
constexpr size_t kXmpIdLen = sizeof(kXmpId) - 1;  // 24
const unsigned char kMpfId[4] = {'M', 'P', 'F', 0x00};

constexpr uint8_t kSOF0 = 0xC0, kDHT = 0xC4, kDAC = 0xCC, kRST0 = 0xD0, kRST7 = 0xD7, kSOI = 0xD8, kEOI = 0xD9,
                  kSOS = 0xDA, kDQT = 0xDB, kDNL = 0xDC, kDRI = 0xDD, kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2,
                  kAPP12 = 0xEC, kAPP13 = 0xED, kAPP15 = 0xEF, kCOM = 0xFE;

// The final-size check verifies this much of the kept file.
constexpr uint64_t kVerifyBytes = 0x50000;
// Enough of a picture's head to hold its Exif and Photoshop segments.
constexpr uint64_t kExifHeadBytes = 0x20000;
// Photoshop's resource list in APP13, "Photoshop 3.0" and a NUL.
const unsigned char kPhotoshopId[14] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0x00};
// Header segments are walked this far at most; real files have a few dozen
// before SOS, among them the Multi-Picture index.
constexpr uint32_t kMaxSegments = 4096;
constexpr uint32_t kMpoReadSize = 512;
// MP index tags.
constexpr uint16_t kMpTagVersion = 0xB000, kMpTagImageCount = 0xB001, kMpTagEntries = 0xB002;
constexpr uint64_t kMpEntrySize = 16;

bool has_xmp_id(byte_view v, uint64_t off) { return v.equals(off, kXmpId, kXmpIdLen); }

// Whether the candidate's frame is coded with DCT and reaches its first
// scan with no quantisation table: an abbreviated stream, whose tables are
// kept elsewhere (a strip or tile of a JPEG-compressed TIFF keeps them in
// the TIFF's JPEGTables tag). No decoder can show such a stream on its own:
// it is no picture file, wherever it is found.
bool lacks_quant_tables(byte_view v) {
  bool dct = false, dqt = false;
  uint64_t i = 2;
  while (i + 4 < v.size) {
    if (v.u8(i) != 0xFF) return false;
    const uint8_t code = v.u8(i + 1);
    if (code == 0xFF) {
      i++;
      continue;
    }
    if (code == kSOS) return dct && !dqt;
    if (!jpg_marker_is_valid(code)) return false;
    if (code == kDQT) dqt = true;
    // SOF0-2, 5-6, 9-10 and 13-14; SOF3, 7, 11 and 15 are lossless.
    if (code == kSOF0 || code == 0xC1 || code == 0xC2 || code == 0xC5 || code == 0xC6 || code == 0xC9 ||
        code == 0xCA || code == 0xCD || code == 0xCE)
      dct = true;
    i += 2 + static_cast<uint64_t>(v.be16(i + 2));
  }
  return false;
}

// Walks the header segments from the window's cursor. after_scan: the
// segments between two scans, where anything but a table or SOS is damage.
int walk_segments(const unsigned char* buf, uint32_t buf_size, file_recovery* fr, bool after_scan) {
  const byte_view v(buf, buf_size);
  // A marker and its length are read once a byte follows them in the window.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, 5, &at) == WINDOW_INSIDE) {
    const uint64_t p = at;
    if (v.u8(p) != 0xFF) {
      if (after_scan) fr->error_at = fr->expected_size;
      return BLOCK_COMPLETE;
    }
    const uint8_t code = v.u8(p + 1);
    if (code == 0xFF) {
      fr->expected_size++;
      continue;
    }
    if (after_scan) {
      if (code == kEOI) {
        // A picture may end right after a table, though no encoder does this.
        fr->expected_size += 2;
        return BLOCK_COMPLETE;
      }
      const bool table = code == kDHT || code == kDQT || code == kDRI || code == kDAC || code == kDNL ||
                         code == kCOM || (code >= kAPP0 && code <= kAPP15) || code == kSOS;
      if (!table) {
        fr->error_at = fr->expected_size + 1;
        return BLOCK_COMPLETE;
      }
    }
    const uint64_t old = fr->expected_size;
    const uint32_t length = v.be16(p + 2);
    fr->expected_size += 2 + static_cast<uint64_t>(length);
    if (code == kSOF0 && jpg_validate_sof0(v, p) != 0) return BLOCK_COMPLETE;
    if (code == kDHT && jpg_validate_dht(v, p, static_cast<uint64_t>(length) + 2) != 0) {
      if (after_scan) fr->error_at = old + 2;
      return BLOCK_COMPLETE;
    }
    if (code == kSOS) {
      fr->block_check = block_check_jpg_scan;
      return block_check_jpg_scan(buf, buf_size, fr);
    }
    if (!after_scan && code == kAPP2 && p + 8 < v.size && v.equals(p + 4, kMpfId, sizeof(kMpfId))) {
      if (old >= fr->size && p + 2 + length > v.size) {
        // The index starts in the new block and runs past it: look at it
        // whole with the next block. (One that lies wholly inside is read
        // now: the next block may already hold another file's header.)
        fr->expected_size = old;
        return BLOCK_CONTINUE;
      }
      // The MP header starts 8 bytes after the marker; the segment ends 2 +
      // length bytes after it (or the window ends first).
      uint64_t seg_end = p + 2 + length;
      if (seg_end > v.size) seg_end = v.size;
      if (length > 12 && seg_end > p + 8) {
        const uint64_t end = jpg_measure_mpo(v.sub(p + 8, seg_end - p - 8), old + 8);
        if (end != 0) {
          fr->expected_size = end;
          fr->block_check = block_check_expected;
          fr->file_check = final_size_jpg_mpo;
          return BLOCK_CONTINUE;
        }
      }
    }
  }
  return BLOCK_CONTINUE;
}

// The Exif thumbnail at file offset t of the bytes read, v: it must start
// with SOI and have sound segments up to its SOS. False when damage was
// found (error_at set).
bool verify_thumbnail(file_recovery* fr, byte_view v, uint64_t t) {
  const uint64_t n = v.size;
  if (v.u8(t) != 0xFF) {
    fr->error_at = t;
    return false;
  }
  if (v.u8(t + 1) != kSOI) {
    fr->error_at = t + 1;
    return false;
  }
  if (t + 6 >= n) return true;
  uint64_t j = t + 2;
  while (j + 4 < n) {
    if (v.u8(j) != 0xFF) {
      fr->error_at = j;
      return false;
    }
    const uint8_t code = v.u8(j + 1);
    if (code == 0xFF) {
      j++;
      continue;
    }
    const uint64_t length = v.be16(j + 2);
    if (code == kDHT && jpg_validate_dht(v, j, length + 2) != 0) {
      fr->error_at = j + 2;
      return false;
    }
    const bool known = code == kSOS || code == kDQT || (code >= kSOF0 && code <= 0xCF) || code == kDRI ||
                       (code >= kAPP0 && code <= kAPP15) || code == kCOM;
    if (!known) {
      log_write(ENGINE_LOG_INFO, "%s thumb unknown marker 0x%02x at 0x%x\n", fr->path, code, static_cast<unsigned>(j));
      fr->error_at = j;
      return false;
    }
    j += 2 + length;
    if (code == kSOS) break;
  }
  return true;
}

}  // namespace

bool jpg_marker_is_valid(uint8_t code) {
  return code != 0x00 && code != 0x01 && code != kSOI && code != kEOI && code != kSOS && code != 0xDF;
}

void jpg_read_dimensions(byte_view pic, uint32_t* height, uint32_t* width) {
  *height = 0;
  *width = 0;
  if (pic.size <= 10) return;
  uint64_t i = 2;
  while (i + 8 < pic.size) {
    if (pic.u8(i) != 0xFF) return;
    const uint8_t code = pic.u8(i + 1);
    if (code == 0xFF) {
      i++;
      continue;
    }
    if (code == kSOF0) {
      *height = pic.be16(i + 5);
      *width = pic.be16(i + 7);
      return;
    }
    i += 2 + static_cast<uint64_t>(pic.be16(i + 2));
  }
}

int jpg_validate_dht(byte_view v, uint64_t i, uint64_t seg_size) {
  if (seg_size < 18) return 2;
  const uint64_t end = i + seg_size;
  uint64_t j = i + 4;
  while (j < v.size && j < end) {
    // Table class 0 (DC) or 1 (AC), table number 0 to 3.
    const uint8_t table = v.u8(j);
    if ((table >> 4) > 1 || (table & 0x0F) > 3) return 2;
    // The counts of codes of each length, 1 to 16 bits; those past the
    // bytes at hand add nothing.
    uint32_t codes = 0;
    for (uint64_t k = j + 1; k <= j + 16; k++) codes += v.u8(k);
    // At most 256 codes of at most 16 bits each.
    if (codes > 255) return 2;
    j += 17 + codes;
  }
  return j > end ? 2 : 0;
}

int jpg_validate_sof0(byte_view v, uint64_t i) {
  if (!v.has(i, 4)) return 0;
  const uint32_t length = v.be16(i + 2);
  if (length < 8) return 1;
  if (!v.has(i, 10)) return 0;
  const uint32_t precision = v.u8(i + 4);
  const uint32_t width = v.be16(i + 7);
  const uint32_t components = v.u8(i + 9);
  if (precision != 8 || width == 0 || components == 0 || length < 3 * components + 8) return 1;
  return 0;
}

namespace {

// The end of the last image the MP header mp (at file offset file_off)
// indexes, 0 when the index is invalid. starts, when given, receives the
// file offset of every image but the first (which starts the file).
uint64_t measure_mpo(bool be, byte_view mp, uint64_t file_off, std::vector<uint64_t>* starts = nullptr) {
  const uint64_t len = mp.size;
  const auto u16 = [&](uint64_t off) -> uint32_t { return be ? mp.be16(off) : mp.le16(off); };
  const auto u32 = [&](uint64_t off) -> uint64_t { return be ? mp.be32(off) : mp.le32(off); };
  const uint64_t ifd = u32(4);
  if (ifd + 2 >= len) return 0;
  const uint32_t entries = u16(ifd);
  uint64_t images = 0;
  uint64_t list_off = 0;
  for (uint32_t k = 0; k < entries; k++) {
    const uint64_t e = ifd + 2 + static_cast<uint64_t>(k) * 12;
    if (e + 12 > len) return 0;
    const uint32_t tag = u16(e);
    const uint32_t type = u16(e + 2);
    const uint64_t count = u32(e + 4);
    const uint64_t value = u32(e + 8);
    if (tag == kMpTagVersion) {
      if (type != 7 || count != 4) return 0;
    } else if (tag == kMpTagImageCount) {
      if (type != 4 || count != 1) return 0;
      images = value;
    } else if (tag == kMpTagEntries) {
      // 64-bit product: a huge image count cannot wrap into a small one.
      if (type != 7 || count != kMpEntrySize * images) return 0;
      list_off = value;
    }
  }
  if (list_off + kMpEntrySize * images > len) return 0;
  uint64_t last_end = 0;
  for (uint64_t k = 0; k < images; k++) {
    const uint64_t e = list_off + k * kMpEntrySize;
    const uint64_t size = u32(e + 4);
    const uint64_t offset = u32(e + 8);
    // Sizes and offsets are 32-bit fields of a 32-bit layout: an image that
    // would end past 4 GiB from the MP header makes the index invalid.
    uint64_t end = size + offset;
    if (end > UINT32_MAX) return 0;
    // The first image (offset 0) starts at the file's SOI; the others are
    // placed from the MP header.
    if (offset != 0) end = sat_add64(end, file_off);
    if (end == UINT64_MAX) return 0;
    if (end > last_end) last_end = end;
    if (starts != nullptr && offset != 0) starts->push_back(offset + file_off);
  }
  return last_end;
}

// The file offsets of the further images that the MP index among the
// header segments of v (the head of the kept file) places: empty when there
// is no valid index.
std::vector<uint64_t> mpo_image_starts(byte_view v) {
  std::vector<uint64_t> starts;
  uint64_t i = 2;
  while (i + 4 < v.size) {
    if (v.u8(i) != 0xFF) return starts;
    const uint8_t code = v.u8(i + 1);
    if (code == 0xFF) {
      i++;
      continue;
    }
    if (code == kSOS) return starts;
    const uint64_t length = v.be16(i + 2);
    if (code == kAPP2 && length > 12 && v.equals(i + 4, kMpfId, sizeof(kMpfId))) {
      const uint64_t seg_end = i + 2 + length < v.size ? i + 2 + length : v.size;
      const byte_view mp = v.sub(i + 8, seg_end > i + 8 ? seg_end - i - 8 : 0);
      const bool be = mp.equals_text(0, "MM");
      if ((be || mp.equals_text(0, "II")) && measure_mpo(be, mp, i + 8, &starts) == 0) starts.clear();
      return starts;
    }
    i += 2 + length;
  }
  return starts;
}

// Whether the MP index of the head v places one of the file's images at
// file offset off: a further image of a Multi-Picture file starts with its
// own Exif segment, and one that lands on a block boundary is that file's,
// not a new picture.
bool mpo_places_image(byte_view v, uint64_t off) {
  const std::vector<uint64_t> starts = mpo_image_starts(v);
  return std::find(starts.begin(), starts.end(), off) != starts.end();
}

// Whether a header segment of the picture that starts at file offset base
// of the kept copy places a thumbnail's JPEG data at file offset off: the
// Exif segment's (by its IFD1) or Photoshop's APP13 one. Reads the
// picture's head (its first limit - base bytes at most).
bool thumbnail_at(FILE* stream, uint64_t base, uint64_t limit, uint64_t off) {
  if (off <= base || limit <= base) return false;
  // An Exif segment is at most 64 KiB and follows at most a few small ones.
  const uint64_t span = limit - base < kExifHeadBytes ? limit - base : kExifHeadBytes;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[span]);
  const byte_view v(buf.get(), stream_read_at(stream, base, buf.get(), span));
  const uint64_t rel = off - base;
  uint64_t i = 2;
  while (i + 10 < v.size && i < rel) {
    if (v.u8(i) != 0xFF) return false;
    const uint8_t code = v.u8(i + 1);
    if (code == 0xFF) {
      i++;
      continue;
    }
    if (code == kSOS) return false;
    const uint64_t length = v.be16(i + 2);
    if (code == kAPP1 && length > 8 && v.equals_text(i + 4, "Exif")) {
      const uint64_t avail = v.size - i - 10;
      const byte_view tiff = v.sub(i + 10, length - 8 < avail ? length - 8 : avail);
      const bool be = tiff.equals_text(0, "MM");
      if (be || tiff.equals_text(0, "II")) {
        const uint64_t thumb = be ? tiff_find_tag_be(tiff, kTiffTagJpegOffset, nullptr)
                                  : tiff_find_tag_le(tiff, kTiffTagJpegOffset, nullptr);
        if (thumb != kTiffNoTag && i + 10 + thumb == rel) return true;
      }
    } else if (code == kAPP13 && v.equals(i + 4, kPhotoshopId, sizeof(kPhotoshopId))) {
      const uint64_t start = base + i + 4 + sizeof(kPhotoshopId);
      if (psd_resources_thumbnail_at(stream, start, base + i + 2 + length, limit, off)) return true;
    }
    i += 2 + length;
  }
  return false;
}

// Whether the header segments of the picture that starts at file offset
// base of the kept copy (its first limit bytes) pass over file offset off:
// off lies inside a segment's content, and the next marker follows that
// segment where its length says. (A segment's length alone only declares
// it; the marker after it shows the walk goes on through.)
bool segments_pass(FILE* stream, uint64_t base, uint64_t limit, uint64_t off) {
  kept_reader r(stream, limit, base + 2);
  for (uint32_t n = 0; n < kMaxSegments && r.ok(); n++) {
    const uint64_t at = r.pos();
    if (at >= off) return false;
    if (r.be(1) != 0xFF) return false;
    const uint8_t code = static_cast<uint8_t>(r.peek());
    if (code == 0xFF) continue;
    r.skip(1);
    if (code == kSOS || !jpg_marker_is_valid(code)) return false;
    const uint64_t length = r.be(2);
    if (!r.ok() || length < 2) return false;
    if (!r.skip(length - 2)) return false;
    if (off < r.pos()) return r.peek() == 0xFF && r.ok();
  }
  return false;
}

}  // namespace

uint64_t jpg_measure_mpo_be(byte_view mp, uint64_t mp_file_offset) { return measure_mpo(true, mp, mp_file_offset); }
uint64_t jpg_measure_mpo_le(byte_view mp, uint64_t mp_file_offset) { return measure_mpo(false, mp, mp_file_offset); }
uint64_t jpg_measure_mpo(byte_view mp, uint64_t mp_file_offset) {
  static const unsigned char kLe[4] = {'I', 'I', 0x2A, 0x00};
  static const unsigned char kBe[4] = {'M', 'M', 0x00, 0x2A};
  if (mp.equals(0, kLe, sizeof(kLe))) return jpg_measure_mpo_le(mp, mp_file_offset);
  if (mp.equals(0, kBe, sizeof(kBe))) return jpg_measure_mpo_be(mp, mp_file_offset);
  return 0;
}

int header_check_jpg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  (void)in_discovery;
  const byte_view v(buf, buf_size);
  if (v.size < 4) return 0;
  if (lacks_quant_tables(v)) return 0;
  // (Whatever file is in progress, a picture inside it is that file's to
  // hold: its holds function answers for an embedded thumbnail, a picture
  // of a document, a preview of a raw file, the next image of a
  // Multi-Picture file.)

  // Walk the header segments inside the buffer.
  uint64_t i = 2;
  uint64_t file_time = 0;
  while (i + 4 < v.size) {
    if (v.u8(i) != 0xFF) break;
    const uint8_t code = v.u8(i + 1);
    if (!jpg_marker_is_valid(code)) break;
    if (code == 0xFF) {
      i++;
      continue;
    }
    const uint64_t length = v.be16(i + 2);
    if (code == kAPP1 && i + 10 < v.size && length > 8) {
      const uint64_t avail = v.size - i - 10;
      file_time = tiff_date_from_exif(v.sub(i + 10, length - 8 < avail ? length - 8 : avail));
    }
    if (code == kDHT && jpg_validate_dht(v, i, length + 2) != 0) return 0;
    i += 2 + length;
  }
  // Accepted when the walk reached SOS, or when the header segments fill the
  // first block and the first 512 bytes (a walk that left the buffer did).
  const bool at_sos = i + 1 < v.size && v.u8(i + 1) == kSOS;
  if (!at_sos && (i + 1 < next->blocksize || i + 1 < 512)) return 0;

  file_recovery_clear(next);
  next->ext = "jpg";
  next->min_size = i;
  next->expected_size = 0;
  next->file_time = file_time;
  next->file_check = final_size_jpg;
  next->block_check = block_check_jpg;
  next->holds = holds_jpg;
  return 1;
}

hold_t holds_jpg(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t) {
  const bool complete = buf == nullptr;
  const bool mpo = fr->file_check == final_size_jpg_mpo;
  // While carving: the header segments being walked (a segment's length
  // reaches past off), or the extent a Multi-Picture index declares. The
  // scan data holds no header of the picture's own: FF D8 is no marker
  // there, and anything else met in it ends the picture.
  const bool in_segments = fr->block_check == block_check_jpg && off < fr->expected_size;
  const bool in_mpo = mpo && off < fr->expected_size;
  if (!complete && !in_segments && !in_mpo) return HOLD_NONE;
  bool proof = false;
  const uint64_t limit = fr->size;
  if (fr->stream != nullptr && !kept_peek(fr->stream, [&] {
        // The pictures of the file: the first at 0, and in a Multi-Picture
        // file the further ones its index places.
        std::vector<uint64_t> starts;
        if (mpo) {
          std::unique_ptr<unsigned char[]> head(new unsigned char[kExifHeadBytes]);
          const byte_view v(head.get(), stream_read_at(fr->stream, 0, head.get(), kExifHeadBytes));
          starts = mpo_image_starts(v);
          proof = std::find(starts.begin(), starts.end(), off) != starts.end();
        }
        starts.insert(starts.begin(), 0);
        // The last picture starting before off is the one off lies in.
        uint64_t base = 0;
        for (uint64_t st : starts)
          if (st < off && st >= base) base = st;
        // A thumbnail its Exif or Photoshop segment places there.
        if (!proof) proof = thumbnail_at(fr->stream, base, limit, off);
        // Once the picture is complete (and kept): its segments walked from
        // its start pass over off.
        if (!proof && complete) proof = segments_pass(fr->stream, base, limit, off);
        return true;
      }))
    return HOLD_NONE;
  if (proof) return HOLD_PROOF;
  // A segment's length covers it: claimed; the walk goes on to the marker
  // after the segment, and the final check over the whole head, so a
  // picture cut here is found out. Inside the further images of a
  // Multi-Picture file, which no check looks at again, nothing.
  return complete || in_segments ? HOLD_CLAIM : HOLD_NONE;
}

int block_check_jpg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  if (fr->expected_size == 0) fr->expected_size = 2;  // past SOI
  return walk_segments(buf, buf_size, fr, false);
}

int block_check_jpg_tables(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return walk_segments(buf, buf_size, fr, true);
}

int block_check_jpg_scan(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  if (fr->expected_size < 2) {
    fr->block_check = block_check_jpg;
    return block_check_jpg(buf, buf_size, fr);
  }
  const byte_view v(buf, buf_size);
  const uint64_t window_end = window_end_offset(fr, buf_size);
  // expected_size is the offset of the byte after the 0xFF being looked for:
  // each position p is decided by the pair (p - 1, p).
  static const uint8_t kFF = 0xFF;
  uint32_t pair = 0;
  while (window_locate(fr, buf_size, fr->expected_size - 1, 2, &pair) == WINDOW_INSIDE) {
    const uint64_t p = pair + 1;
    // The pairs from (p - 1, p) to the window's last two bytes.
    const uint64_t ff = v.sub(p - 1, v.size - p).find(0, &kFF, 1);
    if (ff == byte_view::npos) {
      fr->expected_size = window_end;
      break;
    }
    const uint64_t at = p + ff;  // the byte after the 0xFF
    fr->expected_size += ff;
    const uint8_t code = v.u8(at);
    if (code == kEOI) {
      fr->expected_size++;
      return BLOCK_COMPLETE;
    }
    // A restart marker, a stuffed zero, or a fill byte: any marker may
    // follow any number of 0xFF bytes (ITU-T T.81, B.1.1.2), so the pair
    // after a fill byte is decided in its turn.
    if ((code >= kRST0 && code <= kRST7) || code == 0x00 || code == 0xFF) {
      fr->expected_size++;
      continue;
    }
    if (code == kSOS || code == kDHT || code == kDQT || code == kDRI || code == kDAC || code == kDNL) {
      // Another scan or the tables in front of it: a progressive or
      // multi-scan picture. Walk those segments from the marker on.
      fr->expected_size -= 1;
      fr->block_check = block_check_jpg_tables;
      return block_check_jpg_tables(buf, buf_size, fr);
    }
    fr->error_at = fr->expected_size;
    return BLOCK_COMPLETE;
  }
  return BLOCK_CONTINUE;
}

void jpg_verify_structure(file_recovery* fr) {
  // Left unzeroed: the view covers only the bytes read, and zeroing 320 KiB
  // for every picture (most are a block or two) cost more than the check.
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kVerifyBytes]);
  const byte_view v(buf.get(), stream_read_at(fr->stream, 0, buf.get(), kVerifyBytes));
  fr->extra = 0;
  if (v.empty()) return;
  const uint64_t n = v.size;
  fr->error_at = 0;

  // A picture header with Exif (not XMP) or APP12 on a block boundary: a new
  // picture started there, and the carved data belongs to two files, unless
  // the file's own MP index puts one of its images there.
  if (fr->blocksize != 0) {
    for (uint64_t off = fr->blocksize; off < n; off += fr->blocksize) {
      if (!v.equals(off, kJpgSignature, sizeof(kJpgSignature)) || off + 3 >= n) continue;
      const uint8_t code = v.u8(off + 3);
      if (((code == kAPP1 && !has_xmp_id(v, off + 6)) || code == kAPP12) && !mpo_places_image(v, off)) {
        fr->error_at = off;
        break;
      }
    }
  }

  uint64_t i = 2;
  bool reached_sos = false;
  bool stopped = false;
  while (n > 6 && i + 4 < n && (fr->error_at == 0 || i < fr->error_at)) {
    if (v.u8(i) != 0xFF) {
      fr->error_at = i;
      stopped = true;
      break;
    }
    const uint8_t code = v.u8(i + 1);
    if (code == 0xFF) {
      i++;
      continue;
    }
    if (code == kSOS) {
      reached_sos = true;
      break;
    }
    const uint64_t length = v.be16(i + 2);
    if (code == kAPP1 && i + 10 < n && length > 8) {
      const uint64_t avail = n - i - 10;
      const byte_view tiff = v.sub(i + 10, length - 8 < avail ? length - 8 : avail);
      if (fr->file_time == 0) fr->file_time = tiff_date_from_exif(tiff);
      const bool be = tiff.equals_text(0, "MM");
      const bool le = tiff.equals_text(0, "II");
      // Metadata that cannot be parsed never costs the picture: an IFD
      // that is no IFD (entries of unknown types), or a thumbnail whose
      // extent leaves the segment, is not looked at further; nor is one 0
      // bytes long (Photoshop CS4 writes so when there is no thumbnail). A
      // thumbnail that lies inside its segment and is damaged is another
      // matter: the segment's blocks are not the picture's own.
      if (be || le) {
        uint64_t unknown = 0;
        const uint64_t thumb_off = be ? tiff_find_tag_be(tiff, kTiffTagJpegOffset, &unknown)
                                      : tiff_find_tag_le(tiff, kTiffTagJpegOffset, &unknown);
        const uint64_t thumb_len = be ? tiff_find_tag_be(tiff, kTiffTagJpegLength, &unknown)
                                      : tiff_find_tag_le(tiff, kTiffTagJpegLength, &unknown);
        const bool inside = thumb_off != kTiffNoTag && thumb_len != kTiffNoTag && thumb_len != 0 &&
                            thumb_off + thumb_len <= length - 8;
        if (unknown == 0 && inside) {
          const uint64_t t = i + 10 + thumb_off;
          if (t < n - 1 && !verify_thumbnail(fr, v, t)) return;
        }
      }
    } else if (code == kDHT && jpg_validate_dht(v, i, length + 2) != 0) {
      fr->error_at = i + 2;
      stopped = true;
      break;
    } else {
      const bool known = code == kDQT || (code >= kSOF0 && code <= 0xCF) || code == kDRI ||
                         (code >= kAPP0 && code <= kAPP15) || code == kCOM;
      if (!known) {
        log_write(ENGINE_LOG_INFO, "%s unknown marker 0x%02x at 0x%x\n", fr->path, code, static_cast<unsigned>(i + 1));
        fr->error_at = i + 1;
        stopped = true;
        break;
      }
    }
    i += 2 + length;
  }
  // The whole file was read and its last header segment runs past its end.
  if (!reached_sos && !stopped && i > n && n < kVerifyBytes) fr->error_at = n;
}

void final_size_jpg(file_recovery* fr) {
  const uint64_t carved = fr->size;
  if (fr->expected_size <= 2) fr->expected_size = 0;
  fr->size = 0;
  if (fr->expected_size == 0) fr->error_at = 0;
  if (fr->error_at != 0) return;
  jpg_verify_structure(fr);
  if (fr->error_at != 0) return;
  // An end beyond the carved bytes (a segment length that runs past what was
  // carved before another header closed the file) is not all there.
  if (fr->expected_size > carved) return;
  // The scan data ran on to the end of the carved bytes without an end
  // marker: the picture was cut, and is kept as the partial picture its data
  // makes, up to its last block that holds any. Whole blocks of zeros after
  // the cut are free space: keeping them would bring back the rest of the
  // card (or 50 MiB) as the picture, and dropping them loses no byte that
  // is not zero.
  if (fr->expected_size == carved && fr->data_end < carved && carved >= 2) {
    unsigned char last[2] = {0, 0};
    if (stream_read_at(fr->stream, carved - 2, last, 2) != 2 || last[0] != 0xFF || last[1] != kEOI)
      fr->expected_size = fr->data_end;
  }
  fr->size = fr->expected_size;
}

void final_size_jpg_mpo(file_recovery* fr) {
  const uint64_t carved = fr->size;
  final_size_jpg(fr);
  if (fr->size == 0) return;
  fr->size = carved;
  uint64_t off = 2;
  for (uint32_t step = 0; step < kMaxSegments; step++) {
    unsigned char seg[kMpoReadSize];
    const byte_view s(seg, stream_read_at(fr->stream, off, seg, sizeof(seg)));
    if (!s.has(0, 8) || s.u8(0) != 0xFF || s.u8(1) == kSOS) {
      fr->size = 0;
      return;
    }
    const uint64_t length = s.be16(2);
    if (s.u8(1) == kAPP2 && s.equals(4, kMpfId, sizeof(kMpfId))) {
      // The MP header runs from byte 8 to the segment's end, 2 + length.
      const uint64_t seg_end = 2 + length < s.size ? 2 + length : s.size;
      if (seg_end < 14) {
        fr->size = 0;
        return;
      }
      const uint64_t end = jpg_measure_mpo(s.sub(8, seg_end - 8), off + 8);
      fr->size = end > carved ? 0 : end;
      return;
    }
    off += 2 + length;
  }
  fr->size = 0;
}

void register_jpg(format_tally_t* tally) {
  register_magic(0, kJpgSignature, header_check_jpg, tally);
}
