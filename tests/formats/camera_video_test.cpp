// Camera video: RED clips built from the chunk layout carve to their exact
// length at 512, 4096 and 65536-byte blocks, whether they close with an
// end chunk or simply stop; a chunk whose type does not start with "R"
// ends the clip before it; the clip name renames the file only when it is
// letters, digits and underscores. ARRIRAW frames, which declare no size,
// run to the next header and are no frame below their 4096-byte header.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "engine/common/common.h"
#include "formats/file_ari.h"
#include "formats/file_r3d.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> camera_list() { return kit_enable_list({&format_r3d, &format_ari, &format_tif}); }

std::vector<uint8_t> fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/camera_video/" + name, &file)) << name;
  return file;
}

// Test that both built clips carve to their exact length and bytes
// whatever follows them.
TEST(CameraVideoTest, RedClipsCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = camera_list();
  for (const char* name : {"layout_clip.r3d.gz", "layout_clip_no_end.r3d.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_GT(file.size(), 512u);
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "r3d", kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// A clip of a 512-byte header chunk and the given chunks (type, size).
std::vector<uint8_t> make_clip(const char* clip_name, const std::vector<std::pair<const char*, uint32_t>>& chunks) {
  std::vector<uint8_t> f(512, 0);
  put_be32(f, 0, 512);
  memcpy(f.data() + 4, "RED1", 4);
  memcpy(f.data() + 10, "R1", 2);
  memcpy(f.data() + 67, clip_name, strlen(clip_name));
  for (const auto& c : chunks) {
    const size_t at = f.size();
    f.resize(at + c.second, 0x5A);
    put_be32(f, at, c.second);
    memcpy(f.data() + at + 4, c.first, 4);
  }
  return f;
}

uint64_t carve_size(const std::vector<uint8_t>& file, uint32_t bs) {
  const std::vector<format_enable_t> list = camera_list();
  std::vector<uint8_t> image = file;
  image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
  const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
  return c.recognised ? c.final_size : 0;
}

// Test where the chunk chain ends a crafted clip at each block size.
TEST(CameraVideoTest, RedChunkChain) {
  ScopedLogMute mute;
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> chunks;
    uint64_t size;
  };
  const Row rows[] = {
      {"end chunk", {{"REDV", 1000}, {"REDA", 300}, {"REOB", 100}}, 512 + 1400},
      {"a chunk not starting with R ends the clip before it", {{"REDV", 1000}, {"XEDV", 600}}, 512 + 1000},
      {"a chunk shorter than its head ends the clip before it", {{"REDV", 1000}, {"REDA", 4}}, 512 + 1000},
      {"big chunks across blocks", {{"REDV", 70000}, {"REDA", 9000}, {"REOB", 520}}, 512 + 79520},
      {"a chunk head after the end chunk is not the clip's", {{"REDV", 1000}, {"REOB", 100}, {"REDA", 300}},
       512 + 1100},
  };
  for (const Row& r : rows)
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(bs));
      std::vector<uint8_t> f = make_clip("C001", r.chunks);
      EXPECT_EQ(carve_size(f, bs), r.size);
    }
}

// Test the header checks of both versions.
TEST(CameraVideoTest, RedHeaderChecks) {
  std::vector<uint8_t> b = make_clip("C001", {});
  file_recovery next;
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(header_check_r3d, b, 4096, &next), 1);
  EXPECT_STREQ(next.ext, "r3d");
  EXPECT_EQ(next.block_check, block_check_r3d);
  EXPECT_EQ(next.renamer, rename_r3d);
  file_recovery_clear(&next);
  b[11] = '2';
  EXPECT_EQ(kit_header_check(header_check_r3d, b, 4096, &next), 0);
  ASSERT_EQ(kit_header_check(header_check_r3d_v2, b, 4096, &next), 1);
  EXPECT_STREQ(next.ext, "r3d");
  EXPECT_EQ(next.block_check, nullptr);
  EXPECT_EQ(next.renamer, nullptr);
  b[11] = '1';
  EXPECT_EQ(kit_header_check(header_check_r3d_v2, b, 4096, &next), 0);
  put_be32(b, 0, 7);  // a header chunk shorter than a chunk head
  EXPECT_EQ(kit_header_check(header_check_r3d, b, 4096, &next), 0);
}

// Test which clip names the renamer takes: letters, digits and underscores
// up to a dot or a NUL; anything else leaves the file as it is.
TEST(CameraVideoTest, RedRenamer) {
  struct Row {
    const char* clip_name;
    bool renamed;
  };
  const Row rows[] = {
      {"A001_C002_0101AB.R3D", true},
      {"B002_C010", true},
      {"A001 C002.R3D", false},
      {"", false},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.clip_name);
    const std::vector<uint8_t> f = make_clip(r.clip_name, {{"REOB", 64}});
    const std::string path = dir.file("f0000001.r3d");
    ASSERT_TRUE(write_file(path, f));
    file_recovery fr;
    file_recovery_clear(&fr);
    engine_snprintf(fr.path, sizeof(fr.path), "%s", path.c_str());
    EXPECT_EQ(rename_r3d(&fr) == 0, r.renamed);
    temp_stream_remove(fr.path);
  }
}

// Test that a frame runs to the next header, is kept whole when the image
// ends, and is no frame below its header's size; and which headers the
// check takes.
TEST(CameraVideoTest, ArriFrames) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("layout_frame.ari.gz");
  ASSERT_GT(file.size(), 4096u);
  const std::vector<format_enable_t> list = camera_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    image.resize((image.size() + bs - 1) / bs * bs, 0);
    const uint64_t padded = image.size();
    const std::vector<uint8_t> t = kit_tiff_header();
    image.insert(image.end(), t.begin(), t.end());
    image.resize(image.size() + bs, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "ari");
    EXPECT_EQ(c.final_size, padded);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
  }
  // Cut within its header: dropped.
  std::vector<uint8_t> image(file.begin(), file.begin() + 2048);
  const kit_carve_t cut = kit_carve(list.data(), image, 0, 512);
  EXPECT_TRUE(cut.recognised);
  EXPECT_EQ(cut.final_size, 0u);

  for (size_t off : {12u, 20u, 24u}) {
    SCOPED_TRACE(off);
    std::vector<uint8_t> b(file.begin(), file.begin() + 4096);
    file_recovery next;
    file_recovery_clear(&next);
    ASSERT_EQ(kit_header_check(header_check_ari, b, 4096, &next), 1);
    EXPECT_EQ(next.min_size, 4096u);
    put_le32(b, off, 0);
    EXPECT_EQ(kit_header_check(header_check_ari, b, 4096, &next), 0);
  }
}

}  // namespace
