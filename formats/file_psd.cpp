// Photoshop documents: PSD (version 1) and the large-document PSB (version
// 2). After the 26-byte header come three length-prefixed sections (colour
// mode data, image resources, layer and mask information) and then the
// image data, whose compressed length no field gives. The sections are
// followed block by block. After them the image data cannot be longer than
// the header allows (its compression field, RLE's row-count table, and every
// row at its largest: raw, PackBits' worst case or deflate's): the document
// ends there at the latest, and its final size is cut to that bound for the
// compression it names. A document that ends before its sections are passed
// is cut short and dropped.
//
// A header found inside a document in progress (holds_psd) is its own where
// its image resources place their thumbnail; anywhere else it ends the
// document.
//
// Beyond the usual rule: after the sections, the image data is bounded by what
// the header allows and the document cut to that bound.
#include <cstdint>
#include <cstdio>

#include "formats/file_psd.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/temp_stream.h"
#include "formats/format_kit.h"
#include "formats/kept_peek.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kPsdMagic[6] = {'8', 'B', 'P', 'S', 0x00, 0x01};
const unsigned char kPsbMagic[6] = {'8', 'B', 'P', 'S', 0x00, 0x02};

constexpr uint32_t kHeaderSize = 26;
constexpr uint32_t kMaxChannels = 56;
constexpr uint32_t kPsdMaxSide = 30000;
constexpr uint32_t kPsbMaxSide = 300000;

// Image resources: "8BIM" blocks; the thumbnail is resource 1036 (1033 in
// Photoshop 4, which stores its pixels as BGR), whose data is a 28-byte
// header (format, sizes, depth) and then the JFIF picture.
constexpr uint64_t kResourceSignature = 0x3842494D;  // "8BIM"
constexpr uint64_t kThumbnailResource = 1036, kThumbnailResourcePs4 = 1033;
constexpr uint64_t kThumbnailHeader = 28;
// A resources section of real documents holds a few dozen resources.
constexpr uint32_t kMaxResources = 8192;

// The image data's rows (channels x height) and bytes per raw row, for the
// bound after the sections.
struct image_rows_t {
  uint64_t rows, row_bytes;
};

// What the header allows a document's image data, kept on its file: the
// largest image data (channels x height x width x depth / 8) and its rows.
struct image_bounds_t {
  uint64_t image_max = 0;
  image_rows_t rows{};
};

// The bounds of fr's document; none (zeros) before its first block check.
image_bounds_t bounds_of(const file_recovery* fr) {
  const image_bounds_t* b = fr->state.get<image_bounds_t>();
  return b != nullptr ? *b : image_bounds_t{};
}

constexpr uint64_t kCompressionField = 2;  // u16 after the sections
enum : uint16_t { kRaw = 0, kRle = 1, kZip = 2, kZipPredicted = 3 };

// Largest image data (after the compression field) for a compression, or
// UINT64_MAX for a value no writer uses (no bound then).
uint64_t image_data_bound(const image_rows_t& r, uint16_t compression, bool psb) {
  const uint64_t raw = r.rows * r.row_bytes;  // below 2^60: 56 x 300000 x 300000 x 8191
  switch (compression) {
    case kRaw:
      return raw;
    case kRle:
      // A u16 (PSB: u32) byte count per row, then PackBits rows, which grow
      // by at most one byte per 128.
      return r.rows * (psb ? 4 : 2) + r.rows * (r.row_bytes + (r.row_bytes + 127) / 128);
    case kZip:
    case kZipPredicted:
      // Deflate's worst case (stored blocks) with the zlib wrapper.
      return raw + (raw >> 12) + (raw >> 14) + (raw >> 25) + 13;
    default:
      return UINT64_MAX;
  }
}

// The largest of the bounds of the compressions writers use.
uint64_t image_data_worst(const image_rows_t& r, bool psb) {
  const uint64_t rle = image_data_bound(r, kRle, psb), zip = image_data_bound(r, kZip, psb);
  return rle > zip ? rle : zip;
}

uint64_t image_data_max(byte_view header) {
  const uint64_t channels = header.be16(12);
  const uint64_t height = header.be32(14);
  const uint64_t width = header.be32(18);
  const uint64_t depth = header.be16(22);
  // At most 56 x 300000 x 300000 x 65535 bits: below 2^63 bytes.
  return channels * height * width * depth / 8;
}

