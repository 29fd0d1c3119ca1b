// PNG, MNG and JNG: real files from ImageMagick and ffmpeg carve to their
// exact lengths; crafted chunk streams pin the image-header table, the end
// chunks, broken and truncated files, and PNG headers met inside OLE2
// documents and icons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_png.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/scan_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

std::vector<format_enable_t> picture_list() {
  return kit_enable_list({&format_bmp, &format_gif, &format_icns, &format_ico, &format_pcx, &format_png});
}

// A GIF header with no colour table and an image block: another file that
// may follow a PNG on the next block.
std::vector<uint8_t> gif_header() {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C};
  g.resize(64, 0);
  return g;
}

// Appends a chunk: length, type, length bytes of fill, a CRC (not checked
// by the recogniser, so any four bytes do).
void chunk(std::vector<uint8_t>& b, const char* type, uint32_t length, uint8_t fill = 0x5A) {
  const size_t at = b.size();
  put_be32(b, at, length);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), length, fill);
  b.insert(b.end(), {0xC0, 0xFF, 0xEE, 0x00});
}

std::vector<uint8_t> ihdr_data(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour) {
  std::vector<uint8_t> d;
  put_be32(d, 0, w);
  put_be32(d, 4, h);
  d.insert(d.end(), {depth, colour, 0, 0, 0});
  return d;
}

// Signature, IHDR (w, h, depth, colour), one IDAT of idat bytes, IEND.
std::vector<uint8_t> crafted_png(uint32_t idat, uint8_t depth = 8, uint8_t colour = 2) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  chunk(b, "IHDR", 13);
  const std::vector<uint8_t> d = ihdr_data(7, 5, depth, colour);
  memcpy(b.data() + 16, d.data(), d.size());
  chunk(b, "IDAT", idat);
  chunk(b, "IEND", 0);
  return b;
}

struct FixtureCase {
  const char* file;
  const char* ext;
  bool everywhere;  // also every start, trailer and alignment
};

const FixtureCase kFixtures[] = {
    {"im_rgb8_big.png.gz", "png", false},  {"im_rgb16.png.gz", "png", false},
    {"im_palette.png.gz", "png", false},   {"im_gray_interlaced_text.png.gz", "png", false},
    {"ffmpeg_anim_apng.png.gz", "png", true}, {"im_two_frames.mng.gz", "mng", true},
    {"im_src.jng.gz", "jng", false},
};

