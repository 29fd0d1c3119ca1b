// The NTFS recogniser on a boot sector and $Volume record written by mkntfs
// and changed one field at a time: the boot-sector test with its warnings
// and its size error, the MFT record size, the volume-name walk over
// hostile records, and the backup boot sector that must end at the disk's
// end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/ntfs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

const char kNtfs[] = "ntfs_mkntfs_c4096_L_NTFS4096_16m";
const char kWiped[] = "ntfs_mkntfs_c4096_L_WIPEDNTFS_16m_dd_wiped_sector0";
constexpr uint64_t kNtfsBytes = 16ull << 20;  // the device mkntfs formatted

std::vector<uint8_t> read_at(const char* fixture, uint64_t offset, uint32_t count, uint32_t ss = 512) {
  std::vector<uint8_t> out(count);
  disk_dev_t* disk = fs_fixture_disk(fixture, ss);
  if (disk == nullptr) return {};
  EXPECT_EQ(disk->pread(disk, out.data(), count, offset), static_cast<int32_t>(count));
  disk->release(disk);
  return out;
}

// The buffer keeps each line without its line break.
bool text_buffer_has(const char* text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  for (int i = 0; i < kTextBufferLines; i++)
    if (line == text_buffer_lines[i]) return true;
  return false;
}

using edit_t = std::function<void(std::vector<uint8_t>&)>;

// Test each requirement of the boot-sector test, that geometry and sector
// size differences are only warnings, and the size error's text.
TEST(NtfsBootTest, Requirements) {
  const std::vector<uint8_t> base = read_at(kNtfs, 0, 512);
  ASSERT_EQ(base.size(), 512u);
  // mkntfs counts the volume one sector short of the device.
  ASSERT_EQ(byte_view(base.data(), 512).le64(kNtfsOffTotalSectors), kNtfsBytes / 512 - 1);
  struct row_t {
    const char* what;
    edit_t edit;
    uint64_t part_size;
    int result;
    const char* text;  // a line the text buffer must hold, or null
  } rows[] = {
      {"as made", [](std::vector<uint8_t>&) {}, kNtfsBytes, 0, nullptr},
      {"heads differ", [](std::vector<uint8_t>&) {}, kNtfsBytes, 0,
       "Warning: number of heads/cylinder mismatches 255 (NTFS) != 16 (HD)\n"},
      {"sectors per track differ", [](std::vector<uint8_t>&) {}, kNtfsBytes, 0,
       "Warning: number of sectors per track mismatches 63 (NTFS) != 32 (HD)\n"},
      {"4096-byte sectors on a 512-byte disk", [](std::vector<uint8_t>& b) { put_le16(b, kNtfsOffBytesPerSector, 4096); },
       0, 0, "Warning: number of bytes per sector mismatches 4096 (NTFS) != 512 (HD)\n"},
      {"one sector too many", [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffTotalSectors, kNtfsBytes / 512); },
       kNtfsBytes, 1, "Error: size boot_sector 32769 > partition 32768\n"},
      {"one sector too many, no partition size",
       [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffTotalSectors, kNtfsBytes / 512); }, 0, 0, nullptr},
      {"sector count past 2^64 bytes", [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffTotalSectors, UINT64_MAX); },
       kNtfsBytes, 1, nullptr},
      {"no NTFS name", [](std::vector<uint8_t>& b) { b[kNtfsOffName] = 'M'; }, 0, 1, nullptr},
      {"no 55 AA", [](std::vector<uint8_t>& b) { b[511] = 0; }, 0, 1, nullptr},
      {"3 sectors per cluster", [](std::vector<uint8_t>& b) { b[kNtfsOffSectorsPerCluster] = 3; }, 0, 1, nullptr},
      {"0 sectors per cluster", [](std::vector<uint8_t>& b) { b[kNtfsOffSectorsPerCluster] = 0; }, 0, 1, nullptr},
      {"128 sectors per cluster", [](std::vector<uint8_t>& b) { b[kNtfsOffSectorsPerCluster] = 128; }, 0, 0, nullptr},
      {"reserved sectors", [](std::vector<uint8_t>& b) { put_le16(b, kNtfsOffReserved, 1); }, 0, 1, nullptr},
      {"FAT count", [](std::vector<uint8_t>& b) { b[kNtfsOffFatCount] = 2; }, 0, 1, nullptr},
      {"root entries", [](std::vector<uint8_t>& b) { b[kNtfsOffFatFields + 1] = 2; }, 0, 1, nullptr},
      {"16-bit sectors", [](std::vector<uint8_t>& b) { b[kNtfsOffFatFields + 3] = 1; }, 0, 1, nullptr},
      {"sectors per FAT", [](std::vector<uint8_t>& b) { put_le16(b, kNtfsOffFatLength, 9); }, 0, 1, nullptr},
      {"32-bit sectors", [](std::vector<uint8_t>& b) { put_le32(b, kNtfsOffSectors32, 9); }, 0, 1, nullptr},
      {"no sectors", [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffTotalSectors, 0); }, 0, 1, nullptr},
      // No NTFS has sectors of 0 or 1000 bytes: such a volume would have no
      // size and no cluster size.
      {"0 bytes per sector", [](std::vector<uint8_t>& b) { put_le16(b, kNtfsOffBytesPerSector, 0); }, 0, 1, nullptr},
      {"1000 bytes per sector", [](std::vector<uint8_t>& b) { put_le16(b, kNtfsOffBytesPerSector, 1000); }, 0, 1,
       nullptr},
      {"8192 bytes per sector", [](std::vector<uint8_t>& b) { put_le16(b, kNtfsOffBytesPerSector, 8192); }, 0, 1,
       nullptr},
  };
  disk_dev_t* disk = mem_disk_new(kNtfsBytes, 512);
  disk->geometry.heads = 16;
  disk->geometry.sectors = 32;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> boot = base;
    row.edit(boot);
    part_rec_t* part = part_new(&partition_i386);
    part->part_size = row.part_size;
    text_buffer_clear();
    EXPECT_EQ(ntfs_boot_test(disk, boot.data(), boot.size(), part, 0), row.result);
    if (row.text != nullptr) {
      EXPECT_TRUE(text_buffer_has(row.text)) << text_buffer_lines[0];
    }
    free(part);
  }
  // A short buffer is not a boot sector.
  part_rec_t* part = part_new(&partition_i386);
  EXPECT_EQ(ntfs_boot_test(disk, base.data(), 511, part, 0), 1);
  free(part);
  disk->release(disk);
}

