// Photoshop documents: ImageMagick's PSD and PSB files (one given a JPEG
// thumbnail resource on a block boundary) are followed through
// their three sections and then kept up to the next header; the header
// limits; a document cut inside its sections is dropped; the final size of
// a document whose sections were not all seen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/log.h"
#include "formats/file_psd.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> psd_list() { return kit_enable_list({&format_psd, &format_psb, &format_tif}); }

// image = blocks of random bytes in front, the file, zeros to the block
// boundary, then a TIFF header block and random bytes.
std::vector<uint8_t> Image(const std::vector<uint8_t>& file, uint32_t bs, uint32_t blocks_before) {
  std::vector<uint8_t> image = kit_random_bytes(size_t{bs} * blocks_before, 7);
  image.insert(image.end(), file.begin(), file.end());
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  std::vector<uint8_t> tail = kit_random_bytes(bs * 2, 9);
  image.insert(image.end(), tail.begin(), tail.end());
  return image;
}

struct Fixture {
  const char* file;
  const char* ext;
};
const Fixture kFixtures[] = {
    {"im_flat.psd.gz", "psd"}, {"im_layered.psd.gz", "psd"}, {"im_deep16.psd.gz", "psd"},
    {"im_gray.psd.gz", "psd"}, {"im_large.psb.gz", "psb"},
};

// Once the sections are passed the document keeps every byte of its own,
// up to the next header or the largest image data its header allows,
// whichever comes first.
TEST(PsdTest, RealDocumentsKeepEveryByte) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = psd_list();
  for (const Fixture& f : kFixtures) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + f.file, &file)) << f.file;
    for (uint32_t bs : {512u, 4096u, 65536u})
      for (uint32_t before : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::string(f.file) + " bs " + std::to_string(bs) + " at block " + std::to_string(before));
        const std::vector<uint8_t> image = Image(file, bs, before);
        const kit_carve_t c = kit_carve(list.data(), image, uint64_t{bs} * before, bs);
        ASSERT_TRUE(c.recognised);
        EXPECT_EQ(c.ext, f.ext);
        const uint64_t rounded = (file.size() + bs - 1) / bs * bs;
        EXPECT_LE(c.carved, rounded);
        EXPECT_GE(c.final_size, file.size());
        ASSERT_GE(c.bytes.size(), file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
      }
  }
}

// Test that a document whose JPEG thumbnail (an image resource) starts on a
// block boundary is carved whole, with the JPEG module registered: the
// thumbnail is the document's, not a picture cutting it.
TEST(PsdTest, ThumbnailOnBlockBoundaryStaysInside) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_psd, &format_psb, &format_tif, &format_jpg});
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/psd_thumbnail_at_4096.psd.gz", &file));
  ASSERT_GT(file.size(), 4100u);
  const uint8_t jfif_soi[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  ASSERT_EQ(memcmp(file.data() + 4096, jfif_soi, sizeof(jfif_soi)), 0);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), Image(file, bs, 1), bs, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "psd");
    ASSERT_GE(c.bytes.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
  }
}

// Test that a document followed by foreign data and no header (it once ran
// to the end of the disk) ends at the largest image data its header allows:
// never before its own last byte, and within a few per cent of its size for
// ImageMagick's RLE-compressed documents.
TEST(PsdTest, DocumentWithoutNextHeaderEndsAtItsBound) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = psd_list();
  for (const Fixture& f : kFixtures) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + f.file, &file)) << f.file;
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(f.file) + " bs " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      const std::vector<uint8_t> tail = kit_random_bytes(4u << 20, 5);
      image.insert(image.end(), tail.begin(), tail.end());
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_GE(c.final_size, file.size());
      EXPECT_LT(c.carved, file.size() * 2 + 2 * bs);
      EXPECT_LE(c.final_size, file.size() + file.size() / 8 + 64);
      ASSERT_GE(c.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    }
  }
}

