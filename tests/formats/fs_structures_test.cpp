// File-system structures met while carving: FAT volumes and subdirectory
// clusters, ext volumes, superblocks and directory blocks, HFS+ volume
// headers. Images made by mkfs.fat, mtools and mke2fs (and HFS+ headers
// built from their published layout) are recognised; the whole-volume
// formats carve to the volume's exact size; the structures that produce no
// file end the file in progress without being listed. A quick-formatted
// FAT32 volume shows what that is worth: with the subdirectory entry on, no
// recovered file holds a directory cluster.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat_dir.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/carve_driver.h"
#include "tests/support/format_kit.h"
#include "tests/support/scan_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_format.h"

namespace {

const std::string kDir = "formats/diskimg/";

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture(kDir + name); }

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t off, size_t n) {
  if (off >= v.size()) return {};
  return std::vector<uint8_t>(v.begin() + off, v.begin() + std::min(v.size(), off + n));
}

// The first accepting header check of d over block.
int check_header(const format_descriptor_t* d, const std::vector<uint8_t>& block, file_recovery* next) {
  for (const kit_signature_t& sig : kit_signatures_of(d)) {
    if (sig.offset + sig.magic.size() > block.size()) continue;
    if (memcmp(block.data() + sig.offset, sig.magic.data(), sig.magic.size()) != 0) continue;
    if (kit_header_check(sig.check, block, 512, next) != 0) return 1;
  }
  return 0;
}

// ---- Whole volumes ------------------------------------------------------------

struct VolumeCase {
  const format_descriptor_t* d;
  const char* file;
  const char* ext;
};

void carve_volumes(const VolumeCase* cases, size_t n) {
  ScopedLogMute mute;
  for (size_t i = 0; i < n; i++) {
    const VolumeCase& c = cases[i];
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    if (c.d == &format_fat) {
      // mkfs.fat leaves the image's last partial track outside the volume.
      const uint64_t declared = uint64_t{512} * (file[19] | file[20] << 8);
      ASSERT_LE(declared, file.size());
      ASSERT_GT(declared, file.size() - 65536);
      file.resize(declared);
    }
    const std::vector<format_enable_t> list = kit_enable_list({c.d});
    const std::vector<uint8_t> next = slice(file, 0, 4096);
    const std::vector<std::string> failures = kit_carve_block_sizes(list.data(), file, c.ext, next);
    EXPECT_TRUE(failures.empty()) << join(failures);
  }
}

// Test that mkfs.fat's FAT12 and FAT16 volumes carve to the size their
// boot sector declares.
TEST(FsStructuresTest, FatVolumesCarveExactly) {
  const VolumeCase cases[] = {{&format_fat, "mkfs_fat12.fat.gz", "fat"}, {&format_fat, "mkfs_fat16.fat.gz", "fat"}};
  carve_volumes(cases, sizeof cases / sizeof cases[0]);
}

// Test that mke2fs's ext2 (1 KiB blocks) and ext4 (4 KiB blocks) volumes
// carve to their exact size.
TEST(FsStructuresTest, ExtVolumesCarveExactly) {
  const VolumeCase cases[] = {{&format_ext_volume, "mke2fs_ext2_1k.ext.gz", "ext"},
                              {&format_ext_volume, "mke2fs_ext4_4k.ext.gz", "ext"}};
  carve_volumes(cases, sizeof cases / sizeof cases[0]);
}

