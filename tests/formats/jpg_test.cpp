// JPEG pictures: real files made by cjpeg, ImageMagick and exiftool
// (baseline, progressive, restart markers, Exif thumbnails, large APP
// segments) and a Multi-Picture file assembled from the CIPA layout carve to
// their exact lengths; crafted buffers pin the header walk, the Huffman and
// frame-header tests, damage handling and the frames of motion-JPEG videos.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_jpg.h"
#include "formats/file_mov.h"
#include "formats/file_mp3.h"
#include "formats/file_riff.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> jpg_list() {
  return kit_enable_list({&format_jpg, &format_mov, &format_riff, &format_tif, &format_orf, &format_rw2});
}

std::vector<uint8_t> fixture(const char* name) { return kit_fixture(std::string("formats/") + name); }

const char* const kJpegFixtures[] = {
    "cjpeg_baseline.jpg.gz",    "cjpeg_progressive.jpg.gz",   "cjpeg_restart.jpg.gz",
    "cjpeg_gray_optimize.jpg.gz", "im_progressive.jpg.gz",    "im_comment.jpg.gz",
    "exiftool_exif_thumb.jpg.gz", "exiftool_large_xmp.jpg.gz", "cipa_mpo_2images.jpg.gz",
};

// Test that every real JPEG carves to its exact length and bytes at block
// sizes 512, 4096 and 65536, after other data, before zeros, random bytes
// or another picture.
TEST(JpgFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> next = fixture("exiftool_exif_thumb.jpg.gz");
  for (const char* name : kJpegFixtures) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "jpg", next)) ADD_FAILURE() << f;
  }
}

// Test that a picture whose embedded thumbnail, a JFIF picture of its own,
// lands on a block boundary past the first 4 KiB comes back whole, and the
// thumbnail does not come out as a file of its own: the Exif thumbnail of a
// camera picture, and the Photoshop thumbnail of an APP13 segment.
TEST(JpgFixtureTest, ThumbnailOnBlockBoundary) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  const uint8_t jfif_soi[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  for (const char* name : {"exiftool_thumb_at_8192.jpg.gz", "exiftool_psthumb_at_8192.jpg.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> f = fixture(name);
    ASSERT_GT(f.size(), 8200u);
    ASSERT_EQ(memcmp(f.data() + 8192, jfif_soi, sizeof(jfif_soi)), 0);
    for (const std::string& fail : kit_carve_everywhere(list.data(), f, "jpg", next)) ADD_FAILURE() << fail;
    for (const uint32_t blocksize : {512u, 4096u, 8192u}) {
      SCOPED_TRACE(blocksize);
      const kit_carve_t c = kit_carve(list.data(), f, 0, blocksize);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, f.size());
    }
  }
}

// Pictures as writers leave them, each row beside its control made the
// same way without the feature (make_jpeg_writer_variants.sh); djpeg
// decodes them all.
const char* const kWriterVariants[] = {
    // Fill bytes before every restart marker and three before EOI
    // ("FF FF FF FF D9"), which the JPEG standard allows before any marker.
    "cjpeg_fill_bytes.jpg.gz", "cjpeg_restart_nofill.jpg.gz",
    // An Exif segment whose IFD0 offset points at bytes that are no IFD,
    // and one whose thumbnail length runs past the segment's end: broken
    // metadata in front of sound image data.
    "exiftool_ifd0_garbage.jpg.gz", "exiftool_thumblen_past_app1.jpg.gz", "exiftool_exif_thumb_control.jpg.gz",
    // A thumbnail 0 bytes long at an offset where no picture is: Adobe
    // Photoshop CS4's Exif block of a picture without a thumbnail.
    "exiftool_thumblen0.jpg.gz",
};

// Test that what real writers produce comes back whole at every block size
// and start: fill bytes before markers, and Exif metadata that cannot be
// parsed, which never costs the picture it travels with.
TEST(JpgFixtureTest, WriterVariantsCarveToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  for (const char* name : kWriterVariants) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "jpg", next)) ADD_FAILURE() << f;
  }
  // The fixtures hold what their names say.
  const std::vector<uint8_t> fill = fixture("cjpeg_fill_bytes.jpg.gz");
  ASSERT_GT(fill.size(), 5u);
  const uint8_t end[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xD9};
  EXPECT_EQ(memcmp(fill.data() + fill.size() - 5, end, 5), 0);
}

// Test that a progressive picture really has several scans with tables
// between them, so the exact-length test above covers the walk between scans.
TEST(JpgFixtureTest, ProgressiveFixturesHaveSeveralScans) {
  for (const char* name : {"cjpeg_progressive.jpg.gz", "im_progressive.jpg.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> f = fixture(name);
    int scans = 0;
    for (size_t i = 0; i + 1 < f.size(); i++) {
      if (f[i] == 0xFF && f[i + 1] == 0xDA) scans++;
    }
    EXPECT_GE(scans, 5);
  }
}

// Test that the Exif date becomes the file's time.
TEST(JpgFixtureTest, ExifDate) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const kit_carve_t c = kit_carve(list.data(), fixture("exiftool_exif_thumb.jpg.gz"), 0, 4096);
  EXPECT_EQ(c.file_time, date19_to_time("2022:07:08 09:10:11"));
  const kit_carve_t x = kit_carve(list.data(), fixture("exiftool_large_xmp.jpg.gz"), 0, 512);
  EXPECT_EQ(x.file_time, date19_to_time("2020:01:02 03:04:05"));
}

