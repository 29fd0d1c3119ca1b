// Disk, backup and game ROM images: qemu-img's QCOW images (versions 1, 2
// and 3), wimcapture's WIM files, and iNES, fwNES, Nintendo DS and backup
// images built from their published layouts carve to their exact sizes at
// 512, 4096 and 65536-byte blocks. Images without a declared size end at
// the next header; a cut backup image drops its zero tail, also when that
// tail is gigabytes long.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "formats/file_cow.h"
#include "formats/file_diskimage.h"
#include "formats/file_fds.h"
#include "formats/file_hds.h"
#include "formats/file_nds.h"
#include "formats/file_nes.h"
#include "formats/file_tib.h"
#include "formats/file_wim.h"
#include "formats/format_kit.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> image_list() {
  return kit_enable_list({&format_cow, &format_hds, &format_diskimage, &format_tib, &format_wim, &format_nds,
                          &format_nes, &format_fds, &format_tif});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/diskimages/" + name); }

std::string name_of(const std::string& file, size_t index) { return kit_test_name(std::to_string(index) + "_" + file); }

// ---- files whose size the format declares or marks ----

struct SizedFile {
  const char* file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one otherwise
};

// wimtools_check.wim ends with its integrity table (wimcapture --check),
// the last resource of the header.
const SizedFile kSizedFiles[] = {
    {"wimtools_none.wim.gz", "wim", true},   {"wimtools_lzx.wim.gz", "wim", false},
    {"wimtools_check.wim.gz", "wim", false},
    {"layout_ines.nes.gz", "nes", true},     {"layout_two_sides.fds.gz", "fds", false},
    {"layout_marker.tib.gz", "tib", true},
    // QEMU images end with the furthest cluster their tables name or count.
    {"qemu_v1.cow.gz", "cow", true},                  {"qemu_v2.cow.gz", "cow", false},
    {"qemu_v3.cow.gz", "cow", true},                  {"qemu_v1_compressed.cow.gz", "cow", false},
    {"qemu_v3_compressed.cow.gz", "cow", true},       {"qemu_v3_refcount1.cow.gz", "cow", false},
    {"qemu_v3_extended_l2.cow.gz", "cow", false},     {"qemu_v3_snapshot.cow.gz", "cow", false},
    {"qemu_v3_prealloc.cow.gz", "cow", false},        {"qemu_v3_empty.cow.gz", "cow", false},
    {"qemu_v1_empty.cow.gz", "cow", false},
};

class QcowWimRomSizedTest : public ::testing::TestWithParam<SizedFile> {};

// Test that every image with a declared size or an end marker carves to its
// exact length and bytes, whatever follows it.
TEST_P(QcowWimRomSizedTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const SizedFile& r = GetParam();
  const std::vector<uint8_t> file = fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = image_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, QcowWimRomSizedTest, ::testing::ValuesIn(kSizedFiles),
                         [](const ::testing::TestParamInfo<SizedFile>& info) {
                           return name_of(info.param.file, info.index);
                         });

// ---- images that grow until the next header ----

struct OpenFile {
  const char* file;
  const char* ext;
  bool zeros_after;  // also exact when zeros follow (a cut backup image)
};

const OpenFile kOpenFiles[] = {
    {"layout_cart.nds.gz", "nds", false},   {"layout_zero_tail.tib.gz", "tib", true},
};

class QcowWimRomOpenTest : public ::testing::TestWithParam<OpenFile> {};

