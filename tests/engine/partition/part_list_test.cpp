// Partition records and lists: insertion order, duplicates, overlap, line
// texts, statuses, names and the slot behaviours shared by the kinds.
#include "engine/partition/partition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/fs/befs.h"
#include "engine/fs/bsd.h"
#include "engine/fs/btrfs.h"
#include "engine/fs/cramfs.h"
#include "engine/fs/ext2.h"
#include "engine/fs/f2fs.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fatx.h"
#include "engine/fs/gfs2.h"
#include "engine/fs/hfs.h"
#include "engine/fs/hpfs.h"
#include "engine/fs/iso9660.h"
#include "engine/fs/jfs.h"
#include "engine/fs/luks.h"
#include "engine/fs/lvm.h"
#include "engine/fs/md.h"
#include "engine/fs/netware.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/refs.h"
#include "engine/fs/reiserfs.h"
#include "engine/fs/sun_vtoc.h"
#include "engine/fs/swap.h"
#include "engine/fs/sysv4.h"
#include "engine/fs/ufs.h"
#include "engine/fs/vmfs.h"
#include "engine/fs/wbfs.h"
#include "engine/fs/xfs.h"
#include "engine/fs/zfs.h"
#include "tests/support/byte_writer.h"
#include "tests/support/test_disks.h"
#include "tests/support/temp_dir.h"

namespace {

// One mebibyte, 1 << 20 = 1048576 bytes; the int shift fits and widens to uint64_t. Most places
// below are multiples of it so the expected lists read at a glance.
constexpr uint64_t MiB = 1 << 20;

// Makes a record of the given kind through part_new and sets only its byte offset, byte size and
// status, primary by default. The caller owns it: tests either free() it directly or hand it to a
// list whose part_list_destroy frees it.
part_rec_t* rec(const arch_kind_t* kind, uint64_t offset, uint64_t size, part_status_t status = STATUS_PRIMARY) {
  part_rec_t* p = part_new(kind);
  p->part_offset = offset;
  p->part_size = size;
  p->part_status = status;
  return p;
}

// A flattened view of one listed record, its place and fs_kind, with equality so whole lists can
// be compared as vectors.
struct Listed {
  uint64_t offset, size;
  uint32_t fs;
  bool operator==(const Listed& o) const { return offset == o.offset && size == o.size && fs == o.fs; }
};
// Lets gtest print a vector of Listed on failure, for instance {1048576,2097152,fs0}.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << "{" << l.offset << "," << l.size << ",fs" << l.fs << "}";
}

// Walks the list from its head and returns each record's place and fs_kind in list order, checking
// the back links on the way.
std::vector<Listed> contents(part_node_t* list) {
  std::vector<Listed> out;
  part_node_t* prev = nullptr;
  for (part_node_t* n = list; n; n = n->next) {
    // The head must have a null prev and every later node must point back to the node visited just
    // before it; a broken link is reported but the walk still goes on through next.
    EXPECT_EQ(n->prev, prev) << "back link";
    prev = n;
    out.push_back({n->part->part_offset, n->part->part_size, n->part->fs_kind});
  }
  return out;
}

// Test ordering by offset, then size.
TEST(PartListInsert, OrdersByOffsetThenSize) {
  // Not forced (third argument 0), so each insert runs the duplicate test and writes 0 or 1 to
  // dup; the returned head must be kept since a record with a smaller place becomes the new head.
  part_node_t* list = nullptr;
  int dup = -1;
  list = part_list_insert(list, rec(&partition_i386, MiB, 3 * MiB), 0, &dup);
  EXPECT_EQ(dup, 0);
  list = part_list_insert(list, rec(&partition_i386, 0, MiB), 0, &dup);
  list = part_list_insert(list, rec(&partition_i386, MiB, 2 * MiB), 0, &dup);
  list = part_list_insert(list, rec(&partition_i386, 10 * MiB, MiB), 0, &dup);
  // Traced: (1,3) MiB comes first; (0,1) goes before it as the lower offset; (1,2) shares the 1
  // MiB offset but is smaller, so it lands before (1,3); (10,1) goes last.
  EXPECT_EQ(contents(list),
            (std::vector<Listed>{{0, MiB, 0}, {MiB, 2 * MiB, 0}, {MiB, 3 * MiB, 0}, {10 * MiB, MiB, 0}}));
  part_list_destroy(list);
}

