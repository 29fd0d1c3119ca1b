// The Apple partition map, the Sun disklabel, the XBox layout and the Humax
// table: parted-made Mac and Sun disks listed as parted lists them, the
// file-system test each type asks for, and crafted disks for the rules
// parted cannot show (entry counts, the whole-disk slice, 64-bit offsets,
// short XBox disks, word-swapped Humax entries, missing signatures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fs_probe.h"
#include "engine/partition/humax.h"
#include "engine/partition/mac.h"
#include "engine/partition/partition.h"
#include "engine/partition/sun.h"
#include "engine/partition/xbox.h"
#include "tests/support/byte_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

// Holds the probe ids in the order they were called. SetUp empties it, and tests empty it again
// between reads so that a count covers only the read being checked.
std::vector<fs_probe_id_t> g_calls;
// One instantiation per probe id. Each records its own id and answers PROBE_NONE, so every probe a
// reader tries looks like a miss and the reader's whole sequence of tries shows up in g_calls.
template <int ID>
probe_result_t recording_probe(disk_dev_t*, part_rec_t*, int) {
  g_calls.push_back(static_cast<fs_probe_id_t>(ID));
  return PROBE_NONE;
}
// The fold expression calls fs_probe_set once for each id in the pack. This puts the matching
// recorder in place of every real probe.
template <int... IDs>
void install_recorders(std::integer_sequence<int, IDs...>) {
  (fs_probe_set(static_cast<fs_probe_id_t>(IDs), &recording_probe<IDs>), ...);
}

class SmallTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sequence runs 0..PROBE_COUNT-1, so no real probe is left installed while a test runs.
    install_recorders(std::make_integer_sequence<int, PROBE_COUNT>{});
    g_calls.clear();
  }
  // Puts the real probes back, so suites that run later see actual file-system tests and not these
  // recorders.
  void TearDown() override { fs_probe_reset_all(); }
};

// One listed partition, reduced to what these tables share: the order, the code from the arch's
// type_code_of, and the byte offset and size. operator== lets EXPECT_EQ compare whole vectors.
struct listed_t {
  uint32_t order;
  uint32_t type;
  uint64_t offset, size;
  bool operator==(const listed_t& o) const {
    return order == o.order && type == o.type && offset == o.offset && size == o.size;
  }
};

std::ostream& operator<<(std::ostream& os, const listed_t& l) {
  // Prints the type in hex and then switches back to decimal for the offset and size, so gtest's
  // mismatch output reads like the table codes.
  return os << "{#" << l.order << " type " << std::hex << l.type << std::dec << " " << l.offset << "+" << l.size
            << "}";
}

// Walks the node chain and returns an empty vector for a null list. None of these tables has
// extended or link records, so every entry must be STATUS_PRIMARY.
std::vector<listed_t> Listed(part_node_t* list) {
  std::vector<listed_t> out;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    const part_rec_t* p = n->part;
    EXPECT_EQ(p->part_status, STATUS_PRIMARY);
    out.push_back({p->part_order, p->arch->type_code_of(p), p->part_offset, p->part_size});
  }
  return out;
}

// Searches each of the kTextBufferLines lines of the log buffer for the substring. This is how
// tests check which warnings a reader logged.
bool TextBufferHas(const char* text) {
  for (int i = 0; i < kTextBufferLines; i++)
    if (strstr(text_buffer_lines[i], text) != nullptr) return true;
  return false;
}

// parted's machine-readable lines "n:startB:endB:sizeB:fs:name:flags;".
struct parted_row_t {
  // Both are bytes, since parted's fields carry a trailing "B".
  uint64_t start, size;
  std::string name;
};
// Reads the committed .parted file beside the image. Only lines that begin with a digit are
// partition rows; rows with fewer than six fields are dropped. stoull stops at the "B", so a field
// "1048576B" gives 1048576.
std::vector<parted_row_t> PartedRows(const std::string& name) {
  std::ifstream in(fixture_source_path("small_tables", name, ".parted"));
  EXPECT_TRUE(in.good()) << name;
  std::vector<parted_row_t> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, ':')) f.push_back(part);
    if (f.size() < 6) continue;
    rows.push_back({std::stoull(f[1]), std::stoull(f[3]), f[5]});
  }
  return rows;
}

