// Decoding of a found picture's bytes into the 56 x 56 thumbnail that its
// row in the found-file list shows, and the size checks every picture passes
// before any decoder (ours or the system's) is given it. The bytes come from
// a carved file: its header may declare any size, so the dimensions are read
// first and a picture that would need more than kMaxThumbSourcePixels pixels
// is refused before anything is allocated for it.
//
// Threads: any; nothing here keeps state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kThumbSize = 56;
// The most pixels a picture may have to be decoded for its thumbnail: a
// 64-megapixel camera picture decodes into 256 MiB of pixels, about all a
// 32-bit process can hope to find in one piece.
constexpr uint64_t kMaxThumbSourcePixels = uint64_t{64} << 20;
// The most bytes of a file read for its thumbnail; a picture is decoded
// from what lies within them.
constexpr uint64_t kMaxThumbReadBytes = uint64_t{32} << 20;

// One thumbnail: 56 x 56 pixels, top row first, each 0xAARRGGBB with the
// colours premultiplied by alpha (what a 32-bit top-down DIB holds for
// AlphaBlend). alpha: some pixel is not opaque.
struct ThumbnailPixels {
  uint32_t px[kThumbSize * kThumbSize];
  bool alpha;
};

// Width and height that the JPEG, PNG or BMP header in data declares,
// without decoding; false when data is none of them, is cut too short, or
// is a JPEG whose Huffman tables would overflow the decoder's. Every
// picture passes here before either decoder sees it.
bool ThumbnailSourceSize(const uint8_t* data, size_t size, int* width, int* height);

// True when a picture of width x height may be decoded: both positive and
// the pixel count, multiplied without overflow, at most kMaxThumbSourcePixels.
bool ThumbnailSizeAllowed(int width, int height);

// Decodes a JPEG, PNG or BMP picture and scales it to 56 x 56 (each target
// pixel the average of the source pixels it covers). False when the size is
// refused, the data does not decode, or stop is set before the end (stop
// may be null).
bool DecodeThumbnail(const uint8_t* data, size_t size, ThumbnailPixels* out,
                     const std::atomic<uint8_t>* stop = nullptr);

// Scales width x height RGBA pixels (4 bytes each, not premultiplied) to a
// thumbnail. False when stop is set before the end.
bool ScaleToThumbnail(const uint8_t* rgba, int width, int height, ThumbnailPixels* out,
                      const std::atomic<uint8_t>* stop = nullptr);
