// GIF: real files from ImageMagick carve to their exact lengths; crafted
// block streams pin the header test, the walk through extensions and
// images, the trailer at a block's last byte, and broken and truncated
// files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/file_gif.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> picture_list() {
  return kit_enable_list({&format_bmp, &format_gif, &format_icns, &format_ico, &format_pcx, &format_png});
}

// Data sub-blocks carrying n bytes, then the zero-length terminator.
void sub_blocks(std::vector<uint8_t>& b, size_t n, uint8_t fill) {
  while (n > 0) {
    const size_t len = n > 255 ? 255 : n;
    b.push_back(static_cast<uint8_t>(len));
    b.insert(b.end(), len, fill);
    n -= len;
  }
  b.push_back(0);
}

// "GIF89a", a 16 x 16 screen with a 256-colour global table.
std::vector<uint8_t> gif_start(bool global_table = true) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0,
                            static_cast<uint8_t>(global_table ? 0xF7 : 0x00), 0, 0};
  if (global_table) b.insert(b.end(), 768, 0x33);
  return b;
}

// An image block: descriptor (with a 4-colour local table when asked),
// LZW code size and lzw bytes of data.
void image(std::vector<uint8_t>& b, size_t lzw, bool local_table = false) {
  const uint8_t d[10] = {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, static_cast<uint8_t>(local_table ? 0x81 : 0x00)};
  b.insert(b.end(), d, d + 10);
  if (local_table) b.insert(b.end(), 12, 0x44);
  b.push_back(8);
  sub_blocks(b, lzw, 0x96);
}

// An extension: 0x21, label, then sub-blocks of n bytes.
void extension(std::vector<uint8_t>& b, uint8_t label, size_t n) {
  b.push_back(0x21);
  b.push_back(label);
  sub_blocks(b, n, 0x61);
}

struct FixtureCase {
  const char* file;
  bool everywhere;  // also every start, trailer and alignment
};

const FixtureCase kFixtures[] = {
    {"im_comment.gif.gz", true}, {"im_87a.gif.gz", false}, {"im_anim.gif.gz", true}, {"im_big256.gif.gz", false},
};

// Test that every real GIF carves to its exact length and bytes at every
// block size.
TEST(GifFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    const std::vector<std::string> fails = fc.everywhere ? kit_carve_everywhere(list.data(), file, "gif", kit_png_header())
                                                         : kit_carve_block_sizes(list.data(), file, "gif", kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
}

// Test the header: the first block after the (optional) global table must
// be an extension or an image; the record gets the walk from there.
TEST(GifHeaderTest, FirstBlockAndRecord) {
  struct Case {
    const char* name;
    uint8_t flags;
    size_t table;
    uint8_t first;
    bool accepted;
  } cases[] = {
      {"no table, image", 0x00, 0, 0x2C, true},        {"no table, extension", 0x00, 0, 0x21, true},
      {"no table, trailer", 0x00, 0, 0x3B, false},     {"no table, zero", 0x00, 0, 0x00, false},
      {"2-colour table, image", 0x80, 6, 0x2C, true},  {"256-colour table, extension", 0x87, 768, 0x21, true},
      {"256-colour table, junk", 0x87, 768, 0x2D, false},
      // The table flag is bit 7 only: the size bits alone add nothing.
      {"size bits without the flag", 0x07, 0, 0x2C, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, c.flags, 0, 0};
    b.insert(b.end(), c.table, 0x10);
    b.push_back(c.first);
    b.resize(b.size() + 100, 0);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_gif, b, 512, &next);
    ASSERT_EQ(r != 0, c.accepted);
    if (!c.accepted) continue;
    EXPECT_STREQ(next.ext, "gif");
    EXPECT_EQ(next.min_size, 42u);
    EXPECT_EQ(next.expected_size, 13u + c.table);
    EXPECT_EQ(next.block_check, block_check_gif);
    EXPECT_EQ(next.file_check, final_size_gif);
  }
  // A block size of 1 leaves the file open-ended.
  std::vector<uint8_t> b = gif_start(false);
  image(b, 10);
  file_recovery next = kit_blank_record();
  ASSERT_EQ(kit_header_check(header_check_gif, b, 1, &next), 1);
  EXPECT_EQ(next.block_check, nullptr);
  EXPECT_EQ(next.file_check, nullptr);
}

// Test the worked size: a 256-colour table, one graphic control
// extension, one image with LZW data and the trailer make a file that ends
// right after its 3B byte; so do files with comments, application
// extensions, local tables and many images, whatever follows them.
TEST(GifCarveTest, CraftedFilesEndAfterTrailer) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> simple = gif_start();
  extension(simple, 0xF9, 4);
  image(simple, 3000);
  const size_t trailer_at = simple.size();
  simple.push_back(0x3B);
  ASSERT_EQ(simple.size(), trailer_at + 1);
  for (const std::string& f : kit_carve_everywhere(list.data(), simple, "gif", kit_png_header())) ADD_FAILURE() << f;

  std::vector<uint8_t> rich = gif_start(false);
  extension(rich, 0xFF, 11 + 3);
  extension(rich, 0xFE, 700);
  for (int i = 0; i < 30; i++) {
    extension(rich, 0xF9, 4);
    image(rich, 100 + 97 * i, i % 3 == 0);
  }
  rich.push_back(0x3B);
  for (const std::string& f : kit_carve_everywhere(list.data(), rich, "gif", kit_png_header())) ADD_FAILURE() << f;
}

