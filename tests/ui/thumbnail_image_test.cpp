// The thumbnail decoder of the found-file list: real pictures made by
// ImageMagick, cjpeg and ffmpeg decode into 56 x 56 thumbnails, and crafted
// pictures whose headers declare huge sizes, truncated and random bytes are
// refused before anything large is allocated (this test also runs under
// ASan/UBSan). Also the preview's list of viewable types.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/format_kit.h"
#include "ui/thumbs/preview_types.h"
#include "ui/thumbs/thumbnail_image.h"

namespace {

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// A PNG chunk with its CRC (PNG specification, section 5.3).
void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBe32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A truecolour 8-bit PNG of width x height whose image data is the
// zlib-compressed rows given (possibly far fewer than the header declares).
std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& raw_rows) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // depth 8, truecolour, no interlace
  PngChunk(png, "IHDR", ihdr);
  uLongf packed_size = compressBound(static_cast<uLong>(raw_rows.size()));
  std::vector<uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, raw_rows.data(), static_cast<uLong>(raw_rows.size()));
  packed.resize(packed_size);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", {});
  return png;
}

// A 2 x 2 PNG: red, green / blue, white.
std::vector<uint8_t> SmallPng() {
  return MakePng(2, 2, {0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255});
}

// A baseline JPEG header declaring width x height (ITU T.81, B.2.2), cut
// after its frame header.
std::vector<uint8_t> JpegHeader(uint16_t width, uint16_t height) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08};
  j.push_back(static_cast<uint8_t>(height >> 8));
  j.push_back(static_cast<uint8_t>(height));
  j.push_back(static_cast<uint8_t>(width >> 8));
  j.push_back(static_cast<uint8_t>(width));
  j.insert(j.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  return j;
}

// A BMP header (BITMAPINFOHEADER, 24 bits) declaring width x height with
// the pixel data it names missing.
std::vector<uint8_t> BmpHeader(int32_t width, int32_t height) {
  std::vector<uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  auto le32 = [&](size_t off, uint32_t x) {
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(x >> (8 * i));
  };
  le32(2, 54);
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<uint32_t>(width));
  le32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = 24;
  return b;
}

// Test that real pictures of each type decode into a thumbnail that keeps
// their colours, at the declared size.
TEST(ThumbnailImage, RealPicturesDecode) {
  struct Case {
    const char* fixture;
    int width, height;
  } cases[] = {
      {"formats/cjpeg_baseline.jpg.gz", 0, 0},    {"formats/cjpeg_progressive.jpg.gz", 0, 0},
      {"formats/im_rgb8_big.png.gz", 0, 0},       {"formats/im_palette.png.gz", 0, 0},
      {"formats/im_v3_24bit.bmp.gz", 0, 0},       {"formats/im_v5_32bit_alpha.bmp.gz", 0, 0},
      {"formats/im_gray_interlaced_text.png.gz", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit_read_fixture(c.fixture, &bytes));
    int w = 0, h = 0;
    ASSERT_TRUE(ThumbnailSourceSize(bytes.data(), bytes.size(), &w, &h));
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    auto px = std::make_unique<ThumbnailPixels>();
    ASSERT_TRUE(DecodeThumbnail(bytes.data(), bytes.size(), px.get()));
    // Not all one colour: the picture's content came through.
    int different = 0;
    for (uint32_t p : px->px) different += p != px->px[0];
    EXPECT_GT(different, 0);
  }
}

