// Hostile input for the ext2/3/4, NTFS, ReFS, HPFS and OS/2 recognisers:
// volumes made by mke2fs and mkntfs whose superblocks, boot sectors, backup
// copies and $Volume records get random bytes and extreme field values,
// then go through the whole-disk search, the None kind and every probe of
// these families. Nothing may crash or read out of bounds (the sanitizer
// builds run this too), and whatever is recognised must be described with
// values the format allows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/fs_search.h"
#include "engine/fs/hpfs.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/refs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

struct region_t {
  uint64_t offset;
  uint32_t size;
};

// A field and the widths it may be written with.
struct field_t {
  uint64_t offset;  // from the disk start
  uint32_t width;
};

struct hostile_case_t {
  const char* fixture;
  uint32_t sector_size;
  bool ntfs;
  uint64_t group3_copy;  // ext: where the search reads the backup
};

const hostile_case_t kCases[] = {
    {"ext2_mke2fs_t_ext2_b1024_L_EXT2K_32m", 512, false, 25166848},
    {"ext3_mke2fs_t_ext3_b2048_L_EXT3_2K_128m", 512, false, 100663296},
    {"ext4_mke2fs_t_ext4_b4096_L_EXT4_4K_512m", 512, false, 402653184},
    {"ntfs_mkntfs_c4096_L_NTFS4096_16m", 512, true, 0},
    {"ntfs_mkntfs_c65536_L_NTFS65536_64m", 512, true, 0},
    {"ntfs_mkntfs_s4096_c8192_L_SEC4KNTFS_32m", 4096, true, 0},
};

// Fields whose extremes matter: counts, shifts, offsets and flags.
std::vector<field_t> ext_fields(uint64_t base) {
  std::vector<field_t> f;
  for (size_t off : {kExt2OffInodesCount, kExt2OffBlocksCount, kExt2OffFreeBlocksCount, kExt2OffFreeInodesCount,
                     kExt2OffFirstDataBlock, kExt2OffLogBlockSize, kExt2OffBlocksPerGroup, kExt2OffFeatureCompat,
                     kExt2OffFeatureIncompat, kExt2OffFeatureRoCompat, kExt2OffBlocksCountHi, kExt2OffFreeBlocksHi})
    f.push_back({base + off, 4});
  for (size_t off : {kExt2OffState, kExt2OffErrors, kExt2OffBlockGroupNr}) f.push_back({base + off, 2});
  return f;
}

std::vector<field_t> ntfs_fields(uint64_t boot, uint64_t record) {
  std::vector<field_t> f = {{boot + kNtfsOffBytesPerSector, 2}, {boot + kNtfsOffSectorsPerCluster, 1},
                            {boot + kNtfsOffTotalSectors, 8},   {boot + kNtfsOffMftCluster, 8},
                            {boot + kNtfsOffClustersPerMftRecord, 1}};
  // $Volume record: first-attribute offset, then the first attributes'
  // type, length, resident flag, value length and value offset.
  f.push_back({record + 20, 2});
  for (uint64_t a = 56; a < 400; a += 8) f.push_back({record + a, 4});
  return f;
}

uint64_t extreme_value(std::mt19937& rng, uint32_t width) {
  const uint64_t top = width == 8 ? UINT64_MAX : (1ull << (8 * width)) - 1;
  switch (rng() % 6) {
    case 0: return 0;
    case 1: return top;
    case 2: return (top >> 1) + 1;  // the sign bit alone
    case 3: return top >> 1;
    case 4: return rng() % 16;
    default: return (static_cast<uint64_t>(rng()) << 32 | rng()) & top;
  }
}

// What any recogniser of these families may leave in a record.
void expect_sound(const part_rec_t& p, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_LT(strnlen(p.volume_name, kPartTextSize), kPartTextSize);
  EXPECT_LT(strnlen(p.info_text, kPartTextSize), kPartTextSize);
  EXPECT_LT(strnlen(p.table_name, kPartTextSize), kPartTextSize);
  switch (p.fs_kind) {
    case FS_EXT2:
    case FS_EXT3:
    case FS_EXT4:
      EXPECT_TRUE(p.blocksize >= 1024 && p.blocksize <= 65536 && (p.blocksize & (p.blocksize - 1)) == 0)
          << p.blocksize;
      break;
    case FS_NTFS:
      // 256..4096-byte sectors, 1..128 of them per cluster.
      EXPECT_TRUE(p.blocksize >= 256 && p.blocksize <= 128 * 4096 && (p.blocksize & (p.blocksize - 1)) == 0)
          << p.blocksize;
      break;
    default:
      break;
  }
}

class HostileTest : public ::testing::TestWithParam<hostile_case_t> {};