// Test the duplicate rules: same place and types with fs_kind 0 or equal is
// a duplicate; another non-zero fs_kind goes in before the listed record.
TEST(PartListInsert, Duplicates) {
  // Each row builds a listed record of MBR type 7 and fs listed_fs, then inserts one of the same
  // place with new_i386 and new_fs; dup says whether that insert is expected to be refused as a
  // duplicate.
  struct Row {
    const char* what;
    uint32_t listed_fs, new_fs;
    uint32_t new_i386;
    bool dup;
  } rows[] = {
      {"new fs 0", FS_NTFS, FS_UNKNOWN, 7, true},
      {"same fs", FS_NTFS, FS_NTFS, 7, true},
      {"other fs", FS_NTFS, FS_FAT32, 7, false},
      {"listed fs 0, new fs set", FS_UNKNOWN, FS_FAT32, 7, false},
      {"other MBR type", FS_NTFS, FS_UNKNOWN, 0x17, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    part_rec_t* a = rec(&partition_i386, MiB, 4 * MiB);
    a->i386_type = 7;
    a->fs_kind = static_cast<fs_kind_t>(r.listed_fs);
    // Inserting into a null list starts a new one, and a null dup pointer is accepted when the
    // answer is not needed.
    part_node_t* list = part_list_insert(nullptr, a, 0, nullptr);
    part_rec_t* b = rec(&partition_i386, MiB, 4 * MiB);
    b->i386_type = r.new_i386;
    b->fs_kind = static_cast<fs_kind_t>(r.new_fs);
    int dup = -1;
    list = part_list_insert(list, b, 0, &dup);
    EXPECT_EQ(dup, r.dup ? 1 : 0);
    EXPECT_EQ(part_list_count(list), r.dup ? 1u : 2u);
    // A refused duplicate is not taken into the list, so the test frees it; an accepted record
    // belongs to the list and is freed by part_list_destroy.
    if (r.dup) {
      free(b);
    } else {
      EXPECT_EQ(list->part, b) << "a new record of the same place goes first";
    }
    part_list_destroy(list);
  }
}

// Test that a duplicate of a deleted record gives it the new status.
TEST(PartListInsert, DuplicateRevivesDeleted) {
  // The listed record is deleted; inserting a logical record of the same place is reported as a
  // duplicate, and the listed one takes the logical status instead of a second node being added.
  part_node_t* list = part_list_insert(nullptr, rec(&partition_gpt, MiB, MiB, STATUS_DEL), 0, nullptr);
  part_rec_t* b = rec(&partition_gpt, MiB, MiB, STATUS_LOGICAL);
  int dup = 0;
  list = part_list_insert(list, b, 0, &dup);
  ASSERT_EQ(dup, 1);
  free(b);
  EXPECT_EQ(list->part->part_status, STATUS_LOGICAL);
  // A listed record that is not deleted keeps its status.
  part_rec_t* c = rec(&partition_gpt, MiB, MiB, STATUS_PRIMARY);
  list = part_list_insert(list, c, 0, &dup);
  ASSERT_EQ(dup, 1);
  free(c);
  EXPECT_EQ(list->part->part_status, STATUS_LOGICAL);
  part_list_destroy(list);
}

// Test that only the first listed record of a place is compared.
TEST(PartListInsert, ComparesFirstOfPlaceOnly) {
  // Two records of one place with different non-zero fs kinds both stay, the newer one first.
  part_rec_t* ntfs = rec(&partition_none, 0, MiB);
  ntfs->fs_kind = FS_NTFS;
  part_rec_t* fat = rec(&partition_none, 0, MiB);
  fat->fs_kind = FS_FAT32;
  part_node_t* list = part_list_insert(nullptr, ntfs, 0, nullptr);
  list = part_list_insert(list, fat, 0, nullptr);  // now FAT32, NTFS
  part_rec_t* again = rec(&partition_none, 0, MiB);
  again->fs_kind = FS_NTFS;
  int dup = -1;
  // Only the head FAT32 record is compared, so this NTFS record is not seen as a duplicate of the
  // NTFS one further on and goes in before both.
  list = part_list_insert(list, again, 0, &dup);
  EXPECT_EQ(dup, 0);
  EXPECT_EQ(contents(list), (std::vector<Listed>{{0, MiB, FS_NTFS}, {0, MiB, FS_FAT32}, {0, MiB, FS_NTFS}}));
  part_list_destroy(list);
}

// Test forced insertion: equal places ordered by superblock_found, the new
// one after those not greater; no duplicate test.
TEST(PartListInsert, ForcedOrderBySuperblockFound) {
  // Forced insertion (third argument 1) skips the duplicate test, so all four records of one place
  // stay and dup is always 0.
  part_node_t* list = nullptr;
  const uint64_t found[] = {512, 0, 512, 1024};
  // Traced: 512 alone; 0 goes before it; the second 512 goes after the first because that one is
  // not greater; 1024 ends the list, giving 0, 512, 512, 1024.
  for (uint64_t f : found) {
    part_rec_t* p = rec(&partition_none, 0, MiB);
    p->superblock_found = f;
    p->fs_kind = static_cast<fs_kind_t>(f / 512 + 1);  // tells the records apart
    int dup = -1;
    list = part_list_insert(list, p, 1, &dup);
    EXPECT_EQ(dup, 0);
  }
  std::vector<uint64_t> order;
  std::vector<uint32_t> kinds;
  for (part_node_t* n = list; n; n = n->next) order.push_back(n->part->superblock_found);
  EXPECT_EQ(order, (std::vector<uint64_t>{0, 512, 512, 1024}));
  part_list_destroy(list);
}

// Test live lists: deleted records left out, records shared.
TEST(PartList, LiveSharesRecords) {
  // Offsets 0, 1 and 2 MiB; the deleted middle record must not reach the live list.
  part_node_t* list = nullptr;
  list = part_list_insert(list, rec(&partition_i386, 0, MiB, STATUS_PRIMARY), 0, nullptr);
  list = part_list_insert(list, rec(&partition_i386, MiB, MiB, STATUS_DEL), 0, nullptr);
  list = part_list_insert(list, rec(&partition_i386, 2 * MiB, MiB, STATUS_LOGICAL), 0, nullptr);
  // The live list is made of new nodes pointing at the same records, as the pointer comparisons
  // show.
  part_node_t* live = part_list_live(list);
  ASSERT_EQ(part_list_count(live), 2u);
  EXPECT_EQ(live->part, list->part);
  EXPECT_EQ(live->next->part, list->next->next->part);
  // Only the live nodes are freed here; the records belong to the original list and are freed
  // once, by part_list_destroy.
  part_list_free_nodes(live);
  part_list_destroy(list);
}

// One partition of an overlap row: its place in bytes and its status.
struct OverlapPart {
  uint64_t offset, size;
  part_status_t status;
};

// Test the overlap table, including partitions of size 0 and sizes that run
// past 2^64.
TEST(PartListOverlap, Table) {
  // Each row lists the partitions of one list; want is the result expected from part_list_overlap,
  // 1 where two partitions clash and 0 where none do.
  struct Row {
    const char* what;
    std::vector<OverlapPart> parts;
    int want;
  } rows[] = {
      {"adjacent primaries", {{0, MiB, STATUS_PRIMARY}, {MiB, MiB, STATUS_PRIMARY}}, 0},
      {"one byte too long", {{0, MiB + 1, STATUS_PRIMARY}, {MiB, MiB, STATUS_PRIMARY}}, 1},
 // Its last byte lies just before the logical one: no room for the EBR.
      {"logical right after a primary", {{0, MiB, STATUS_PRIMARY}, {MiB, MiB, STATUS_LOGICAL}}, 1},
      {"a byte of room before a logical", {{0, MiB - 1, STATUS_PRIMARY}, {MiB, MiB, STATUS_LOGICAL}}, 0},
      {"a logical right after a logical", {{0, MiB, STATUS_LOGICAL}, {MiB, MiB, STATUS_LOGICAL}}, 1},
      {"logical after an extended", {{0, MiB, STATUS_EXT}, {MiB, MiB, STATUS_LOGICAL}}, 0},
      {"size 0 before its neighbour", {{MiB, 0, STATUS_PRIMARY}, {MiB, MiB, STATUS_PRIMARY}}, 0},
      {"size 0 at offset 0", {{0, 0, STATUS_PRIMARY}, {0, 0, STATUS_PRIMARY}}, 0},
      {"size running past 2^64", {{MiB, UINT64_MAX, STATUS_PRIMARY}, {2 * MiB, MiB, STATUS_PRIMARY}}, 1},
      {"single", {{0, MiB, STATUS_PRIMARY}}, 0},
  };
  // Traced: in "one byte too long" the first partition covers bytes 0 to MiB inclusive, so its
  // last byte is the second's first. In "size running past 2^64", MiB + UINT64_MAX does not fit in
  // 64 bits, and the expected 1 means the end must not wrap to a small value that would pass as
  // clear of the neighbour.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    part_node_t* list = nullptr;
    // Inserted forced so that rows with two identical places, such as the two size-0 partitions at
    // offset 0, keep both records instead of one being dropped as a duplicate.
    for (const OverlapPart& p : r.parts) list = part_list_insert(list, rec(&partition_i386, p.offset, p.size, p.status), 1, nullptr);
    EXPECT_EQ(part_list_overlap(list), r.want);
    part_list_destroy(list);
  }
  // An empty list has nothing to overlap and gives 0.
  EXPECT_EQ(part_list_overlap(nullptr), 0);
}