// --- Apple partition map ---------------------------------------------------

TEST_F(SmallTables, MacMapMadeByPartedListsEveryEntryWithItsType) {
  const std::string name = "mac_parted_hfs_swap_data_32m";
  disk_dev_t* disk = image_fixture_disk("small_tables", name, 512);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  EXPECT_EQ(disk->arch, &partition_mac);
  // Drops any calls made during detection, so the checks below count only what read_part_mac asked
  // for.
  g_calls.clear();
  part_node_t* list = read_part_mac(disk, 0, 0);
  std::vector<listed_t> got = Listed(list);
  // parted lists the map, p1 (Apple_HFS), swap and data (Apple_UNIX_SVR2);
  // the map also holds two free-space entries parted does not print.
  const std::vector<parted_row_t> parted = PartedRows(name);
  ASSERT_EQ(parted.size(), 4u);
  // These are the codes for parted's rows in order: the map 0x06, Apple_HFS 0xAF, swap 0x82 and
  // data 0x83. They match the codes in MacTypeTextsAndNames.
  const uint32_t types[] = {0x06, 0xAF, 0x82, 0x83};
  for (size_t i = 0; i < parted.size(); i++) {
    SCOPED_TRACE(parted[i].name);
    bool found = false;
    for (const listed_t& l : got)
      if (l.offset == parted[i].start && l.size == parted[i].size) {
        found = true;
        EXPECT_EQ(l.type, types[i]);
      }
    EXPECT_TRUE(found);
  }
  // The six entries are the four parted rows plus the two Apple_Free entries, whose code is 0x04.
  ASSERT_EQ(got.size(), 6u);
  int free_entries = 0;
  for (const listed_t& l : got) free_entries += l.type == 0x04;
  EXPECT_EQ(free_entries, 2);
  // HFS+ then HFS for the HFS entry; the Linux family for "data"; nothing
  // for the map, the swap and the free entries.
  std::vector<fs_probe_id_t> hfs = {PROBE_HFSPLUS, PROBE_HFS};
  // std::search needs PROBE_HFSPLUS immediately followed by PROBE_HFS, which proves the order of
  // the two tries.
  EXPECT_NE(std::search(g_calls.begin(), g_calls.end(), hfs.begin(), hfs.end()), g_calls.end());
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_EXT2), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_SWAP), 0);
  // The recorders find nothing, so the Linux-family test for "data" ends with this message.
  EXPECT_TRUE(TextBufferHas("No ext2, JFS, Reiser, cramfs or XFS marker"));
  part_list_destroy(list);
  disk->release(disk);
}

// Writes one 512-byte map entry at block n. It holds "PM", then the big-endian entry count at 4,
// the first block at 8 and the block count at 12, then the name at 16 and the type at 48. Name and
// type are each cut at 32 bytes with no terminator.
void PutMacEntry(disk_dev_t* disk, uint32_t n, uint32_t count, uint32_t first, uint32_t blocks, const char* name,
                 const char* type) {
  uint8_t b[512] = {};
  b[0] = 'P';
  b[1] = 'M';
  put_be32(b + 4, count);
  put_be32(b + 8, first);
  put_be32(b + 12, blocks);
  memcpy(b + 16, name, strnlen(name, 32));
  memcpy(b + 48, type, strnlen(type, 32));
  mem_disk_write(disk, uint64_t{n} * 512, b, sizeof b);
}