// Builds a GIF of exactly total bytes whose last image starts tail bytes
// before its end (tail covers descriptor, code size, data and trailer).
std::vector<uint8_t> gif_of_length(size_t total, size_t lzw_last) {
  std::vector<uint8_t> b = gif_start(false);
  std::vector<uint8_t> last;
  image(last, lzw_last);
  last.push_back(0x3B);
  // A comment extension fills the gap: 2 + 1 per sub-block head + 1.
  size_t gap = total - b.size() - last.size();
  b.push_back(0x21);
  b.push_back(0xFE);
  gap -= 3;  // label, introducer, terminator
  while (gap > 0) {
    size_t len = gap - 1 > 255 ? 255 : gap - 1;
    if (gap - 1 - len == 1) len--;  // never leave a single byte: it cannot be a sub-block
    b.push_back(static_cast<uint8_t>(len));
    b.insert(b.end(), len, 0x62);
    gap -= len + 1;
  }
  b.push_back(0);
  b.insert(b.end(), last.begin(), last.end());
  return b;
}

// Test files that end exactly on a block boundary with another file's
// header on the next block: a trailer that is a block's last byte, and a
// small last image that starts fewer than 21 bytes before the block's end,
// still complete the picture.
TEST(GifCarveTest, EndsOnBlockBoundary) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  for (uint32_t bs : {512u, 4096u}) {
    for (size_t lzw : {1u, 3u, 20u}) {
      SCOPED_TRACE("block size " + std::to_string(bs) + ", last image data " + std::to_string(lzw));
      const std::vector<uint8_t> gif = gif_of_length(3 * bs, lzw);
      ASSERT_EQ(gif.size(), 3u * bs);
      ASSERT_EQ(gif.back(), 0x3B);
      std::vector<uint8_t> image = gif;
      const std::vector<uint8_t> next = kit_png_header();
      image.insert(image.end(), next.begin(), next.end());
      image.resize(image.size() + 2 * bs, 0);
      const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.final_size, gif.size());
      EXPECT_EQ(r.bytes, gif);
    }
  }
}

// Test broken and truncated files: an unknown block byte breaks the file;
// data that stops without a trailer before the next header, or at the
// disk's end, gives size 0.
TEST(GifCarveTest, BrokenAndTruncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> unknown = gif_start();
  image(unknown, 2000);
  unknown.push_back(0x2B);
  unknown.resize(unknown.size() + 600, 0x3B);

  std::vector<uint8_t> no_trailer = gif_start();
  image(no_trailer, 1000);
  no_trailer.resize(2048, 0);  // the terminator, then zeros: a zero byte starts no block
  std::vector<uint8_t> cut_by_header = gif_start();
  image(cut_by_header, 5000);
  cut_by_header.resize(2048);
  const std::vector<uint8_t> next = kit_png_header();
  cut_by_header.insert(cut_by_header.end(), next.begin(), next.end());

  std::vector<uint8_t> cut_by_disk = gif_start();
  image(cut_by_disk, 5000);
  cut_by_disk.resize(3000);

  struct Case {
    const char* name;
    const std::vector<uint8_t>* image;
    int last_block;  // 0: any
  } cases[] = {
      {"unknown block byte", &unknown, BLOCK_INVALID},
      {"data stops without a trailer", &no_trailer, BLOCK_INVALID},
      {"next header inside the data", &cut_by_header, 0},
      {"disk ends inside the data", &cut_by_disk, 0},
  };
  for (const Case& c : cases) {
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(bs));
      const kit_carve_t r = kit_carve(list.data(), *c.image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.final_size, 0u);
      if (c.last_block != 0) {
        EXPECT_EQ(r.last_block_result, c.last_block);
      }
    }
  }
}

// Test the final-size check alone: 00 3B before expected_size keeps the
// file at expected_size; anything else, or an expected size beyond the
// carved bytes, drops it.
TEST(GifFinalSizeTest, TrailerBytes) {
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_gif;
  std::vector<uint8_t> bytes(600, 0x11);
  bytes[498] = 0x00;
  bytes[499] = 0x3B;
  fr.expected_size = 500;
  EXPECT_EQ(kit_final_size(fr, bytes), 500u);
  fr.expected_size = 499;
  EXPECT_EQ(kit_final_size(fr, bytes), 0u);
  fr.expected_size = 601;
  EXPECT_EQ(kit_final_size(fr, bytes), 0u);
  fr.expected_size = 1;
  EXPECT_EQ(kit_final_size(fr, bytes), 0u);
}

}  // namespace
