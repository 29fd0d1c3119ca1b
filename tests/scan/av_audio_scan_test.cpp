// End to end through the carving core for the audio and video containers:
// real files laid one after another on a disk are carved block by block
// (adoption, block checks, finishing), listed, rebuilt from the disk and
// compared with the originals. Files with a declared or followed end come
// back byte-exact; files recognised by their header only end where the
// next file starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/carve/search_space.h"
#include "engine/common/common.h"
#include "formats/formats.h"
#include "scan/found_files.h"
#include "tests/support/carve_driver.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

struct Placed {
  const char* fixture;
  const char* ext;
  uint32_t group;
  bool exact;  // false: open end, runs to the next file
};

// The last file has an exact end, so zeros after it are not taken.
const Placed kLayout[] = {
    {"ffmpeg_mjpeg_pcm.mkv.gz", ".mkv", GROUP_VIDEO, true},
    {"ffmpeg_vorbis.ogg.gz", ".ogg", GROUP_MUSIC, true},
    {"flac_tags_picture.flac.gz", ".flac", GROUP_MUSIC, true},  // ends after its last frame
    {"ffmpeg_wmv2_wmav2.wmv.gz", ".wmv", GROUP_VIDEO, true},
    {"ffmpeg_alac.caf.gz", ".caf", GROUP_MUSIC, true},
    {"crafted_ape_3990.ape.gz", ".ape", GROUP_MUSIC, false},
    {"ffmpeg_mpeg2.wtv.gz", ".wtv", GROUP_VIDEO, true},
    {"ffmpeg_theora_vorbis.ogv.gz", ".Ogg", GROUP_MUSIC, true},
    {"ffmpeg_opus_pipe.webm.gz", ".webm", GROUP_VIDEO, false},
    {"ffmpeg_wmav2.wma.gz", ".wma", GROUP_VIDEO, true},
    {"ffmpeg_pcm_pipe.caf.gz", ".caf", GROUP_MUSIC, false},
    {"crafted_shn_v2.shn.gz", ".shn", GROUP_MUSIC, false},
    {"ffmpeg_vp8_vorbis.webm.gz", ".webm", GROUP_VIDEO, true},
    {"ffmpeg_opus.opus.gz", ".ogg", GROUP_MUSIC, true},
};

// Files start on 4096-byte boundaries (a FAT cluster); the gaps are zeros.
constexpr size_t kAlign = 4096;

// Test that a scan at 512-byte blocks finds every file once, with its
// extension and group, and rebuilds it as it lay on the disk.
TEST(AvAudioScanTest, EveryFileFoundAndRebuilt) {
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> originals;
  std::vector<size_t> spans;  // bytes from a file's start to the next file's
  for (const Placed& p : kLayout) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + p.fixture, &bytes)) << p.fixture;
    const size_t start = image.size();
    image.insert(image.end(), bytes.begin(), bytes.end());
    image.resize((image.size() + kAlign - 1) / kAlign * kAlign, 0);
    spans.push_back(image.size() - start);
    originals.push_back(bytes);
  }
  image.resize(image.size() + 8 * kAlign, 0);

  const TempDir tmp;
  const std::string& dir = tmp.path();
  disk_dev_t* disk = test_memory_disk_new(image);
  ASSERT_NE(disk, nullptr);
  CFoundFileList* list = GetFoundFileList();
  list->Clear();
  list->SetSourceDisk(share_disk(disk));
  const std::vector<format_enable_t> formats = kit_enable_list(
      {&format_mkv, &format_asf, &format_wtv, &format_ogg, &format_flac, &format_ape, &format_shn, &format_caf});
  carve_driver_t run;
  carve_driver_init(&run, disk, 0, disk->device_size, formats.data(), dir + "/work", 512);
  ASSERT_EQ(carve_driver_pass(&run), STEP_OK);
  std::string why;
  EXPECT_TRUE(sp_check_invariants(&run.space, 0, disk->device_size - 1, &why)) << why;
  carve_driver_free(&run);

  const std::string out = dir + "/out";
  ASSERT_TRUE(make_folder(out));
  struct Found {
    std::string name;
    uint32_t group;
    std::vector<uint8_t> bytes;
  };
  std::vector<Found> found;
  uint64_t done = 0;
  for (uint32_t group : {GROUP_PICTURE, GROUP_VIDEO, GROUP_MUSIC, GROUP_OTHER}) {
    for (const auto& f : list->Snapshot(group)) {
      ASSERT_TRUE(f->Rebuild(out.c_str(), done, 1)) << f->name;
      Found e{f->name, group, {}};
      ASSERT_TRUE(test_read_file(out + "/" + f->name, &e.bytes)) << f->name;
      EXPECT_EQ(e.bytes.size(), f->size) << f->name;
      found.push_back(e);
    }
  }
  EXPECT_EQ(found.size(), sizeof(kLayout) / sizeof(kLayout[0]));
  for (size_t i = 0; i < sizeof(kLayout) / sizeof(kLayout[0]); i++) {
    const Placed& p = kLayout[i];
    SCOPED_TRACE(p.fixture);
    std::vector<uint8_t> want = originals[i];
    if (!p.exact) {
      want.resize(spans[i], 0);
    }
    int matches = 0;
    for (const Found& f : found) {
      if (f.bytes != want) continue;
      matches++;
      EXPECT_EQ(f.group, p.group);
      const std::string& n = f.name;
      EXPECT_TRUE(n.size() > strlen(p.ext) && n.compare(n.size() - strlen(p.ext), strlen(p.ext), p.ext) == 0) << n;
    }
    EXPECT_EQ(matches, 1);
  }
  DestroyFoundFileList();
}

}  // namespace