// Test that every real PNG, APNG, MNG and JNG carves to its exact length
// and bytes at every block size.
TEST(PngFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    const std::vector<std::string> fails = fc.everywhere ? kit_carve_everywhere(list.data(), file, fc.ext, gif_header())
                                                         : kit_carve_block_sizes(list.data(), file, fc.ext, gif_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
}

// Test the image-header table: each colour type with the bit depths it
// allows, and zero sizes.
TEST(PngHeaderTest, ImageHeaderTable) {
  struct Case {
    uint32_t w, h;
    uint8_t depth, colour;
    bool valid;
  } cases[] = {
      {7, 5, 1, 0, true},   {7, 5, 2, 0, true},   {7, 5, 4, 0, true},   {7, 5, 8, 0, true},   {7, 5, 16, 0, true},
      {7, 5, 3, 0, false},  {7, 5, 8, 2, true},   {7, 5, 16, 2, true},  {7, 5, 4, 2, false},  {7, 5, 1, 2, false},
      {7, 5, 8, 4, true},   {7, 5, 16, 4, true},  {7, 5, 2, 4, false},  {7, 5, 8, 6, true},   {7, 5, 16, 6, true},
      {7, 5, 4, 6, false},  {7, 5, 1, 3, true},   {7, 5, 2, 3, true},   {7, 5, 4, 3, true},   {7, 5, 8, 3, true},
      {7, 5, 16, 3, false}, {7, 5, 8, 1, false},  {7, 5, 8, 5, false},  {7, 5, 8, 7, false},  {0, 5, 8, 2, false},
      {7, 0, 8, 2, false},  {0xFFFFFFFF, 1, 8, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " + std::to_string(c.depth) +
                 " colour " + std::to_string(c.colour));
    const std::vector<uint8_t> d = ihdr_data(c.w, c.h, c.depth, c.colour);
    EXPECT_EQ(png_check_ihdr(byte_view(d.data(), d.size())), c.valid);
    // The header check applies the same table to the first chunk.
    const std::vector<uint8_t> b = crafted_png(10, c.depth, c.colour);
    std::vector<uint8_t> with_size = b;
    put_be32(with_size, 16, c.w);
    put_be32(with_size, 20, c.h);
    file_recovery next = kit_blank_record();
    EXPECT_EQ(kit_header_check(header_check_png, with_size, 512, &next) != 0, c.valid);
  }
}

// Test that image-header data cut short by the end of the bytes is refused,
// even when the fields it holds would pass.
TEST(PngHeaderTest, ImageHeaderNeedsThirteenBytes) {
  const std::vector<uint8_t> d = ihdr_data(7, 5, 8, 2);
  ASSERT_EQ(d.size(), 13u);
  EXPECT_TRUE(png_check_ihdr(byte_view(d.data(), 13)));
  EXPECT_FALSE(png_check_ihdr(byte_view(d.data(), 12)));
  EXPECT_FALSE(png_check_ihdr(byte_view(d.data(), 10)));
  EXPECT_FALSE(png_check_ihdr(byte_view()));
}

// Test what an accepted header puts in the record, per signature, and that
// a first chunk whose type is not four letters is refused by all three.
TEST(PngHeaderTest, RecordAndFirstChunkType) {
  struct Case {
    uint8_t first;
    header_check_fn check;
    const char* ext;
    block_check_fn block;
    file_check_fn file;
  } cases[] = {
      {0x89, header_check_png, "png", block_check_png, final_size_png},
      {0x8A, header_check_mng, "mng", block_check_mng, file_check_expected},
      {0x8B, header_check_jng, "jng", block_check_png, file_check_expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    std::vector<uint8_t> b = crafted_png(10);
    b[0] = c.first;
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(c.check, b, 512, &next), 1);
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.min_size, 16u);
    EXPECT_EQ(next.expected_size, 8u);
    EXPECT_EQ(next.block_check, c.block);
    EXPECT_EQ(next.file_check, c.file);
    // Below 8 bytes a block cannot hold a chunk head: the file has an open end.
    file_recovery small = kit_blank_record();
    ASSERT_EQ(kit_header_check(c.check, b, 4, &small), 1);
    EXPECT_EQ(small.block_check, nullptr);
    EXPECT_EQ(small.file_check, nullptr);
    EXPECT_EQ(small.expected_size, 0u);
    for (const char* bad : {"IHD1", "IH R", "\xC9HDR", "IHD\0"}) {
      SCOPED_TRACE(std::string("type ") + bad);
      std::vector<uint8_t> t = b;
      memcpy(t.data() + 12, bad, 4);
      file_recovery untouched = kit_blank_record();
      EXPECT_EQ(kit_header_check(c.check, t, 512, &untouched), 0);
    }
  }
}

// Test the worked size: signature, IHDR, a 1000-byte IDAT and IEND make
// 1057 bytes, carved exactly whatever follows.
TEST(PngCarveTest, CraftedSizeIsExact) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  const std::vector<uint8_t> png = crafted_png(1000);
  ASSERT_EQ(png.size(), 1057u);
  for (const std::string& f : kit_carve_everywhere(list.data(), png, "png", gif_header())) ADD_FAILURE() << f;
  // Chunks that straddle block boundaries, and a big one across several.
  std::vector<uint8_t> many = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  chunk(many, "IHDR", 13);
  const std::vector<uint8_t> d = ihdr_data(300, 200, 8, 6);
  memcpy(many.data() + 16, d.data(), d.size());
  for (uint32_t i = 0; i < 40; i++) chunk(many, "tEXt", 37 * i + 5);
  chunk(many, "IDAT", 150000);
  chunk(many, "IEND", 0);
  for (const std::string& f : kit_carve_block_sizes(list.data(), many, "png", gif_header())) ADD_FAILURE() << f;
}