// Test that the Multi-Picture index of the assembled file names the end of
// its second image, which is the file's end.
TEST(JpgMpoTest, IndexGivesFileEnd) {
  const std::vector<uint8_t> f = fixture("cipa_mpo_2images.jpg.gz");
  ASSERT_GT(f.size(), 100u);
  ASSERT_EQ(memcmp(f.data() + 6, "MPF", 4), 0);
  const uint16_t len = static_cast<uint16_t>((f[4] << 8) | f[5]);
  EXPECT_EQ(jpg_measure_mpo(byte_view(f.data() + 10, len - 6), 10), f.size());
  EXPECT_EQ(jpg_measure_mpo_be(byte_view(f.data() + 10, len - 6), 10), f.size());
  EXPECT_EQ(jpg_measure_mpo_le(byte_view(f.data() + 10, len - 6), 10), 0u);  // wrong byte order: tags not found
}

// A minimal big-endian MP index: one IFD of three entries, then n entries.
std::vector<uint8_t> mp_index(uint32_t images, uint32_t entries_count_field,
                              const std::vector<std::pair<uint32_t, uint32_t>>& size_offset) {
  std::vector<uint8_t> b = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 3};
  append_be16(b, 0xB000); append_be16(b, 7); append_be32(b, 4); b.insert(b.end(), {'0', '1', '0', '0'});
  append_be16(b, 0xB001); append_be16(b, 4); append_be32(b, 1); append_be32(b, images);
  append_be16(b, 0xB002); append_be16(b, 7); append_be32(b, entries_count_field); append_be32(b, 50);
  append_be32(b, 0);
  for (const auto& so : size_offset) {
    append_be32(b, 0x20030000); append_be32(b, so.first); append_be32(b, so.second); append_be32(b, 0);
  }
  return b;
}

// Test the index reader's refusals: sums that would pass 4 GiB, an entry
// count that does not match 16 x images (also when 16 x images wraps in 32
// bits), entries beyond the segment, and no images.
TEST(JpgMpoTest, InvalidIndexes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> idx;
    uint64_t expected;
  } cases[] = {
      {"two images", mp_index(2, 32, {{1000, 0}, {500, 2000}}), 2500 + 0x40},
      {"first image only counts from the file start", mp_index(1, 16, {{1000, 0}}), 1000},
      {"size plus offset passes 4 GiB", mp_index(2, 32, {{1000, 0}, {0xFFFFFFF0u, 0x100}}), 0},
      {"count field not 16 x images", mp_index(2, 31, {{1000, 0}, {500, 2000}}), 0},
      {"16 x images wraps in 32 bits", mp_index(0x10000000u, 0, {{1000, 0}}), 0},
      {"entries beyond the segment", mp_index(3, 48, {{1000, 0}, {500, 2000}}), 0},
      {"no images", mp_index(0, 0, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jpg_measure_mpo(byte_view(c.idx.data(), c.idx.size()), 0x40), c.expected);
  }
  std::vector<uint8_t> junk = {'M', 'M', 0, 0x2B, 0, 0, 0, 8};
  EXPECT_EQ(jpg_measure_mpo(byte_view(junk.data(), junk.size()), 0), 0u);
}

// Test that a Multi-Picture file whose second image is cut off is dropped:
// its index names an end beyond the carved data.
TEST(JpgMpoTest, TruncatedSecondImageDropped) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  std::vector<uint8_t> f = fixture("cipa_mpo_2images.jpg.gz");
  const size_t whole = f.size();
  f.resize(f.size() - 600);
  // The image ends after the last block holding the cut file.
  const kit_carve_t c = kit_carve(list.data(), f, 0, 512);
  ASSERT_TRUE(c.recognised);
  ASSERT_LT(c.carved, whole);
  EXPECT_EQ(c.final_size, 0u);
}

// Test that a Multi-Picture file whose second image, Exif first as a
// camera writes it, starts on a block boundary comes back whole: the index
// places that image there, so it is no new picture cutting the file.
TEST(JpgMpoTest, SecondImageOnBlockBoundary) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> f = fixture("mpo_second_at_4096.jpg.gz");
  ASSERT_GT(f.size(), 4100u);
  const uint8_t exif_soi[4] = {0xFF, 0xD8, 0xFF, 0xE1};
  ASSERT_EQ(memcmp(f.data() + 4096, exif_soi, sizeof(exif_soi)), 0);
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  for (const uint32_t blocksize : {512u, 4096u}) {
    SCOPED_TRACE(blocksize);
    std::vector<uint8_t> image = f;
    image.resize((f.size() + blocksize - 1) / blocksize * blocksize, 0);
    image.insert(image.end(), next.begin(), next.end());
    const kit_carve_t c = kit_carve(list.data(), image, 0, blocksize);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, f.size());
    EXPECT_TRUE(c.bytes == f);
  }
}

// ---- What a picture in progress holds ----