// Test that a FAT32 volume carves whole also with 512-byte blocks, where its
// backup boot sector (sector 6) starts a block of its own: the volume holds
// it as its own. The same boot sector elsewhere in the volume, or in front
// of another volume's size, is no backup of it.
TEST(FsStructuresTest, Fat32VolumeKeepsItsBackupBootSector) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("mkfs_fat32.fat.gz");
  ASSERT_EQ(file.size(), 34000u * 1024);
  ASSERT_EQ(memcmp(file.data(), file.data() + 6 * 512, 90), 0) << "no backup boot sector at sector 6";
  const std::vector<format_enable_t> list = kit_enable_list({&format_fat});
  const kit_carve_t c = kit_carve(list.data(), file, 0, 512);
  EXPECT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, file.size());
  ASSERT_FALSE(c.held.empty());
  EXPECT_EQ(c.held.front(), std::make_pair(uint64_t{6 * 512}, HOLD_PROOF));

  const std::vector<uint8_t> boot = slice(file, 0, 512);
  file_recovery volume;
  ASSERT_EQ(check_header(&format_fat, boot, &volume), 1);
  ASSERT_NE(volume.holds, nullptr);
  EXPECT_EQ(volume.holds(&volume, 6 * 512, &format_fat, boot.data(), 512), HOLD_PROOF);
  EXPECT_EQ(volume.holds(&volume, 7 * 512, &format_fat, boot.data(), 512), HOLD_NONE);
  std::vector<uint8_t> smaller = boot;
  put_le32(smaller, 32, 67000);  // another volume's sector count
  file_recovery other;
  ASSERT_EQ(check_header(&format_fat, smaller, &other), 1);
  EXPECT_EQ(volume.holds(&volume, 6 * 512, &format_fat, smaller.data(), 512), HOLD_NONE);
  EXPECT_EQ(volume.holds(&volume, 6 * 512, &format_ext_volume, boot.data(), 512), HOLD_NONE);
}

// A FAT boot sector with the given geometry (512-byte sectors unless
// changed by the caller).
std::vector<uint8_t> fat_boot(uint32_t cluster, uint32_t reserved, uint32_t fats, uint32_t root, uint32_t total,
                              uint32_t fat_length, bool fat32, uint32_t root_cluster = 2) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x58;
  b[2] = 0x90;
  memcpy(b.data() + 3, "mkfs.fat", 8);
  put_le16(b, 11, 512);
  b[13] = static_cast<uint8_t>(cluster);
  put_le16(b, 14, static_cast<uint16_t>(reserved));
  b[16] = static_cast<uint8_t>(fats);
  put_le16(b, 17, static_cast<uint16_t>(root));
  if (total < 65536 && !fat32) {
    put_le16(b, 19, static_cast<uint16_t>(total));
  } else {
    put_le32(b, 32, total);
  }
  b[21] = 0xF8;
  if (fat32) {
    put_le32(b, 36, fat_length);
    put_le32(b, 44, root_cluster);
  } else {
    put_le16(b, 22, static_cast<uint16_t>(fat_length));
  }
  put_le16(b, 510, 0xAA55);
  return b;
}

// FAT16 with K = 10000 clusters of one sector and a 512-entry root: a FAT of
// 40 sectors is the least that holds it.
std::vector<uint8_t> fat16_boot(uint32_t fat_length) {
  return fat_boot(1, 1, 2, 512, 1 + 2 * fat_length + 32 + 10000, fat_length, false);
}
// FAT32 with K = 70000 clusters: 548 sectors per FAT.
std::vector<uint8_t> fat32_boot(uint32_t root_cluster) {
  return fat_boot(1, 32, 2, 0, 32 + 2 * 548 + 70000, 548, true, root_cluster);
}
std::vector<uint8_t> with_byte(std::vector<uint8_t> b, size_t off, uint8_t v) {
  b[off] = v;
  return b;
}
std::vector<uint8_t> with_le16(std::vector<uint8_t> b, size_t off, uint16_t v) {
  put_le16(b, off, v);
  return b;
}