struct DamageCase {
  const char* name;
  std::vector<uint8_t> image;
  uint64_t final_size;  // 0: dropped
  int last_block;       // expected last block-check result; 0 = any
};

// Test the damaged and truncated files: a digit in a chunk type makes the
// file broken; chunks that run past the carved bytes, or a disk that ends
// before IEND, drop the file; an MNG ends right after MEND even with bytes
// after it.
TEST(PngCarveTest, DamagedAndTruncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  const std::vector<uint8_t> good = crafted_png(3000);

  std::vector<uint8_t> digit = crafted_png(1000);
  digit.resize(8 + 25 + 1012);
  chunk(digit, "ID4T", 50);
  chunk(digit, "IEND", 0);

  std::vector<uint8_t> cut_by_disk(good.begin(), good.begin() + 2000);

  std::vector<uint8_t> cut_by_header(good.begin(), good.begin() + 1536);
  const std::vector<uint8_t> g = gif_header();
  cut_by_header.insert(cut_by_header.end(), g.begin(), g.end());
  cut_by_header.resize(8192, 0);

  std::vector<uint8_t> mng = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  chunk(mng, "MHDR", 28);
  chunk(mng, "IHDR", 13);
  chunk(mng, "IDAT", 700);
  chunk(mng, "IEND", 0);  // one embedded picture's end: the MNG goes on
  chunk(mng, "IHDR", 13);
  chunk(mng, "IDAT", 900);
  chunk(mng, "IEND", 0);
  chunk(mng, "MEND", 0);
  const uint64_t mng_size = mng.size();
  const std::vector<uint8_t> noise = kit_random_bytes(5000, 77);
  mng.insert(mng.end(), noise.begin(), noise.end());

  // IEND that declares data the disk does not hold.
  std::vector<uint8_t> long_iend = crafted_png(100);
  long_iend.resize(long_iend.size() - 12);
  chunk(long_iend, "IEND", 0);
  put_be32(long_iend, long_iend.size() - 12, 400000);

  const DamageCase cases[] = {
      {"digit in a chunk type", digit, 0, BLOCK_INVALID},
      {"disk ends inside IDAT", cut_by_disk, 0, 0},
      {"next header inside IDAT", cut_by_header, 0, 0},
      {"MNG with two pictures, then noise", mng, mng_size, BLOCK_COMPLETE},
      {"IEND longer than the disk", long_iend, 0, 0},
  };
  for (const DamageCase& c : cases) {
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(bs));
      const kit_carve_t r = kit_carve(list.data(), c.image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.final_size, c.final_size);
      if (c.last_block != 0) {
        EXPECT_EQ(r.last_block_result, c.last_block);
      }
      if (c.final_size != 0) {
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), c.image.begin()));
      }
    }
  }
}

// Test the block check's cursor directly: a broken type points error_at at
// its last byte, and a chunk head that reaches past the window waits.
TEST(PngBlockTest, ErrorOffsetAndWaiting) {
  const uint32_t bs = 512;
  std::vector<uint8_t> window(2 * bs, 0);
  file_recovery fr = kit_blank_record();
  fr.size = 5 * bs;
  fr.expected_size = fr.size + 100;
  put_be32(window, bs + 100, 20);
  memcpy(window.data() + bs + 104, "tEXt", 4);
  put_be32(window, bs + 132, 0);
  memcpy(window.data() + bs + 136, "te9t", 4);
  EXPECT_EQ(block_check_png(window.data(), 2 * bs, &fr), BLOCK_INVALID);
  EXPECT_EQ(fr.expected_size, 5u * bs + 132);
  EXPECT_EQ(fr.error_at, 5u * bs + 132 + 7);
  // A head whose last byte would be the window's last byte: not read yet.
  file_recovery w = kit_blank_record();
  w.size = 5 * bs;
  w.expected_size = w.size + bs - 8;
  EXPECT_EQ(block_check_png(window.data(), 2 * bs, &w), BLOCK_CONTINUE);
  EXPECT_EQ(w.expected_size, 5u * bs + bs - 8);
}