// Test what a picture in progress says of a picture header inside it, on
// files exiftool and the Multi-Picture layout put on a block boundary: the
// thumbnail its Exif or Photoshop segment places, and the second image its
// index places, are its own while it is carved; a picture inside a comment
// segment is only claimed by the segment's length while it is carved, and
// its own once the kept picture's segments are walked over it. Each comes
// back whole and alone at every block size and start.
TEST(JpgHoldsTest, StructureProvesWhatItPlaces) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  const struct {
    const char* file;
    uint64_t inner;
    hold_t carving;  // what the picture says of the inner header while carved
    bool mpo;        // a Multi-Picture file (its walk finds the index)
  } rows[] = {
      {"exiftool_thumb_at_8192.jpg.gz", 8192, HOLD_PROOF, false},
      {"exiftool_psthumb_at_8192.jpg.gz", 8192, HOLD_PROOF, false},
      {"mpo_second_at_4096.jpg.gz", 4096, HOLD_PROOF, true},
      {"exiftool_comment_jpeg_at_4096.jpg.gz", 4096, HOLD_CLAIM, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> f = fixture(r.file);
    ASSERT_GT(f.size(), r.inner + 4);
    ASSERT_EQ(memcmp(f.data() + r.inner, "\xFF\xD8\xFF", 3), 0);
    for (const std::string& fail : kit_carve_everywhere(list.data(), f, "jpg", next)) ADD_FAILURE() << fail;
    for (const uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(bs);
      const kit_carve_t c = kit_carve(list.data(), f, 0, bs);
      ASSERT_EQ(c.held.size(), 1u);
      EXPECT_EQ(c.held.front(), std::make_pair(r.inner, r.carving));
    }
    // The complete picture, as the engine asks it once it is kept.
    file_recovery fr = kit_blank_record(4096);
    ASSERT_EQ(kit_header_check(header_check_jpg, f, 4096, &fr), 1);
    EXPECT_EQ(fr.holds, holds_jpg);
    fr.stream = scratch_file();
    ASSERT_NE(fr.stream, nullptr);
    ASSERT_EQ(fwrite(f.data(), 1, f.size(), fr.stream), f.size());
    fr.size = f.size();
    fr.block_check = block_check_jpg_scan;
    if (r.mpo) fr.file_check = final_size_jpg_mpo;
    EXPECT_EQ(holds_jpg(&fr, r.inner, &format_jpg, nullptr, 0), HOLD_PROOF);
    // Past the header segments, in the scan data, nothing is the picture's.
    EXPECT_EQ(holds_jpg(&fr, f.size() - 1, &format_jpg, nullptr, 0), HOLD_CLAIM);
    EXPECT_EQ(holds_jpg(&fr, f.size() - 1, &format_jpg, f.data(), 4096), HOLD_NONE);
    fclose(fr.stream);
  }
}

// ---- Damaged and truncated pictures ----

// Test that a picture cut inside its scan data and followed by another
// picture keeps the scan data examined up to that picture, as a partial
// picture (the end is the next header's block).
TEST(JpgDamageTest, TruncatedInScanKeepsExaminedData) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  std::vector<uint8_t> f = fixture("cjpeg_baseline.jpg.gz");
  f.resize(f.size() * 3 / 5);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = f;
    image.resize(((image.size() + bs - 1) / bs) * bs, 0);
    const size_t next_at = image.size();
    const std::vector<uint8_t> next = fixture("exiftool_exif_thumb.jpg.gz");
    image.insert(image.end(), next.begin(), next.end());
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(c.final_size, next_at);
    ASSERT_EQ(c.bytes.size(), next_at);
    EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + f.size()), f);
  }
}

// Test that a picture cut inside its scan data and followed by empty space
// is kept as far as its data goes: up to the end of its last block that
// holds data, not through the zeros after it to the end of the card or the
// format's size limit. A whole picture followed by zeros still ends at its
// end marker, also when that is the last byte of a block.
TEST(JpgDamageTest, TruncatedInScanBeforeZerosKeepsItsData) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  for (const char* name : {"cjpeg_baseline.jpg.gz", "exiftool_exif_thumb.jpg.gz"}) {
    const std::vector<uint8_t> whole = fixture(name);
    std::vector<uint8_t> f = whole;
    f.resize(f.size() * 3 / 5);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(bs));
      std::vector<uint8_t> image = f;
      image.resize(image.size() + 16 * static_cast<size_t>(bs), 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      const uint64_t blocks_of_data = (f.size() + bs - 1) / bs * bs;
      EXPECT_EQ(c.final_size, blocks_of_data) << "carved " << c.carved;
      ASSERT_EQ(c.bytes.size(), blocks_of_data);
      EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + f.size()), f);

      // The whole picture, its end marker moved to a block's last bytes.
      std::vector<uint8_t> padded(whole.begin(), whole.end() - 2);
      padded.resize((padded.size() + 2 + bs - 1) / bs * bs - 2, 0);
      padded.push_back(0xFF);
      padded.push_back(0xD9);
      image = padded;
      image.resize(image.size() + 4 * static_cast<size_t>(bs), 0);
      const kit_carve_t w = kit_carve(list.data(), image, 0, bs);
      EXPECT_EQ(w.final_size, padded.size());
    }
  }
}