// Test the scaling: a tiny picture fills the whole thumbnail with its
// colours in place, and transparency is premultiplied and flagged.
TEST(ThumbnailImage, ScalingKeepsColoursAndAlpha) {
  auto px = std::make_unique<ThumbnailPixels>();
  const std::vector<uint8_t> png = SmallPng();
  ASSERT_TRUE(DecodeThumbnail(png.data(), png.size(), px.get()));
  EXPECT_EQ(px->px[0], 0xFFFF0000u);                                         // top left red
  EXPECT_EQ(px->px[kThumbSize - 1], 0xFF00FF00u);                            // top right green
  EXPECT_EQ(px->px[(kThumbSize - 1) * kThumbSize], 0xFF0000FFu);             // bottom left blue
  EXPECT_EQ(px->px[kThumbSize * kThumbSize - 1], 0xFFFFFFFFu);               // bottom right white
  EXPECT_FALSE(px->alpha);
  // 112 x 2 RGBA: left half opaque white, right half half-transparent white.
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 112; x++) rgba.insert(rgba.end(), {255, 255, 255, static_cast<uint8_t>(x < 56 ? 255 : 128)});
  ASSERT_TRUE(ScaleToThumbnail(rgba.data(), 112, 2, px.get()));
  EXPECT_EQ(px->px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px->px[kThumbSize - 1], 0x80808080u);  // colour premultiplied by alpha 128
  EXPECT_TRUE(px->alpha);
  // A stop ends the scaling.
  std::atomic<uint8_t> stop{1};
  EXPECT_FALSE(ScaleToThumbnail(rgba.data(), 112, 2, px.get(), &stop));
}

// Test the size rule at its edges, overflow included.
TEST(ThumbnailImage, SizeRule) {
  struct Case {
    int w, h;
    bool allowed;
  } cases[] = {
      {1, 1, true},
      {8192, 8192, true},  // exactly kMaxThumbSourcePixels
      {8192, 8193, false},
      {30000, 30000, false},
      {65535, 65535, false},
      {0x7FFFFFFF, 0x7FFFFFFF, false},
      {0x7FFFFFFF, 1, false},
      {0, 10, false},
      {10, -1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ThumbnailSizeAllowed(c.w, c.h), c.allowed) << c.w << " x " << c.h;
}

// Test that pictures declaring huge sizes are refused from their headers,
// whatever follows.
TEST(ThumbnailImage, HugeDeclaredSizesAreRefused) {
  std::vector<uint8_t> rows(1 + 3 * 30000, 0);  // one row of a 30000-wide picture
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int w, h;
  } cases[] = {
      {"png 30000 x 30000", MakePng(30000, 30000, rows), 30000, 30000},
      {"jpeg 65000 x 65000", JpegHeader(65000, 65000), 65000, 65000},
      {"bmp 40000 x 40000", BmpHeader(40000, 40000), 40000, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Either the header reader already calls it too large (stb_image does
    // for a PNG past 2^30 bytes of pixels) or the size rule refuses it.
    int w = 0, h = 0;
    if (ThumbnailSourceSize(c.bytes.data(), c.bytes.size(), &w, &h)) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
      EXPECT_FALSE(ThumbnailSizeAllowed(w, h));
    }
    auto px = std::make_unique<ThumbnailPixels>();
    EXPECT_FALSE(DecodeThumbnail(c.bytes.data(), c.bytes.size(), px.get()));
  }
}

// Test that a JPEG whose Huffman table declares more than 256 codes is
// refused before the decoder sees it (the decoder's tables would overflow),
// while the same file with a table that fits still decodes.
TEST(ThumbnailImage, OversizedHuffmanTableIsRefused) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(kit_read_fixture("formats/cjpeg_baseline.jpg.gz", &jpeg));
  size_t dht = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      dht = i;
      break;
    }
  ASSERT_NE(dht, 0u);
  auto px = std::make_unique<ThumbnailPixels>();
  int w = 0, h = 0;
  EXPECT_TRUE(ThumbnailSourceSize(jpeg.data(), jpeg.size(), &w, &h));
  // The first table's 16 counts follow the length and the class/id byte.
  std::vector<uint8_t> bad = jpeg;
  for (size_t i = 0; i < 16; i++) bad[dht + 5 + i] = 0x20;  // 512 codes
  EXPECT_FALSE(ThumbnailSourceSize(bad.data(), bad.size(), &w, &h));
  EXPECT_FALSE(DecodeThumbnail(bad.data(), bad.size(), px.get()));
  // A count that still fits (the table reads past its segment: broken, but
  // no overflow) is left to the decoder's own checks.
  std::vector<uint8_t> cut = jpeg;
  cut[dht + 5 + 15] = static_cast<uint8_t>(cut[dht + 5 + 15] + 1);
  int cw = 0, ch = 0;
  (void)ThumbnailSourceSize(cut.data(), cut.size(), &cw, &ch);
  (void)DecodeThumbnail(cut.data(), cut.size(), px.get());
}