// An in-memory disk of 16384 sectors of 512 bytes with 255 heads and 63 sectors per track, so one
// cylinder holds 255 * 63 = 16065 sectors; the caller releases it with disk->release.
disk_dev_t* chs_disk() {
  disk_dev_t* d = mem_disk_new(16384 * 512, 512, "chs");
  d->geometry = {1, 255, 63, 0};
  return d;
}

// Test the line texts of typical records.
TEST(PartLineText, Table) {
  // One disk serves every row; only its display_unit changes between rows.
  disk_dev_t* disk = chs_disk();
  // Each row gives a record's kind, number, status, place in sectors, fs and MBR type, names and
  // the unit to show; want is the whole expected line. With unit 2 the start and end appear as
  // cylinder, head, sector; with unit 1 as sector numbers.
  struct Row {
    const char* what;
    const arch_kind_t* kind;
    uint32_t order;
    part_status_t status;
    uint64_t first_sector, sectors;
    uint32_t fs, i386;
    const char* table_name;
    const char* volume;
    int display_unit;
    const char* want;
  } rows[] = {
      {"primary FAT32", &partition_none, 1, STATUS_PRIMARY, 63, 1000, FS_FAT32, 0, "", "", 2,
       " 1 P FAT32                    0   1  1     0  16 55       1000"},
      {"whole disk, status 0", &partition_none, PART_ORDER_NONE, STATUS_DEL, 0, 16384, 0, 0, "", "Whole disk", 2,
       "     Unknown                  0   0  1     1   5  4      16384 [Whole disk]"},
      {"sectors, with names", &partition_none, 5, STATUS_LOGICAL, 2048, 4096, FS_NTFS, 0, "Basic data", "DATA", 1,
       " 5 L NTFS                        2048       6143       4096 [Basic data] [DATA]"},
      {"size 0, type code without a name", &partition_i386, 2, STATUS_PRIMARY, 2048, 0, 0, 0x2A, "", "", 2,
       " 2 P Sys=2A                   0  32 33     0  32 33          0"},
      {"link, no type at all", &partition_gpt, 6, STATUS_EXT_LINK, 100, 100, 0, 0, "", "", 2,
       "   X Unknown                  0   1 38     0   3 11        100"},
  };
  // Traced for the first row: sector 63 gives cylinder 63 / 16065 = 0, head 63 / 63 = 1, sector 0
  // + 1 = 1; the last sector 63 + 1000 - 1 = 1062 gives cylinder 0, head 1062 / 63 = 16, sector
  // 1062 % 63 + 1 = 55. The whole-disk row ends at 16383: cylinder 1, remainder 318, head 5,
  // sector 4. The size-0 row shows its start, 2048, as both start and end.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Places are kept in bytes, so sector counts are scaled by the disk's 512-byte sectors.
    part_rec_t* p = rec(r.kind, r.first_sector * 512, r.sectors * 512, r.status);
    p->part_order = r.order;
    p->fs_kind = static_cast<fs_kind_t>(r.fs);
    p->i386_type = r.i386;
    // strcpy copies the row names into the record's buffers; each row name is far shorter than the
    // 127 characters other tests put into them.
    strcpy(p->table_name, r.table_name);
    strcpy(p->volume_name, r.volume);
    // The unit is read from the disk, so it must be set before each call.
    disk->display_unit = r.display_unit;
    EXPECT_EQ(std::string(part_line_text(p, disk)), r.want);
    // These records are never listed, so each is freed directly.
    free(p);
  }
  disk->release(disk);
}

