// FAT and exFAT boot-sector tests on crafted sectors: boot sectors made by
// mkfs.fat, changed one field at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fat/fat_dir.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

std::vector<uint8_t> read_bytes(disk_dev_t* disk, uint64_t offset, uint32_t count) {
  std::vector<uint8_t> out(count);
  EXPECT_EQ(disk->pread(disk, out.data(), count, offset), static_cast<int32_t>(count));
  return out;
}

std::string text_buffer_joined() {
  std::string all;
  for (int i = 0; i < kTextBufferLines && i <= text_buffer_count; i++) {
    all += text_buffer_lines[i];
    all += '\n';
  }
  return all;
}

struct boot_case_t {
  const char* what;
  const char* fixture;
  std::function<void(std::vector<uint8_t>&)> change;
  int expected;             // test_FAT result
  const char* message;      // expected in the text buffer, or null
  fs_kind_t kind;           // set_FAT_info's kind when accepted
};

const char kFat12[] = "fat12_mkfsfat_F12_n_FLOPPY_1440k";
const char kFat16[] = "fat16_mkfsfat_F16_s4_n_CARD16_16m";
const char kFat32[] = "fat32_mkfsfat_F32_s1_n_CARD32_40m";

const boot_case_t kBootCases[] = {
    {"fat12 as made", kFat12, [](std::vector<uint8_t>&) {}, 0, nullptr, FS_FAT12},
    {"fat16 as made", kFat16, [](std::vector<uint8_t>&) {}, 0, nullptr, FS_FAT16},
    {"fat32 as made", kFat32, [](std::vector<uint8_t>&) {}, 0, nullptr, FS_FAT32},
    {"no 55 AA", kFat16, [](std::vector<uint8_t>& b) { b[510] = 0; }, 1, nullptr, FS_UNKNOWN},
    {"jump EB xx 00", kFat16, [](std::vector<uint8_t>& b) { b[2] = 0; }, 1, "check_FAT: Bad jump in FAT partition",
     FS_UNKNOWN},
    {"jump E9", kFat16, [](std::vector<uint8_t>& b) { b[0] = 0xE9; }, 0, nullptr, FS_FAT16},
    {"three FATs", kFat16, [](std::vector<uint8_t>& b) { b[16] = 3; }, 1, nullptr, FS_UNKNOWN},
    {"one FAT warns", kFat16, [](std::vector<uint8_t>& b) { b[16] = 1; }, 0, "check_FAT: Unusual, only one FAT",
     FS_FAT16},
    {"3 sectors per cluster", kFat16, [](std::vector<uint8_t>& b) { b[13] = 3; }, 1,
     "check_FAT: Bad number of sectors per cluster", FS_UNKNOWN},
    {"0 sectors per cluster", kFat16, [](std::vector<uint8_t>& b) { b[13] = 0; }, 1,
     "check_FAT: Bad number of sectors per cluster", FS_UNKNOWN},
    {"bps 4096 on a 512 disk", kFat16, [](std::vector<uint8_t>& b) { put_le16(b, 11, 4096); }, 1,
     "check_FAT: number of bytes per sector mismatches 4096 (FAT) != 512 (HD)", FS_UNKNOWN},
    {"media F1", kFat16, [](std::vector<uint8_t>& b) { b[21] = 0xF1; }, 1,
     "check_FAT: Bad media descriptor (0xf1!=0xf8)", FS_UNKNOWN},
    {"media F7", kFat32, [](std::vector<uint8_t>& b) { b[21] = 0xF7; }, 1,
     "check_FAT: Bad media descriptor (0xf7!=0xf8)", FS_UNKNOWN},
    {"media F0 on fat16 warns", kFat16, [](std::vector<uint8_t>& b) { b[21] = 0xF0; }, 0,
     "check_FAT: Unusual media descriptor (0xf0!=0xf8)", FS_FAT16},
    {"fat12 16-bit size 0", kFat12,
     [](std::vector<uint8_t>& b) {
       put_le32(b, 32, byte_view(b.data(), b.size()).le16(19));
       put_le16(b, 19, 0);
     },
     0, "check_FAT: Incorrect size of partition", FS_FAT12},
    // 65525 clusters in a 16-bit sector count: a FAT32 by its cluster count.
    {"fat32 16-bit size set", kFat32,
     [](std::vector<uint8_t>& b) {
       put_le16(b, 14, 2);
       put_le32(b, 36, 4);
       put_le16(b, 19, 65535);
     },
     1,
     "check_FAT: Incorrect size of partition", FS_UNKNOWN},
    {"fat16 no root entries", kFat16, [](std::vector<uint8_t>& b) { put_le16(b, 17, 0); }, 1,
     "check_FAT: Bad number of entries in root dir", FS_UNKNOWN},
    {"fat12 root entries 100", kFat12, [](std::vector<uint8_t>& b) { put_le16(b, 17, 100); }, 1,
     "check_FAT: Bad number of entries in root dir", FS_UNKNOWN},
    {"fat12 FAT of 300 sectors", kFat12, [](std::vector<uint8_t>& b) { put_le16(b, 22, 300); }, 1,
     "check_FAT: Incorrect number of sectors per FAT", FS_UNKNOWN},
    {"fat16 FAT too short", kFat16, [](std::vector<uint8_t>& b) { put_le16(b, 22, 2); }, 1,
     "check_FAT: Incorrect number of sectors per FAT", FS_UNKNOWN},
    {"fat32 FAT too short", kFat32, [](std::vector<uint8_t>& b) { put_le32(b, 36, 16); }, 1,
     "check_FAT: Incorrect number of sectors per FAT", FS_UNKNOWN},
    {"fat32 root cluster 1", kFat32, [](std::vector<uint8_t>& b) { put_le32(b, 44, 1); }, 1, "Bad root_cluster",
     FS_UNKNOWN},
    {"fat32 root cluster past the end", kFat32, [](std::vector<uint8_t>& b) { put_le32(b, 44, 0x0FFFFFF0); }, 1,
     "Bad root_cluster", FS_UNKNOWN},
    {"fat32 version 1.0 warns", kFat32, [](std::vector<uint8_t>& b) { b[42] = 1; }, 0,
     "check_FAT: Bad FAT32 version, should be 0.0", FS_FAT32},
    {"fat32 drive 0x42 warns", kFat32, [](std::vector<uint8_t>& b) { b[64] = 0x42; }, 0,
     "Warning: Unusual drive number (0x42!=0x80)", FS_FAT32},
    {"fat16 type text wrong warns", kFat16, [](std::vector<uint8_t>& b) { memcpy(&b[54], "FAT12   ", 8); }, 0,
     "Should be marked as FAT16", FS_FAT16},
    // Sound: a volume ending before its data area would count a negative
    // number of clusters.
    {"sectors below data start", kFat16, [](std::vector<uint8_t>& b) { put_le16(b, 19, 20); }, 1,
     "check_FAT: Bad number of sectors, 20 <= data start", FS_UNKNOWN},
    {"32-bit sectors below data start", kFat32, [](std::vector<uint8_t>& b) { put_le32(b, 32, 5); }, 1,
     "check_FAT: Bad number of sectors, 5 <= data start", FS_UNKNOWN},
};