// Test the final-size walk on kept files: an invalid IHDR further on, a
// carved size short of expected_size, and no IEND all give 0.
TEST(PngFinalSizeTest, WalkRejects) {
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_png;
  fr.expected_size = 8;
  std::vector<uint8_t> good = crafted_png(100);
  EXPECT_EQ(kit_final_size(fr, good), good.size());
  std::vector<uint8_t> extra = good;
  extra.resize(extra.size() + 333, 0x77);
  EXPECT_EQ(kit_final_size(fr, extra), good.size());
  std::vector<uint8_t> bad_ihdr = good;
  bad_ihdr[16 + 9] = 2;
  bad_ihdr[16 + 8] = 4;
  EXPECT_EQ(kit_final_size(fr, bad_ihdr), 0u);
  std::vector<uint8_t> no_iend(good.begin(), good.end() - 12);
  EXPECT_EQ(kit_final_size(fr, no_iend), 0u);
  // IEND's head is there, its CRC's last byte is not.
  std::vector<uint8_t> iend_cut(good.begin(), good.end() - 1);
  EXPECT_EQ(kit_final_size(fr, iend_cut), 0u);
  fr.expected_size = good.size() + 1;
  EXPECT_EQ(kit_final_size(fr, good), 0u);
}

// Test that a PNG header is a PNG header whatever file is in progress: an
// OLE2 document, complete by its own check or not, or any other file. The
// file in progress's holds function, not this check, says whether the
// picture is that file's.
TEST(PngHeaderTest, AcceptedWhateverFileIsInProgress) {
  const std::vector<uint8_t> png = crafted_png(10);
  format_tally_t doc_tally{0, 0, &format_doc};
  format_tally_t bmp_tally{0, 0, &format_bmp};
  for (format_tally_t* tally : {&doc_tally, &bmp_tally}) {
    SCOPED_TRACE(tally->descriptor->ext);
    file_recovery current = kit_blank_record();
    current.tally = tally;
    current.size = 8192;
    current.expected_size = 1u << 30;
    current.file_check = file_check_expected;
    file_recovery next = kit_blank_record();
    EXPECT_EQ(kit_header_check(header_check_png, png, 4096, &next), 1);
  }
}