int header_check(byte_view v, file_recovery* next, bool psb) {
  if (v.size < kHeaderSize) return 0;
  const uint32_t channels = v.be16(12);
  const uint32_t height = v.be32(14);
  const uint32_t width = v.be32(18);
  const uint32_t depth = v.be16(22);
  const uint32_t max_side = psb ? kPsbMaxSide : kPsdMaxSide;
  if (channels < 1 || channels > kMaxChannels) return 0;
  if (height == 0 || height > max_side || width == 0 || width > max_side) return 0;
  if (depth == 0 || (depth != 1 && (depth & 0xFF) % 8 != 0)) return 0;
  file_recovery_clear(next);
  next->ext = psb ? "psb" : "psd";
  next->min_size = 70;
  // With blocks smaller than a section's length field the steps below
  // could not read it; such a document is simply left open-ended.
  if (next->blocksize >= 16) {
    next->expected_size = kHeaderSize;
    next->block_check = psb ? block_check_psb : block_check_psd;
    next->file_check = psb ? final_size_psb : final_size_psd;
    next->holds = psb ? holds_psb : holds_psd;
  }
  return 1;
}

// One section step. Returns BLOCK_CONTINUE with *read false while the length
// field is not inside the window; BLOCK_COMPLETE for a length that cannot be
// real; else BLOCK_CONTINUE with expected_size moved past the section.
int section_step(byte_view window, file_recovery* fr, bool wide, bool* read) {
  *read = false;
  // The length field is read once 17 bytes from it lie in the window.
  uint32_t at = 0;
  if (window_locate(fr, static_cast<uint32_t>(window.size), fr->expected_size, 17, &at) != WINDOW_INSIDE)
    return BLOCK_CONTINUE;
  uint64_t length;
  uint64_t field;
  if (wide) {
    length = window.be64(at);
    field = 8;
  } else {
    length = window.be32(at);
    if (length >= 0xFFFFFFFCULL) return BLOCK_COMPLETE;
    field = 4;
  }
  fr->expected_size = sat_add64(fr->expected_size, sat_add64(length, field));
  *read = true;
  return BLOCK_CONTINUE;
}

int image_step(file_recovery* fr, bool psb) {
  const uint64_t end = sat_add64(fr->expected_size, kCompressionField, image_data_worst(bounds_of(fr).rows, psb));
  return fr->size + fr->blocksize >= end ? BLOCK_COMPLETE : BLOCK_CONTINUE;
}

int layers_step(byte_view window, file_recovery* fr, bool psb) {
  bool read = false;
  const int result = section_step(window, fr, psb, &read);
  if (!read) return result;
  // The image data follows: the document grows no further than its bound.
  fr->block_check = psb ? block_check_psb_image : block_check_psd_image;
  fr->file_check = psb ? final_size_psb_image : final_size_psd_image;
  return image_step(fr, psb);
}

int resources_step(byte_view window, file_recovery* fr, bool psb) {
  bool read = false;
  const int result = section_step(window, fr, false, &read);
  if (!read) return result;
  fr->block_check = psb ? block_check_psb_layers : block_check_psd_layers;
  return layers_step(window, fr, psb);
}

int colour_step(byte_view window, file_recovery* fr, bool psb) {
  // The first call sees the header block as the window's second half.
  if (fr->size == 0) {
    const byte_view header = window.from(window.size / 2);
    image_bounds_t* b = fr->state.emplace<image_bounds_t>();
    b->image_max = image_data_max(header);
    // Rows are whole bytes: a 1-bit row of 10 pixels takes 2.
    const uint64_t bits = uint64_t{header.be32(18)} * header.be16(22);
    b->rows = image_rows_t{uint64_t{header.be16(12)} * header.be32(14), (bits + 7) / 8};
  }
  bool read = false;
  const int result = section_step(window, fr, false, &read);
  if (!read) return result;
  fr->block_check = psb ? block_check_psb_resources : block_check_psd_resources;
  return resources_step(window, fr, psb);
}

void final_size(file_recovery* fr, uint64_t image_max) {
  if (fr->size < fr->expected_size) {
    fr->size = 0;
    return;
  }
  const uint64_t most = sat_add64(fr->expected_size, image_max);
  if (fr->size > most) fr->size = most;
}

// After the sections: the image data's bound for the compression the
// document names (read back from its copy); a document too short to hold
// the field keeps what was carved.
void final_size_image(file_recovery* fr, bool psb) {
  const uint64_t start = fr->expected_size;  // the compression field
  if (fr->stream == nullptr || fr->size < start + kCompressionField) return;
  unsigned char field[2];
  if (temp_stream_seek(fr->stream, static_cast<int64_t>(start), SEEK_SET) != 0 ||
      fread(field, 1, sizeof field, fr->stream) != sizeof field)
    return;
  const uint64_t bound = image_data_bound(bounds_of(fr).rows, byte_view{field, sizeof field}.be16(0), psb);
  if (bound == UINT64_MAX) return;
  const uint64_t most = sat_add64(start, kCompressionField, bound);
  if (fr->size > most) fr->size = most;
}

}  // namespace