// Test that an image without a declared size, written whole blocks long
// (as qemu-img writes whole clusters), carves to its exact bytes when
// another file's header follows on the next block boundary, starting at
// blocks 0 and 1; a backup image whose tail is zeros also when nothing
// follows but zeros.
TEST_P(QcowWimRomOpenTest, CarvesToItsExactLengthBeforeTheNextHeader) {
  ScopedLogMute mute;
  const OpenFile& r = GetParam();
  const std::vector<uint8_t> file = fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = image_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    // Padded to whole blocks: the carved image is the file and its padding.
    std::vector<uint8_t> want = file;
    if (!r.zeros_after) want.resize((want.size() + bs - 1) / bs * bs, 0);
    for (uint32_t start_block : {0u, 1u})
      for (bool header_after : {true, false}) {
        if (!header_after && !r.zeros_after) continue;
        SCOPED_TRACE(std::to_string(bs) + " start " + std::to_string(start_block) +
                     (header_after ? " header after" : " zeros after"));
        std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start_block) * bs, 3);
        image.insert(image.end(), file.begin(), file.end());
        image.resize((image.size() + bs - 1) / bs * bs, 0);
        if (header_after) {
          const std::vector<uint8_t> t = kit_tiff_header();
          image.insert(image.end(), t.begin(), t.end());
        }
        image.resize(image.size() + 2 * static_cast<size_t>(bs), 0);
        const kit_carve_t c = kit_carve(list.data(), image, static_cast<uint64_t>(start_block) * bs, bs);
        ASSERT_TRUE(c.recognised);
        EXPECT_EQ(c.ext, r.ext);
        EXPECT_EQ(c.final_size, want.size());
        EXPECT_TRUE(c.bytes == want);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, QcowWimRomOpenTest, ::testing::ValuesIn(kOpenFiles),
                         [](const ::testing::TestParamInfo<OpenFile>& info) {
                           return name_of(info.param.file, info.index);
                         });

// ---- header checks ----

std::vector<uint8_t> block_of(std::vector<uint8_t> head, size_t n = 512) {
  head.resize(n, 0);
  return head;
}

std::vector<uint8_t> qcow2(uint64_t backing, uint64_t l1, uint64_t refcount, uint64_t snapshots) {
  std::vector<uint8_t> b = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 2};
  put_be64(b, 8, backing);
  put_be64(b, 40, l1);
  put_be64(b, 48, refcount);
  put_be64(b, 64, snapshots);
  return block_of(b);
}

std::vector<uint8_t> wim(uint32_t header_size, std::initializer_list<std::pair<uint64_t, uint64_t>> resources) {
  std::vector<uint8_t> b = {'M', 'S', 'W', 'I', 'M', 0, 0, 0};
  put_le32(b, 8, header_size);
  const uint32_t at[] = {48, 72, 96, 124};
  size_t i = 0;
  for (const auto& r : resources) {
    put_le64(b, at[i], r.first);  // size, flags in the top byte
    put_le64(b, at[i] + 8, r.second);
    i++;
  }
  return block_of(b);
}

std::vector<uint8_t> nes(uint8_t program, uint8_t character) {
  return block_of({'N', 'E', 'S', 0x1A, program, character});
}

std::vector<uint8_t> nds(const char* code) {
  std::vector<uint8_t> b(512, 0);
  memcpy(b.data(), "GAME", 4);
  memcpy(b.data() + 12, code, 4);
  const uint8_t logo[] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A};
  memcpy(b.data() + 192, logo, sizeof(logo));
  return b;
}

std::vector<uint8_t> hds(uint32_t heads, uint32_t cylinders, uint32_t sectors, uint32_t blocks) {
  std::vector<uint8_t> b(std::begin("WithoutFreeSpace"), std::end("WithoutFreeSpace") - 1);
  append_le32(b, 2);
  append_le32(b, heads);
  append_le32(b, cylinders);
  append_le32(b, sectors);
  append_le32(b, 0);
  append_le32(b, blocks);
  return block_of(b);
}