// Test that a record without a kind gives an empty text and a log line.
TEST(PartLineText, NoKind) {
  // A record whose arch is null must give an empty text and write one line to the engine log.
  part_rec_t* p = rec(&partition_none, 0, MiB);
  p->arch = nullptr;
  FILE* log = scratch_file();
  ASSERT_NE(log, nullptr);
  // The engine log points at a scratch file for this call and is reset to null before the file is
  // read back and closed, so no later test writes to a closed stream.
  engine_log_file = log;
  EXPECT_STREQ(part_line_text(p, nullptr), "");
  engine_log_file = nullptr;
  rewind(log);
  char line[100] = {};
  ASSERT_NE(fgets(line, sizeof line, log), nullptr);
  // The whole first log line must match, newline included, since fgets keeps it.
  EXPECT_STREQ(line, "BUG: No arch for a partition\n");
  fclose(log);
  free(p);
}

// Test that a long text is cut at the buffer and stays terminated.
TEST(PartLineText, LongNamesAreCut) {
  // Both names are filled with 127 characters, more than one line can hold beside the other
  // columns.
  part_rec_t* p = rec(&partition_none, 0, MiB);
  memset(p->table_name, 'T', 127);
  memset(p->volume_name, 'V', 127);
  const std::string text = part_line_text(p, nullptr);
  // The text fills the buffer but for its terminator: kPartLineSize - 1 characters.
  EXPECT_EQ(text.size(), kPartLineSize - 1);
  EXPECT_EQ(text.back(), 'V') << "the volume name is cut at the end of the buffer";
  // The table name comes through whole, closed and followed by the start of the bracketed volume
  // name, so only the volume name is cut.
  EXPECT_NE(text.find(std::string(127, 'T') + "] [V"), std::string::npos);
  free(p);
}

// Test the status letters.
TEST(PartRecord, StatusLetters) {
  // Each status with the letter it must give; 6 lies outside the named statuses and must give a
  // space.
  const std::pair<uint32_t, char> rows[] = {{STATUS_DEL, 'D'},         {STATUS_PRIMARY, 'P'}, {STATUS_PRIMARY_BOOT, '*'},
                                            {STATUS_LOGICAL, 'L'},     {STATUS_EXT, 'E'},     {STATUS_EXT_LINK, 'X'},
                                            {6, ' '}};
  for (auto& r : rows) {
    // A zeroed record with only its status set is enough for status_letter.
    part_rec_t p = {};
    p.part_status = static_cast<part_status_t>(r.first);
    EXPECT_EQ(status_letter(&p), r.second) << r.first;
  }
}

// Test what part_reset clears and what it keeps.
TEST(PartRecord, Reset) {
  part_rec_t p;
  // Every byte starts as 0x5A, so a field part_reset leaves alone still shows that pattern and one
  // it clears shows zero.
  memset(&p, 0x5A, sizeof p);
  p.volume_name[127] = 0;
  // Any distinct non-null pointer does here; it is only compared, never followed.
  disk_dev_t* keep_disk = reinterpret_cast<disk_dev_t*>(&p);
  p.disk = keep_disk;
  p.display_order = 9;
  p.part_offset = 12345;
  p.humax_type = 3;
  part_reset(&p, &partition_mac);
  // These four fields survive the reset: the disk, the display order, the offset and the humax
  // type.
  EXPECT_EQ(p.disk, keep_disk);
  EXPECT_EQ(p.display_order, 9u);
  EXPECT_EQ(p.part_offset, 12345u);
  EXPECT_EQ(p.humax_type, 3u);
  // Everything else is cleared or set to a fixed value: status deleted, mac_type 8, sun_type 255,
  // null GUIDs, empty texts, no order number, and arch set to the kind passed in.
  EXPECT_EQ(p.part_size, 0u);
  EXPECT_EQ(p.superblock_home | p.superblock_found, 0u);
  EXPECT_EQ(p.superblock_size | p.blocksize | p.i386_type | p.xbox_type | p.entry_error, 0u);
  EXPECT_EQ(p.fs_kind, FS_UNKNOWN);
  EXPECT_EQ(p.part_status, STATUS_DEL);
  EXPECT_EQ(p.mac_type, 8u);
  EXPECT_EQ(p.sun_type, 255u);
  EXPECT_TRUE(guid_is_null(p.part_guid));
  EXPECT_TRUE(guid_is_null(p.gpt_type_guid));
  EXPECT_STREQ(p.volume_name, "");
  EXPECT_STREQ(p.table_name, "");
  EXPECT_STREQ(p.info_text, "");
  EXPECT_EQ(p.part_order, PART_ORDER_NONE);
  EXPECT_EQ(p.arch, &partition_mac);
}