// Test that an invalid marker inside the scan data drops the picture.
TEST(JpgDamageTest, InvalidMarkerInScanDropped) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  std::vector<uint8_t> f = fixture("cjpeg_baseline.jpg.gz");
  size_t sos = 0;
  for (size_t i = 2; i + 1 < f.size(); i++) {
    if (f[i] == 0xFF && f[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  }
  ASSERT_GT(sos, 0u);
  const size_t at = sos + (f.size() - sos) / 2;
  f[at] = 0xFF;
  f[at + 1] = 0x12;
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), f, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

// Test that a picture cut inside a header segment that runs beyond the
// carved data (another picture starts in its place) is dropped rather than
// given an end past its bytes. The segment's length only claims the other
// picture's header: the cut one goes on over it (the engine carves the
// other picture on its own as well), and that picture comes back whole.
TEST(JpgDamageTest, TruncatedInHeaderSegmentDropped) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  std::vector<uint8_t> f = fixture("exiftool_large_xmp.jpg.gz");
  f.resize(4096);
  const std::vector<uint8_t> next = fixture("exiftool_exif_thumb.jpg.gz");
  std::vector<uint8_t> image = f;
  image.insert(image.end(), next.begin(), next.end());
  image.resize(image.size() + 4096, 0);
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  ASSERT_FALSE(c.held.empty());
  EXPECT_EQ(c.held.front(), std::make_pair(uint64_t{4096}, HOLD_CLAIM));
  EXPECT_EQ(c.final_size, 0u);
  const kit_carve_t n = kit_carve(list.data(), image, 4096, 512);
  EXPECT_TRUE(n.bytes == next);
}

// Test the structure verification: an Exif picture header on a block
// boundary after the first block means two files; off the boundary, or with
// XMP, it does not. A damaged Exif thumbnail is damage too.
TEST(JpgDamageTest, VerifyStructure) {
  const std::vector<uint8_t> base = fixture("cjpeg_baseline.jpg.gz");
  ASSERT_GT(base.size(), 3000u);
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    uint64_t error_at;
  } cases[] = {
      {"Exif on a block boundary", 2048, {0xFF, 0xD8, 0xFF, 0xE1, 0, 0x10, 'E', 'x', 'i', 'f'}, 2048},
      {"APP12 on a block boundary", 1024, {0xFF, 0xD8, 0xFF, 0xEC, 0, 0x10}, 1024},
      {"Exif off the boundary", 2049, {0xFF, 0xD8, 0xFF, 0xE1, 0, 0x10, 'E', 'x', 'i', 'f'}, 0},
      {"XMP on a block boundary", 2048, {0xFF, 0xD8, 0xFF, 0xE1, 0, 0x30, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.',
                                        'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/'}, 0},
      {"untouched", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = base;
    if (!c.bytes.empty()) memcpy(f.data() + c.at, c.bytes.data(), c.bytes.size());
    file_recovery fr = kit_blank_record(512);
    fr.file_check = final_size_jpg;
    fr.expected_size = f.size();
    const uint64_t size = kit_final_size(fr, f);
    EXPECT_EQ(size, c.error_at != 0 ? 0u : f.size());
  }

  // A thumbnail whose first bytes are not SOI.
  std::vector<uint8_t> ex = fixture("exiftool_exif_thumb.jpg.gz");
  size_t thumb = 0;
  for (size_t i = 4; i + 2 < ex.size() && i < 20000; i++) {
    if (ex[i] == 0xFF && ex[i + 1] == 0xD8 && ex[i + 2] == 0xFF) {
      thumb = i;
      break;
    }
  }
  ASSERT_GT(thumb, 0u);
  file_recovery fr = kit_blank_record(512);
  fr.file_check = final_size_jpg;
  fr.expected_size = ex.size();
  EXPECT_EQ(kit_final_size(fr, ex), ex.size());
  ex[thumb + 1] = 0xD9;
  EXPECT_EQ(kit_final_size(fr, ex), 0u);
}

// Test that a block check that never moved past SOI gives size 0.
TEST(JpgDamageTest, NoProgressGivesZero) {
  const std::vector<uint8_t> f = fixture("cjpeg_baseline.jpg.gz");
  file_recovery fr = kit_blank_record(512);
  fr.file_check = final_size_jpg;
  for (uint64_t e : {0u, 1u, 2u}) {
    fr.expected_size = e;
    EXPECT_EQ(kit_final_size(fr, f), 0u) << e;
  }
}

// ---- Header walk ----

// A JPEG head: SOI, then segments given as (code, content length), content
// filled with fill; ends with an SOS head when sos is set.
std::vector<uint8_t> head_of(const std::vector<std::pair<uint8_t, uint32_t>>& segs, bool sos, uint8_t fill = 0x20) {
  std::vector<uint8_t> b = {0xFF, 0xD8};
  for (const auto& s : segs) {
    b.push_back(0xFF);
    b.push_back(s.first);
    append_be16(b, static_cast<uint16_t>(s.second + 2));
    b.insert(b.end(), s.second, fill);
  }
  if (sos) b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0});
  return b;
}

