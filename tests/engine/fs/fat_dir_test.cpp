// FAT directory reader: entry parsing with long names, deleted entries, the
// FAT32 root chain and the EFI rule's answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fat/fat_dir.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

std::vector<uint8_t> short_entry(const char* name11, uint8_t attr, uint16_t cluster = 5) {
  std::vector<uint8_t> e(32, 0);
  memcpy(e.data(), name11, 11);
  e[11] = attr;
  put_le16(e, 26, cluster);
  return e;
}

uint8_t checksum_of(const char* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; i++) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name11[i]));
  return sum;
}

// One long-name entry carrying up to 13 characters of text.
std::vector<uint8_t> lfn_entry(uint8_t seq, const char* text, uint8_t checksum) {
  std::vector<uint8_t> e(32, 0xFF);
  e[0] = seq;
  e[11] = 0x0F;
  e[12] = 0;
  e[13] = checksum;
  e[26] = e[27] = 0;
  static const size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  size_t n = strlen(text);
  for (size_t i = 0; i < 13; i++) {
    uint16_t u = i < n ? static_cast<uint8_t>(text[i]) : (i == n ? 0 : 0xFFFF);
    put_le16(e, kOffsets[i], u);
  }
  return e;
}

std::vector<std::string> parse(const std::vector<std::vector<uint8_t>>& entries, uint32_t flags) {
  std::vector<uint8_t> buf;
  for (const auto& e : entries) buf.insert(buf.end(), e.begin(), e.end());
  file_list_t list;
  file_list_init(&list);
  fat_parse_dir_entries(buf.data(), buf.size(), flags, &list);
  std::vector<std::string> names;
  for (const file_entry_t* e = list.next; e != reinterpret_cast<const file_entry_t*>(&list); e = e->next) {
    names.push_back(std::string(e->name) + (e->deleted ? "(deleted)" : ""));
  }
  EXPECT_EQ(free_file_list(&list), names.size());
  return names;
}

using Names = std::vector<std::string>;