uint64_t psb_read_u64(byte_view buf, uint64_t position) { return buf.be64(position); }

int header_check_psd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return header_check(byte_view(buf, buf_size), next, false);
}
int header_check_psb(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return header_check(byte_view(buf, buf_size), next, true);
}

int block_check_psd(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return colour_step(byte_view(buf, buf_size), fr, false);
}
int block_check_psb(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return colour_step(byte_view(buf, buf_size), fr, true);
}
int block_check_psd_resources(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return resources_step(byte_view(buf, buf_size), fr, false);
}
int block_check_psb_resources(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return resources_step(byte_view(buf, buf_size), fr, true);
}
int block_check_psd_layers(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return layers_step(byte_view(buf, buf_size), fr, false);
}
int block_check_psb_layers(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return layers_step(byte_view(buf, buf_size), fr, true);
}
int block_check_open_end(const unsigned char*, uint32_t, file_recovery* fr) {
  fr->file_check = nullptr;
  return BLOCK_CONTINUE;
}

int block_check_psd_image(const unsigned char*, uint32_t, file_recovery* fr) { return image_step(fr, false); }
int block_check_psb_image(const unsigned char*, uint32_t, file_recovery* fr) { return image_step(fr, true); }
void final_size_psd_image(file_recovery* fr) { final_size_image(fr, false); }
void final_size_psb_image(file_recovery* fr) { final_size_image(fr, true); }

void final_size_psd(file_recovery* fr) { final_size(fr, bounds_of(fr).image_max); }
void final_size_psb(file_recovery* fr) { final_size(fr, bounds_of(fr).image_max); }

bool psd_resources_thumbnail_at(FILE* stream, uint64_t start, uint64_t end, uint64_t limit, uint64_t off) {
  kept_reader r(stream, end < limit ? end : limit, start);
  for (uint32_t n = 0; n < kMaxResources && r.ok(); n++) {
    // "8BIM", the resource's id, its name (a Pascal string padded to an
    // even length, its length byte included), its data size, its data
    // (padded to an even length).
    if (r.be(4) != kResourceSignature) return false;
    const uint64_t id = r.be(2);
    const uint64_t name = r.be(1);
    r.skip(((name + 2) & ~uint64_t{1}) - 1);
    const uint64_t size = r.be(4);
    if (!r.ok()) return false;
    const uint64_t data = r.pos();
    // The thumbnail's JFIF data follows its 28-byte header.
    if ((id == kThumbnailResource || id == kThumbnailResourcePs4) && data + kThumbnailHeader == off) return true;
    if (data >= off) return false;
    r.skip(size + (size & 1));
  }
  return false;
}

namespace {

hold_t holds(const file_recovery* fr, uint64_t off) {
  // The image resources section: its length field follows the colour mode
  // data, both read back from the copy.
  const uint64_t carved = fr->size;
  bool thumbnail = false;
  if (!kept_peek(fr->stream, [&] {
        kept_reader r(fr->stream, carved, kHeaderSize);
        const uint64_t colour = r.be(4);
        r.skip(colour);
        const uint64_t resources = r.be(4);
        if (!r.ok()) return true;  // the section's length is not carved yet
        const uint64_t res_data = r.pos();
        const uint64_t res_end = sat_add64(res_data, resources);
        if (off >= res_data && off < res_end)
          thumbnail = psd_resources_thumbnail_at(fr->stream, res_data, res_end, carved, off);
        return true;
      }))
    return HOLD_NONE;
  // Anywhere else, nothing: no check of the document looks at its
  // sections' or its image data's bytes, so a document cut short would be
  // kept over whatever follows it.
  return thumbnail ? HOLD_PROOF : HOLD_NONE;
}

}  // namespace

hold_t holds_psd(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*, uint32_t) {
  return holds(fr, off);
}
hold_t holds_psb(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*, uint32_t) {
  return holds(fr, off);
}

void register_psd(format_tally_t* tally) {
  register_magic(0, kPsdMagic, header_check_psd, tally);
}
void register_psb(format_tally_t* tally) {
  register_magic(0, kPsbMagic, header_check_psb, tally);
}