// Test which headers are taken and the sizes they give.
TEST(QcowWimRomTest, HeaderChecks) {
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> block;
    int accepted;
    uint64_t min_size;
    uint64_t expected_size;
  };
  const Row rows[] = {
      {"qcow2 L1 after the refcount table", header_check_cow2, qcow2(0, 0x30000, 0x10000, 0), 1, 0x30000, 0},
      {"qcow2 backing name after the L1 table", header_check_cow2, qcow2(0x40000, 0x30000, 0x10000, 0x50000), 1,
       0x50000, 0},
      {"qcow2 every table before the name", header_check_cow2, qcow2(0x90000, 0x30000, 0x10000, 0), 1, 0x90000, 0},
      {"WIM header size 200", header_check_wim, wim(200, {{0x1000, 0x2000}}), 0, 0, 0},
      {"WIM lookup table only", header_check_wim, wim(208, {{0x1000, 0x2000}}), 1, 0, 0x3000},
      {"WIM flags in the size's top byte", header_check_wim,
       wim(208, {{0x0200000000001000ULL, 0x2000}, {0x0200000000000300ULL, 0x3000}}), 1, 0, 0x3300},
      {"WIM offset near 2^64 saturates", header_check_wim, wim(208, {{0x1000, UINT64_MAX - 10}}), 1, 0, UINT64_MAX},
      {"WIM no resource", header_check_wim, wim(208, {}), 1, 0, 208},
      {"NES 2 program, 1 character bank", header_check_nes, nes(2, 1), 1, 16, 40976},
      {"NES 255 and 255 banks", header_check_nes, nes(255, 255), 1, 16, (2ULL * 255 + 255) * 8192 + 16},
      {"NDS game code NTRJ", header_check_nds, nds("NTRJ"), 0, 0, 0},
      {"NDS other game code", header_check_nds, nds("ATVE"), 1, 384, 0},
      {"Parallels geometry", header_check_hds, hds(16, 1024, 63, 100), 1, 0, 0},
      {"Parallels no heads", header_check_hds, hds(0, 1024, 63, 100), 0, 0, 0},
      {"Parallels no block table", header_check_hds, hds(16, 1024, 63, 0), 0, 0, 0},
  };
  for (const Row& r : rows) {
    file_recovery next;
    file_recovery_clear(&next);
    EXPECT_EQ(kit_header_check(r.check, r.block, 512, &next), r.accepted) << r.name;
    if (!r.accepted) continue;
    EXPECT_EQ(next.min_size, r.min_size) << r.name;
    EXPECT_EQ(next.expected_size, r.expected_size) << r.name;
  }
}

// Test that the QCOW version 1 header gives the image its time and a
// minimum size from its furthest table.
TEST(QcowWimRomTest, QcowVersion1TimeAndMinimumSize) {
  const std::vector<uint8_t> file = fixture("qemu_v1.cow.gz");
  ASSERT_GE(file.size(), 512u);
  std::vector<uint8_t> block(file.begin(), file.begin() + 512);
  put_be32(block, 20, 1700000000);
  put_be64(block, 8, 0);
  put_be64(block, 40, 0x2000);
  file_recovery next;
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(header_check_cow, block, 512, &next), 1);
  EXPECT_STREQ(next.ext, "cow");
  EXPECT_EQ(next.file_time, 1700000000u);
  EXPECT_EQ(next.min_size, 0x2000u);
}

// ---- backup images ----

// Test the sector walk: the file ends with the sector carrying the end
// marker, and a cut image at the last sector that is not all zeros.
TEST(QcowWimRomTest, BackupImageEnds) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = image_list();
  const uint8_t start[] = {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00};
  const uint8_t marker[] = {0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE};
  struct Row {
    const char* name;
    size_t sectors;        // carved sectors before the trailing zeros
    size_t marker_sector;  // 0: none
    size_t data_sectors;   // sectors holding nonzero bytes, from the start
    uint64_t size;
  };
  const Row rows[] = {
      {"marker in the tenth sector", 16, 10, 16, 5120},
      {"no marker, last 3 of 8 sectors zero", 8, 0, 5, 2560},
      {"no marker, zero sectors between data", 12, 0, 9, 4608},
  };
  for (const Row& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(bs));
      std::vector<uint8_t> image(r.sectors * 512, 0);
      // Data in every fourth sector and in the last data sector.
      for (size_t s = 0; s < r.data_sectors; s++)
        if (s % 4 == 0 || s + 1 == r.data_sectors) image[s * 512 + 100] = static_cast<uint8_t>(s + 1);
      memcpy(image.data(), start, sizeof(start));
      if (r.marker_sector != 0) memcpy(image.data() + r.marker_sector * 512 - 7, marker, sizeof(marker));
      image.resize(image.size() + 4 * static_cast<size_t>(bs), 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, r.size);
    }
}

