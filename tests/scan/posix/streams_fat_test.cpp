// Video and audio streams end to end: ffmpeg's transport streams (188- and
// 192-byte packets), MXF, MPEG-1 and MPEG-2 elementary video and WavPack
// files in FAT images with 512- and 4096-byte clusters are carved, listed,
// rebuilt from the image and compared byte for byte with the originals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

// Test that every file comes back byte-exact, and nothing else is listed.
TEST(StreamsFatTest, RealFilesComeBackExact) {
  // Two transport streams of one packet size written back to back form one
  // valid stream, and are carved as one: other files lie between them here.
  const char* fixtures[] = {
      "ffmpeg_mpeg2.ts.gz",       "ffmpeg_mpeg2_pcm.mxf.gz",  "ffmpeg_m2ts_mode.m2ts.gz",         "wavpack_plain.wv.gz",
      "ffmpeg_hdmv.m2ts.gz",      "wavpack_apetag.wv.gz",     "ffmpeg_tshv.m2t.gz",               "ffmpeg_elementary.m1v.gz",
      "ffmpeg_wavpack.wv.gz",     "ffmpeg_elementary.m2v.gz", "ffmpeg_elementary_matrices.m2v.gz",
  };
  std::vector<e2e_file_t> files;
  int n = 0;
  for (const char* fx : fixtures) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/streams/") + fx, &f.bytes)) << fx;
    std::string base(fx);
    base = base.substr(0, base.size() - 3);  // without ".gz"
    f.name = "S" + std::to_string(n++) + base.substr(base.rfind('.'));
    files.push_back(f);
  }
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_m2ts, &format_mpg, &format_mxf, &format_ts, &format_wv});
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