std::vector<uint8_t> Header(int version, uint32_t channels, uint32_t height, uint32_t width, uint32_t depth) {
  std::vector<uint8_t> h(26, 0);
  memcpy(h.data(), "8BPS", 4);
  h[5] = static_cast<uint8_t>(version);
  put_be16(h, 12, channels);
  put_be32(h, 14, height);
  put_be32(h, 18, width);
  put_be16(h, 22, depth);
  put_be16(h, 24, 3);
  return h;
}

// A document cut before its layer section's length (another header follows
// too early) gets size 0 and is dropped; one cut after that length was read
// is already open-ended and keeps what was carved.
TEST(PsdTest, DocumentCutInsideItsSectionsIsDropped) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = psd_list();
  const uint32_t bs = 512;
  // Image resources of 64 KiB: the layer length lies far beyond the cut.
  std::vector<uint8_t> doc = Header(1, 3, 10, 10, 8);
  const uint8_t colour_empty[4] = {0, 0, 0, 0};
  const uint8_t resources_64k[4] = {0, 1, 0, 0};
  doc.insert(doc.end(), colour_empty, colour_empty + 4);
  doc.insert(doc.end(), resources_64k, resources_64k + 4);
  doc.resize(4096, 0x11);
  kit_carve_t c = kit_carve(list.data(), Image(doc, bs, 0), 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.carved, 4096u);
  EXPECT_EQ(c.final_size, 0u);

  // ImageMagick's layered document gives its layer length at byte 62.
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/im_layered.psd.gz", &file));
  std::vector<uint8_t> cut(file.begin(), file.begin() + 1024);
  c = kit_carve(list.data(), Image(cut, bs, 0), 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 1024u);
}

TEST(PsdTest, HeaderLimits) {
  struct Row {
    int version;
    uint32_t channels, height, width, depth;
    bool accepted;
  };
  const Row rows[] = {
      {1, 3, 100, 100, 8, true},         {1, 57, 100, 100, 8, false},     {1, 56, 100, 100, 8, true},
      {1, 0, 100, 100, 8, false},        {1, 3, 30001, 100, 8, false},    {1, 3, 30000, 30000, 8, true},
      {1, 3, 0, 100, 8, false},          {1, 3, 100, 0, 8, false},        {1, 3, 100, 100, 12, false},
      {1, 3, 100, 100, 1, true},         {1, 3, 100, 100, 16, true},      {1, 3, 100, 100, 32, true},
      {1, 3, 100, 100, 0, false},        {2, 3, 100000, 100000, 8, true}, {1, 3, 100000, 100000, 8, false},
      {2, 3, 300001, 100, 8, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.version) + ": " + std::to_string(r.channels) + "ch " + std::to_string(r.height) +
                 "x" + std::to_string(r.width) + " depth " + std::to_string(r.depth));
    std::vector<uint8_t> block = Header(r.version, r.channels, r.height, r.width, r.depth);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(r.version == 1 ? header_check_psd : header_check_psb, block, 512, &next);
    EXPECT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_STREQ(next.ext, r.version == 1 ? "psd" : "psb");
      EXPECT_EQ(next.min_size, 70u);
      EXPECT_EQ(next.expected_size, 26u);
    }
  }
}