// A DHT segment: class/number byte, 16 counts, then that many symbols.
std::vector<uint8_t> dht(uint8_t class_number, uint32_t codes, int16_t length_override = -1) {
  std::vector<uint8_t> counts(16, 0);
  uint32_t left = codes;
  for (int i = 15; i >= 0 && left > 0; i--) {
    counts[i] = static_cast<uint8_t>(left > 255 ? 255 : left);
    left -= counts[i];
  }
  const uint32_t len = length_override >= 0 ? static_cast<uint32_t>(length_override) : 2 + 1 + 16 + codes;
  std::vector<uint8_t> b = {0xFF, 0xC4, uint8_t(len >> 8), uint8_t(len), class_number};
  for (uint8_t c : counts) b.push_back(c);
  b.resize(b.size() + codes, 0x01);
  return b;
}

// Test the header check's decisions on crafted heads with no file in
// progress: SOS reached; segments filling the first block; a walk stopping
// early; Huffman tables with a bad class, number, code count or length; a
// DCT frame with no quantisation table.
TEST(JpgHeaderTest, Walk) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    uint32_t blocksize;
    int expected;
  };
  std::vector<uint8_t> good_dht = head_of({{0xE0, 14}}, false);
  const std::vector<uint8_t> d = dht(0x01, 12);
  good_dht.insert(good_dht.end(), d.begin(), d.end());
  good_dht.insert(good_dht.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});
  auto with_dht = [](const std::vector<uint8_t>& t) {
    std::vector<uint8_t> b = head_of({{0xE0, 14}}, false);
    b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});
    return b;
  };
  std::vector<uint8_t> stop_early = head_of({{0xE0, 14}, {0xFE, 100}}, false);
  stop_early.push_back(0x00);  // not a marker, at offset < 512
  const Case cases[] = {
      {"reaches SOS", head_of({{0xE0, 14}, {0xDB, 65}}, true), 512, 1},
      {"segments fill the first 512 bytes", head_of({{0xE0, 14}, {0xFE, 600}}, false, 0x41), 512, 1},
      {"segments fill 512 bytes but not the 4096 block", head_of({{0xE0, 14}, {0xFE, 600}}, false, 0x41), 4096, 0},
      {"stops at a non-marker early", stop_early, 512, 0},
      {"valid DHT", good_dht, 512, 1},
      {"DHT class 2", with_dht(dht(0x21, 12)), 512, 0},
      {"DHT table number 4", with_dht(dht(0x04, 12)), 512, 0},
      {"DHT with 256 codes", with_dht(dht(0x00, 256)), 512, 0},
      {"DHT length below 16", with_dht(dht(0x00, 0, 15)), 512, 0},
      // An abbreviated stream (a JPEG-compressed TIFF's strip, its tables
      // kept in the TIFF): a DCT frame with no quantisation table.
      {"DCT frame without DQT", head_of({{0xC0, 15}}, true), 512, 0},
      {"lossless frame without DQT", head_of({{0xC3, 15}}, true), 512, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record(c.blocksize);
    EXPECT_EQ(kit_header_check(header_check_jpg, c.head, c.blocksize, &next), c.expected);
    if (c.expected == 1) {
      EXPECT_STREQ(next.ext, "jpg");
      EXPECT_EQ(next.block_check, block_check_jpg);
      EXPECT_EQ(next.file_check, final_size_jpg);
    }
  }
}

// Test that the header walk stays inside the buffer when its segments end
// exactly at, or one to four bytes before, the buffer's end (a guard page
// follows the buffer).
TEST(JpgHeaderTest, WalkEndsAtBufferEdge) {
  const uint32_t buf_size = kit_header_buf_size(512);
  for (uint32_t short_by = 0; short_by <= 5; short_by++) {
    SCOPED_TRACE(short_by);
    // SOI, then COM segments whose chain ends buf_size - short_by bytes in.
    std::vector<uint8_t> b = {0xFF, 0xD8};
    while (b.size() + 2 + 60000 < buf_size - short_by) {
      b.insert(b.end(), {0xFF, 0xFE, 0xEA, 0x60});
      b.resize(b.size() + 60000 - 2, 'x');
    }
    const uint32_t last = static_cast<uint32_t>(buf_size - short_by - b.size());
    ASSERT_GE(last, 4u);
    b.insert(b.end(), {0xFF, 0xFE, uint8_t((last - 2) >> 8), uint8_t(last - 2)});
    b.resize(buf_size - short_by, 'y');
    b.resize(buf_size, 0xFF);  // what follows looks like more markers
    file_recovery next = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(header_check_jpg, b, 512, &next), 1);
  }
}

