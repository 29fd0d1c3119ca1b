// Camera raw pictures without a TIFF header, built from their published
// layouts around a real JPEG preview: Fuji RAF cut at its directory's end
// (or kept when a later version may carry more), Canon CRW cut at its last
// footer, Minolta MRW sized from its PRD block, and the header rules of the
// X3F, X3I, Contax and Rollei files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_camera_raw.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> raw_list() {
  return kit_enable_list({&format_crw, &format_mrw, &format_raf, &format_raw, &format_rdc, &format_x3f,
                          &format_x3i, &format_tif});
}

// A RAF: header with version text, directory, a real JPEG preview at 148,
// then a CFA header and CFA data of pattern bytes.
std::vector<uint8_t> Raf(const char version[4], uint32_t cfa_header_len, uint32_t cfa_len) {
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(kit_read_fixture("formats/cjpeg_baseline.jpg.gz", &jpeg));
  std::vector<uint8_t> f(148, 0);
  memcpy(f.data(), "FUJIFILMCCD-RAW 0201FF383501", 28);
  memcpy(f.data() + 28, "X-T1", 4);
  memcpy(f.data() + 60, version, 4);
  const uint32_t jpeg_at = 148, cfa_header_at = jpeg_at + static_cast<uint32_t>(jpeg.size()),
                 cfa_at = cfa_header_at + cfa_header_len;
  put_be32(f, 84, jpeg_at);
  put_be32(f, 88, static_cast<uint32_t>(jpeg.size()));
  put_be32(f, 92, cfa_header_at);
  put_be32(f, 96, cfa_header_len);
  put_be32(f, 100, cfa_at);
  put_be32(f, 104, cfa_len);
  // Reserved first: GCC 12 at -O3 takes the growing inserts below for an
  // out-of-bounds copy (a false -Warray-bounds).
  f.reserve(f.size() + jpeg.size() + cfa_header_len + cfa_len);
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  std::vector<uint8_t> rest = kit_random_bytes(cfa_header_len + cfa_len, 11);
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

TEST(CameraRawTest, RafVersionOneIsCutAtItsDirectoryEnd) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = raw_list();
  const std::vector<uint8_t> raf = Raf("0100", 2000, 70001);
  for (const std::string& f : kit_carve_everywhere(list.data(), raf, "raf", kit_tiff_header())) ADD_FAILURE() << f;
}

TEST(CameraRawTest, RafOfALaterVersionKeepsWhatWasCarved) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = raw_list();
  const uint32_t bs = 4096;
  std::vector<uint8_t> raf = Raf("0201", 2000, 30000);
  const size_t declared = raf.size();
  // Trailing data after the sensor data, then another header.
  raf.resize((declared + 3000 + bs - 1) / bs * bs, 0x5A);
  std::vector<uint8_t> image = raf;
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  kit_carve_t c = kit_carve(list.data(), image, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, raf.size());
  // Cut before the directory's end: dropped.
  image.assign(raf.begin(), raf.begin() + bs * 2);
  image.insert(image.end(), next.begin(), next.end());
  c = kit_carve(list.data(), image, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 0u);
}

// Fuji's later models open their sensor data with a small TIFF structure.
const uint8_t kFujiSensorTiff[16] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                                     0x01, 0x00, 0x00, 0xF0, 0x0D, 0x00, 0x01, 0x00};

