#include "ui/thumbs/thumbnail_image.h"

#include <climits>
#include <vector>

// Our own copy of the decoder, private to this file (the toolkit carries
// another for the skin's images).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

bool Stopped(const std::atomic<uint8_t>* stop) { return stop != nullptr && stop->load() != 0; }

// stb_image takes the length as an int.
bool LengthFits(size_t size) { return size > 0 && size <= static_cast<size_t>(INT_MAX); }

// The byte at i, or 0 past the end (as the decoder reads a cut file).
uint8_t ByteAt(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

// False when data is a JPEG one of whose Huffman table definitions (DHT,
// ITU T.81 B.2.4.2: a class/id byte, 16 code counts, then that many symbol
// values) declares more than the 256 symbols a table holds. The decoder
// writes each table's code sizes and symbols into 256-entry arrays without
// checking those counts, so such a file would overwrite its memory. Every
// FF C4 is looked at, wherever it lies: outside marker segments an FF byte
// is always followed by 00 or a restart marker, so nothing real is missed.
bool JpegHuffmanTablesFit(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return true;  // no JPEG
  for (size_t p = 2; p + 1 < size; p++) {
    if (data[p] != 0xFF || data[p + 1] != 0xC4) continue;
    size_t q = p + 2;
    // The segment's length, read as the decoder reads it.
    int left = ((ByteAt(data, size, q) << 8) | ByteAt(data, size, q + 1)) - 2;
    q += 2;
    while (left > 0) {
      size_t symbols = 0;
      for (size_t i = 0; i < 16; i++) symbols += ByteAt(data, size, q + 1 + i);
      if (symbols > 256) return false;
      q += 17 + symbols;
      left -= static_cast<int>(17 + symbols);
    }
  }
  return true;
}

}  // namespace

bool ThumbnailSourceSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (data == nullptr || !LengthFits(size)) return false;
  if (!JpegHuffmanTablesFit(data, size)) return false;
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) return false;
  *width = w;
  *height = h;
  return true;
}

bool ThumbnailSizeAllowed(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  // Both are below 2^31, so the product cannot overflow 64 bits; the test
  // still divides rather than trusting that.
  if (w > kMaxThumbSourcePixels / h) return false;
  return w * h <= kMaxThumbSourcePixels;
}

bool ScaleToThumbnail(const uint8_t* rgba, int width, int height, ThumbnailPixels* out,
                      const std::atomic<uint8_t>* stop) {
  if (rgba == nullptr || !ThumbnailSizeAllowed(width, height)) return false;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  bool any_alpha = false;
  for (int ty = 0; ty < kThumbSize; ty++) {
    if (Stopped(stop)) return false;
    // The source rows this target row covers; at least one when the
    // picture is smaller than the thumbnail.
    uint64_t y0 = h * ty / kThumbSize, y1 = h * (ty + 1) / kThumbSize;
    if (y1 <= y0) y1 = y0 + 1;
    for (int tx = 0; tx < kThumbSize; tx++) {
      uint64_t x0 = w * tx / kThumbSize, x1 = w * (tx + 1) / kThumbSize;
      if (x1 <= x0) x1 = x0 + 1;
      // Premultiplied sums: at most kMaxThumbSourcePixels * 255 * 255.
      uint64_t sr = 0, sg = 0, sb = 0, sa = 0;
      for (uint64_t y = y0; y < y1; y++) {
        const uint8_t* p = rgba + (y * w + x0) * 4;
        for (uint64_t x = x0; x < x1; x++, p += 4) {
          const uint64_t a = p[3];
          sr += p[0] * a;
          sg += p[1] * a;
          sb += p[2] * a;
          sa += a;
        }
      }
      const uint64_t n = (y1 - y0) * (x1 - x0);
      const uint32_t a = static_cast<uint32_t>(sa / n);
      const uint32_t r = static_cast<uint32_t>(sr / (255 * n));
      const uint32_t g = static_cast<uint32_t>(sg / (255 * n));
      const uint32_t b = static_cast<uint32_t>(sb / (255 * n));
      if (a < 255) any_alpha = true;
      out->px[ty * kThumbSize + tx] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  out->alpha = any_alpha;
  return true;
}

bool DecodeThumbnail(const uint8_t* data, size_t size, ThumbnailPixels* out, const std::atomic<uint8_t>* stop) {
  int w = 0, h = 0;
  // The header's size decides before any pixel is allocated.
  if (!ThumbnailSourceSize(data, size, &w, &h) || !ThumbnailSizeAllowed(w, h)) return false;
  int dw = 0, dh = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &dw, &dh, &comp, 4);
  if (px == nullptr) return false;
  // The decoder reports what it decoded; only that is scaled.
  const bool ok = dw == w && dh == h && ScaleToThumbnail(px, dw, dh, out, stop);
  stbi_image_free(px);
  return ok;
}