// An icon of one 16 x 16 32-bit bitmap entry of bmp_size bytes, then a
// 256 x 256 entry holding png, starting at 6 + 32 + bmp_size.
std::vector<uint8_t> icon_with_png(uint32_t bmp_size, const std::vector<uint8_t>& png) {
  std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
  const uint32_t first = 6 + 32;
  const uint8_t e1[16] = {16, 16, 0, 0, 1, 0, 32, 0};
  ico.insert(ico.end(), e1, e1 + 16);
  const uint8_t e2[16] = {0, 0, 0, 0, 1, 0, 32, 0};
  ico.insert(ico.end(), e2, e2 + 16);
  put_le32(ico, 6 + 8, bmp_size);
  put_le32(ico, 6 + 12, first);
  put_le32(ico, 22 + 8, static_cast<uint32_t>(png.size()));
  put_le32(ico, 22 + 12, first + bmp_size);
  ico.resize(first + bmp_size, 0x40);
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

// An Apple icon of an "is32" element of is32_size bytes, then an "ic09"
// element holding png, whose data starts at 8 + is32_size + 8.
std::vector<uint8_t> icns_with_png(uint32_t is32_size, const std::vector<uint8_t>& png) {
  std::vector<uint8_t> b = {'i', 'c', 'n', 's', 0, 0, 0, 0, 'i', 's', '3', '2'};
  put_be32(b, 12, is32_size);
  b.resize(8 + is32_size, 0x3C);
  b.insert(b.end(), {'i', 'c', '0', '9'});
  put_be32(b, b.size(), static_cast<uint32_t>(png.size() + 8));
  b.insert(b.end(), png.begin(), png.end());
  put_be32(b, 4, static_cast<uint32_t>(b.size()));
  return b;
}

// Test icons whose PNG picture starts exactly on a block boundary: the
// icon is carved whole rather than cut at its own picture, which it proves
// by its directory. A PNG that follows the icon, or that lies inside the
// icon's declared extent but where the icon keeps no picture (written over
// a truncated icon), starts a file of its own.
TEST(PngHeaderTest, InsideIconFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    // Big enough that the icons reach past their third block.
    const std::vector<uint8_t> png = crafted_png(2 * bs + 100);
    const std::vector<uint8_t> ico = icon_with_png(bs - 38, png);
    for (const std::string& f : kit_carve_block_sizes(list.data(), ico, "ico", crafted_png(20))) ADD_FAILURE() << f;
    const std::vector<uint8_t> icns = icns_with_png(bs - 16, png);
    for (const std::string& f : kit_carve_block_sizes(list.data(), icns, "icns", crafted_png(20))) ADD_FAILURE() << f;
    for (const std::vector<uint8_t>* icon : {&ico, &icns}) {
      // The picture after the icon.
      std::vector<uint8_t> image = *icon;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      const uint64_t after = image.size();
      image.insert(image.end(), png.begin(), png.end());
      image.resize(image.size() + 2 * bs, 0);
      kit_carve_t r = kit_carve(list.data(), image, after, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, "png");
      EXPECT_EQ(r.final_size, png.size());
      // The icon's own picture is proven, not merely claimed.
      image = *icon;
      image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0);
      r = kit_carve(list.data(), image, 0, bs);
      ASSERT_EQ(r.held.size(), 1u);
      EXPECT_EQ(r.held.front(), std::make_pair(uint64_t{bs}, HOLD_PROOF));
      // A picture one block further into the icon than its own: the icon
      // is cut there (and keeps its carved bytes), the picture is a file.
      image = *icon;
      image.resize(2 * bs);
      image.insert(image.end(), png.begin(), png.end());
      image.resize(image.size() + 2 * bs, 0);
      r = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.final_size, 2u * bs);
      r = kit_carve(list.data(), image, 2 * bs, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, "png");
      EXPECT_EQ(r.final_size, png.size());
    }
  }
}

// Test what a PNG in progress says of a header inside it: the JPEG
// thumbnail that its eXIf chunk's Exif block places (exiftool) is its own;
// a GIF header inside an IDAT chunk's data is claimed by the chunk's length
// while the walk steps over it, and is its own once the complete file's
// chunks, walked from the signature, go on to IEND around it (not when the
// file stops short of IEND).
TEST(PngHoldsTest, ChunksProveWhatTheyHold) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_gif, &format_jpg, &format_png});
  std::vector<uint8_t> exif;
  ASSERT_TRUE(kit_read_fixture("formats/exiftool_exif_thumb_at_4096.png.gz", &exif));
  ASSERT_EQ(exif[4096], 0xFF);
  for (const std::string& f : kit_carve_block_sizes(list.data(), exif, "png", gif_header())) ADD_FAILURE() << f;
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), exif, 0, bs);
    ASSERT_EQ(c.held.size(), 1u);
    EXPECT_EQ(c.held.front(), std::make_pair(uint64_t{4096}, HOLD_PROOF));

    std::vector<uint8_t> png = crafted_png(3 * bs);
    const std::vector<uint8_t> g = gif_header();
    memcpy(png.data() + 2 * bs, g.data(), g.size());
    std::vector<uint8_t> image = png;
    image.resize(image.size() + 2 * bs, 0);
    const kit_carve_t p = kit_carve(list.data(), image, 0, bs);
    ASSERT_EQ(p.held.size(), 1u);
    EXPECT_EQ(p.held.front(), std::make_pair(uint64_t{2} * bs, HOLD_CLAIM));
    EXPECT_TRUE(p.bytes == png);
    for (bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "complete" : "stopped short of IEND");
      file_recovery fr = kit_blank_record(bs);
      ASSERT_EQ(kit_header_check(header_check_png, png, bs, &fr), 1);
      const size_t kept = whole ? png.size() : png.size() - 12;
      fr.stream = scratch_file();
      ASSERT_NE(fr.stream, nullptr);
      ASSERT_EQ(fwrite(png.data(), 1, kept, fr.stream), kept);
      fr.size = kept;
      EXPECT_EQ(fr.holds(&fr, 2 * bs, &format_gif, nullptr, 0), whole ? HOLD_PROOF : HOLD_CLAIM);
      fclose(fr.stream);
    }
  }
}