// Test the boot-sector consistency rules and the declared size S x T.
TEST(FsStructuresTest, FatBootSectorRules) {
  const struct {
    const char* name;
    std::vector<uint8_t> boot;
    uint64_t size;  // 0 = refused
  } cases[] = {
      {"FAT16, FAT just large enough", fat16_boot(40), 512ull * (1 + 80 + 32 + 10000)},
      {"FAT16, FAT too small for its clusters", fat16_boot(39), 0},
      {"FAT16 with 3 FATs", with_byte(fat16_boot(40), 16, 3), 0},
      {"FAT16 with 1000-byte sectors", with_le16(fat16_boot(40), 11, 1000), 0},
      {"FAT16 with 3 sectors per cluster", with_byte(fat16_boot(40), 13, 3), 0},
      {"FAT16 with media byte F5", with_byte(fat16_boot(40), 21, 0xF5), 0},
      {"FAT16 without a jump", with_byte(fat16_boot(40), 0, 0x00), 0},
      {"FAT16 with a root of 500 entries", with_le16(fat16_boot(40), 17, 500), 0},
      {"FAT32, root cluster 2", fat32_boot(2), 512ull * (32 + 2 * 548 + 70000)},
      {"FAT32, root cluster K + 1", fat32_boot(70001), 512ull * (32 + 2 * 548 + 70000)},
      {"FAT32, root cluster 1", fat32_boot(1), 0},
      {"FAT32, root cluster K + 2", fat32_boot(70002), 0},
      {"FAT32 with a root directory", with_le16(fat32_boot(2), 17, 16), 0},
      // Data start beyond the volume: 2 FATs of 2^31 sectors, summed in
      // 64 bits, cannot wrap back inside it.
      {"FAT32 whose FATs pass the end", fat_boot(1, 32, 2, 0, 71128, 0x80000000u, true), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    ASSERT_EQ(check_header(&format_fat, c.boot, &next), c.size != 0 ? 1 : 0);
    if (c.size != 0) {
      EXPECT_STREQ(next.ext, "fat");
      EXPECT_EQ(next.expected_size, c.size);
    }
  }
}

// Test that a second primary superblock met while a whole ext volume is
// carved (a copy of its first block in its journal, an image file stored
// in it) is a volume header all the same: the check says only whether one
// starts there. The volume in progress claims it inside the size it
// declares (it is carved as a file of its own as well) and nothing past it.
TEST(FsStructuresTest, ExtVolumeMetAgain) {
  ScopedLogMute mute;
  const std::vector<uint8_t> fs = fixture("mke2fs_ext2_1k.ext.gz");
  const std::vector<uint8_t> head = slice(fs, 0, 4096);
  file_recovery first;
  ASSERT_EQ(check_header(&format_ext_volume, head, &first), 1);
  EXPECT_EQ(first.expected_size, fs.size());
  format_tally_t tally{0, 0, &format_ext_volume};
  file_recovery cur = kit_copy_record(first);
  cur.tally = &tally;
  cur.size = 8192;
  cur.location.start = 0;
  file_recovery next;
  EXPECT_EQ(check_header(&format_ext_volume, head, &next), 1);
  ASSERT_NE(first.holds, nullptr);
  EXPECT_EQ(first.holds(&cur, 8192, &format_ext_volume, head.data(), 4096), HOLD_CLAIM);
  EXPECT_EQ(first.holds(&cur, fs.size() - 1024, &format_ext_volume, nullptr, 0), HOLD_CLAIM);
  EXPECT_EQ(first.holds(&cur, fs.size(), &format_ext_volume, head.data(), 4096), HOLD_NONE);
}

// ---- Structures that produce no file --------------------------------------------

// The first block start (a multiple of align) whose bytes at at equal the
// needle, or npos.
size_t find(const std::vector<uint8_t>& v, size_t at, const void* needle, size_t n, size_t align) {
  for (size_t i = 0; i + at + n <= v.size(); i += align) {
    if (memcmp(v.data() + i + at, needle, n) == 0) return i;
  }
  return std::string::npos;
}

// Test that mke2fs's superblock and root directory block, mtools' FAT
// subdirectory clusters and the HFS+/HFSX volume headers are each one
// block (HFS+ at most its 2 KiB limit) with their extensions.
TEST(FsStructuresTest, NoFileStructuresAreOneBlock) {
  ScopedLogMute mute;
  const std::vector<uint8_t> ext2 = fixture("mke2fs_ext2_1k.ext.gz");
  const std::vector<uint8_t> ext4 = fixture("mke2fs_ext4_4k.ext.gz");
  const uint8_t dot_entry[8] = {0x0C, 0x00, 0x01, 0x02, '.', 0x00, 0x00, 0x00};
  const size_t dir4 = find(ext4, 4, dot_entry, 8, 4096);
  ASSERT_NE(dir4, std::string::npos);
  const size_t dir2 = find(ext2, 4, dot_entry, 8, 1024);
  ASSERT_NE(dir2, std::string::npos);
  const std::vector<uint8_t> fat = fixture("fat32_subdirs_quickformat.img.gz");
  const uint8_t dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const size_t subdir = find(fat, 0, dot, 11, 512);
  ASSERT_NE(subdir, std::string::npos);
  const std::vector<uint8_t> hfsp = fixture("layout_hfsplus.img.gz");
  const std::vector<uint8_t> hfsx = fixture("layout_hfsx.img.gz");
  const struct {
    const char* name;
    const format_descriptor_t* d;
    std::vector<uint8_t> image;
    uint32_t bs;
    uint64_t size;
  } cases[] = {
      {"ext2 superblock", &format_ext_superblock, slice(ext2, 1024, 65536), 1024, 1024},
      {"ext2 superblock, 512-byte blocks", &format_ext_superblock, slice(ext2, 1024, 65536), 512, 512},
      {"ext4 superblock at 1 KiB", &format_ext_superblock, slice(ext4, 1024, 65536), 1024, 1024},
      {"ext4 root directory block", &format_ext_superblock, slice(ext4, dir4, 65536), 4096, 4096},
      {"ext2 directory block", &format_ext_superblock, slice(ext2, dir2, 65536), 1024, 1024},
      {"FAT subdirectory cluster", &format_fat_subdir, slice(fat, subdir, 65536), 512, 512},
      {"FAT subdirectory in a 4 KiB block", &format_fat_subdir, slice(fat, subdir, 65536), 4096, 4096},
      {"HFS+ volume header", &format_hfsp, slice(hfsp, 1024, 65536), 512, 2048},
      {"HFSX volume header", &format_hfsp, slice(hfsx, 1024, 65536), 1024, 2048},
      {"HFS+ volume header, 4 KiB blocks", &format_hfsp, slice(hfsp, 1024, 65536), 4096, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.d->produces_file, 0u);
    const std::vector<format_enable_t> list = kit_enable_list({c.d});
    const kit_carve_t k = kit_carve(list.data(), c.image, 0, c.bs);
    EXPECT_TRUE(k.recognised);
    EXPECT_EQ(k.ext, c.d->ext);
    EXPECT_EQ(k.final_size, c.size);
  }
}

// Test the header tests of the HFS+ volume header and the ext directory
// block.
TEST(FsStructuresTest, NoFileStructureRefusals) {
  const std::vector<uint8_t> hfsp = slice(fixture("layout_hfsplus.img.gz"), 1024, 512);
  std::vector<uint8_t> ext4 = fixture("mke2fs_ext4_4k.ext.gz");
  const std::vector<uint8_t> ext2 = fixture("mke2fs_ext2_1k.ext.gz");
  const uint8_t dot_entry[8] = {0x0C, 0x00, 0x01, 0x02, '.', 0x00, 0x00, 0x00};
  const size_t dir = find(ext4, 4, dot_entry, 8, 4096);
  ASSERT_NE(dir, std::string::npos);
  const std::vector<uint8_t> dirblock = slice(ext4, dir, 4096);
  auto with_be32 = [](std::vector<uint8_t> b, size_t off, uint32_t v) {
    put_be32(b, off, v);
    return b;
  };
  const struct {
    const char* name;
    const format_descriptor_t* d;
    std::vector<uint8_t> block;
    int accepted;
  } cases[] = {
      {"HFS+", &format_hfsp, hfsp, 1},
      {"HFS+ with block size 0", &format_hfsp, with_be32(hfsp, 0x28, 0), 0},
      {"HFS+ with block size 1000", &format_hfsp, with_be32(hfsp, 0x28, 1000), 0},
      {"HFS+ with more free blocks than blocks", &format_hfsp, with_be32(hfsp, 0x30, 17), 0},
      {"HFS+ with all blocks free", &format_hfsp, with_be32(hfsp, 0x30, 16), 1},
      {"ext directory block", &format_ext_superblock, dirblock, 1},
      {"ext volume", &format_ext_volume, slice(ext2, 0, 4096), 1},
      // mke2fs numbers the block group in each backup copy: a backup is no
      // volume's start.
      {"ext volume from a backup superblock (block group 1)", &format_ext_volume,
       with_byte(slice(ext2, 0, 4096), 1024 + 0x5A, 1), 0},
      {"ext directory block, '..' of name length 3", &format_ext_superblock, with_byte(dirblock, 18, 3), 0},
      {"ext directory block, '..' not padded", &format_ext_superblock, with_byte(dirblock, 22, 'x'), 0},
      {"FAT cluster whose '..' is not a directory", &format_fat_subdir,
       [] {
         std::vector<uint8_t> b(512, 0);
         memcpy(b.data(), ".          \x10", 12);
         memcpy(b.data() + 32, "..         \x20", 12);
         return b;
       }(),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    EXPECT_EQ(check_header(c.d, c.block, &next), c.accepted);
  }
}

// ---- Through the carving core -----------------------------------------------------

// The stream AU file (no length in its header) that the subdirectory image
// holds twelve times, copy n with its last two bytes set to n.
std::vector<uint8_t> au_copy(uint8_t n) {
  std::vector<uint8_t> au;
  EXPECT_TRUE(kit_read_fixture("formats/sox_stream.au.gz", &au));
  if (au.size() >= 2) au[au.size() - 1] = au[au.size() - 2] = n;
  return au;
}

struct SubdirScan {
  int intact = 0;          // originals recovered whole, followed only by the cluster's zero slack
  int damaged = 0;         // originals recovered with foreign bytes after them
  int holding_dirs = 0;    // recovered files holding a FAT directory cluster
  int listed_structures = 0;  // listed files of a format that produces none
};

SubdirScan scan_subdirs(const std::string& image_path, std::initializer_list<const format_descriptor_t*> formats) {
  SubdirScan out;
  std::vector<format_enable_t> rows = kit_enable_list(formats);
  disk_dev_t* disk = test_file_disk_open(image_path.c_str());
  EXPECT_NE(disk, nullptr);
  if (disk == nullptr) return out;
  std::vector<std::vector<uint8_t>> rebuilt;
  {
    ScopedLogMute mute;
    ScanHarness h(rows.data());
    EXPECT_EQ(h.scan(disk), 0);
    for (const auto& entry : h.sink.files) {
      const found_record_t& f = entry.second;
      if (f.ext != ".au") out.listed_structures++;
      if (f.kept) rebuilt.push_back(h.rebuild(disk, f));
    }
    EXPECT_EQ(h.temp_files_left(), 0);
  }
  disk->release(disk);
  for (const std::vector<uint8_t>& r : rebuilt) {
    for (size_t off = 0; off + 512 <= r.size(); off += 512) {
      if (fat_dir_starts_with_dots(r.data() + off, 512) != 0) {
        out.holding_dirs++;
        break;
      }
    }
  }
  for (uint8_t n = 0; n < 12; n++) {
    const std::vector<uint8_t> orig = au_copy(n);
    for (const std::vector<uint8_t>& r : rebuilt) {
      if (r.size() < orig.size() || !std::equal(orig.begin(), orig.end(), r.begin())) continue;
      bool slack_only = true;
      for (size_t i = orig.size(); i < r.size() && slack_only; i++) slack_only = r[i] == 0;
      (slack_only ? out.intact : out.damaged)++;
      break;
    }
  }
  return out;
}

// Test, on a FAT32 volume holding twelve folders (each with a file and a
// subfolder) that was then quick-formatted, that with the subdirectory
// entry on every file is recovered without directory clusters, and that
// without it the files run into the folders that follow them.
TEST(FsStructuresTest, QuickFormattedFat32KeepsDirectoriesOutOfFiles) {
  const std::vector<uint8_t> image = fixture("fat32_subdirs_quickformat.img.gz");
  ASSERT_FALSE(image.empty());
  TempDir tmp;
  const std::string path = tmp.path() + "/fat32.img";
  ASSERT_TRUE(test_file_write_at(path.c_str(), 0, image));

  const SubdirScan with = scan_subdirs(path, {&format_au, &format_fat_subdir});
  const SubdirScan without = scan_subdirs(path, {&format_au});
  RecordProperty("intact_with", with.intact);
  RecordProperty("damaged_with", with.damaged);
  RecordProperty("intact_without", without.intact);
  RecordProperty("damaged_without", without.damaged);
  RecordProperty("holding_dirs_without", without.holding_dirs);
  EXPECT_EQ(with.holding_dirs, 0);
  EXPECT_EQ(with.intact, 12);
  EXPECT_EQ(with.damaged, 0);
  EXPECT_EQ(with.listed_structures, 0) << "a directory cluster was listed";
  EXPECT_GT(without.holding_dirs, 0);
  EXPECT_LT(with.damaged, without.damaged);
  EXPECT_EQ(without.intact + without.damaged, 12);
}

}  // namespace