// Test the label copies: length limits and trimming.
TEST(PartRecord, VolumeNames) {
  // Starts zeroed so the name buffer is terminated before the first copy.
  part_rec_t p = {};
  std::string long_text(200, 'a');
  // A 200-character source is cut to 127 characters.
  set_volume_name(&p, long_text.c_str(), 200);
  EXPECT_EQ(std::string(p.volume_name), std::string(127, 'a'));
  // The plain copy keeps trailing spaces; the trimmed copy drops them.
  set_volume_name(&p, "NO NAME    ", 11);
  EXPECT_STREQ(p.volume_name, "NO NAME    ");
  set_volume_name_trimmed(&p, "NO NAME    ", 11);
  EXPECT_STREQ(p.volume_name, "NO NAME");
  const char field[8] = {'D', 'A', 'T', 'A', 'X', 'Y', 'Z', 'W'};  // no terminator
  // The given length bounds the copy, so the name stops after the fourth byte even though the
  // field has no terminator.
  set_volume_name(&p, field, 4);
  EXPECT_STREQ(p.volume_name, "DATA");
  // A NUL inside the given length ends the name early.
  set_volume_name(&p, "AB\0CD", 5);
  EXPECT_STREQ(p.volume_name, "AB");
  // A name of spaces only trims to empty.
  set_volume_name_trimmed(&p, "     ", 5);
  EXPECT_STREQ(p.volume_name, "");
}

// Test the FAT questions.
TEST(PartRecord, IsFat) {
  // Each row sets a record's kind, MBR type, Mac type and fs kind, and gives the expected answers
  // of partition_is_fat, partition_is_fat16_type and partition_is_fat32_type as 0 or 1.
  struct Row {
    const char* what;
    const arch_kind_t* kind;
    uint32_t i386, mac, fs;
    int fat, fat16, fat32;
  } rows[] = {
      {"MBR 0x0C, not recognised", &partition_i386, 0x0C, 8, FS_UNKNOWN, 1, 0, 1},
      {"MBR 0x0E", &partition_i386, 0x0E, 8, FS_UNKNOWN, 1, 1, 0},
      {"MBR 0x01", &partition_i386, 0x01, 8, FS_UNKNOWN, 1, 0, 0},
      {"MBR 0x07 exFAT", &partition_i386, 0x07, 8, FS_EXFAT, 0, 0, 0},
      {"None kind exFAT", &partition_none, 0, 8, FS_EXFAT, 0, 0, 0},
      {"None kind FAT16", &partition_none, 0, 8, FS_FAT16, 1, 0, 0},
      {"Mac DOS_FAT_32", &partition_mac, 0, 13, FS_UNKNOWN, 1, 0, 1},
      {"type 0x0C on a GPT record", &partition_gpt, 0x0C, 8, FS_UNKNOWN, 0, 0, 0},
  };
  // The rows show that the kind decides which field is read: the same code 0x0C is FAT32 on an
  // Intel record and not FAT at all on a GPT one. A None record with FS_FAT16 is FAT but not of a
  // FAT16 type, and the exFAT rows are never FAT.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    part_rec_t* p = rec(r.kind, 0, MiB);
    p->i386_type = r.i386;
    p->mac_type = r.mac;
    p->fs_kind = static_cast<fs_kind_t>(r.fs);
    EXPECT_EQ(partition_is_fat(p), r.fat);
    EXPECT_EQ(partition_is_fat16_type(p), r.fat16);
    EXPECT_EQ(partition_is_fat32_type(p), r.fat32);
    free(p);
  }
}