// Test the record sizes the clusters-per-record byte gives, and that sizes
// no NTFS writes are refused rather than read.
TEST(NtfsBootTest, MftRecordSize) {
  const std::vector<uint8_t> base = read_at(kNtfs, 0, 512);
  ASSERT_EQ(base.size(), 512u);
  struct row_t {
    uint8_t per_record, sectors_per_cluster;
    uint16_t bytes_per_sector;
    uint32_t size;
  } rows[] = {
      {0xF6, 8, 512, 1024},  {0xF5, 8, 512, 2048},   {1, 8, 512, 4096},    {2, 8, 4096, 65536},
      {0xF0, 1, 512, 65536}, {0xEF, 1, 512, 0},      {0x80, 1, 512, 0},    {0, 1, 512, 0},
      {0xFA, 1, 512, 64},    {0xFB, 1, 512, 0},       {127, 128, 4096, 0}, {4, 128, 512, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << unsigned{row.per_record});
    std::vector<uint8_t> boot = base;
    boot[kNtfsOffClustersPerMftRecord] = row.per_record;
    boot[kNtfsOffSectorsPerCluster] = row.sectors_per_cluster;
    put_le16(boot, kNtfsOffBytesPerSector, row.bytes_per_sector);
    EXPECT_EQ(ntfs_mft_record_size(boot.data(), boot.size()), row.size);
  }
}

// A record of 1024 bytes with one resident attribute of the given type
// holding value at offset 24 of the attribute, then the end marker.
std::vector<uint8_t> record_with(uint32_t type, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> r(1024, 0);
  memcpy(r.data(), "FILE", 4);
  put_le16(r, 20, 56);  // first attribute
  const uint32_t length = static_cast<uint32_t>((24 + value.size() + 7) / 8 * 8);
  put_le32(r, 56, type);
  put_le32(r, 60, length);
  put_le32(r, 56 + 16, static_cast<uint32_t>(value.size()));
  put_le16(r, 56 + 20, 24);
  if (!value.empty()) memcpy(&r[56 + 24], value.data(), value.size());
  put_le32(r, 56 + length, 0xFFFFFFFFu);
  return r;
}