void PrintTo(const boot_case_t& c, std::ostream* os) { *os << c.what; }

class BootSectorTest : public ::testing::TestWithParam<boot_case_t> {};

// Test that test_FAT accepts or rejects the changed boot sector with the
// step's message, and that check_FAT on the disk agrees.
TEST_P(BootSectorTest, Verdict) {
  const boot_case_t& c = GetParam();
  disk_dev_t* disk = fs_fixture_disk(c.fixture, 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> boot = read_bytes(disk, 0, 512);
  c.change(boot);
  mem_disk_write(disk, 0, boot.data(), boot.size());
  part_rec_t* part = part_new(&partition_none);
  text_buffer_clear();
  EXPECT_EQ(test_FAT(boot.data(), boot.size(), disk, part), c.expected);
  if (c.message != nullptr) {
    EXPECT_NE(text_buffer_joined().find(c.message), std::string::npos) << text_buffer_joined();
  }
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);  // test_FAT fills nothing
  EXPECT_EQ(check_FAT(disk, part, 0), c.expected);
  EXPECT_EQ(part->fs_kind, c.kind);
  free(part);
  disk->release(disk);
}

INSTANTIATE_TEST_SUITE_P(Fat, BootSectorTest, ::testing::ValuesIn(kBootCases),
                         [](const ::testing::TestParamInfo<boot_case_t>& info) {
                           std::string n = info.param.what;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Test that the FAT type follows the cluster count alone, at both borders.
TEST(FatBootParse, ClusterCountDecidesTheType) {
  disk_dev_t* disk = fs_fixture_disk(kFat32, 512);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> made = read_bytes(disk, 0, 512);
  fat_boot_info_t info;
  ASSERT_TRUE(fat_boot_parse(made.data(), made.size(), &info));
  struct {
    uint64_t clusters;
    fs_kind_t kind;
  } rows[] = {{4084, FS_FAT12}, {4085, FS_FAT16}, {65524, FS_FAT16}, {65525, FS_FAT32}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.clusters);
    std::vector<uint8_t> b = made;
    put_le32(b, 32, static_cast<uint32_t>(info.data_start + row.clusters * info.sectors_per_cluster));
    fat_boot_info_t changed;
    ASSERT_TRUE(fat_boot_parse(b.data(), b.size(), &changed));
    EXPECT_EQ(changed.clusters, row.clusters);
    EXPECT_EQ(changed.fat_type, row.kind);
  }
  // 65525 clusters with a FAT16 type text is FAT32, with a warning.
  std::vector<uint8_t> b = made;
  put_le32(b, 32, static_cast<uint32_t>(info.data_start + 65525));
  memcpy(&b[82], "FAT16   ", 8);
  part_rec_t* part = part_new(&partition_none);
  text_buffer_clear();
  EXPECT_EQ(test_FAT(b.data(), b.size(), disk, part), 0);
  EXPECT_NE(text_buffer_joined().find("Should be marked as FAT32"), std::string::npos);
  free(part);
  disk->release(disk);
}

// Test that a boot sector describing more sectors than its partition holds
// is rejected when the partition's size is known, and accepted when not.
TEST(FatBootParse, VolumeLargerThanPartition) {
  disk_dev_t* disk = fs_fixture_disk(kFat16, 512);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> b = read_bytes(disk, 0, 512);
  part_rec_t* part = part_new(&partition_i386);
  part->part_size = disk->usable_size / 2;
  text_buffer_clear();
  EXPECT_EQ(test_FAT(b.data(), b.size(), disk, part), 1);
  EXPECT_NE(text_buffer_joined().find("Error: size boot_sector 32768 > partition 16384"), std::string::npos);
  part->part_size = 0;
  EXPECT_EQ(test_FAT(b.data(), b.size(), disk, part), 0);
  free(part);
  disk->release(disk);
}

// Test that a boot sector shorter than 512 bytes is never read past its end
// (the sanitizer build catches an overread) and is refused.
TEST(FatBootParse, ShortBufferIsRefused) {
  disk_dev_t* disk = fs_fixture_disk(kFat16, 512);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> b = read_bytes(disk, 0, 512);
  part_rec_t* part = part_new(&partition_none);
  for (size_t len : {size_t{0}, size_t{11}, size_t{100}, size_t{511}}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> cut(b.begin(), b.begin() + len);
    EXPECT_EQ(test_FAT(cut.data(), cut.size(), disk, part), 1);
    EXPECT_EQ(recover_FAT(cut.data(), cut.size(), disk, part, 0), 1);
    fat_boot_info_t info;
    EXPECT_FALSE(fat_boot_parse(cut.data(), cut.size(), &info));
  }
  free(part);
  disk->release(disk);
}

// Test the label rules: forbidden characters and bytes at or above 0x80.
TEST(FatLabel, InvalidCharacters) {
  struct {
    const char* label;
    int invalid;
  } rows[] = {
      {"CARD32", 0},        {"MY CARD", 0},     {"", 0},           {"A?B", 1},         {"A*", 1},
      {"A/B", 1},           {"A:B", 1},         {"A<B", 1},        {"A>B", 1},         {"A\\B", 1},
      {"A|B", 1},           {"A\"B", 1},        {"\x1F", 1},       {"caf\xE9", 1},     {"ABCDEFGHIJK?", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(fat_label_invalid(row.label), row.invalid);
  }
}

// Test the FAT12/16 label: taken from 43 only with signature 0x29 at 38,
// and emptied when invalid.
TEST(FatLabel, Fat16LabelNeedsSignatureAndValidText) {
  disk_dev_t* disk = fs_fixture_disk(kFat16, 512);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> made = read_bytes(disk, 0, 512);
  struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* label;
  } rows[] = {
      {"as made", [](std::vector<uint8_t>&) {}, "CARD16"},
      {"no 0x29", [](std::vector<uint8_t>& b) { b[38] = 0x28; }, ""},
      {"question mark", [](std::vector<uint8_t>& b) { b[45] = '?'; }, ""},
      {"high byte", [](std::vector<uint8_t>& b) { b[44] = 0x80; }, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> b = made;
    row.change(b);
    part_rec_t* part = part_new(&partition_none);
    set_FAT_info(b.data(), b.size(), part, disk);
    EXPECT_STREQ(part->volume_name, row.label);
    EXPECT_STREQ(part->info_text, "FAT16, blocksize=2048");
    free(part);
  }
  disk->release(disk);
}

// Test the FAT32 label: the root directory's label entry wins, a later one
// replaces an earlier one, deleted and long-name entries do not count, an
// invalid one falls back to the boot sector, and so does a failed read.
TEST(FatLabel, Fat32LabelFromRootCluster) {
  disk_dev_t* base = fs_fixture_disk(kFat32, 512);
  ASSERT_NE(base, nullptr);
  const std::vector<uint8_t> boot = read_bytes(base, 0, 512);
  fat_boot_info_t info;
  ASSERT_TRUE(fat_boot_parse(boot.data(), boot.size(), &info));
  const uint64_t root = (info.reserved + info.fat_count * uint64_t{info.fat32_length} +
                         (info.root_cluster - 2) * uint64_t{info.sectors_per_cluster}) * 512;
  base->release(base);

  auto label_entry = [](const char* name11, uint8_t attr, uint8_t first = 0) {
    std::vector<uint8_t> e(32, 0);
    memcpy(e.data(), name11, 11);
    e[11] = attr;
    if (first != 0) e[0] = first;
    return e;
  };
  struct {
    const char* what;
    std::vector<std::vector<uint8_t>> entries;
    bool fail_read;
    const char* label;
  } rows[] = {
      {"one label", {label_entry("ROOTLABEL  ", 0x08)}, false, "ROOTLABEL"},
      {"later wins", {label_entry("FIRST      ", 0x08), label_entry("SECOND     ", 0x08)}, false, "SECOND"},
      {"deleted label skipped", {label_entry("GONE       ", 0x08, 0xE5)}, false, "CARD32"},
      {"long-name entry skipped", {label_entry("LFNPIECE   ", 0x0F)}, false, "CARD32"},
      {"invalid falls back", {label_entry("BAD?NAME   ", 0x08)}, false, "CARD32"},
      {"failed read falls back", {label_entry("ROOTLABEL  ", 0x08)}, true, "CARD32"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    disk_dev_t* inner = fs_fixture_disk(kFat32, 512);
    std::vector<uint8_t> cluster(512, 0);
    for (size_t i = 0; i < row.entries.size(); i++) memcpy(&cluster[i * 32], row.entries[i].data(), 32);
    mem_disk_write(inner, root, cluster.data(), cluster.size());
    disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
    if (row.fail_read) faulty_disk_add_bad_sector(disk, root / 512);
    part_rec_t* part = part_new(&partition_none);
    set_FAT_info(boot.data(), boot.size(), part, disk);
    EXPECT_EQ(part->fs_kind, FS_FAT32);
    EXPECT_STREQ(part->volume_name, row.label);
    free(part);
    disk->release(disk);
  }
}

// Test the "." and ".." predicate of the FAT subdirectory format.
TEST(FatDots, StartsWithDots) {
  std::vector<uint8_t> good(64, 0);
  memcpy(&good[0], ".          ", 11);
  good[11] = 0x10;
  memcpy(&good[32], "..         ", 11);
  good[43] = 0x10;
  EXPECT_EQ(fat_dir_starts_with_dots(good.data(), good.size()), 1);
  struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } bad[] = {
      {"not a directory", [](std::vector<uint8_t>& b) { b[11] = 0x20; }},
      {"long-name attribute", [](std::vector<uint8_t>& b) { b[43] = 0x0F; }},
      {"dot name not blank-padded", [](std::vector<uint8_t>& b) { b[1] = 'X'; }},
      {"dotdot missing", [](std::vector<uint8_t>& b) { b[33] = ' '; }},
  };
  for (const auto& row : bad) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> b = good;
    row.change(b);
    EXPECT_EQ(fat_dir_starts_with_dots(b.data(), b.size()), 0);
  }
  EXPECT_EQ(fat_dir_starts_with_dots(good.data(), 63), 0);
}

// --- exFAT -------------------------------------------------------------------

// Test that exFAT shifts outside their published ranges are refused, and that
// the cluster size follows the two shifts.
TEST(Exfat, ShiftRanges) {
  disk_dev_t* disk = fs_fixture_disk("exfat_mkfsexfat_L_CARDX_64m", 512);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> made = read_bytes(disk, 0, 512);
  struct {
    uint8_t bps_shift, spc_shift;
    int expected;
    uint32_t blocksize;
  } rows[] = {
      {9, 0, 0, 512},     {9, 3, 0, 4096},  {12, 13, 0, 1u << 25}, {9, 16, 0, 1u << 25},
      {8, 3, 1, 0},       {13, 0, 1, 0},    {9, 17, 1, 0},         {12, 14, 1, 0},
      {255, 255, 1, 0},   {0, 0, 1, 0},     {40, 0, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << int(row.bps_shift) << "/" << int(row.spc_shift));
    std::vector<uint8_t> b = made;
    b[108] = row.bps_shift;
    b[109] = row.spc_shift;
    EXPECT_EQ(exfat_boot_test(b.data(), b.size()), row.expected);
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(exfat_from_search(b.data(), b.size(), disk, part), row.expected);
    if (row.expected == 0) {
      EXPECT_EQ(part->blocksize, row.blocksize);
    }
    free(part);
  }
  EXPECT_EQ(exfat_boot_test(made.data(), 511), 1);
  disk->release(disk);
}

// Test that an exFAT partition from a partition table never reads as a
// backup, while the backup region on a None disk does.
TEST(Exfat, BackupOnlyByPosition) {
  disk_dev_t* disk = fs_fixture_disk("exfat_mkfsexfat_L_CARDX_64m", 512);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> backup = read_bytes(disk, 12 * 512, 512);
  EXPECT_EQ(exfat_boot_test(backup.data(), backup.size()), 0);

  disk->arch = &partition_i386;
  part_rec_t* part = part_new(&partition_i386);
  part->part_offset = 1 << 20;  // a partition elsewhere on the disk
  EXPECT_EQ(exfat_from_search(backup.data(), backup.size(), disk, part), 0);
  EXPECT_EQ(part->superblock_found, 0u);
  EXPECT_STREQ(part->info_text, "exFAT, blocksize=4096");
  EXPECT_EQ(exfat_probe(disk, part, 0), 1);  // nothing at 1 MiB
  free(part);

  disk->arch = &partition_none;
  part = part_new(&partition_none);
  part->part_offset = 12 * 512;
  EXPECT_EQ(exfat_from_search(backup.data(), backup.size(), disk, part), 0);
  EXPECT_EQ(part->superblock_found, 12u * 512);
  EXPECT_EQ(part->part_offset, 0u);
  EXPECT_EQ(part->superblock_size, 12u * 512);
  EXPECT_STREQ(part->info_text, "exFAT found using backup sector, blocksize=4096");
  free(part);
  disk->release(disk);
}

}  // namespace