// Test that a cut backup image followed by gigabytes of zeros, read back
// from a sparse kept file, ends after its data (the zero tail is read in
// large pieces, and positions past 2 GiB are reached).
TEST(QcowWimRomTest, BackupImageWithAGigabyteZeroTail) {
  const TempDir dir;
  const std::string path = dir.file("sparse_backup.tib");
  FILE* f = temp_stream_open(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  const uint8_t start[] = {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00};
  std::vector<uint8_t> head(3 * 512, 0x5A);
  memcpy(head.data(), start, sizeof(start));
  ASSERT_EQ(fwrite(head.data(), 1, head.size(), f), head.size());
  // 2.5 GiB in all: the rest is a hole, then one last zero sector.
  const uint64_t total = (5ULL << 29);
  ASSERT_EQ(kept_seek(f, total - 512), 0);
  const std::vector<uint8_t> zeros(512, 0);
  ASSERT_EQ(fwrite(zeros.data(), 1, zeros.size(), f), zeros.size());
  ASSERT_EQ(fflush(f), 0);
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.blocksize = 4096;
  fr.stream = f;
  fr.size = total;
  fr.expected_size = total;
  final_size_tib(&fr);
  fclose(f);
  temp_stream_remove(path.c_str());
  EXPECT_EQ(fr.size, 3u * 512);
}

// Test that a backup image of the second form follows no sectors below
// 512-byte blocks, and that the first form is taken on its magic.
TEST(QcowWimRomTest, BackupImageHeaders) {
  const std::vector<uint8_t> second = block_of({0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00});
  file_recovery next;
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(header_check_tib2, second, 512, &next), 1);
  EXPECT_EQ(next.block_check, block_check_tib);
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(header_check_tib2, second, 256, &next), 1);
  EXPECT_EQ(next.block_check, nullptr);
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(kit_check_of(&format_tib, 0), block_of({0xB4, 0x6E, 0x68, 0x44}), 512, &next), 1);
  EXPECT_STREQ(next.ext, "tib");
}

// Test that a WIM cut short by another file's header keeps what was carved,
// and an NES image and QEMU images (whose tables then lie past the cut)
// cut the same way too.
TEST(QcowWimRomTest, TruncatedImagesKeepTheirCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = image_list();
  for (const char* name : {"wimtools_none.wim.gz", "layout_ines.nes.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_GT(file.size(), 4096u);
    std::vector<uint8_t> image(file.begin(), file.begin() + 2048);
    const std::vector<uint8_t> t = kit_tiff_header();
    image.insert(image.end(), t.begin(), t.end());
    image.resize(image.size() + 2048, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 2048u);
  }
}

// Test that QEMU images cut past their first tables, where a table or a
// data cluster their tables name lies past the cut (here the card's end),
// keep what was carved. (A header found where such an image's counted
// clusters lie is the image's: the held-header test pins that.)
TEST(QcowWimRomTest, CutQemuImagesKeepTheirCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = image_list();
  for (const char* name : {"qemu_v1.cow.gz", "qemu_v3.cow.gz", "qemu_v3_compressed.cow.gz", "qemu_v3_refcount1.cow.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    const size_t cut = file.size() * 3 / 5 / 512 * 512;
    const std::vector<uint8_t> image(file.begin(), file.begin() + cut);
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, cut);
  }
}

}  // namespace