std::vector<uint8_t> utf16(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> out;
  for (uint16_t u : units) append_le16(out, u);
  return out;
}

// Test the volume-name walk on crafted records: names are cut at the first
// character above U+00FF, and a record whose offsets or lengths leave it
// gives no name.
TEST(NtfsVolumeName, RecordWalk) {
  const std::vector<uint8_t> plain = record_with(0x60, utf16({'D', 'A', 'T', 'A'}));
  struct row_t {
    const char* what;
    std::vector<uint8_t> record;
    bool found;
    std::string name;
  } rows[] = {
      {"plain", plain, true, "DATA"},
      {"Latin-1 kept", record_with(0x60, utf16({'C', 0xE9, 'D'})), true, "C\xE9" "D"},
      {"euro sign ends it", record_with(0x60, utf16({'C', 'A', 0x20AC, 'X'})), true, "CA"},
      {"zero unit ends it", record_with(0x60, utf16({'A', 0, 'B'})), true, "A"},
      {"empty name", record_with(0x60, {}), true, ""},
      {"odd value length", record_with(0x60, {'A', 0, 'B'}), true, "A"},
      {"200 characters, 127 kept", record_with(0x60, utf16(std::vector<uint16_t>(200, 'n'))), true,
       std::string(127, 'n')},
      {"no name attribute", record_with(0x30, utf16({'A'})), false, ""},
  };
  std::vector<row_t> all(std::begin(rows), std::end(rows));
  auto bad = [&](const char* what, std::function<void(std::vector<uint8_t>&)> edit) {
    std::vector<uint8_t> r = plain;
    edit(r);
    all.push_back({what, r, false, ""});
  };
  bad("no FILE", [](std::vector<uint8_t>& r) { r[0] = 'B'; });
  bad("first attribute not a multiple of 8", [](std::vector<uint8_t>& r) { put_le16(r, 20, 57); });
  bad("first attribute below 42", [](std::vector<uint8_t>& r) { put_le16(r, 20, 40); });
  bad("first attribute past the record", [](std::vector<uint8_t>& r) { put_le16(r, 20, 1024); });
  bad("first attribute at 0xFFF8", [](std::vector<uint8_t>& r) { put_le16(r, 20, 0xFFF8); });
  bad("attribute length 0", [](std::vector<uint8_t>& r) { put_le32(r, 60, 0); });
  bad("attribute length 16", [](std::vector<uint8_t>& r) { put_le32(r, 60, 16); });
  bad("attribute length 33", [](std::vector<uint8_t>& r) { put_le32(r, 60, 33); });
  bad("attribute past the record", [](std::vector<uint8_t>& r) { put_le32(r, 60, 1024); });
  bad("attribute length 2^32-8", [](std::vector<uint8_t>& r) { put_le32(r, 60, 0xFFFFFFF8u); });
  bad("non-resident", [](std::vector<uint8_t>& r) { r[56 + 8] = 1; });
  bad("value past the attribute", [](std::vector<uint8_t>& r) { put_le32(r, 56 + 16, 40); });
  bad("value length 2^32-1", [](std::vector<uint8_t>& r) { put_le32(r, 56 + 16, 0xFFFFFFFFu); });
  bad("value offset past the attribute", [](std::vector<uint8_t>& r) { put_le16(r, 56 + 20, 0xFFF0); });
  bad("end marker first", [](std::vector<uint8_t>& r) { put_le32(r, 56, 0xFFFFFFFFu); });
  for (const row_t& row : all) {
    SCOPED_TRACE(row.what);
    char name[kPartTextSize];
    memset(name, 'x', sizeof name);
    EXPECT_EQ(ntfs_volume_name_from_record(row.record.data(), row.record.size(), name, sizeof name), row.found);
    EXPECT_EQ(std::string(name), row.name);
  }
  // Records cut short: every prefix of the plain record is walked without
  // reading past it, and only the whole attribute gives the name.
  for (size_t len = 0; len <= 128; len++) {
    std::vector<uint8_t> cut(plain.begin(), plain.begin() + len);
    char name[kPartTextSize];
    EXPECT_EQ(ntfs_volume_name_from_record(cut.data(), cut.size(), name, sizeof name), len >= 56 + 32) << len;
  }
}