namespace {

// Test that an exFAT backup boot sector is also recognised at its place on a
// partitioned disk: one region after the volume offset the sector records.
TEST(Exfat, BackupAfterRecordedVolumeOffset) {
  disk_dev_t* disk = fs_fixture_disk("exfat_mkfsexfat_L_CARDX_64m", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> backup = read_bytes(disk, 12 * 512, 512);
  put_le32(backup, 64, 2048);  // the volume says it starts at sector 2048
  disk->arch = &partition_i386;
  part_rec_t* part = part_new(&partition_i386);
  part->part_offset = 2048 * 512 + 12 * 512;
  EXPECT_EQ(exfat_from_search(backup.data(), backup.size(), disk, part), 0);
  EXPECT_EQ(part->part_offset, 2048u * 512);
  EXPECT_EQ(part->superblock_found, 12u * 512);
  EXPECT_STREQ(part->info_text, "exFAT found using backup sector, blocksize=4096");
  // A recorded offset so large that the product would wrap is no match.
  put_le32(backup, 64, 0xFFFFFFFF);
  put_le32(backup, 68, 0xFFFFFFFF);
  free(part);
  part = part_new(&partition_i386);
  part->part_offset = 6144 - 512;
  EXPECT_EQ(exfat_from_search(backup.data(), backup.size(), disk, part), 0);
  EXPECT_EQ(part->superblock_found, 0u);
  EXPECT_EQ(part->part_offset, 6144u - 512);
  free(part);
  disk->release(disk);
}

// Test that a volume labelled "EFI" is marked as EFI system partition from
// its label alone: its root directory is not read.
TEST(FatEfiRule, LabelAloneMarks) {
  disk_dev_t* inner = fs_fixture_disk("fat32_mkfsfat_F32_n_EFI_40m", 512);
  ASSERT_NE(inner, nullptr);
  disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
  std::vector<uint8_t> boot = read_bytes(disk, 0, 512);
  fat_boot_info_t info;
  ASSERT_TRUE(fat_boot_parse(boot.data(), boot.size(), &info));
  faulty_disk_clear_calls(disk);
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(recover_FAT(boot.data(), boot.size(), disk, part, 0), 0);
  EXPECT_STREQ(part->volume_name, "EFI");
  EXPECT_STREQ(part->table_name, "EFI System Partition");
  // The only reads past the FATs are the root cluster read for the label;
  // the listing would read the boot sector again at 0 after that.
  const auto& calls = faulty_disk_calls(disk);
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.back().offset, 0u);
  for (const read_call_t& c : calls) EXPECT_NE(c.offset, 0u);
  free(part);
  disk->release(disk);
}

}  // namespace