// Test that the parts a RAF's directory places are its own: its sensor
// data, opening with that TIFF structure on a block boundary, keeps the
// file whole at every block size and start; its preview and sensor header
// are its own too; nothing else is.
TEST(CameraRawTest, RafHoldsThePartsItsDirectoryPlaces) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = raw_list();
  std::vector<uint8_t> raf = Raf("0100", 2000, 70001);
  const uint32_t cfa_header_at = 148 + byte_view(raf.data(), raf.size()).be32(88);
  // The sensor header made as long as puts the sensor data at 16 KiB.
  const uint32_t cfa_at = 16384;
  const std::vector<uint8_t> cfa(raf.begin() + cfa_header_at + 2000, raf.end());
  raf.resize(cfa_at, 0x77);
  raf.insert(raf.end(), cfa.begin(), cfa.end());
  put_be32(raf, 96, cfa_at - cfa_header_at);
  put_be32(raf, 100, cfa_at);
  memcpy(raf.data() + cfa_at, kFujiSensorTiff, sizeof(kFujiSensorTiff));
  for (const std::string& f : kit_carve_everywhere(list.data(), raf, "raf", kit_tiff_header())) ADD_FAILURE() << f;

  file_recovery fr = kit_blank_record(4096);
  ASSERT_EQ(kit_header_check(header_check_raf, raf, 4096, &fr), 1);
  ASSERT_EQ(fr.holds, holds_raf);
  fr.stream = scratch_file();
  ASSERT_NE(fr.stream, nullptr);
  ASSERT_EQ(fwrite(raf.data(), 1, raf.size(), fr.stream), raf.size());
  fr.size = raf.size();
  const struct {
    uint64_t off;
    hold_t expected;
  } rows[] = {{148, HOLD_PROOF}, {cfa_header_at, HOLD_PROOF}, {cfa_at, HOLD_PROOF},
              {8192, HOLD_NONE},  {cfa_at + 4096, HOLD_NONE},  {raf.size(), HOLD_NONE}};
  for (const auto& r : rows) {
    EXPECT_EQ(holds_raf(&fr, r.off, &format_tif, raf.data(), 4096), r.expected) << r.off;
  }
  fclose(fr.stream);
}

TEST(CameraRawTest, HeaderRules) {
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> block;
    bool accepted;
    const char* ext;
    uint64_t expected;
  };
  std::vector<Row> rows;
  auto raf = [](uint32_t jpeg_at, uint32_t jpeg_len, uint32_t hdr_at, uint32_t hdr_len, uint32_t cfa_at,
                uint32_t cfa_len) {
    std::vector<uint8_t> b(256, 0);
    memcpy(b.data(), "FUJIFILMCCD-RAW 0201", 20);
    memcpy(b.data() + 60, "0100", 4);
    put_be32(b, 84, jpeg_at);
    put_be32(b, 88, jpeg_len);
    put_be32(b, 92, hdr_at);
    put_be32(b, 96, hdr_len);
    put_be32(b, 100, cfa_at);
    put_be32(b, 104, cfa_len);
    return b;
  };
  rows.push_back({"raf", header_check_raf, raf(148, 100000, 100148, 2000, 102148, 20000000), true, "raf", 20102148});
  rows.push_back({"raf jpeg at 100", header_check_raf, raf(100, 100000, 100148, 2000, 102148, 20000000), false,
                  nullptr, 0});
  rows.push_back({"raf cfa at 107", header_check_raf, raf(148, 10, 0, 0, 107, 20000), false, nullptr, 0});
  rows.push_back({"raf all empty", header_check_raf, raf(0, 0, 0, 0, 0, 0), false, nullptr, 0});
  // The refusal thresholds: an offset of 108 (the header's size) and an
  // expected size of 108 are the smallest accepted.
  rows.push_back({"raf jpeg at 108", header_check_raf, raf(108, 10, 0, 0, 0, 0), true, "raf", 118});
  rows.push_back({"raf cfa header at 108", header_check_raf, raf(0, 0, 108, 20, 0, 0), true, "raf", 128});
  rows.push_back({"raf cfa at 108, nothing in it", header_check_raf, raf(0, 0, 0, 0, 108, 0), true, "raf", 108});
  rows.push_back({"raf cfa header at 107", header_check_raf, raf(0, 0, 107, 2000, 0, 0), false, nullptr, 0});
  rows.push_back({"raf ending at 107", header_check_raf, raf(0, 0, 0, 0, 0, 107), false, nullptr, 0});
  auto mrw = [](uint32_t blocks, uint32_t h, uint32_t w, uint8_t bits, bool prd) {
    std::vector<uint8_t> b(64, 0);
    const uint8_t m[4] = {0x00, 'M', 'R', 'M'};
    memcpy(b.data(), m, 4);
    put_be32(b, 4, blocks);
    if (prd) memcpy(b.data() + 8, "\0PRD", 4);
    put_be16(b, 24, h);
    put_be16(b, 26, w);
    b[32] = bits;
    return b;
  };
  rows.push_back({"mrw", header_check_mrw, mrw(0x5000, 2000, 3000, 12, true), true, "mrw", 8 + 0x5000 + 9000000});
  rows.push_back({"mrw odd bits", header_check_mrw, mrw(0x100, 3, 3, 10, true), true, "mrw", 8 + 0x100 + 12});
  rows.push_back({"mrw without PRD", header_check_mrw, mrw(0x5000, 2000, 3000, 12, false), false, nullptr, 0});
  auto x3f = [](uint32_t cols, uint32_t rows_, uint32_t rotation) {
    std::vector<uint8_t> b(64, 0);
    memcpy(b.data(), "FOVb", 4);
    put_le32(b, 28, cols);
    put_le32(b, 32, rows_);
    put_le32(b, 36, rotation);
    return b;
  };
  for (uint32_t r : {0u, 90u, 180u, 270u}) rows.push_back({"x3f rotation ok", header_check_x3f, x3f(2640, 1760, r), true, "x3f", 0});
  rows.push_back({"x3f rotation 45", header_check_x3f, x3f(2640, 1760, 45), false, nullptr, 0});
  rows.push_back({"x3f no columns", header_check_x3f, x3f(0, 1760, 0), false, nullptr, 0});
  auto crw = [](const char* order, const char* heap) {
    std::vector<uint8_t> b(64, 0);
    memcpy(b.data(), order, 2);
    b[2] = 26;
    memcpy(b.data() + 6, heap, 8);
    return b;
  };
  rows.push_back({"crw II", header_check_crw, crw("II", "HEAPCCDR"), true, "crw", 0});
  rows.push_back({"crw MM", header_check_crw, crw("MM", "HEAPCCDR"), true, "crw", 0});
  rows.push_back({"crw other heap", header_check_crw, crw("II", "HEAPJPGM"), false, nullptr, 0});
  rows.push_back({"x3i", kit_check_of(&format_x3i), std::vector<uint8_t>(64, 0), true, "x3i", 0});
  rows.push_back({"contax", kit_check_of(&format_raw), std::vector<uint8_t>(64, 0), true, "raw", 0});
  rows.push_back({"rollei", kit_check_of(&format_rdc), std::vector<uint8_t>(64, 0), true, "rdc", 0});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(r.check, r.block, 512, &next);
    ASSERT_EQ(got != 0, r.accepted);
    if (!got) continue;
    EXPECT_STREQ(next.ext, r.ext);
    EXPECT_EQ(next.expected_size, r.expected);
  }
  // The Contax text is looked for at byte 25.
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_raw);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].offset, 25u);
}

