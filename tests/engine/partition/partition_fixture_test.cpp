// MBR and GPT disks made by sfdisk, parted and sgdisk (with FAT, exFAT,
// ext2/3/4 and NTFS volumes inside), their damaged and hostile variants,
// read through the real disk backend: detect_arch must pick the table's
// kind, and the kind's reader must list exactly the partitions `sfdisk
// --json` reported for the same image (the committed .sfdisk.json beside
// it), with the file systems and labels the volumes were made with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/partition/gpt.h"
#include "engine/partition/i386.h"
#include "engine/partition/partition.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/json_lite.h"

namespace {

const char kDir[] = "partition";

// How a fixture's list compares with sfdisk's.
enum class compare_t {
  exact,     // every partition sfdisk reported
  distinct,  // a looping chain: sfdisk repeats the partitions of the loop
             // until its own limit; each distinct partition is listed once
  first_16,  // a chain of 40 EBRs: the reader adds at most 32 logical and
             // link records, so the first 16 logical partitions are listed
};

struct fs_expect_t {
  uint32_t number;
  const char* fs;     // display name of the file system
  const char* label;  // volume_name
};

struct fixture_row_t {
  const char* name;
  uint32_t sector_size;
  const arch_kind_t* kind;
  compare_t compare;
  bool from_backup;  // the primary GPT is damaged: read from the backup
  std::vector<fs_expect_t> fs;  // partitions not named here: "Unknown", no label
};

// gtest prints a row by its fixture name.
void PrintTo(const fixture_row_t& row, std::ostream* os) { *os << row.name; }

const char kMbr[] = "mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m";
const char kGpt[] = "gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m";
const char kGpt4k[] = "gpt_sfdisk_sector4096_msdata_fat16_msdata_exfat_96m";

const std::vector<fs_expect_t> kMbrFs = {
    {1, "FAT16", "P1FAT16"}, {2, "FAT32", "P2FAT32"}, {5, "FAT12", "L5FAT12"}, {6, "exFAT", ""}};
const std::vector<fs_expect_t> kGptFs = {{1, "FAT16", "ESP"}, {2, "exFAT", ""}};
const std::vector<fs_expect_t> kGpt4kFs = {{1, "FAT16", "G4K16"}, {2, "exFAT", ""}};

const std::vector<fixture_row_t>& fixture_rows() {
  static const std::vector<fixture_row_t> rows = {
      {kMbr, 512, &partition_i386, compare_t::exact, false, kMbrFs},
      {"mbr_parted_p1fat32_ext_l5fat16_l6empty_96m", 512, &partition_i386, compare_t::exact, false,
       {{1, "FAT32", "PARTED32"}, {5, "FAT16", "PARTED16"}}},
      {"mbr_sfdisk_sector4096_p1fat16boot_ext_l5exfat_l6linux_96m", 4096, &partition_i386, compare_t::exact, false,
       {{1, "FAT16", "SEC4K16"}, {5, "exFAT", ""}}},
      {kGpt, 512, &partition_gpt, compare_t::exact, false, kGptFs},
      {"gpt_parted_esp_fat32_msdata_fat16_spare_96m", 512, &partition_gpt, compare_t::exact, false,
       {{1, "FAT32", "PARTESP"}, {2, "FAT16", "SHARED16"}}},
      {"gpt_sgdisk_msreserved_msdata_fat12_swap_32m", 512, &partition_gpt, compare_t::exact, false,
       {{2, "FAT12", "SG12"}}},
      {kGpt4k, 4096, &partition_gpt, compare_t::exact, false, kGpt4kFs},
      // Damaged primary tables: the backup at the last LBA is read.
      {"gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m_primary_header_byte_flipped", 512, &partition_gpt,
       compare_t::exact, true, kGptFs},
      {"gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m_primary_first_entry_zeroed", 512, &partition_gpt,
       compare_t::exact, true, kGptFs},
      {"gpt_sfdisk_sector4096_msdata_fat16_msdata_exfat_96m_primary_header_wiped", 4096, &partition_gpt,
       compare_t::exact, true, kGpt4kFs},
      // ext2/3/4 and NTFS volumes made by mke2fs and mkntfs inside the
      // partitions, a GPT Linux filesystem partition among them.
      {"mbr_sfdisk_p1ext4_p2ntfsboot_ext_l5ext2_l6ext3_96m", 512, &partition_i386, compare_t::exact, false,
       {{1, "ext4", "MBREXT4"}, {2, "NTFS", "MBRNTFS"}, {5, "ext2", "L5EXT2"}, {6, "ext3", "L6EXT3"}}},
      {"gpt_sfdisk_msdata_ntfs_msdata_ext3_linux_ext2_96m", 512, &partition_gpt, compare_t::exact, false,
       {{1, "NTFS", "GPTNTFS"}, {2, "ext3", "GPTEXT3"}, {3, "ext2", "LINUXDATA"}}},
      // A Linux user's disk: sgdisk's default type for ext4, XFS, btrfs and
      // a swap area, its swap and LUKS types for the other two (see
      // make_linux_gpt_fixtures.sh). Swap and LUKS show no label.
      {"gpt_sgdisk_8300ext4_8300xfs_8300btrfs_8200swap_8300swap_8309luks2_488m", 512, &partition_gpt,
       compare_t::exact, false,
       {{1, "ext4", "GPTEXT4"},
        {2, "XFS 5", "GPTXFS"},
        {3, "btrfs", "GPTBTRFS"},
        {4, "Linux SWAP 2", ""},
        {5, "Linux SWAP 2", ""},
        {6, "Linux LUKS", ""}}},
      // Hostile extended chains.
      {"mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m_ebr1_linked_to_itself", 512, &partition_i386,
       compare_t::distinct, false, kMbrFs},
      {"mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m_ebr3_linked_back_to_ebr2", 512,
       &partition_i386, compare_t::distinct, false, kMbrFs},
      {"mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m_ebr2_link_past_disk_end", 512,
       &partition_i386, compare_t::exact, false, kMbrFs},
      {"mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m_chain_of_40_ebrs", 512, &partition_i386,
       compare_t::first_16, false, {{1, "FAT16", "P1FAT16"}, {2, "FAT32", "P2FAT32"}}},
  };
  return rows;
}

// One partition as both sides describe it, in sfdisk's terms.
struct listed_t {
  uint32_t number = 0;
  uint64_t start = 0, size = 0;  // sectors
  std::string type;              // MBR: hex byte as sfdisk writes it; GPT: type GUID
  bool bootable = false;
  std::string uuid, name;        // GPT only
  std::string fs, label;         // ours only