// Test the frame-header and dimension readers on crafted SOF0 segments.
TEST(JpgHeaderTest, FrameHeader) {
  const std::vector<uint8_t> sof = {0xFF, 0xC0, 0, 17, 8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(jpg_validate_sof0(byte_view(sof.data(), sof.size()), 0), 0);
  std::vector<uint8_t> bad = sof;
  bad[4] = 12;  // 12-bit samples are not baseline
  EXPECT_EQ(jpg_validate_sof0(byte_view(bad.data(), bad.size()), 0), 1);
  bad = sof;
  bad[7] = bad[8] = 0;  // width 0
  EXPECT_EQ(jpg_validate_sof0(byte_view(bad.data(), bad.size()), 0), 1);
  bad = sof;
  bad[3] = 7;  // length below 8
  EXPECT_EQ(jpg_validate_sof0(byte_view(bad.data(), bad.size()), 0), 1);
  bad = sof;
  bad[3] = 16;  // shorter than 3 x 3 components + 8
  EXPECT_EQ(jpg_validate_sof0(byte_view(bad.data(), bad.size()), 0), 1);
  EXPECT_EQ(jpg_validate_sof0(byte_view(sof.data(), 3), 0), 0);  // nothing to test

  std::vector<uint8_t> pic = head_of({{0xE0, 14}}, false);
  pic.insert(pic.end(), sof.begin(), sof.end());
  uint32_t h = 1, w = 1;
  jpg_read_dimensions(byte_view(pic.data(), pic.size()), &h, &w);
  EXPECT_EQ(h, 48u);
  EXPECT_EQ(w, 64u);
  jpg_read_dimensions(byte_view(pic.data(), 10), &h, &w);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(w, 0u);
}

// ---- Headers met while another file is carved ----

// A record standing for a file in progress of format d.
struct InProgress {
  format_tally_t tally;
  file_recovery fr;
  InProgress(const format_descriptor_t* d, uint64_t size, uint32_t blocksize) : tally{0, 0, d} {
    fr = kit_blank_record(blocksize);
    fr.tally = &tally;
    fr.size = size;
  }
};

// Test which candidates met inside another file are refused, passed over as
// skipped (recorded for the rewind) or accepted.
TEST(JpgHeaderTest, InsideOtherFiles) {
  const std::vector<uint8_t> jfif = fixture("cjpeg_baseline.jpg.gz");
  const std::vector<uint8_t> exif = fixture("exiftool_exif_thumb.jpg.gz");
  std::vector<uint8_t> avi1 = jfif;
  const uint8_t avi1_head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x41, 0x56, 0x49, 0x31, 0x00, 0x00};
  memcpy(avi1.data(), avi1_head, sizeof(avi1_head));
  std::vector<uint8_t> bare = jfif;
  const uint8_t bare_head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                               0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  memcpy(bare.data(), bare_head, sizeof(bare_head));
  std::vector<uint8_t> app12 = head_of({{0xEC, 30}}, true);
  std::vector<uint8_t> dqt_first = head_of({{0xDB, 65}}, true);

  enum Outcome { kAccepted, kRefused };
  struct Case {
    const char* name;
    const format_descriptor_t* current;
    uint64_t size;
    uint64_t expected_size;
    block_check_fn check;
    const std::vector<uint8_t>* head;
    Outcome outcome;
  } cases[] = {
      // The video's own holds answer for its frames (the header lookup asks
      // them: a frame right after a chunk head of its stream is its own);
      // the picture's check alone accepts, even a frame marked AVI1.
      {"AVI1 frame in a RIFF file", &format_riff, 8192, 0, nullptr, &avi1, kAccepted},
      {"any frame in a camera AVI", &format_riff, 8192, 100000, block_check_avi, &jfif, kAccepted},
      // Inside a declared chunk or atom, but with no chunk head or
      // motion-JPEG samples of the video placing a frame here.
      {"JFIF picture inside an AVI's declared chunk", &format_riff, 8192, 100000, block_check_avix, &jfif, kAccepted},
      {"JFIF picture after an AVI's declared end", &format_riff, 8192, 8000, block_check_avix, &jfif, kAccepted},
      {"Exif picture inside an AVI's declared chunk", &format_riff, 8192, 100000, block_check_avix, &exif, kAccepted},
      {"bare JFIF 1.1 frame in a movie", &format_mov, 8192, 0, nullptr, &bare, kAccepted},
      {"JFIF picture inside a movie's atom", &format_mov, 8192, 100000, block_check_mov, &jfif, kAccepted},
      {"JFIF picture after a movie's last atom", &format_mov, 8192, 8192, block_check_mov, &jfif, kAccepted},
      // A picture inside a picture or a TIFF is accepted as a picture: the
      // file in progress's holds function, not this check, says whether it
      // is that file's (its thumbnail, its strip).
      {"APP12 in a 1024-byte JPEG", &format_jpg, 1024, 0, nullptr, &app12, kAccepted},
      {"APP12 in a 1536-byte JPEG", &format_jpg, 1536, 0, nullptr, &app12, kAccepted},
      {"DQT first inside another file", &format_tif, 8192, 0, nullptr, &dqt_first, kAccepted},
      {"DQT first with nothing in progress", nullptr, 0, 0, nullptr, &dqt_first, kAccepted},
      {"JFIF inside a TIFF", &format_tif, 8192, 0, nullptr, &jfif, kAccepted},
      // The tag's own holds answer for its cover (the header lookup asks it);
      // the picture's check alone accepts it.
      {"JFIF cover inside an MP3's ID3v2 tag", &format_mp3, 8192, 20000, block_check_id3, &jfif, kAccepted},
      {"JFIF picture where an ID3v2 tag ended", &format_mp3, 8192, 8192, block_check_id3, &jfif, kAccepted},
      {"JFIF picture inside an MP3's frames", &format_mp3, 8192, 20000, block_check_mp3, &jfif, kAccepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProgress cur(c.current, c.size, 512);
    if (c.current == nullptr) cur.fr.tally = nullptr;
    cur.fr.expected_size = c.expected_size;
    cur.fr.block_check = c.check;
    cur.fr.file_check = c.current == &format_jpg ? final_size_jpg : nullptr;
    file_recovery next = kit_blank_record(512);
    const int r = kit_header_check(header_check_jpg, *c.head, 512, &next);
    EXPECT_EQ(r, c.outcome == kAccepted ? 1 : 0);
    if (c.check == block_check_id3) {
      // The tag holds the block while it runs past it.
      EXPECT_EQ(holds_mp3(&cur.fr, c.size, &format_jpg, c.head->data(), static_cast<uint32_t>(c.head->size())) !=
                    HOLD_NONE,
                c.expected_size > c.size);
    }
    // The kit places the candidate at 0x100000.
  }
}

// Test that a file whose own structure holds a JPEG picture starting on a
// block boundary comes back whole, and the picture does not come out as a
// file of its own: an MP3's ID3v2 cover, a FLAC's PICTURE block, an M4A's
// cover in its "moov" atom, a WebP's Exif thumbnail in its "EXIF" chunk, a
// TIFF's Photoshop thumbnail, a PNG's Exif thumbnail in its "eXIf" chunk,
// a JPEG stored in a zip and a PDF's DCTDecode picture.
TEST(JpgHeaderTest, PictureInsideAnotherFileOnBoundary) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_jpg, &format_mp3, &format_flac, &format_mov, &format_riff, &format_tif, &format_png,
                       &format_zip, &format_pdf});
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  const struct {
    const char* file;
    const char* ext;
  } cases[] = {
      {"ffmpeg_cover_at_4096.mp3.gz", "mp3"},
      {"metaflac_cover_at_4096.flac.gz", "flac"},
      {"ffmpeg_cover_in_moov.m4a.gz", "m4a"},
      {"cwebp_exif_thumb_at_4096.webp.gz", "webp"},
      {"exiftool_psthumb_at_4096.tif.gz", "tif"},
      {"exiftool_exif_thumb_at_4096.png.gz", "png"},
      {"info_zip_stored_jpeg.zip.gz", "zip"},
      {"gs_dct_at_4096.pdf.gz", "pdf"},
  };
  const uint8_t jfif_soi[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> f = fixture(c.file);
    size_t picture = 0;
    for (size_t i = 1; i + 4 <= f.size() && picture == 0; i++)
      if (memcmp(f.data() + i, jfif_soi, sizeof(jfif_soi)) == 0) picture = i;
    ASSERT_NE(picture, 0u);
    ASSERT_EQ(picture % 4096, 0u);
    for (const std::string& fail : kit_carve_everywhere(list.data(), f, c.ext, next)) ADD_FAILURE() << fail;
  }
}