// Test the entry walk: short names, long names that match their short
// entry's checksum, and the entries that are not listed.
TEST(FatParse, NamesTable) {
  const char kEfi[] = "EFI        ";
  const char kLong[] = "LONGNA~1TXT";
  struct {
    const char* what;
    std::vector<std::vector<uint8_t>> entries;
    uint32_t flags;
    Names expected;
  } rows[] = {
      {"short names", {short_entry("README  TXT", 0x20), short_entry("EFI        ", 0x10)}, 0, {"README.TXT", "EFI"}},
      {"volume label not listed", {short_entry("LABEL      ", 0x08), short_entry("A          ", 0x20)}, 0, {"A"}},
      {"long name over its short entry",
       {lfn_entry(0x41, "long name.txt", checksum_of(kLong)), short_entry(kLong, 0x20)}, 0, {"long name.txt"}},
      {"two-piece long name",
       {lfn_entry(0x42, "ers", checksum_of(kLong)), lfn_entry(0x01, "thirteen lett", checksum_of(kLong)),
        short_entry(kLong, 0x20)},
       0,
       {"thirteen letters"}},
      {"long EFI with a wrong checksum gives the short name",
       {lfn_entry(0x41, "EFI", static_cast<uint8_t>(checksum_of("EFIXXX     ") + 1)), short_entry("EFIXXX     ", 0x10)},
       0,
       {"EFIXXX"}},
      {"lower-case long name names the EFI entry", {lfn_entry(0x41, "efi", checksum_of(kEfi)), short_entry(kEfi, 0x10)},
       0, {"efi"}},
      {"broken sequence gives the short name",
       {lfn_entry(0x42, "ers", checksum_of(kLong)), lfn_entry(0x02, "thirteen lett", checksum_of(kLong)),
        short_entry(kLong, 0x20)},
       0,
       {"LONGNA~1.TXT"}},
      {"walk ends at a zero entry", {short_entry("A          ", 0x20), std::vector<uint8_t>(32, 0), short_entry("B          ", 0x20)},
       0, {"A"}},
      {"walk ends at a blank short name", {short_entry("A          ", 0x20), short_entry("           ", 0x20), short_entry("B          ", 0x20)},
       0, {"A"}},
      {"deleted not listed without the flag", {short_entry("\xE5OOT      ", 0x10), short_entry("B          ", 0x20)}, 0,
       {"B"}},
      {"deleted listed with the flag", {short_entry("B          ", 0x20), short_entry("\xE5OOTFILEBIN", 0x20)},
       kFatDirListDeleted, {"B", "_OOTFILE.BIN(deleted)"}},
      {"deleted without a cluster not listed", {short_entry("\xE5OOTFILEBIN", 0x20, 0)}, kFatDirListDeleted, {}},
      {"deleted long-name chain joined",
       {lfn_entry(0xE5, "long name.txt", checksum_of(kLong)), short_entry("\xE5ONGNA~1TXT", 0x20)}, kFatDirListDeleted,
       {"long name.txt(deleted)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(parse(row.entries, row.flags), row.expected);
  }
}

// Test that entries carry their cluster (masked by the FAT width), size,
// mode and the deleted flag.
TEST(FatParse, EntryFields) {
  std::vector<uint8_t> e = short_entry("FILE    BIN", 0x21, 0x1234);
  e[20] = 0x56;  // high word of the cluster
  e[28] = 0x10;  // size 0x100010
  e[30] = 0x10;
  file_list_t list;
  file_list_init(&list);
  fat_parse_dir_entries(e.data(), e.size(), kFatDirCluster16, &list);
  ASSERT_NE(list.next, reinterpret_cast<file_entry_t*>(&list));
  EXPECT_EQ(list.next->first_cluster, 0x1234u);
  EXPECT_EQ(list.next->size, 0x100010u);
  EXPECT_EQ(list.next->mode, 0x81EDu - 0x80);
  free_file_list(&list);
  fat_parse_dir_entries(e.data(), e.size(), 0, &list);
  EXPECT_EQ(list.next->first_cluster, 0x561234u);
  free_file_list(&list);
  fat_parse_dir_entries(e.data(), e.size(), kFatDirCluster12, &list);
  EXPECT_EQ(list.next->first_cluster, 0x234u);
  free_file_list(&list);
}

// Test the chain walk of a FAT32 root of three clusters whose second cluster
// has a FAT entry of 0: the walk ends after reading the second cluster.
TEST(FatRoot, Fat32ChainEndsAtFreeEntry) {
  disk_dev_t* disk = fs_fixture_disk("fat32_mkfsfat_F32_s1_n_CARD32_40m", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> boot(512);
  ASSERT_EQ(disk->pread(disk, boot.data(), 512, 0), 512);
  fat_boot_info_t info;
  ASSERT_TRUE(fat_boot_parse(boot.data(), boot.size(), &info));
  ASSERT_EQ(info.root_cluster, 2u);
  // FAT 1: 2 -> 3 -> free; cluster 4 holds entries too but is not chained.
  const uint32_t fat_entries[3] = {3, 0, 0x0FFFFFFF};
  mem_disk_write(disk, uint64_t{info.reserved} * 512 + 2 * 4, fat_entries, sizeof fat_entries);
  // Every slot of each cluster holds an entry, so the listing runs on into
  // the next cluster read.
  for (uint32_t c = 2; c <= 4; c++) {
    std::vector<uint8_t> cluster(512, 0);
    for (uint32_t i = 0; i < 16; i++) {
      char name[16];
      engine_snprintf(name, sizeof name, "C%uE%-6u   ", c, i);
      std::vector<uint8_t> e = short_entry(name, 0x20);
      memcpy(cluster.data() + i * 32, e.data(), 32);
    }
    mem_disk_write(disk, (info.data_start + (c - 2)) * 512, cluster.data(), cluster.size());
  }
  part_rec_t* part = part_new(&partition_none);
  ASSERT_EQ(check_FAT(disk, part, 0), 0);
  dir_listing_t listing;
  ASSERT_EQ(fat_listing_open(part, &listing, disk), 0);
  file_list_t list;
  file_list_init(&list);
  ASSERT_EQ(fat_read_dir(disk, part, &listing, 0, &list), 0);
  Names names;
  for (const file_entry_t* e = list.next; e != reinterpret_cast<const file_entry_t*>(&list); e = e->next) {
    names.push_back(e->name);
  }
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(names.front(), "C2E0");
  EXPECT_EQ(names[16], "C3E0");
  EXPECT_EQ(names.back(), "C3E15");
  free_file_list(&list);
  fat_listing_close(&listing);
  free(part);
  disk->release(disk);
}

// Test that a FAT32 root chain that loops ends at the buffer's cap instead
// of running forever, and that a FAT12 root whose read fails lists nothing.
TEST(FatRoot, LoopingChainAndFailedReads) {
  disk_dev_t* disk = fs_fixture_disk("fat32_mkfsfat_F32_s1_n_CARD32_40m", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> boot(512);
  ASSERT_EQ(disk->pread(disk, boot.data(), 512, 0), 512);
  fat_boot_info_t info;
  ASSERT_TRUE(fat_boot_parse(boot.data(), boot.size(), &info));
  const uint32_t loop = 2;  // cluster 2 points at itself
  mem_disk_write(disk, uint64_t{info.reserved} * 512 + 2 * 4, &loop, sizeof loop);
  part_rec_t* part = part_new(&partition_none);
  ASSERT_EQ(check_FAT(disk, part, 0), 0);
  EXPECT_EQ(fat_root_has_efi(part, disk), 0);
  free(part);
  disk->release(disk);

  disk_dev_t* inner = fs_fixture_disk("fat16_mkfsfat_F16_n_SYSTEM_16m_mmd_EFI", 512);
  ASSERT_NE(inner, nullptr);
  disk_dev_t* faulty = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
  part = part_new(&partition_none);
  ASSERT_EQ(check_FAT(faulty, part, 0), 0);
  EXPECT_EQ(fat_root_has_efi(part, faulty), 1);
  fat_boot_info_t info16;
  std::vector<uint8_t> boot16(512);
  ASSERT_EQ(faulty->pread(faulty, boot16.data(), 512, 0), 512);
  ASSERT_TRUE(fat_boot_parse(boot16.data(), boot16.size(), &info16));
  faulty_disk_add_bad_sector(faulty, info16.reserved + info16.fat_count * info16.fat_length);
  EXPECT_EQ(fat_root_has_efi(part, faulty), 0);
  free(part);
  faulty->release(faulty);
}

// Test that get_next_cluster reads each FAT width at the right place.
TEST(FatRoot, NextClusterByWidth) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512);
  part_rec_t* part = part_new(&partition_none);
  part->part_offset = 4096;
  // FAT at sector 1 of the partition. FAT12: clusters 2 and 3 share bytes.
  const uint8_t fat12[] = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00};  // 2 -> 3, 3 -> 4
  mem_disk_write(disk, 4096 + 512, fat12, sizeof fat12);
  EXPECT_EQ(get_next_cluster(disk, FS_FAT12, 1, part, 2), 3u);
  EXPECT_EQ(get_next_cluster(disk, FS_FAT12, 1, part, 3), 4u);
  // FAT12 entry 341 straddles sectors 1 and 2 of the FAT (bytes 511-512).
  const uint8_t straddle[2] = {0xB0, 0x0A};  // odd cluster 341: (0x0AB0 >> 4) = 0xAB
  mem_disk_write(disk, 4096 + 512 + 511, straddle, 2);
  EXPECT_EQ(get_next_cluster(disk, FS_FAT12, 1, part, 341), 0xABu);
  const uint16_t fat16_entry = 0xFFF8;
  mem_disk_write(disk, 4096 + 512 + 300 * 2, &fat16_entry, 2);
  EXPECT_EQ(get_next_cluster(disk, FS_FAT16, 1, part, 300), 0xFFF8u);
  EXPECT_EQ(fat_end_of_chain(0xFFF8, FS_FAT16), 1);
  const uint32_t fat32_entry = 0xF0000123;  // top four bits are not part of the entry
  mem_disk_write(disk, 4096 + 512 + 200 * 4, &fat32_entry, 4);
  EXPECT_EQ(get_next_cluster(disk, FS_FAT32, 1, part, 200), 0x123u);
  EXPECT_EQ(get_next_cluster(disk, FS_EXFAT, 1, part, 200), 0u);
  EXPECT_EQ(fat_end_of_chain(0x0FFFFFF8, FS_FAT32), 1);
  EXPECT_EQ(fat_end_of_chain(0x0FFFFFF7, FS_FAT32), 0);
  EXPECT_EQ(fat_end_of_chain(0xFF8, FS_FAT12), 1);
  // A FAT beyond the disk cannot be read: 0.
  EXPECT_EQ(get_next_cluster(disk, FS_FAT32, 1u << 20, part, 2), 0u);
  free(part);
  disk->release(disk);
}

}  // namespace

