// JPEG pictures and QuickTime/ISO media files end to end: a few hundred real
// pictures and videos (the committed set made by make_jpeg_mov_e2e_set.sh
// with cjpeg, ImageMagick, exiftool and ffmpeg from the JPEG fixtures) are
// copied into FAT images with 512- and 4096-byte clusters, found by a real
// scan (discovery and carving passes), rebuilt from the image and compared
// byte for byte. Native only: the FAT images are made by dosfstools and
// mtools, which scripts/setup installs; a missing tool fails the test.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/carve_driver.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

// Reads every file of the unpacked set, in name order; false with a reason
// when the set is not there.
bool read_set(std::vector<e2e_file_t>* files, std::string* why) {
  const std::string dir = std::string(TORVA_IMAGE_FIXTURE_DIR) + "/formats/jpeg_mov_e2e_set";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *why = "the set is not unpacked at " + dir;
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    e2e_file_t f;
    f.name = n;
    if (!test_read_file(dir + "/" + n, &f.bytes)) {
      *why = "cannot read " + n;
      return false;
    }
    files->push_back(f);
  }
  return true;
}

// Test that every picture and video comes back byte-exact, and nothing else
// is listed (no motion-JPEG frame, Exif thumbnail or second image of a
// Multi-Picture file as a picture of its own).
TEST(JpegMovFatTest, FewHundredFilesComeBackExact) {
  std::vector<e2e_file_t> files;
  std::string why;
  ASSERT_TRUE(read_set(&files, &why)) << why;
  ASSERT_GE(files.size(), 200u);

  const std::vector<format_enable_t> list =
      kit_enable_list({&format_jpg, &format_mov, &format_riff, &format_tif, &format_orf, &format_rw2});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    SCOPED_TRACE("block size " + std::to_string(r.blocksize));
    size_t missing = 0;
    for (size_t i = 0; i < files.size(); i++) {
      if (r.matched[i].empty()) {
        missing++;
        ADD_FAILURE() << files[i].name << " (" << files[i].bytes.size() << " bytes) not rebuilt exactly";
      }
    }
    EXPECT_EQ(missing, 0u);
    if (r.listed.size() != files.size()) {
      std::string listed;
      for (const std::string& l : r.listed) listed += l + "\n";
      ADD_FAILURE() << r.listed.size() << " files listed for " << files.size() << " originals:\n" << listed;
    }
  }
}

// Test that a picture written where a deleted video's rest should be comes
// back: a phone-style MP4 (media data before the movie header) cut inside
// its media data, then an ImageMagick JPEG in the next cluster. The video's
// media size only claims the picture: the video goes on over it, and the
// picture is carved as a file of its own as well, byte-exact; nothing else
// is listed.
TEST(JpegMovFatTest, PictureAfterACutVideo) {
  e2e_file_t video;
  ASSERT_TRUE(kit_read_fixture("formats/ffmpeg_mpeg4_aac.mp4.gz", &video.bytes));
  ASSERT_GT(video.bytes.size(), 20000u);
  video.bytes.resize(16384);
  video.name = "CUT.MP4";
  e2e_file_t picture;
  ASSERT_TRUE(kit_read_fixture("formats/im_comment.jpg.gz", &picture.bytes));
  picture.name = "PIC.JPG";
  const std::vector<e2e_file_t> files = {video, picture};
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_jpg, &format_mov, &format_riff, &format_tif, &format_orf, &format_rw2});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    std::string listed;
    for (const std::string& l : r.listed) listed += l + "\n";
    SCOPED_TRACE("block size " + std::to_string(r.blocksize) + ", listed:\n" + listed);
    EXPECT_FALSE(r.matched[1].empty()) << "the picture";
    EXPECT_EQ(r.listed.size(), files.size());
    // The video, kept with more than its cut bytes (its media size claims
    // what follows them).
    size_t videos = 0;
    for (const std::string& l : r.listed) {
      const size_t space = l.find(' ');
      if (l.find(".mp4 ") == std::string::npos || space == std::string::npos) continue;
      videos++;
      EXPECT_GT(std::stoull(l.substr(space + 1)), video.bytes.size()) << l;
      EXPECT_NE(l.find(" kept"), std::string::npos) << l;
    }
    EXPECT_EQ(videos, 1u) << "the cut video";
  }
}

}  // namespace