// ---- Motion-JPEG videos ----

// Inserts a JUNK chunk after an AVI's RIFF header so that its first frame
// starts on a multiple of align; the RIFF size grows with it.
std::vector<uint8_t> avi_frame_on_boundary(const std::vector<uint8_t>& avi, uint32_t align) {
  size_t frame = 0;
  for (size_t i = 12; i + 3 < avi.size(); i++) {
    if (avi[i] == 0xFF && avi[i + 1] == 0xD8 && avi[i + 2] == 0xFF) {
      frame = i;
      break;
    }
  }
  if (frame == 0) return {};
  size_t junk = 8;
  while ((frame + junk) % align != 0) junk += 2;
  std::vector<uint8_t> out(avi.begin(), avi.begin() + 12);
  out.insert(out.end(), {'J', 'U', 'N', 'K'});
  const uint32_t body = static_cast<uint32_t>(junk - 8);
  append_le32(out, body);
  out.resize(out.size() + body, 0);
  out.insert(out.end(), avi.begin() + 12, avi.end());
  uint32_t riff = 0;
  for (int i = 0; i < 4; i++) riff |= uint32_t(out[4 + i]) << (8 * i);
  riff += static_cast<uint32_t>(junk);
  put_le32(out, 4, riff);
  return out;
}

// Inserts a "free" atom in front of a movie's "mdat" so that its first frame
// starts on a multiple of align.
std::vector<uint8_t> mov_frame_on_boundary(const std::vector<uint8_t>& mov, uint32_t align, bool bare_jfif) {
  size_t mdat = 0;
  for (size_t i = 0; i + 8 <= mov.size();) {
    const uint32_t size = (uint32_t(mov[i]) << 24) | (uint32_t(mov[i + 1]) << 16) | (uint32_t(mov[i + 2]) << 8) | mov[i + 3];
    if (memcmp(&mov[i + 4], "mdat", 4) == 0) {
      mdat = i;
      break;
    }
    if (size < 8) return {};
    i += size;
  }
  size_t frame = 0;
  for (size_t i = mdat + 8; i + 3 < mov.size(); i++) {
    if (mov[i] == 0xFF && mov[i + 1] == 0xD8 && mov[i + 2] == 0xFF) {
      frame = i;
      break;
    }
  }
  if (mdat == 0 || frame == 0) return {};
  size_t pad = 8;
  while ((frame + pad) % align != 0) pad++;
  std::vector<uint8_t> out(mov.begin(), mov.begin() + mdat);
  append_be32(out, static_cast<uint32_t>(pad));
  out.insert(out.end(), {'f', 'r', 'e', 'e'});
  out.resize(out.size() + pad - 8, 0);
  out.insert(out.end(), mov.begin() + mdat, mov.end());
  if (bare_jfif) {
    const uint8_t bare_head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    memcpy(out.data() + frame + pad, bare_head, sizeof(bare_head));
  }
  return out;
}