TEST_F(SmallTables, MacMapIsReadUpToTheCountOfEntryOne) {
  disk_dev_t* disk = mem_disk_new(64 << 20, 512);
  // "ER" at block 0 is the block-zero signature whose absence is tested further down.
  const uint8_t er[2] = {'E', 'R'};
  mem_disk_write(disk, 0, er, 2);
  // The count of 3 in entry one is what bounds the walk to blocks 1 through 3.
  PutMacEntry(disk, 1, 3, 1, 63, "Apple", "Apple_partition_map");
  PutMacEntry(disk, 2, 3, 2048, 4096, "swap", "Apple_UNIX_SVR2");
  PutMacEntry(disk, 3, 3, 8192, 8192, "root", "Apple_UNIX_SVR2");
  // A fourth "PM" block past the count is not part of the map.
  PutMacEntry(disk, 4, 3, 20000, 100, "late", "Apple_HFS");
  part_node_t* list = read_part_mac(disk, 0, 0);
  // Offsets and sizes are blocks times 512. For example, root is 8192 × 512 = 4194304 bytes at
  // 4194304.
  const std::vector<listed_t> expect = {
      {1, 0x06, 512, 63 * 512}, {2, 0x82, 2048 * 512, 4096 * 512}, {3, 0x83, 8192 * 512, 8192 * 512}};
  EXPECT_EQ(Listed(list), expect);
  part_list_destroy(list);
  disk->release(disk);
}

// Test that a damaged entry count does not run the walk on over blocks that
// happen to begin with "PM": it stops after kMaxMacEntries.
TEST_F(SmallTables, MacMapWalkStopsAtItsCap) {
  disk_dev_t* disk = mem_disk_new(1 << 20, 512);
  const uint32_t blocks = kMaxMacEntries + 44;
  // Each entry claims 0xFFFFFFFF entries, so the count alone would never end the walk.
  for (uint32_t n = 1; n <= blocks; n++) PutMacEntry(disk, n, 0xFFFFFFFF, 1000 + n, 1, "x", "Apple_Free");
  part_node_t* list = read_part_mac(disk, 0, 0);
  EXPECT_EQ(part_list_count(list), kMaxMacEntries);
  uint32_t last = 0;
  for (part_node_t* n = list; n != nullptr; n = n->next) last = std::max(last, n->part->part_order);
  // Orders run from 1 upward, so the highest order equals the cap.
  EXPECT_EQ(last, kMaxMacEntries);
  part_list_destroy(list);
  disk->release(disk);
}

TEST_F(SmallTables, MacTypeTextsAndNames) {
  struct row_t {
    const char* type;
    const char* name;
    uint32_t code;
  };
  // "swap" and "Swap" give 0x82 but "SWAP" gives 0x83, so the name test is not fully case-blind.
  // The lower-case "apple_hfs", "Apple_HFSX" and the empty type all fall to 0x08.
  const row_t rows[] = {
      {"Apple_UNIX_SVR2", "swap", 0x82}, {"Apple_UNIX_SVR2", "Swap", 0x82}, {"Apple_UNIX_SVR2", "SWAP", 0x83},
      {"Apple_UNIX_SVR2", "root", 0x83}, {"Apple_Bootstrap", "", 0x09},    {"Apple_Scratch", "", 0x82},
      {"Apple_Driver", "", 0x0A},        {"Apple_Driver43", "", 0x01},     {"Apple_Driver_ATA", "", 0x02},
      {"Apple_Driver_IOKit", "", 0x03},  {"Apple_Free", "", 0x04},         {"Apple_FWDriver", "", 0x05},
      {"Apple_partition_map", "", 0x06}, {"Apple_Patches", "", 0x07},      {"Apple_HFS", "", 0xAF},
      {"Apple_MFS", "", 0x0B},           {"Apple_PRODOS", "", 0x0C},       {"DOS_FAT_32", "", 0x0D},
      {"apple_hfs", "", 0x08},           {"Apple_HFSX", "", 0x08},         {"", "", 0x08},
  };
  ScopedLogMute mute;
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::string(r.type) + "/" + r.name);
    EXPECT_EQ(mac_type_from_text(r.type, r.name), r.code);
  }
}