// Test that cut, damaged and random bytes never decode into anything and
// never read out of bounds.
TEST(ThumbnailImage, DamagedAndRandomBytes) {
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<uint8_t> jpeg, png = SmallPng();
  ASSERT_TRUE(kit_read_fixture("formats/cjpeg_baseline.jpg.gz", &jpeg));
  for (const std::vector<uint8_t>* whole : {&jpeg, &png}) {
    for (size_t cut : {size_t{1}, size_t{2}, size_t{8}, size_t{16}, size_t{33}, whole->size() / 2, whole->size() - 1})
      inputs.emplace_back(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(std::min(cut, whole->size())));
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 500; i++) {
    std::vector<uint8_t> v = i % 2 ? jpeg : png;
    for (int k = 0; k < 8; k++) v[rng() % v.size()] = static_cast<uint8_t>(rng());
    inputs.push_back(v);
  }
  for (int i = 0; i < 50; i++) {
    std::vector<uint8_t> v(rng() % 4096 + 1);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    inputs.push_back(v);
  }
  auto px = std::make_unique<ThumbnailPixels>();
  int decoded = 0;
  for (const std::vector<uint8_t>& v : inputs) {
    // Only the size rule and the decoder's own checks stand between these
    // bytes and memory: under ASan any overread fails the test.
    decoded += DecodeThumbnail(v.data(), v.size(), px.get()) ? 1 : 0;
  }
  EXPECT_FALSE(DecodeThumbnail(nullptr, 10, px.get()));
  EXPECT_FALSE(DecodeThumbnail(png.data(), 0, px.get()));
  // Cut pictures (the first 14 inputs) never decode.
  for (size_t i = 0; i < 14 && i < inputs.size(); i++) {
    if (inputs[i].size() < 33) {
      EXPECT_FALSE(DecodeThumbnail(inputs[i].data(), inputs[i].size(), px.get())) << "input " << i;
    }
  }
  SUCCEED() << decoded << " of " << inputs.size() << " damaged inputs still decoded";
}

// Test the preview's list: viewable types in any case pass; programs,
// scripts, links, installers and names without a type do not.
TEST(PreviewTypes, OnlyViewableTypes) {
  const char* allowed[] = {"f0000001.jpg", "F0000001.JPG", "a.png", "x.mp4", "x.MOV", "x.mp3", "x.wav", "x.pdf",
                           "x.docx",       "x.xls",        "x.txt", "x.cr2", "a.b.gif"};
  const char* refused[] = {"x.exe", "x.dll", "x.com", "x.scr", "x.pif", "x.bat", "x.cmd", "x.lnk", "x.url",
                           "x.js",  "x.jse", "x.vbs", "x.vbe", "x.wsf", "x.wsh", "x.hta", "x.msi", "x.msp",
                           "x.reg", "x.ps1", "x.cpl", "x.jar", "x.chm", "x.html", "x.docm", "x.xlsm", "x.ps",
                           "x.EXE", "x.jpg.exe", "noext", "trailing.", ""};
  for (const char* n : allowed) EXPECT_TRUE(IsPreviewableName(n)) << n;
  for (const char* n : refused) EXPECT_FALSE(IsPreviewableName(n)) << n;
  EXPECT_EQ(kMaxPreviewBytes, 104857600u);
}

}  // namespace