// Test that a PNG cut short and followed by a JPEG on the next block gives
// both back, the JPEG whole and the PNG in part (listed with every byte
// laid and none of the JPEG's): cut inside its eXIf chunk, whose length
// claims the JPEG's header, and cut inside an IDAT chunk.
TEST(PngCutTest, ACutPngGivesBackTheJpegAfterIt) {
  ScopedLogMute mute;
  const std::vector<uint8_t> jpeg = kit_fixture("formats/cjpeg_baseline.jpg.gz");
  const std::vector<uint8_t> exif = kit_fixture("formats/exiftool_exif_thumb_at_4096.png.gz");
  const std::vector<uint8_t> big = kit_fixture("formats/im_rgb8_big.png.gz");
  ASSERT_FALSE(jpeg.empty());
  const struct {
    const char* name;
    const std::vector<uint8_t>* png;
    size_t cut;
  } rows[] = {
      {"cut early in its eXIf chunk", &exif, 700},
      {"cut in its eXIf chunk before the thumbnail", &exif, 3000},
      {"cut inside an IDAT chunk", &big, big.size() * 3 / 5},
  };
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const auto& r : rows) {
    const std::vector<uint8_t> laid(r.png->begin(), r.png->begin() + r.cut);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + ", block size " + std::to_string(bs));
      const uint64_t at = 2 * bs;
      const uint64_t jpeg_at = (at + laid.size() + bs - 1) / bs * bs;
      disk_dev_t* disk = mem_disk_new((jpeg_at + jpeg.size() + 4095) / 4096 * 4096 + 16384, 512, "cut");
      mem_disk_write(disk, at, laid.data(), laid.size());
      mem_disk_write(disk, jpeg_at, jpeg.data(), jpeg.size());
      h.blocksize = bs;
      h.scan(disk);
      const found_record_t* p = nullptr;
      const found_record_t* j = nullptr;
      for (const auto& entry : h.sink.files) {
        if (entry.second.blocks.empty() || entry.second.dropped) continue;
        if (entry.second.blocks[0].first == at) p = &entry.second;
        if (entry.second.blocks[0].first == jpeg_at) j = &entry.second;
      }
      ASSERT_NE(j, nullptr) << "the JPEG is lost";
      EXPECT_TRUE(j->kept);
      EXPECT_TRUE(h.rebuild(disk, *j) == jpeg);
      ASSERT_NE(p, nullptr) << "the cut PNG is lost";
      const std::vector<uint8_t> got = h.rebuild(disk, *p);
      ASSERT_GE(got.size(), laid.size());
      EXPECT_TRUE(std::equal(laid.begin(), laid.end(), got.begin()));
      EXPECT_LE(at + got.size(), jpeg_at) << "the PNG took the JPEG's blocks";
      disk->release(disk);
    }
  }
}

}  // namespace