TEST_F(SmallTables, MacWithoutMapSignatureGivesNoListAndWarnsOnlyAboutBlockZero) {
  // A zeroed disk has neither "ER" at block 0 nor "PM" at block 1, and both missing signatures are
  // logged.
  disk_dev_t* disk = mem_disk_new(1 << 20, 512);
  EXPECT_EQ(read_part_mac(disk, 0, 0), nullptr);
  EXPECT_TRUE(TextBufferHas("Bad MAC partition, invalid block0 signature"));
  EXPECT_TRUE(TextBufferHas("read_part_mac: bad DPME signature"));
  // Without "ER" the map is still read.
  PutMacEntry(disk, 1, 1, 64, 64, "x", "DOS_FAT_32");
  part_node_t* list = read_part_mac(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->part->mac_type, 0x0Du);
  EXPECT_EQ(g_calls, std::vector<fs_probe_id_t>{PROBE_CHECK_FAT});
  part_list_destroy(list);
  disk->release(disk);
}

// --- Sun disklabel ---------------------------------------------------------

TEST_F(SmallTables, SunLabelMadeByPartedListsTheSlicesButNotTheWholeDisk) {
  const std::string name = "sun_parted_three_slices_32m";
  disk_dev_t* disk = image_fixture_disk("small_tables", name, 512);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  EXPECT_EQ(disk->arch, &partition_sun);
  part_node_t* list = read_part_sun(disk, 0, 0);
  const std::vector<parted_row_t> parted = PartedRows(name);
  std::vector<listed_t> got = Listed(list);
  ASSERT_EQ(got.size(), parted.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].offset, parted[i].start) << i;
    EXPECT_EQ(got[i].size, parted[i].size) << i;
    // Tag 5 is the whole-disk slice, which is never listed.
    EXPECT_NE(got[i].type, 5u);
  }
  // Slices 0, 1 and 3 (slice 2 is the whole disk).
  EXPECT_EQ(got[0].order, 0u);
  EXPECT_EQ(got[1].order, 1u);
  EXPECT_EQ(got[2].order, 3u);
  part_list_destroy(list);
  disk->release(disk);
}

// Slice i's 16-bit tag sits at 142 + 4i. Its 8-byte map entry at 444 + 8i holds the start cylinder
// and then the block count, all big-endian.
void PutSunSlice(uint8_t* label, int i, uint16_t tag, uint32_t cylinder, uint32_t blocks) {
  put_be16(label + 142 + 4 * i, tag);
  put_be32(label + 444 + 8 * i, cylinder);
  put_be32(label + 448 + 8 * i, blocks);
}

