// The picture modules end to end: the real PNG, APNG, MNG, JNG, GIF, BMP,
// PCX, ICO and ICNS fixtures in FAT images with 512- and 4096-byte clusters
// are found by a real scan, rebuilt from the image and compared byte for
// byte with the originals. A cursor copied alongside is not listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

// Test that every picture comes back byte-exact under its own extension,
// and nothing else is listed.
TEST(PicturesFatTest, RealFilesComeBackExact) {
  const char* fixtures[] = {
      "im_rgb8_big.png.gz",      "im_rgb16.png.gz",         "im_palette.png.gz",     "im_gray_interlaced_text.png.gz",
      "ffmpeg_anim_apng.png.gz", "im_two_frames.mng.gz",    "im_src.jng.gz",         "im_comment.gif.gz",
      "im_87a.gif.gz",           "im_anim.gif.gz",          "im_big256.gif.gz",      "im_v3_1bit.bmp.gz",
      "im_v3_4bit.bmp.gz",       "im_v3_8bit.bmp.gz",       "im_v3_rle8.bmp.gz",     "im_v3_24bit.bmp.gz",
      "im_os2_24bit.bmp.gz",     "im_v5_24bit.bmp.gz",      "im_v5_32bit_alpha.bmp.gz", "im_v3_24bit_big.bmp.gz",
      "im_rgb24.pcx.gz",         "im_pal8.pcx.gz",          "ffmpeg_mono.pcx.gz",    "ffmpeg_gray.pcx.gz",
      "ffmpeg_pal8.pcx.gz",      "im_4sizes_png256.ico.gz", "im_2sizes_pal.ico.gz",  "icotool_raw_png256.ico.gz",
      "png2icns_5sizes.icns.gz",
  };
  const size_t n_pictures = sizeof(fixtures) / sizeof(fixtures[0]);
  std::vector<e2e_file_t> files;
  for (size_t i = 0; i < n_pictures; i++) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fixtures[i], &f.bytes)) << fixtures[i];
    std::string base(fixtures[i]);
    base = base.substr(0, base.size() - 3);  // without ".gz"
    f.name = "P" + std::to_string(i) + base.substr(base.rfind('.'));
    files.push_back(f);
  }
  e2e_file_t cursor;
  ASSERT_TRUE(kit_read_fixture("formats/icotool_2sizes.cur.gz", &cursor.bytes));
  cursor.name = "ARROW.CUR";
  files.push_back(cursor);

  const std::vector<format_enable_t> list =
      kit_enable_list({&format_bmp, &format_gif, &format_icns, &format_ico, &format_pcx, &format_png});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    std::string listed;
    for (const std::string& l : r.listed) listed += l + "\n";
    SCOPED_TRACE("block size " + std::to_string(r.blocksize) + ", listed:\n" + listed);
    for (size_t i = 0; i < n_pictures; i++) {
      EXPECT_FALSE(r.matched[i].empty()) << fixtures[i] << " not rebuilt exactly";
    }
    EXPECT_TRUE(r.matched[n_pictures].empty()) << "the cursor was rebuilt as a picture";
    EXPECT_EQ(r.listed.size(), n_pictures);
  }
}

}  // namespace