// A CIFF heap ends with its record count and offset table: the file is cut
// 12 bytes after the last 0A 30; without one it is dropped.
TEST(CameraRawTest, CrwIsCutAtItsLastFooter) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = raw_list();
  const uint32_t bs = 512;
  std::vector<uint8_t> crw(26, 0);
  memcpy(crw.data(), "II", 2);
  crw[2] = 26;
  memcpy(crw.data() + 6, "HEAPCCDR", 8);
  std::vector<uint8_t> body(3000, 0x41);
  body[1000] = 0x0A;
  body[1001] = 0x30;  // an earlier footer-like pair: not the last one
  crw.insert(crw.end(), body.begin(), body.end());
  const uint8_t tail[14] = {0x0A, 0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  crw.insert(crw.end(), tail, tail + sizeof tail);
  const size_t length = crw.size();
  std::vector<uint8_t> image = crw;
  image.resize((length + bs - 1) / bs * bs, 0);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  kit_carve_t c = kit_carve(list.data(), image, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.ext, "crw");
  EXPECT_EQ(c.final_size, length);
  EXPECT_EQ(c.bytes, crw);

  std::vector<uint8_t> no_footer(crw.begin(), crw.begin() + 1000);
  no_footer.resize(bs * 2, 0x41);
  no_footer.insert(no_footer.end(), next.begin(), next.end());
  c = kit_carve(list.data(), no_footer, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 0u);
}

}  // namespace