// Test that random damage to the structures these recognisers read never
// crashes, that a hit of the search is always a volume at byte 0, and that
// every description stays within what the format allows.
TEST_P(HostileTest, RandomDamageIsSurvived) {
  const hostile_case_t& c = GetParam();
  disk_dev_t* disk = fs_fixture_disk(c.fixture, c.sector_size);
  ASSERT_NE(disk, nullptr);
  disk->geometry.heads = 255;
  disk->geometry.sectors = 63;
  std::vector<region_t> regions;
  // Fields by structure, so each structure is hit about as often as the
  // others whatever its number of fields.
  std::vector<std::vector<field_t>> groups;
  if (c.ntfs) {
    uint8_t boot[512];
    ASSERT_EQ(disk->pread(disk, boot, sizeof boot, 0), 512);
    const uint64_t bps = byte_view(boot, sizeof boot).le16(kNtfsOffBytesPerSector);
    const uint64_t record =
        byte_view(boot, sizeof boot).le64(kNtfsOffMftCluster) * boot[kNtfsOffSectorsPerCluster] * bps +
        3 * ntfs_mft_record_size(boot, sizeof boot);
    regions.push_back({0, 512});
    regions.push_back({record, 1024});
    regions.push_back({disk->usable_size - c.sector_size, 512});
    const std::vector<field_t> primary = ntfs_fields(0, record);
    const std::vector<field_t> backup = ntfs_fields(disk->usable_size - c.sector_size, record);
    groups = {std::vector<field_t>(primary.begin(), primary.begin() + 5),
              std::vector<field_t>(primary.begin() + 5, primary.end()),
              std::vector<field_t>(backup.begin(), backup.begin() + 5)};
  } else {
    regions.push_back({1024, 1024});
    regions.push_back({c.group3_copy, 1024});
    groups = {ext_fields(1024), ext_fields(c.group3_copy)};
  }
  std::vector<std::vector<uint8_t>> saved;
  for (const region_t& r : regions) {
    saved.emplace_back(r.size);
    ASSERT_EQ(disk->pread(disk, saved.back().data(), r.size, r.offset), static_cast<int32_t>(r.size));
  }

  std::mt19937 rng(0x7e57 + c.sector_size);
  int plain = 0, other = 0;
  const fs_probe_id_t probes[] = {PROBE_EXT2, PROBE_NTFS, PROBE_REFS, PROBE_CHECK_HPFS, PROBE_CHECK_OS2MB};
  for (int round = 0; round < 250; round++) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i < regions.size(); i++)
      mem_disk_write(disk, regions[i].offset, saved[i].data(), saved[i].size());
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
      if (rng() % 2 == 0) {
        const std::vector<field_t>& fields = groups[rng() % groups.size()];
        const field_t& f = fields[rng() % fields.size()];
        const uint64_t v = extreme_value(rng, f.width);
        uint8_t bytes[8];
        put_le(bytes, v, f.width);
        mem_disk_write(disk, f.offset, bytes, f.width);
      } else {
        const region_t& r = regions[rng() % regions.size()];
        const uint8_t b = static_cast<uint8_t>(rng());
        mem_disk_write(disk, r.offset + rng() % r.size, &b, 1);
      }
    }

    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    const probe_result_t hit = whole_disk_search(disk, part, 0);
    EXPECT_TRUE(hit == PROBE_FOUND || hit == PROBE_NONE);
    if (hit == PROBE_FOUND) {
      EXPECT_EQ(part->part_offset, 0u);
    } else {
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    }
    // Found from the primary structure, or otherwise: through a backup copy,
    // as something else, or not at all.
    if (hit == PROBE_FOUND && part->superblock_found == 0 && part->fs_kind != FS_UNKNOWN) {
      plain++;
    } else {
      other++;
    }
    expect_sound(*part, "search");
    free(part);

    part_node_t* list = partition_none.read_table(disk, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->part->part_offset, 0u);
    EXPECT_EQ(list->part->part_size, disk->usable_size);
    expect_sound(*list->part, "none kind");
    part_list_destroy(list);

    const uint64_t sizes[] = {0, disk->usable_size, (static_cast<uint64_t>(rng()) << 16) | rng()};
    for (fs_probe_id_t id : probes) {
      part_rec_t* p = part_new(&partition_i386);
      p->part_size = sizes[rng() % 3];
      const int r = fs_probe_run(id, disk, p, 0);
      EXPECT_TRUE(r == 0 || r == 1) << fs_probe_name(id);
      expect_sound(*p, fs_probe_name(id));
      free(p);
    }
  }
  // The damage must both spare and break the primary structure often enough
  // for the run to test something either way.
  EXPECT_GT(plain, 10);
  EXPECT_GT(other, 10);
  disk->release(disk);
}

// Test that the fixtures cut short at every interesting length (inside the
// superblock, the boot sector, the MFT) are searched and probed without
// reading past the end.
TEST_P(HostileTest, TruncatedDisks) {
  const hostile_case_t& c = GetParam();
  disk_dev_t* full = fs_fixture_disk(c.fixture, c.sector_size);
  ASSERT_NE(full, nullptr);
  std::vector<uint8_t> head(64 * 1024);
  ASSERT_EQ(full->pread(full, head.data(), head.size(), 0), static_cast<int32_t>(head.size()));
  full->release(full);
  for (uint64_t size : {0ull, 1ull, 511ull, 512ull, 1024ull, 1500ull, 2047ull, 2048ull, 4096ull, 16384ull,
                        65536ull}) {
    SCOPED_TRACE(size);
    disk_dev_t* disk = mem_disk_new(size, c.sector_size);
    if (size > 0) mem_disk_write(disk, 0, head.data(), static_cast<size_t>(size));
    disk->arch = &partition_none;
    part_rec_t* part = part_new(&partition_none);
    const probe_result_t hit = whole_disk_search(disk, part, 0);
    EXPECT_TRUE(hit == PROBE_FOUND || hit == PROBE_NONE);
    expect_sound(*part, "search");
    free(part);
    for (fs_probe_id_t id : {PROBE_EXT2, PROBE_NTFS, PROBE_REFS, PROBE_CHECK_HPFS, PROBE_CHECK_OS2MB}) {
      part_rec_t* p = part_new(&partition_i386);
      EXPECT_TRUE(fs_probe_run(id, disk, p, 0) <= 1);
      expect_sound(*p, fs_probe_name(id));
      free(p);
    }
    disk->release(disk);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, HostileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<hostile_case_t>& info) {
                           std::string n = info.param.fixture;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