  std::string text() const {
    char buf[256];
    snprintf(buf, sizeof buf, "#%u start=%" PRIu64 " size=%" PRIu64 " type=%s%s uuid=%s name=\"%s\"", number, start,
             size, type.c_str(), bootable ? " bootable" : "", uuid.c_str(), name.c_str());
    return buf;
  }
};

// The 8-bit text the reader makes of a GPT name: UTF-16 units of 256 and
// above become '?'. sfdisk gives the name as UTF-8.
std::string name_as_listed(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (size_t k = 1; k < n && i + k < utf8.size(); k++) cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += n;
    // A character outside the BMP is two UTF-16 units, each shown as '?'.
    if (cp >= 0x10000) out += "??";
    else out += cp >= 256 ? '?' : static_cast<char>(cp);
  }
  return out;
}

std::vector<listed_t> sfdisk_listing(const json_value_t& table, compare_t compare) {
  std::vector<listed_t> out;
  static const std::regex kNumber("([0-9]+)$");
  for (const json_value_t& p : table["partitions"].items) {
    listed_t l;
    std::smatch m;
    const std::string node = p["node"].text;
    EXPECT_TRUE(std::regex_search(node, m, kNumber)) << node;
    l.number = static_cast<uint32_t>(std::stoul(m[1]));
    l.start = static_cast<uint64_t>(p["start"].number);
    l.size = static_cast<uint64_t>(p["size"].number);
    l.type = p["type"].text;
    l.bootable = p["bootable"].boolean;
    l.uuid = p["uuid"].text;
    l.name = name_as_listed(p["name"].text);
    bool repeat = false;
    for (const listed_t& seen : out)
      repeat = repeat || (seen.start == l.start && seen.size == l.size && seen.type == l.type);
    if (compare == compare_t::distinct && repeat) continue;
    if (compare == compare_t::first_16 && l.number > 20) continue;
    out.push_back(l);
  }
  std::sort(out.begin(), out.end(), [](const listed_t& a, const listed_t& b) { return a.number < b.number; });
  return out;
}