// Test that an unreadable or unsound $Volume record leaves the label empty
// while the volume is still recognised.
TEST(NtfsVolumeName, UnreadableRecordStillRecognised) {
  disk_dev_t* disk = fs_fixture_disk(kNtfs, 512);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> boot(512);
  ASSERT_EQ(disk->pread(disk, boot.data(), 512, 0), 512);
  struct row_t {
    const char* what;
    edit_t edit;
  } rows[] = {
      {"MFT past the disk", [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffMftCluster, 1ull << 40); }},
      {"MFT past 2^64", [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffMftCluster, UINT64_MAX / 2); }},
      {"MFT cluster 0", [](std::vector<uint8_t>& b) { put_le64(b, kNtfsOffMftCluster, 0); }},
      {"record size 1 byte", [](std::vector<uint8_t>& b) { b[kNtfsOffClustersPerMftRecord] = 0; }},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> edited = boot;
    row.edit(edited);
    mem_disk_write(disk, 0, edited.data(), edited.size());
    part_rec_t* part = part_new(&partition_i386);
    strcpy(part->volume_name, "old");
    EXPECT_EQ(ntfs_probe(disk, part, 0), 0);
    EXPECT_EQ(part->fs_kind, FS_NTFS);
    EXPECT_STREQ(part->volume_name, "");
    EXPECT_STREQ(part->info_text, "NTFS, blocksize=4096");
    free(part);
  }
  disk->release(disk);
}

// Test the backup rule: the backup boot sector counts only when the volume
// it describes ends exactly at the disk's end, so that it starts at byte 0.
TEST(NtfsSearch, BackupMustEndAtTheDiskEnd) {
  disk_dev_t* src = fs_fixture_disk(kWiped, 512);
  ASSERT_NE(src, nullptr);
  std::vector<uint8_t> backup(512);
  ASSERT_EQ(src->pread(src, backup.data(), 512, kNtfsBytes - 512), 512);
  src->release(src);
  struct row_t {
    const char* what;
    uint64_t disk_size;
    uint64_t backup_at;
    int hit;
  } rows[] = {
      {"exact", kNtfsBytes, kNtfsBytes - 512, 1},
      {"disk one sector longer", kNtfsBytes + 512, kNtfsBytes - 512, 0},
      {"backup in the last sector of a longer disk", kNtfsBytes + 512, kNtfsBytes, 0},
      {"disk one sector shorter", kNtfsBytes - 512, kNtfsBytes - 1024, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    disk_dev_t* disk = mem_disk_new(row.disk_size, 512);
    mem_disk_write(disk, row.backup_at, backup.data(), backup.size());
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    EXPECT_EQ(whole_disk_search(disk, part, 0), row.hit ? PROBE_FOUND : PROBE_NONE);
    EXPECT_EQ(part->fs_kind, row.hit ? FS_NTFS : FS_UNKNOWN);
    EXPECT_EQ(part->part_offset, 0u);
    free(part);
    disk->release(disk);
  }
  // Directly: the backup of a volume at 1 MiB read at its place gives that
  // start, which the search would not take; a volume larger than the space
  // before the candidate is refused.
  disk_dev_t* disk = mem_disk_new(64ull << 20, 512);
  part_rec_t* part = part_new(&partition_none);
  part->part_offset = (1u << 20) + kNtfsBytes - 512;
  EXPECT_EQ(ntfs_from_search(backup.data(), backup.size(), disk, part, 1), 0);
  EXPECT_EQ(part->part_offset, 1u << 20);
  EXPECT_EQ(part->superblock_found, kNtfsBytes - 512);
  EXPECT_STREQ(part->info_text, "NTFS found using backup sector, blocksize=4096");
  free(part);
  part = part_new(&partition_none);
  part->part_offset = kNtfsBytes - 1024;
  EXPECT_EQ(ntfs_from_search(backup.data(), backup.size(), disk, part, 1), 1);
  EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
  free(part);
  disk->release(disk);
}

}  // namespace