// Test the file-system names, which the probers' rows give, against the
// list of display names, and the None kind's type names.
TEST(FsKindNames, Table) {
  // Each fs kind with the display name fs_kind_name must return for it.
  struct name_row_t {
    fs_kind_t code;
    const char* name;
  };
  const name_row_t kNames[] = {
      {FS_UNKNOWN, "Unknown"},
      {FS_BEFS, "BeFS"},
      {FS_BTRFS, "btrfs"},
      {FS_CRAMFS, "CramFS"},
      {FS_EXFAT, "exFAT"},
      {FS_EXT2, "ext2"},
      {FS_EXT3, "ext3"},
      {FS_EXT4, "ext4"},
      {FS_FAT12, "FAT12"},
      {FS_FAT16, "FAT16"},
      {FS_FAT32, "FAT32"},
      {FS_FREEBSD, "FreeBSD"},
      {FS_F2FS, "f2fs"},
      {FS_GFS2, "GFS2"},
      {FS_HFS, "HFS"},
      {FS_HFSPLUS, "HFS+"},
      {FS_HFSX, "HFSX"},
      {FS_HPFS, "HPFS"},
      {FS_ISO9660, "ISO"},
      {FS_JFS, "JFS"},
      {FS_SWAP, "Linux SWAP"},
      {FS_SWAP2, "Linux SWAP 2"},
      {FS_SWAP_8K, "Linux SWAP"},
      {FS_SWAP2_8K, "Linux SWAP 2"},
      {FS_SWAP2_8K_BE, "Linux SWAP 2"},
      {FS_LUKS, "Linux LUKS"},
      {FS_LVM, "Linux LVM"},
      {FS_LVM2, "Linux LVM2"},
      {FS_MD_090, "Linux md 0.9 RAID"},
      {FS_MD_1X, "Linux md 1.x RAID"},
      {FS_NETWARE, "Netware"},
      {FS_NTFS, "NTFS"},
      {FS_OPENBSD, "OpenBSD"},
      {FS_OS2MB, "OS2 Multiboot"},
      {FS_REFS, "ReFS"},
      {FS_REISER35, "ReiserFS 3.5"},
      {FS_REISER36, "ReiserFS 3.6"},
      {FS_REISER3X, "ReiserFS 3.x"},
      {FS_REISER4, "ReiserFS 4"},
      {FS_SUN, "Sun"},
      {FS_SYSV4, "SysV 4"},
      {FS_UFS, "UFS"},
      {FS_UFS2, "UFS 2"},
      {FS_UFS_LE, "UFS - Little Endian"},
      {FS_UFS2_LE, "UFS 2 - Little Endian"},
      {FS_VMFS, "VMFS"},
      {FS_WBFS, "WBFS"},
      {FS_XFS, "XFS"},
      {FS_XFS2, "XFS 2"},
      {FS_XFS3, "XFS 3"},
      {FS_XFS4, "XFS 4"},
      {FS_XFS5, "XFS 5"},
      {FS_ZFS, "ZFS"},
  };
  // The table must hold exactly 53 rows, so a dropped or doubled row is noticed.
  EXPECT_EQ(sizeof kNames / sizeof kNames[0], 53u);
  for (const name_row_t& r : kNames) EXPECT_STREQ(fs_kind_name(r.code), r.name) << r.code;
  // Every code from 0 to fs_kind_last must have a name except FS_EXTENDED and FS_FATX, which must
  // have none.
  for (uint32_t code = 0; code <= fs_kind_last(); code++) {
    const bool has = fs_kind_name(code) != nullptr;
    EXPECT_EQ(has, code != FS_EXTENDED && code != FS_FATX) << code;
  }
  // The None kind's type_name_of gives the fs kind's name, and null for the two nameless kinds.
  part_rec_t p = {};
  p.arch = &partition_none;
  p.fs_kind = FS_SWAP_8K;
  EXPECT_STREQ(partition_none.type_name_of(&p), "Linux SWAP");
  p.fs_kind = FS_EXTENDED;
  EXPECT_EQ(partition_none.type_name_of(&p), nullptr);
  p.fs_kind = FS_FATX;
  EXPECT_EQ(partition_none.type_name_of(&p), nullptr);
  p.fs_kind = FS_UFS2_LE;
  EXPECT_STREQ(partition_none.type_name_of(&p), "UFS 2 - Little Endian");
  // Code 55 has no name either.
  EXPECT_EQ(fs_kind_name(55), nullptr);
}

// Test the seven rows of the kinds table: order, names, legends.
TEST(ArchKinds, Rows) {
  // Each row gives the expected name, option name and legend pointer of one kind, in table order.
  struct Row {
    const char* name;
    const char* option;
    const char* legend;
  } rows[] = {
      {"XBox", "partition_xbox", kLegendShort}, {"Sun", "partition_sun", kLegendShort},
      {"None", "partition_none", nullptr},      {"Mac", "partition_mac", kLegendShort},
      {"Intel", "partition_i386", kLegendLong}, {"Humax", "partition_humax", kLegendShort},
      {"EFI GPT", "partition_gpt", kLegendShort},
  };
  size_t i = 0;
  // arch_kinds ends with a null entry; the assertion stops the walk before rows[] is read past its
  // seven rows.
  for (; arch_kinds[i] != nullptr; i++) {
    ASSERT_LT(i, 7u);
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(arch_kinds[i]->name, rows[i].name);
    EXPECT_STREQ(arch_kinds[i]->option_name, rows[i].option);
    // Legends are compared as pointers: the kinds share the two legend strings, and the None kind
    // has none.
    EXPECT_EQ(arch_kinds[i]->legend, rows[i].legend);
    EXPECT_NE(arch_kinds[i]->read_table, nullptr);
    EXPECT_NE(arch_kinds[i]->type_code_known, nullptr);
  }
  // Exactly seven kinds come before the terminating null.
  EXPECT_EQ(i, 7u);
  EXPECT_STREQ(kLegendShort, "                P=Primary  D=Deleted");
  EXPECT_STREQ(kLegendLong, "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted");
}

// Test the type-code slots of the rows.
TEST(ArchKinds, TypeCodes) {
  // set_type_code on the Intel kind returns non-zero for codes it refuses and 0 for codes it
  // takes, which type_code_of then reads back; 256 lies outside a byte.
  part_rec_t* p = rec(&partition_i386, 0, MiB);
  const uint32_t refused[] = {0, 5, 15, 133, 256};
  for (uint32_t code : refused) EXPECT_NE(partition_i386.set_type_code(p, code), 0) << code;
  const uint32_t accepted[] = {1, 4, 6, 14, 16, 132, 134, 255};
  for (uint32_t code : accepted) {
    EXPECT_EQ(partition_i386.set_type_code(p, code), 0) << code;
    EXPECT_EQ(partition_i386.type_code_of(p), code);
  }
  // The last accepted code is 255, which type_code_known reports as unknown.
  EXPECT_EQ(partition_i386.type_code_known(p), 0) << "255 is not known";
  // Each kind reads its own field of the record: the Mac kind looks at mac_type, still 8 at this
  // point.
  EXPECT_EQ(partition_mac.type_code_known(p), 0) << "8 is the unknown Mac type";
  p->mac_type = 0xAF;
  EXPECT_EQ(partition_mac.type_code_known(p), 1);
  EXPECT_STREQ(partition_mac.type_name_of(p), "HFS");
  p->sun_type = 0x83;
  EXPECT_STREQ(partition_sun.type_name_of(p), "Linux native");
  p->xbox_type = 1;
  EXPECT_STREQ(partition_xbox.type_name_of(p), "FATX");
  EXPECT_STREQ(partition_humax.type_name_of(p), "Partition");
  // On the None kind the type code is the fs kind itself, so setting it writes fs_kind.
  EXPECT_EQ(partition_none.set_type_code(p, FS_XFS), 0);
  EXPECT_EQ(p->fs_kind, FS_XFS);
  // A null type GUID is unknown to the GPT kind; setting byte 3 alone makes it known.
  EXPECT_EQ(partition_gpt.type_code_known(p), 0);
  p->gpt_type_guid.bytes[3] = 1;
  EXPECT_EQ(partition_gpt.type_code_known(p), 1);
  free(p);
}

