// The first format modules end to end: real TIFF, WAV, WebP and AVI files in
// FAT images with 512- and 4096-byte clusters are carved, listed, rebuilt
// from the image and compared byte for byte with the originals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

// Test that every file comes back byte-exact under its own extension, and
// nothing else is listed.
TEST(FormatsFatTest, RealFilesComeBackExact) {
  const char* fixtures[] = {
      "im_le_strips.tif.gz",    "tiffcp_be_lzw.tif.gz",     "tiffcp_be_tiles.tif.gz", "tiffcp_be_8pages.tif.gz",
      "exif_be_nikon.tif.gz",   "exif_le_dng.tif.gz",       "sox_stereo16.wav.gz",    "sox_mono8_odd.wav.gz",
      "cwebp_lossless.webp.gz", "ffmpeg_mjpeg_pcm.avi.gz",  "ffmpeg_mpeg4.avi.gz",
  };
  std::vector<e2e_file_t> files;
  int n = 0;
  for (const char* fx : fixtures) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fx, &f.bytes)) << fx;
    std::string base(fx);
    base = base.substr(0, base.size() - 3);  // without ".gz"
    f.name = "F" + std::to_string(n++) + base.substr(base.rfind('.'));
    files.push_back(f);
  }
  const std::vector<format_enable_t> list = kit_enable_list({&format_tif, &format_orf, &format_rw2, &format_riff});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    std::string listed;
    for (const std::string& l : r.listed) listed += l + "\n";
    SCOPED_TRACE("block size " + std::to_string(r.blocksize) + ", listed:\n" + listed);
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_FALSE(r.matched[i].empty()) << fixtures[i] << " not rebuilt exactly";
    }
    EXPECT_EQ(r.listed.size(), files.size());
  }
}

}  // namespace
