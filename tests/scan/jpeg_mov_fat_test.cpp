// JPEG pictures and QuickTime/ISO media files end to end: a few hundred real
// pictures and videos, made at test time from the committed JPEG fixtures by
// cjpeg, ImageMagick, exiftool and ffmpeg, are copied into FAT images with
// 512- and 4096-byte clusters, found by a real scan (discovery and carving
// passes), rebuilt from the image and compared byte for byte. Native only:
// needs the tools, dosfstools and mtools; skipped with a message without them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/carve_driver.h"
#include "tests/support/fat_e2e.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

// Makes the set with the committed script; false with a reason when a tool
// is missing or the script failed.
bool make_set(const std::string& dir, std::vector<e2e_file_t>* files, std::string* why) {
  const std::string script = std::string(TORVA_FIXTURE_DIR) + "/formats/make_jpeg_mov_e2e_set.sh";
  const int rc = system(("sh '" + script + "' '" + dir + "' 2>'" + dir + ".err'").c_str());
  if (rc != 0) {
    std::vector<uint8_t> err;
    test_read_file(dir + ".err", &err);
    *why = "the picture and video set could not be made (cjpeg/djpeg from libjpeg-turbo-progs, ImageMagick, "
           "exiftool and ffmpeg are needed): " + std::string(err.begin(), err.end());
    return false;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    e2e_file_t f;
    f.name = n;
    if (!test_read_file(dir + "/" + n, &f.bytes)) return false;
    files->push_back(f);
  }
  return true;
}

// Test that every picture and video comes back byte-exact, and nothing else
// is listed (no motion-JPEG frame, Exif thumbnail or second image of a
// Multi-Picture file as a picture of its own).
TEST(JpegMovFatTest, FewHundredFilesComeBackExact) {
  if (!test_have_program("mkfs.fat") || !test_have_program("mcopy")) GTEST_SKIP() << "dosfstools or mtools missing";
  std::vector<e2e_file_t> files;
  std::string why;
  bool made = false;
  {
    const TempDir tmp;
    made = make_set(tmp.file("set"), &files, &why);
  }
  if (!made) GTEST_SKIP() << why;
  ASSERT_GE(files.size(), 200u);

  const std::vector<format_enable_t> list =
      kit_enable_list({&format_jpg, &format_mov, &format_riff, &format_tif, &format_orf, &format_rw2});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    if (!r.ran && r.error.find("not installed") != std::string::npos) GTEST_SKIP() << r.error;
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

}  // namespace