// Test the writers that refuse, and the status steps.
TEST(ArchKinds, RefusedWritesAndStatusSteps) {
  // write_table_refused returns 0 when its third argument is 1 and -1 when it is 0.
  EXPECT_EQ(write_table_refused(nullptr, nullptr, 1, 0), 0);
  EXPECT_EQ(write_table_refused(nullptr, nullptr, 0, 0), -1);
  part_rec_t* p = rec(&partition_gpt, 0, MiB, STATUS_DEL);
  // GPT steps toggle between deleted and primary in both directions, and the None kind's step
  // leaves the status unchanged; null is passed for the disk.
  partition_gpt.status_forward(nullptr, p);
  EXPECT_EQ(p->part_status, STATUS_PRIMARY);
  partition_gpt.status_back(nullptr, p);
  EXPECT_EQ(p->part_status, STATUS_DEL);
  partition_none.status_forward(nullptr, p);
  EXPECT_EQ(p->part_status, STATUS_DEL);

  // Intel: D -> P -> * -> L -> D forwards, the reverse backwards; L is
  // skipped for a partition starting on head 0.
  disk_dev_t* disk = chs_disk();
  // The record moves to the Intel kind, whose steps use the disk's geometry; it starts deleted
  // after the None step above.
  p->arch = &partition_i386;
  p->part_offset = 63 * 512;  // cylinder 0, head 1, sector 1: no room for an EBR
  // From deleted: primary, bootable, then back to deleted with logical skipped.
  const part_status_t fwd_no_l[] = {STATUS_PRIMARY, STATUS_PRIMARY_BOOT, STATUS_DEL};
  for (part_status_t s : fwd_no_l) {
    partition_i386.status_forward(disk, p);
    EXPECT_EQ(p->part_status, s);
  }
  // Sector 64 leaves sector 63 free before the start, so logical is offered; with 63 sectors per
  // track, sector 64 is head 1, sector 2.
  p->part_offset = 64 * 512;  // head 1, sector 2
  const part_status_t fwd[] = {STATUS_PRIMARY, STATUS_PRIMARY_BOOT, STATUS_LOGICAL, STATUS_DEL};
  for (part_status_t s : fwd) {
    partition_i386.status_forward(disk, p);
    EXPECT_EQ(p->part_status, s);
  }
  // Backwards from deleted runs the cycle in reverse: logical, bootable, primary, deleted.
  const part_status_t back[] = {STATUS_LOGICAL, STATUS_PRIMARY_BOOT, STATUS_PRIMARY, STATUS_DEL};
  for (part_status_t s : back) {
    partition_i386.status_back(disk, p);
    EXPECT_EQ(p->part_status, s);
  }
  disk->release(disk);
  free(p);
}

// Test the numbering slots of the rows.
TEST(ArchKinds, Numbering) {
  // Intel: a bootable primary at 0, an extended at 1 MiB, and two logicals inside it starting 512
  // and 1024 bytes past a MiB boundary.
  disk_dev_t* disk = chs_disk();
  part_node_t* list = nullptr;
  list = part_list_insert(list, rec(&partition_i386, 0, MiB, STATUS_PRIMARY_BOOT), 0, nullptr);
  list = part_list_insert(list, rec(&partition_i386, MiB, 3 * MiB, STATUS_EXT), 0, nullptr);
  list = part_list_insert(list, rec(&partition_i386, MiB + 512, MiB, STATUS_LOGICAL), 0, nullptr);
  list = part_list_insert(list, rec(&partition_i386, 2 * MiB + 1024, MiB, STATUS_LOGICAL), 0, nullptr);
  // number_parts returns the head, which must be kept; the primary and extended get 1 and 2, the
  // logicals 5 and 6.
  list = partition_i386.number_parts(disk, list);
  std::vector<uint32_t> orders;
  for (part_node_t* n = list; n; n = n->next) orders.push_back(n->part->part_order);
  EXPECT_EQ(orders, (std::vector<uint32_t>{1, 2, 5, 6}));
  part_list_destroy(list);

  list = nullptr;
  // Three Sun slices at 0, 1 and 2 MiB.
  for (int i = 0; i < 3; i++) list = part_list_insert(list, rec(&partition_sun, i * MiB, MiB), 0, nullptr);
  // Numbering adds a fourth record, the whole-disk slice, so the returned head replaces the old
  // one.
  list = partition_sun.number_parts(disk, list);
  orders.clear();
  for (part_node_t* n = list; n; n = n->next) orders.push_back(n->part->part_order);
  EXPECT_EQ(orders, (std::vector<uint32_t>{0, 2, 1, 3})) << "slice 2 is the whole disk, listed by place";
  // The added slice is second in the list, with Sun type 5 and the disk's usable size.
  EXPECT_EQ(list->next->part->sun_type, 5u);
  EXPECT_EQ(list->next->part->part_size, disk->usable_size);
  part_list_destroy(list);

  list = nullptr;
  // GPT records are numbered in list order only when their type GUID is non-null; the untyped one
  // in the middle gets PART_ORDER_NONE and uses up no number.
  part_rec_t* typed = rec(&partition_gpt, 0, MiB);
  typed->gpt_type_guid.bytes[0] = 1;
  list = part_list_insert(list, typed, 0, nullptr);
  list = part_list_insert(list, rec(&partition_gpt, MiB, MiB), 0, nullptr);  // no type: not numbered
  part_rec_t* typed2 = rec(&partition_gpt, 2 * MiB, MiB);
  typed2->gpt_type_guid.bytes[0] = 2;
  list = part_list_insert(list, typed2, 0, nullptr);
  list = partition_gpt.number_parts(disk, list);
  orders.clear();
  for (part_node_t* n = list; n; n = n->next) orders.push_back(n->part->part_order);
  EXPECT_EQ(orders, (std::vector<uint32_t>{1, PART_ORDER_NONE, 2}));
  part_list_destroy(list);
  disk->release(disk);
}

