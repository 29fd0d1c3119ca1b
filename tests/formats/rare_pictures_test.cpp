// Rarer picture formats built from their layouts: WinSpec pictures carve
// to the size their frames declare and OpenCanvas pictures to the end of
// their chunk chain, at 512, 4096 and 65536-byte blocks; a WinSpec header
// without frames is refused and a huge declared size saturates instead of
// wrapping. Mikron, Casio QV and Cinema 4D files, which declare no size,
// run to the next header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_oci.h"
#include "formats/file_spe.h"
#include "formats/format_helpers.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> rare_list() {
  return kit_enable_list({&format_spe, &format_oci, &format_sit_mikron, &format_cam, &format_c4d, &format_tif});
}

std::vector<uint8_t> fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/other_pictures/" + name, &file)) << name;
  return file;
}

// Test that the pictures whose end the format tells carve to their exact
// length and bytes whatever follows them.
TEST(RarePictureTest, SizedPicturesCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = rare_list();
  const struct {
    const char* file;
    const char* ext;
    bool everywhere;
  } rows[] = {
      {"layout_u16.spe.gz", "spe", true},
      {"layout_float_3frames.spe.gz", "spe", false},
      {"layout_chunks.oci.gz", "oci", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> file = fixture(r.file);
    ASSERT_GT(file.size(), 100u);
    const std::vector<std::string> failures = r.everywhere
                                                  ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                  : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
}

// A WinSpec header with the given dimensions, frame count and data type.
std::vector<uint8_t> spe_head(uint16_t xdim, uint16_t ydim, int32_t frames, int16_t datatype) {
  std::vector<uint8_t> b(4100, 0);
  put_le16(b, 42, xdim);
  put_le16(b, 108, static_cast<uint16_t>(datatype));
  put_le16(b, 656, ydim);
  put_le32(b, 1446, static_cast<uint32_t>(frames));
  put_le32(b, 2996, 0x01234567);
  put_le16(b, 4098, 0x5555);
  return b;
}

// Test which WinSpec headers are taken and the size they declare.
TEST(RarePictureTest, WinSpecHeaderCheck) {
  ScopedLogMute mute;
  struct Row {
    const char* name;
    std::vector<uint8_t> head;
    uint64_t expected;  // 0: refused
  };
  std::vector<uint8_t> no_marker = spe_head(512, 512, 1, 3);
  put_le16(no_marker, 4098, 0x5556);
  const Row rows[] = {
      {"512 x 512, one frame, unsigned short", spe_head(512, 512, 1, 3), 4100 + 524288},
      {"float pixels are 4 bytes", spe_head(10, 10, 2, 0), 4100 + 800},
      {"long pixels are 4 bytes", spe_head(10, 10, 2, 1), 4100 + 800},
      {"a negative data type counts as 4 bytes", spe_head(10, 10, 1, -1), 4100 + 400},
      {"no frames", spe_head(512, 512, 0, 3), 0},
      {"a negative frame count", spe_head(512, 512, -1, 3), 0},
      {"no closing marker", no_marker, 0},
      {"a size past 64 bits saturates", spe_head(65535, 65535, 0x7FFFFFFF, 0), UINT64_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(header_check_spe, r.head, 4096, &next);
    EXPECT_EQ(got != 0, r.expected != 0);
    if (got != 0) {
      EXPECT_STREQ(next.ext, "spe");
      EXPECT_EQ(next.expected_size, r.expected);
      EXPECT_EQ(next.min_size, 4100u);
      EXPECT_EQ(next.block_check, block_check_expected);
    }
  }
  // A header shorter than 4100 bytes cannot be read whole.
  const std::vector<uint8_t> b = spe_head(4, 4, 1, 3);
  file_recovery next;
  file_recovery_clear(&next);
  EXPECT_EQ(header_check_spe(b.data(), 4000, 0, &next), 0);
}

// Test that a truncated WinSpec picture keeps the bytes that were carved
// (the shared expected-size check never goes past them).
TEST(RarePictureTest, TruncatedWinSpecKeepsItsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("layout_u16.spe.gz");
  ASSERT_GT(file.size(), 5120u);
  const std::vector<format_enable_t> list = rare_list();
  std::vector<uint8_t> image(file.begin(), file.begin() + 5120);
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 5120u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), c.bytes.begin()));
}