std::vector<listed_t> our_listing(part_node_t* list, uint32_t ss) {
  std::vector<listed_t> out;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    const part_rec_t* p = n->part;
    // Links of the EBR chain are not partitions: listings skip them.
    if (p->part_status == STATUS_EXT_LINK) continue;
    listed_t l;
    l.number = p->part_order;
    EXPECT_EQ(p->part_offset % ss, 0u);
    EXPECT_EQ(p->part_size % ss, 0u);
    l.start = p->part_offset / ss;
    l.size = p->part_size / ss;
    char buf[40];
    if (p->arch == &partition_gpt) {
      guid_to_text(p->gpt_type_guid, buf);
      l.type = buf;
      guid_to_text(p->part_guid, buf);
      l.uuid = buf;
      l.name = p->table_name;
    } else {
      snprintf(buf, sizeof buf, "%x", p->i386_type);
      l.type = buf;
      l.bootable = p->part_status == STATUS_PRIMARY_BOOT;
    }
    const char* fs = fs_kind_name(p->fs_kind);
    l.fs = fs != nullptr ? fs : "?";
    l.label = p->volume_name;
    out.push_back(l);
  }
  std::sort(out.begin(), out.end(), [](const listed_t& a, const listed_t& b) { return a.number < b.number; });
  return out;
}

bool text_buffer_has(const char* text) {
  for (int i = 0; i < kTextBufferLines; i++)
    if (strstr(text_buffer_lines[i], text) != nullptr) return true;
  return false;
}

class PartitionFixture : public ::testing::TestWithParam<fixture_row_t> {};

// Test that detect_arch picks the table's kind and that its reader lists
// what sfdisk reported, with each partition's file system and label.
TEST_P(PartitionFixture, ListsWhatSfdiskReported) {
  const fixture_row_t& row = GetParam();
  json_value_t json;
  std::string error;
  ASSERT_TRUE(json_parse_file(fixture_source_path(kDir, row.name, ".sfdisk.json"), &json, &error)) << error;
  const json_value_t& table = json["partitiontable"];
  ASSERT_EQ(table["sectorsize"].number, static_cast<int64_t>(row.sector_size));
  ASSERT_EQ(table["label"].text, row.kind == &partition_gpt ? "gpt" : "dos");

  disk_dev_t* disk = image_fixture_disk(kDir, row.name, row.sector_size);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  EXPECT_EQ(disk->arch_detected, row.kind) << (disk->arch ? disk->arch->name : "none");
  ASSERT_EQ(disk->arch, row.kind);

  part_node_t* list = disk->arch->read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(text_buffer_has("Trying alternate GPT"), row.from_backup);

  const std::vector<listed_t> want = sfdisk_listing(table, row.compare);
  const std::vector<listed_t> got = our_listing(list, row.sector_size);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(want[i].text());
    EXPECT_EQ(got[i].text(), want[i].text());
    std::string fs = "Unknown", label;
    for (const fs_expect_t& e : row.fs)
      if (e.number == want[i].number) fs = e.fs, label = e.label;
    EXPECT_EQ(got[i].fs, fs);
    EXPECT_EQ(got[i].label, label);
  }
  part_list_destroy(list);
  disk->release(disk);
}

std::string row_name(const ::testing::TestParamInfo<fixture_row_t>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Tools, PartitionFixture, ::testing::ValuesIn(fixture_rows()), row_name);

// Test that the MBR reader, called directly on a GPT disk, sees only the
// protective MBR's one entry of type EE spanning the disk; detect_arch
// never gets there since GPT is tried first.
TEST(PartitionFixtureMbr, ProtectiveMbrIsOneEntry) {
  disk_dev_t* disk = image_fixture_disk(kDir, kGpt, 512);
  ASSERT_NE(disk, nullptr);
  part_node_t* list = read_part_i386(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(part_list_count(list), 1u);
  EXPECT_EQ(list->part->i386_type, 0xEEu);
  EXPECT_EQ(list->part->part_offset, 512u);
  EXPECT_STREQ(i386_type_name(list->part), "EFI GPT");
  part_list_destroy(list);
  disk->release(disk);
}

}  // namespace