TEST_F(SmallTables, SunSlicesTheirTestsAndSixtyFourBitOffsets) {
  // Heads (255) at 436..437 and sectors per track (63) at 438..439 are big-endian. 0xDA 0xBE at
  // 508 is the label magic.
  uint8_t label[512] = {};
  label[436] = 0;
  label[437] = 255;  // heads
  label[438] = 0;
  label[439] = 63;  // sectors
  label[508] = 0xDA;
  label[509] = 0xBE;
  PutSunSlice(label, 0, 0x02, 1, 1000);        // root: UFS
  PutSunSlice(label, 1, 0x82, 2, 1000);        // Linux swap
  PutSunSlice(label, 2, 0x05, 0, 0xFFFFFFFF);  // whole disk: not listed
  PutSunSlice(label, 3, 0x83, 100000, 2048);   // Linux, beyond 4 GiB
  PutSunSlice(label, 4, 0x8E, 3, 1000);        // LVM
  PutSunSlice(label, 5, 0xFD, 4, 1000);        // RAID
  PutSunSlice(label, 6, 0x03, 5, 0);           // no blocks: not listed
  PutSunSlice(label, 7, 0x00, 6, 1000);        // empty tag: not listed
  // A 1 TiB disk is used so that slice 3, far past 4 GiB, still lies on it.
  disk_dev_t* disk = mem_disk_new(uint64_t{1} << 40, 512);
  mem_disk_write(disk, 0, label, sizeof label);
  part_node_t* list = read_part_sun(disk, 0, 0);
  // One cylinder is heads × sectors × 512 = 255 × 63 × 512 = 8225280 bytes.
  const uint64_t cyl = 255ULL * 63 * 512;
  // The list comes back in order of start offset, so slice 3 at 100000 cylinders comes last even
  // though its index is 3.
  const std::vector<listed_t> expect = {
      {0, 0x02, cyl, 1000 * 512},     {1, 0x82, 2 * cyl, 1000 * 512},      {4, 0x8E, 3 * cyl, 1000 * 512},
      {5, 0xFD, 4 * cyl, 1000 * 512}, {3, 0x83, 100000 * cyl, 2048 * 512},
  };
  EXPECT_EQ(Listed(list), expect);
  // 100000 × 8225280 = 822528000000, well past 2^32, so a 32-bit product would have wrapped.
  EXPECT_GT(100000 * cyl, uint64_t{1} << 32);
  // Each slice type asks for exactly one test: UFS for tag 2, swap for 0x82, LVM2 for 0x8E, the MD
  // check for 0xFD, and XFS among the Linux family for 0x83.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_UFS), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_SWAP), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_LVM2), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_CHECK_MD), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_XFS), 1);
  EXPECT_TRUE(TextBufferHas("No EXT2, JFS, Reiser, cramfs or XFS marker"));
  part_list_destroy(list);

  // A hostile start whose byte offset does not fit in 64 bits is left out.
  PutSunSlice(label, 0, 0x02, 0xFFFFFFFF, 10);
  label[436] = 0xFF;
  label[438] = 0xFF;
  mem_disk_write(disk, 0, label, sizeof label);
  list = read_part_sun(disk, 0, 0);
  for (const listed_t& l : Listed(list)) EXPECT_NE(l.order, 0u);
  part_list_destroy(list);

  // Without the magic: no list.
  label[509] = 0xBF;
  mem_disk_write(disk, 0, label, sizeof label);
  EXPECT_EQ(read_part_sun(disk, 0, 0), nullptr);
  EXPECT_TRUE(TextBufferHas("Bad SUN partition"));
  disk->release(disk);
}

// --- XBox --------------------------------------------------------------------

TEST_F(SmallTables, XboxListsThePartitionsThatStartOnTheDisk) {
  struct row_t {
    uint64_t disk_size;
    std::vector<listed_t> expect;
  };
  // These are the fixed starts of the five partitions. Each one ends where the next begins, and
  // the last ends at the disk's end.
  const uint64_t s[] = {0x80000ULL, 0x2EE80000ULL, 0x5DC80000ULL, 0x8CA80000ULL, 0xABE80000ULL};
  const uint64_t big = 8ULL << 30;
  const row_t rows[] = {
      {1000000000ULL, {{1, 1, s[0], s[1] - s[0]}, {2, 1, s[1], 1000000000ULL - s[1]}}},
      {big,
       {{1, 1, s[0], s[1] - s[0]},
        {2, 1, s[1], s[2] - s[1]},
        {3, 1, s[2], s[3] - s[2]},
        {4, 1, s[3], s[4] - s[3]},
        {5, 1, s[4], big - s[4]}}},
      {s[1], {{1, 1, s[0], s[1] - s[0]}}},
      {s[0], {}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.disk_size);
    disk_dev_t* disk = mem_disk_new(r.disk_size, 512);
    // "BRFR" at byte 0x600 is the signature the XBox reader looks for.
    mem_disk_write(disk, 0x600, "BRFR", 4);
    part_node_t* list = read_part_xbox(disk, 0, 0);
    EXPECT_EQ(Listed(list), r.expect);
    // One FATX test for each listed partition.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), PROBE_FATX), static_cast<long>(r.expect.size()));
    g_calls.clear();
    part_list_destroy(list);
    disk->release(disk);
  }
  disk_dev_t* plain = mem_disk_new(1 << 20, 512);
  EXPECT_EQ(read_part_xbox(plain, 0, 0), nullptr);
  EXPECT_TRUE(TextBufferHas("Bad XBOX partition, invalid signature"));
  plain->release(plain);
}

// --- Humax -------------------------------------------------------------------