// An OpenCanvas picture of the OPIM chunk and chunks of the given names
// and data lengths.
std::vector<uint8_t> make_oci(const std::vector<std::pair<const char*, uint32_t>>& chunks) {
  std::vector<uint8_t> f = {'O', 'P', 'I', 'M', '0', 0, 0, 0};
  f.resize(8 + 0x30, 0x33);
  for (const auto& c : chunks) {
    const size_t at = f.size();
    f.resize(at + 8 + c.second, 0x44);
    memcpy(f.data() + at, c.first, 4);
    put_le32(f, at + 4, c.second);
  }
  return f;
}

// Test where the chunk chain ends an OpenCanvas picture, and which headers
// are taken.
TEST(RarePictureTest, OpenCanvasChunks) {
  ScopedLogMute mute;
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> chunks;
    uint64_t size;
  };
  const Row rows[] = {
      {"all chunks", {{"OINF", 10}, {"OLAY", 70000}, {"OEND", 0}}, 56 + 18 + 70008 + 8},
      {"a lower-case name ends it", {{"OINF", 10}, {"Olay", 700}}, 56 + 18},
      {"a name not starting with O ends it", {{"OINF", 10}, {"PLAY", 700}}, 56 + 18},
  };
  const std::vector<format_enable_t> list = rare_list();
  for (const Row& r : rows)
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(bs));
      std::vector<uint8_t> image = make_oci(r.chunks);
      image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "oci");
      EXPECT_EQ(c.final_size, r.size);
    }

  std::vector<uint8_t> b = make_oci({{"OINF", 10}});
  file_recovery next;
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(header_check_oci, b, 4096, &next), 1);
  EXPECT_EQ(next.block_check, block_check_oci);
  EXPECT_EQ(next.file_check, file_check_expected);
  b[57] = 'x';
  EXPECT_EQ(kit_header_check(header_check_oci, b, 4096, &next), 0);
  // A second name past the end of the buffer is not asked for.
  const std::vector<uint8_t> small(b.begin(), b.begin() + 40);
  file_recovery_clear(&next);
  EXPECT_EQ(header_check_oci(small.data(), static_cast<uint32_t>(small.size()), 0, &next), 1);
}

// Test that the files without a declared size run to the next header and
// are named by their format.
TEST(RarePictureTest, UnsizedPicturesRunToTheNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = rare_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {
      {"layout_mikron.sit.gz", "sit"},
      {"layout_casio.cam.gz", "cam"},
      {"layout_scene.c4d.gz", "c4d"},
  };
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(r.file) + " at " + std::to_string(bs));
      const std::vector<uint8_t> file = fixture(r.file);
      ASSERT_GT(file.size(), 1000u);
      std::vector<uint8_t> image = file;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      const uint64_t padded = image.size();
      const std::vector<uint8_t> t = kit_tiff_header();
      image.insert(image.end(), t.begin(), t.end());
      image.resize(image.size() + bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, r.ext);
      EXPECT_EQ(c.final_size, padded);
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    }
  // The checks take their signature as the whole test.
  for (header_check_fn check : {kit_check_of(&format_cam), kit_check_of(&format_c4d), header_check_sit}) {
    const std::vector<uint8_t> b(64, 0);
    file_recovery next;
    file_recovery_clear(&next);
    next.min_size = 99;
    EXPECT_EQ(kit_header_check(check, b, 4096, &next), 1);
    EXPECT_EQ(next.min_size, 0u);
    EXPECT_EQ(next.block_check, nullptr);
    EXPECT_EQ(next.file_check, nullptr);
  }
}

}  // namespace