// While the layer section has not been seen, the final size is cut to the
// sections and the largest image data the header allows; a file shorter
// than its sections is dropped. A PSB's layer length is 8 bytes wide.
TEST(PsdTest, FinalSizeBeforeTheSectionsArePassed) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const uint32_t bs = 512;
    // 2 channels, 10 x 10, 8 bits: at most 200 bytes of image data.
    std::vector<uint8_t> doc = Header(version, 2, 10, 10, 8);
    const uint8_t colour_empty[4] = {0, 0, 0, 0};
    const uint8_t resources_64k[4] = {0, 1, 0, 0};
    doc.insert(doc.end(), colour_empty, colour_empty + 4);
    doc.insert(doc.end(), resources_64k, resources_64k + 4);
    std::vector<uint8_t> window(2 * bs, 0);
    memcpy(window.data() + bs, doc.data(), doc.size());
    file_recovery fr;
    file_recovery_clear(&fr);
    fr.blocksize = bs;
    ASSERT_NE(kit_header_check(version == 1 ? header_check_psd : header_check_psb, doc, bs, &fr), 0);
    fr.size = 0;
    EXPECT_EQ(fr.block_check(window.data(), 2 * bs, &fr), BLOCK_CONTINUE);
    const uint64_t sections = 26 + 4 + 4 + 0x10000;
    EXPECT_EQ(fr.expected_size, sections);
    ASSERT_NE(fr.file_check, nullptr);
    file_recovery at_end = kit_copy_record(fr);
    at_end.size = 70000;
    at_end.file_check(&at_end);
    EXPECT_EQ(at_end.size, sections + 200);
    at_end = kit_copy_record(fr);
    at_end.size = sections + 100;
    at_end.file_check(&at_end);
    EXPECT_EQ(at_end.size, sections + 100);
    at_end = kit_copy_record(fr);
    at_end.size = 60000;
    at_end.file_check(&at_end);
    EXPECT_EQ(at_end.size, 0u);

    // The layer length, once its window arrives: 4 bytes in a PSD, 8 in a
    // PSB; then the image data, whose bound (a few hundred bytes for 10 x 10
    // pixels) this very block already reaches.
    fr.size = sections - 100;
    std::vector<uint8_t> w2(2 * bs, 0);
    const size_t at = sections + bs - fr.size;
    if (version == 1) {
      w2[at + 3] = 0x10;
    } else {
      w2[at + 7] = 0x10;
    }
    EXPECT_EQ(fr.block_check(w2.data(), 2 * bs, &fr), BLOCK_COMPLETE);
    EXPECT_EQ(fr.expected_size, sections + (version == 1 ? 4 : 8) + 0x10);
    EXPECT_EQ(fr.file_check, version == 1 ? &final_size_psd_image : &final_size_psb_image);
    EXPECT_EQ(fr.block_check, version == 1 ? &block_check_psd_image : &block_check_psb_image);

    // The image data's bound, for the compression the document names: 2
    // channels x 10 rows of 10 bytes.
    const uint64_t image_at = fr.expected_size;
    const struct {
      uint16_t compression;
      uint64_t data;  // largest image data after the field; 0 = no bound
    } rows[] = {
        {0, 200},
        {1, uint64_t{20} * (version == 1 ? 2 : 4) + 20 * 11},
        {2, 200 + 13},
        {3, 200 + 13},
        {9, 0},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.compression);
      std::vector<uint8_t> copy(image_at + 5000, 0x55);
      copy[image_at] = static_cast<uint8_t>(r.compression >> 8);
      copy[image_at + 1] = static_cast<uint8_t>(r.compression);
      const uint64_t want = r.data == 0 ? copy.size() : image_at + 2 + r.data;
      EXPECT_EQ(kit_final_size(fr, copy), want);
      // Shorter than its bound: kept whole.
      copy.resize(image_at + 2 + 10);
      EXPECT_EQ(kit_final_size(fr, copy), copy.size());
    }
    // A block check after the sections ends the document with the block
    // that reaches the largest bound (RLE's here).
    const uint64_t worst = image_at + 2 + 20 * (version == 1 ? 2 : 4) + 20 * 11;
    fr.size = (worst / bs) * bs;
    EXPECT_EQ(fr.block_check(w2.data(), 2 * bs, &fr), BLOCK_COMPLETE);
    fr.size = (worst / bs) * bs - bs;
    EXPECT_EQ(fr.block_check(w2.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  }
}

// A 4-byte length that cannot be real ends the document at this block.
TEST(PsdTest, ImpossibleSectionLengthCompletesTheFile) {
  const uint32_t bs = 512;
  std::vector<uint8_t> doc = Header(1, 3, 10, 10, 8);
  const uint8_t bad[4] = {0xFF, 0xFF, 0xFF, 0xFC};
  doc.insert(doc.end(), bad, bad + 4);
  std::vector<uint8_t> window(2 * bs, 0);
  memcpy(window.data() + bs, doc.data(), doc.size());
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.blocksize = bs;
  ASSERT_NE(kit_header_check(header_check_psd, doc, bs, &fr), 0);
  EXPECT_EQ(fr.block_check(window.data(), 2 * bs, &fr), BLOCK_COMPLETE);
}

}  // namespace