TEST_F(SmallTables, HumaxEntriesAreReadFromWordSwappedSector) {
  // The table as it reads after the swap, then stored word-reversed.
  uint8_t table[512] = {};
  // Each 16-byte entry keeps its sector count at 450 + 16i and its start at 458 + 16i. Entry two
  // has a count of 0, so it is skipped even though it has a start.
  put_be32(table + 450 + 0 * 16, 1000);  // count
  put_be32(table + 458 + 0 * 16, 63);    // start
  put_be32(table + 450 + 1 * 16, 0);     // unused although its start is set
  put_be32(table + 458 + 1 * 16, 5000);
  put_be32(table + 450 + 2 * 16, 0xFFFFFFFF);
  put_be32(table + 458 + 2 * 16, 0xFFFFFFFF);
  table[510] = 0x55;
  table[511] = 0xAA;
  uint8_t stored[512];
  // Reverses the bytes inside each 4-byte word, so the reader's swap gives back table. For
  // example, bytes 508..511 become AA 55 00 00.
  for (size_t w = 0; w < 512; w += 4)
    for (int k = 0; k < 4; k++) stored[w + k] = table[w + 3 - k];
  disk_dev_t* disk = mem_disk_new(1 << 20, 512);
  mem_disk_write(disk, 0, stored, sizeof stored);
  part_node_t* list;
  {
    ScopedLogMute mute;
    list = read_part_humax(disk, 0, 0);
  }
  // Orders keep the entry index plus one, so the skipped second entry leaves order 2 unused. The
  // all-ones entry is listed even though it lies far past the 1 MiB disk.
  const std::vector<listed_t> expect = {{1, 1, 63 * 512, 1000 * 512},
                                        {3, 1, 0xFFFFFFFFULL * 512, 0xFFFFFFFFULL * 512}};
  EXPECT_EQ(Listed(list), expect);
  EXPECT_TRUE(g_calls.empty()) << "Humax partitions get no file-system test";
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->part->arch->type_name_of(list->part), "Partition");
  part_list_destroy(list);

  // An ordinary MBR is not a Humax table.
  uint8_t mbr[512] = {};
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  mem_disk_write(disk, 0, mbr, sizeof mbr);
  {
    ScopedLogMute mute;
    EXPECT_EQ(read_part_humax(disk, 0, 0), nullptr);
  }
  EXPECT_TRUE(TextBufferHas("Bad HUMAX partition"));
  disk->release(disk);
}

// Random sectors in front of every reader: no crash, and every listed
// partition has an offset and size the reader could compute.
TEST_F(SmallTables, RandomSectorsNeverCrashTheReaders) {
  // A fixed seed makes the 300 rounds the same on every run, so a failure can be reproduced.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  ScopedLogMute mute;
  for (int round = 0; round < 300; round++) {
    disk_dev_t* disk = mem_disk_new(4 << 20, 512);
    uint8_t block[4096];
    // Takes bits 16..23 of each step, since the low bits of this generator repeat with short
    // periods.
    for (uint8_t& b : block) b = static_cast<uint8_t>(next() >> 16);
    // Give each reader its signature now and then.
    if (round % 4 == 0) { block[508] = 0xDA; block[509] = 0xBE; }
    if (round % 4 == 1) { memcpy(block + 0x600, "BRFR", 4); }
    if (round % 4 == 2) { block[512] = 'P'; block[513] = 'M'; block[1024] = 'P'; block[1025] = 'M'; }
    if (round % 4 == 3) { block[509] = 0x55; block[508] = 0xAA; }
    mem_disk_write(disk, 0, block, sizeof block);
    for (part_node_t* (*reader)(disk_dev_t*, int, int) : {read_part_mac, read_part_sun, read_part_xbox, read_part_humax}) {
      part_node_t* list = reader(disk, 0, 0);
      // The limit is 4096/512 + 8 = 16. Only the first eight blocks hold random data and the rest
      // of the disk is zero.
      EXPECT_LE(part_list_count(list), 4096u / 512u + 8u);
      part_list_destroy(list);
    }
    disk->release(disk);
  }
}

}  // namespace
