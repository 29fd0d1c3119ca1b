// Partition tables through the Win32 backend on a raw drive letter. Under
// Wine a link $WINEPREFIX/dosdevices/p:: pointing at an image file makes
// "\\.\P:" open that file raw, as a disk would open on Windows: the MBR and
// GPT fixtures must be detected and listed there as they are from files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"
#include "engine/partition/partition.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_disks.h"
#include "tests/support/win32/wine_letters.h"

namespace {

struct letter_row_t {
  char letter;
  const char* image;
  const arch_kind_t* kind;
  size_t listed;  // partitions in the list, links included
};

const letter_row_t kRows[] = {
    // 3 primary entries, 3 logical partitions and their 2 links.
    {'P', "mbr_sfdisk_p1fat16_p2fat32boot_ext_l5fat12_l6exfat_l7linux_80m", &partition_i386, 8},
    {'O', "gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m", &partition_gpt, 3},
    {'N', "gpt_sfdisk_esp_fat16_msdata_exfat_linux_names_64m_primary_header_byte_flipped", &partition_gpt, 3},
};

class PartitionLetter : public WineLetterTest {
 protected:
  // Maps the letter to the unpacked image; returns the raw path.
  std::string map_letter(const letter_row_t& row) {
    return MapLetter(row.letter, image_fixture_path("partition", row.image));
  }
};

// Test that detect_arch picks the kind of each table on a raw letter, and
// that the kind's reader lists its partitions there, through the cache.
TEST_F(PartitionLetter, DetectsAndLists) {
  for (const letter_row_t& row : kRows) {
    SCOPED_TRACE(row.image);
    const std::string raw = map_letter(row);
    disk_dev_t* opened = win32_open_disk(raw.c_str());
    ASSERT_NE(opened, nullptr) << raw;
    EXPECT_EQ(opened->sector_size, 512u);
    disk_dev_t* disk = wrap_read_cache(opened);
    detect_arch(disk);
    EXPECT_EQ(disk->arch_detected, row.kind);
    ASSERT_EQ(disk->arch, row.kind);
    part_node_t* list = disk->arch->read_table(disk, 0, 0);
    EXPECT_EQ(part_list_count(list), row.listed);
    size_t named = 0;
    for (part_node_t* n = list; n != nullptr; n = n->next) named += n->part->fs_kind != FS_UNKNOWN;
    EXPECT_GE(named, 2u);
    part_list_destroy(list);
    disk->release(disk);
  }
}

}  // namespace