// Test the generic status initialisation: overlapping pairs keep their
// status, the rest become primary, or deleted when the kind rejects them.
TEST(ArchKinds, InitStatuses) {
  // The disk's arch names the kind whose rules apply; three Mac records, the last two overlapping
  // from 3 to 4 MiB.
  disk_dev_t* disk = chs_disk();
  disk->arch = &partition_mac;
  part_node_t* list = nullptr;
  list = part_list_insert(list, rec(&partition_mac, 0, MiB, STATUS_DEL), 0, nullptr);
  list = part_list_insert(list, rec(&partition_mac, 2 * MiB, 2 * MiB, STATUS_DEL), 0, nullptr);
  list = part_list_insert(list, rec(&partition_mac, 3 * MiB, 2 * MiB, STATUS_LOGICAL), 0, nullptr);
  // The first record, clear of the others, becomes primary though it was deleted; the overlapping
  // pair keeps deleted and logical.
  partition_mac.init_statuses(disk, list, 0);
  std::vector<part_status_t> st;
  for (part_node_t* n = list; n; n = n->next) st.push_back(n->part->part_status);
  EXPECT_EQ(st, (std::vector<part_status_t>{STATUS_PRIMARY, STATUS_DEL, STATUS_LOGICAL}));
  part_list_destroy(list);

  // Humax accepts at most four primary partitions.
  disk->arch = &partition_humax;
  list = nullptr;
  // Five Humax records one after another, all deleted.
  for (int i = 0; i < 5; i++) list = part_list_insert(list, rec(&partition_humax, i * MiB, MiB, STATUS_DEL), 0, nullptr);
  // Five is more than the kind accepts, so every record stays deleted.
  partition_humax.init_statuses(disk, list, 0);
  for (part_node_t* n = list; n; n = n->next) EXPECT_EQ(n->part->part_status, STATUS_DEL);
  part_list_destroy(list->next->next->next->next->next);  // nothing past the fifth
  // The fifth node is cut off by clearing the fourth's next link and then destroyed on its own,
  // leaving a list of four.
  part_node_t* fifth = list->next->next->next->next;
  fifth->prev->next = nullptr;
  part_list_destroy(fifth);
  // With four records every one becomes primary.
  partition_humax.init_statuses(disk, list, 0);
  for (part_node_t* n = list; n; n = n->next) EXPECT_EQ(n->part->part_status, STATUS_PRIMARY);
  part_list_destroy(list);
  disk->release(disk);
}

}  // namespace

namespace {

// Test the geometry a boot sector states, as the None kind reads it.
TEST(ArchKinds, NoneBootSectorGeometry) {
  // Each row writes bytes per sector, sectors per track and heads into a zeroed sector, with or
  // without the 55 AA mark, and gives the geometry expected back.
  struct Row {
    const char* what;
    uint16_t bps, sectors, heads;
    bool signature;
    disk_geometry_t want;
  } rows[] = {
      {"FAT boot sector", 512, 63, 255, true, {0, 255, 63, 512}},
      {"4K sectors", 4096, 32, 64, true, {0, 64, 32, 4096}},
      {"odd sector size is not taken", 520, 63, 16, true, {0, 16, 63, 0}},
      {"64 sectors per track", 512, 64, 255, true, {0, 0, 0, 0}},
      {"256 heads", 512, 63, 256, true, {0, 0, 0, 0}},
      {"zero heads", 512, 63, 0, true, {0, 0, 0, 0}},
      {"no 55 AA", 512, 63, 255, false, {0, 0, 0, 0}},
  };
  // The call returns 0 for every row; a rejected sector shows as zero heads and sectors, not as an
  // error.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    uint8_t sector[512] = {};
    // Little-endian 16-bit fields: bytes per sector at offset 11, sectors per track at 24 and
    // heads at 26; the mark takes the last two bytes, 510 and 511.
    put_le16(sector + 11, r.bps);
    put_le16(sector + 24, r.sectors);
    put_le16(sector + 26, r.heads);
    if (r.signature) {
      sector[510] = 0x55;
      sector[511] = 0xAA;
    }
    disk_geometry_t g = {};
    EXPECT_EQ(partition_none.geometry_from_table(byte_view(sector, sizeof sector), 0, &g), 0);
    // A sector size of 520 is not taken while its heads and sectors still are; 64 sectors, 0 or
    // 256 heads, or a missing mark leave all three at zero.
    EXPECT_EQ(g.heads, r.want.heads);
    EXPECT_EQ(g.sectors, r.want.sectors);
    EXPECT_EQ(g.sector_bytes, r.want.sector_bytes);
  }
}

}  // namespace