namespace {

// Test that a deleted "EFI" directory does not make the volume an EFI system
// partition: the deleted entry, whose long name still reads "EFI", is listed
// as deleted and the rule passes it by; a live one marks the volume.
TEST(FatEfiRule, DeletedEfiDoesNotMark) {
  disk_dev_t* disk = fs_fixture_disk("fat16_mkfsfat_F16_s4_n_CARD16_16m", 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> boot(512);
  ASSERT_EQ(disk->pread(disk, boot.data(), 512, 0), 512);
  fat_boot_info_t info;
  ASSERT_TRUE(fat_boot_parse(boot.data(), boot.size(), &info));
  const uint64_t root = (info.reserved + info.fat_count * info.fat_length) * 512;
  const char kShort[] = "EFI        ";
  std::vector<uint8_t> dir = lfn_entry(0xE5, "EFI", checksum_of(kShort));
  std::vector<uint8_t> shrt = short_entry("\xE5" "FI        ", 0x10, 3);
  dir.insert(dir.end(), shrt.begin(), shrt.end());
  mem_disk_write(disk, root + 32, dir.data(), dir.size());  // after the label entry

  part_rec_t* part = part_new(&partition_none);
  ASSERT_EQ(check_FAT(disk, part, 0), 0);
  dir_listing_t listing;
  ASSERT_EQ(fat_listing_open(part, &listing, disk), 0);
  file_list_t list;
  file_list_init(&list);
  ASSERT_EQ(fat_read_dir(disk, part, &listing, 0, &list), 0);
  ASSERT_NE(list.next, reinterpret_cast<file_entry_t*>(&list));
  EXPECT_STREQ(list.next->name, "EFI");
  EXPECT_EQ(list.next->deleted, 1u);
  free_file_list(&list);
  EXPECT_EQ(fat_root_has_efi(part, disk), 0);

  // The same entry live.
  std::vector<uint8_t> live = short_entry(kShort, 0x10, 3);
  mem_disk_write(disk, root + 64, live.data(), live.size());
  std::vector<uint8_t> live_lfn = lfn_entry(0x41, "EFI", checksum_of(kShort));
  mem_disk_write(disk, root + 32, live_lfn.data(), live_lfn.size());
  EXPECT_EQ(fat_root_has_efi(part, disk), 1);
  free(part);
  disk->release(disk);
}

}  // namespace