// Test that motion-JPEG videos made by ffmpeg, with a frame moved onto a
// block boundary, carve whole as one video: the frame is not carved as a
// picture of its own.
TEST(JpgVideoFrameTest, FramesStayInsideTheirVideo) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* ext;
  } cases[] = {
      {"ffmpeg MJPEG AVI", avi_frame_on_boundary(fixture("ffmpeg_mjpeg_pcm.avi.gz"), 4096), "avi"},
      {"ffmpeg MJPEG MOV", mov_frame_on_boundary(fixture("ffmpeg_mjpeg.mov.gz"), 4096, false), "mov"},
      {"MOV with a bare JFIF 1.1 frame", mov_frame_on_boundary(fixture("ffmpeg_mjpeg.mov.gz"), 4096, true), "mov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), c.file, c.ext, next)) ADD_FAILURE() << f;
  }
}

// The first n bytes of v.
std::vector<uint8_t> head_bytes(const std::vector<uint8_t>& v, size_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n < v.size() ? n : v.size()));
}

// The offset of the first JPEG header in v at or after from.
size_t first_soi(const std::vector<uint8_t>& v, size_t from) {
  for (size_t i = from; i + 3 <= v.size(); i++)
    if (v[i] == 0xFF && v[i + 1] == 0xD8 && v[i + 2] == 0xFF) return i;
  return 0;
}

// Test what a picture written right after the bytes of a cut video
// becomes: a frame of the video where the video's own walk places one there
// (right after an AVI video chunk's head); claimed where the video's
// declared sizes merely cover it (a movie's media data, an AVI's RIFF size),
// so the video goes on over it and the picture is carved on its own as
// well, whole.
TEST(JpgVideoFrameTest, PictureAfterACutVideo) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = jpg_list();
  const std::vector<uint8_t> jfif = fixture("im_comment.jpg.gz");
  const std::vector<uint8_t> exif = fixture("exiftool_exif_thumb.jpg.gz");
  const std::vector<uint8_t> mp4 = fixture("ffmpeg_mpeg4_aac.mp4.gz");
  const std::vector<uint8_t> avi = fixture("ffmpeg_mjpeg_pcm.avi.gz");
  const std::vector<uint8_t> mov = fixture("ffmpeg_mjpeg.mov.gz");
  // The first frame of each motion-JPEG video moved onto a multiple of 4096.
  const std::vector<uint8_t> avi_aligned = avi_frame_on_boundary(avi, 4096);
  const std::vector<uint8_t> mov_aligned = mov_frame_on_boundary(mov, 4096, false);
  const size_t avi_frame = first_soi(avi_aligned, 12);
  const size_t mov_frame = first_soi(mov_aligned, 0);
  ASSERT_TRUE(avi_frame > 0 && avi_frame % 4096 == 0);
  ASSERT_TRUE(mov_frame > 0 && mov_frame % 4096 == 0);
  ASSERT_GT(mp4.size(), 20000u);
  struct Case {
    const char* name;
    std::vector<uint8_t> video;  // the video's bytes up to the picture, whole 4096-byte blocks
    const std::vector<uint8_t>* picture;
    hold_t hold;  // what the video says of the picture
  } cases[] = {
      {"MP4 (sound first) cut in its media data", head_bytes(mp4, 16384), &jfif, HOLD_CLAIM},
      {"MP4 cut in its media data, Exif picture", head_bytes(mp4, 16384), &exif, HOLD_CLAIM},
      {"motion-JPEG AVI cut inside a frame", head_bytes(avi, 16384), &jfif, HOLD_CLAIM},
      {"motion-JPEG AVI cut right after a video chunk's head", head_bytes(avi_aligned, avi_frame), &jfif,
       HOLD_PROOF},
      {"motion-JPEG MOV cut among its samples", head_bytes(mov, 16384), &jfif, HOLD_CLAIM},
      {"motion-JPEG MOV cut right after its media atom's head", head_bytes(mov_aligned, mov_frame), &jfif,
       HOLD_CLAIM},
  };
  for (const Case& c : cases) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(bs));
      ASSERT_EQ(c.video.size() % 4096, 0u);
      std::vector<uint8_t> image = c.video;
      image.insert(image.end(), c.picture->begin(), c.picture->end());
      image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
      const kit_carve_t v = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(v.recognised);
      EXPECT_GT(v.carved, c.video.size()) << "the video ended at the picture";
      ASSERT_FALSE(v.held.empty());
      EXPECT_EQ(v.held.front(), std::make_pair(uint64_t{c.video.size()}, c.hold));
      if (c.hold == HOLD_PROOF) continue;
      const kit_carve_t p = kit_carve(list.data(), image, c.video.size(), bs);
      ASSERT_TRUE(p.recognised);
      EXPECT_EQ(p.ext, "jpg");
      EXPECT_TRUE(p.bytes == *c.picture) << "picture of " << p.final_size << " bytes";
    }
  }
}

}  // namespace
