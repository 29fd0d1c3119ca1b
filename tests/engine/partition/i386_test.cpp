// The MBR reader on crafted sectors: primary entries and their statuses,
// the CHS checks, the table diagnostics, the EBR chain (sound, damaged,
// looping, leaving the disk, too long), the file-system dispatch by type
// byte, and random tables that must neither crash nor run on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fs_probe.h"
#include "engine/partition/i386.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/test_disks.h"

namespace {

// The sector size of every disk here. listing() divides byte values by it to give sectors.
constexpr uint64_t kSs = 512;

// start and count are the 32-bit LBA and sector-count fields.
struct mbr_entry_t {
  uint8_t boot, type;
  uint32_t start, count;
  // CHS as written; all zero means "compute from the LBA for 255/63".
  uint32_t sc = 0, sh = 0, ss = 0, ec = 0, eh = 0, es = 0;
};

// Head goes in byte 0. Sector goes in the low 6 bits of byte 1, with cylinder bits 8-9 in its top
// two bits, and byte 2 holds the cylinder's low 8 bits. For 1023/254/63 this gives 0xFE, 0xFF,
// 0xFF.
void put_chs(uint8_t* p, uint32_t c, uint32_t h, uint32_t s) {
  p[0] = static_cast<uint8_t>(h);
  p[1] = static_cast<uint8_t>((s & 0x3F) | ((c >> 2) & 0xC0));
  p[2] = static_cast<uint8_t>(c);
}

// For 255 heads and 63 sectors, LBA 2048 gives cylinder 2048 / 16065 = 0, head 2048 / 63 % 255 =
// 32 and sector 2048 % 63 + 1 = 33. A cylinder above 1023 is stored as 1023/254/63.
void lba_chs(uint64_t lba, uint32_t* c, uint32_t* h, uint32_t* s) {
  const uint64_t cyl = lba / 63 / 255;
  if (cyl > 1023) {
    *c = 1023, *h = 254, *s = 63;
    return;
  }
  *c = static_cast<uint32_t>(cyl);
  *h = static_cast<uint32_t>(lba / 63 % 255);
  *s = static_cast<uint32_t>(lba % 63 + 1);
}

// One MBR or EBR sector with up to four entries and 55 AA.
std::vector<uint8_t> boot_record(const std::vector<mbr_entry_t>& entries, bool endmark = true) {
  // Entry i starts at kMbrOffEntries + 16 * i with boot flag, start CHS, type, end CHS, start LBA
  // and count, each in its own field.
  std::vector<uint8_t> sec(512, 0);
  for (size_t i = 0; i < entries.size(); i++) {
    const mbr_entry_t& e = entries[i];
    uint8_t* p = &sec[kMbrOffEntries + 16 * i];
    p[0] = e.boot;
    p[4] = e.type;
    uint32_t c, h, s;
    // Any nonzero value in the given start CHS is written as is. An all-zero start CHS cannot be
    // given, since that means compute it from the LBA.
    if (e.sc || e.sh || e.ss) {
      put_chs(p + 1, e.sc, e.sh, e.ss);
    } else {
      lba_chs(e.start, &c, &h, &s);
      put_chs(p + 1, c, h, s);
    }
    if (e.ec || e.eh || e.es) {
      put_chs(p + 5, e.ec, e.eh, e.es);
    } else {
      // The end CHS is taken from the last sector, start + count - 1. When count is 0 it is taken
      // from start itself.
      lba_chs(e.start + (e.count ? e.count - 1 : 0), &c, &h, &s);
      put_chs(p + 5, c, h, s);
    }
    put_le32(p + 8, e.start);
    put_le32(p + 12, e.count);
  }
  // Without the end mark, bytes 510 and 511 stay zero.
  if (endmark) sec[510] = 0x55, sec[511] = 0xAA;
  return sec;
}

// A sparse disk with the usual 255-head, 63-sector geometry.
disk_dev_t* chs_disk(uint64_t sectors) {
  // The cylinder count is rounded down. For 65536 sectors that is 65536 / 16065 = 4.
  disk_dev_t* d = mem_disk_new(sectors * kSs, kSs);
  d->geometry.heads = 255;
  d->geometry.sectors = 63;
  d->geometry.cylinders = static_cast<uint32_t>(sectors / 63 / 255);
  return d;
}

void write_sector(disk_dev_t* d, uint64_t lba, const std::vector<uint8_t>& sec) {
  mem_disk_write(d, lba * kSs, sec.data(), sec.size());
}

// Newlines are stripped from both ends of the expected text, so a message stored with a leading
// newline, like "\nBad relative sector.", still matches.
bool text_buffer_has(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  for (int i = 0; i < kTextBufferLines; i++)
    if (strstr(text_buffer_lines[i], text.c_str()) != nullptr) return true;
  return false;
}

// Counts the buffered lines that contain text, to check whether a message came once or more.
int text_buffer_lines_with(const char* text) {
  int n = 0;
  for (int i = 0; i < kTextBufferLines; i++)
    if (strstr(text_buffer_lines[i], text) != nullptr) n++;
  return n;
}

std::vector<fs_probe_id_t> g_calls;
template <int ID>
probe_result_t recording_probe(disk_dev_t*, part_rec_t*, int) {
  g_calls.push_back(static_cast<fs_probe_id_t>(ID));
  return PROBE_NONE;
}
template <int... IDs>
void install_recorders(std::integer_sequence<int, IDs...>) {
  (fs_probe_set(static_cast<fs_probe_id_t>(IDs), &recording_probe<IDs>), ...);
}

// SetUp installs a recorder in every probe slot, so reading a table runs no real check and g_calls
// shows which probes ran. TearDown puts the defaults back.
class MbrReader : public ::testing::Test {
 protected:
  void SetUp() override {
    install_recorders(std::make_integer_sequence<int, PROBE_COUNT>{});
    g_calls.clear();
  }
  void TearDown() override { fs_probe_reset_all(); }
};

// A comparable summary of one listed record, with offset and size in sectors.
struct listed_t {
  uint32_t order;
  part_status_t status;
  uint32_t type;
  uint64_t start, count;
  bool operator==(const listed_t& o) const {
    return order == o.order && status == o.status && type == o.type && start == o.start && count == o.count;
  }
};

// The type is printed in hex so a failing comparison shows the type byte as it is written.
std::ostream& operator<<(std::ostream& os, const listed_t& l) {
  return os << "{#" << l.order << " status " << l.status << " type " << std::hex << l.type << std::dec << " "
            << l.start << "+" << l.count << "}";
}

std::vector<listed_t> listing(part_node_t* list) {
  std::vector<listed_t> out;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    out.push_back({n->part->part_order, n->part->part_status, n->part->i386_type, n->part->part_offset / kSs,
                   n->part->part_size / kSs});
  return out;
}

// Test the primary entries: statuses, order numbers, the bootable flag, a
// partition of size 0, and the table-level diagnostics.
TEST_F(MbrReader, PrimaryEntries) {
  // In the slot 2 and 4 row, the order number keeps the slot number even though the list follows
  // offset. In the overlap row, 2048 + 4096 = 6144 passes the second start at 4096.
  struct Row {
    const char* what;
    std::vector<mbr_entry_t> entries;
    std::vector<listed_t> want;
    std::vector<const char*> texts;
  } rows[] = {
      {"bootable FAT32 LBA",
       {{0x80, 0x0C, 2048, 4096}},
       {{1, STATUS_PRIMARY_BOOT, 0x0C, 2048, 4096}},
       {}},
      {"any non-zero boot flag counts",
       {{0x01, 0x83, 2048, 4096}, {0, 0x83, 8192, 4096}},
       {{1, STATUS_PRIMARY_BOOT, 0x83, 2048, 4096}, {2, STATUS_PRIMARY, 0x83, 8192, 4096}},
       {}},
      {"entries in slots 2 and 4, listed by offset",
       {{0, 0, 0, 0}, {0, 0x83, 20480, 2048}, {0, 0, 0, 0}, {0x80, 0x07, 2048, 2048}},
       {{4, STATUS_PRIMARY_BOOT, 0x07, 2048, 2048}, {2, STATUS_PRIMARY, 0x83, 20480, 2048}},
       {}},
      {"size 0",
       {{0x80, 0x83, 2048, 0}},
       {{1, STATUS_PRIMARY_BOOT, 0x83, 2048, 0}},
       {}},
      {"two FAT primaries, none bootable",
       {{0, 0x06, 2048, 2048}, {0, 0x04, 4096, 2048}},
       {{1, STATUS_PRIMARY, 0x06, 2048, 2048}, {2, STATUS_PRIMARY, 0x04, 4096, 2048}},
       {"Partition Table contains two or more Primary DOS FAT partitions\n", "No partition is bootable\n"}},
      {"two bootable, two extended",
       {{0x80, 0x83, 2048, 2048}, {0x80, 0x83, 4096, 2048}, {0, 0x05, 8192, 2048}, {0, 0x0F, 12288, 2048}},
       {{1, STATUS_PRIMARY_BOOT, 0x83, 2048, 2048},
        {2, STATUS_PRIMARY_BOOT, 0x83, 4096, 2048},
        {3, STATUS_EXT, 0x05, 8192, 2048},
        {4, STATUS_EXT, 0x0F, 12288, 2048}},
       {"Only one partition must be bootable\n", "Partition Table may contain only one Extended partition\n"}},
      {"overlap",
       {{0x80, 0x83, 2048, 4096}, {0, 0x83, 4096, 4096}},
       {{1, STATUS_PRIMARY_BOOT, 0x83, 2048, 4096}, {2, STATUS_PRIMARY, 0x83, 4096, 4096}},
       {"Space conflict between the following two partitions\n"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // 65536 sectors, or 32 MiB, hold every entry in these rows.
    disk_dev_t* d = chs_disk(65536);
    write_sector(d, 0, boot_record(r.entries));
    part_node_t* list = read_part_i386(d, 0, 0);
    EXPECT_EQ(listing(list), r.want);
    for (const char* t : r.texts) EXPECT_TRUE(text_buffer_has(t)) << t;
    part_list_destroy(list);
    d->release(d);
  }
}

// Test the sectors that give no list: unreadable, no 55 AA, no used entry,
// and a FAT boot sector (a card formatted without a partition table).
TEST_F(MbrReader, NoTable) {
  // The disk is all zero, so the first read fails on the end mark. The next reads give a table
  // without 55 AA, then 55 AA with no used entry.
  disk_dev_t* d = chs_disk(65536);
  EXPECT_EQ(read_part_i386(d, 0, 0), nullptr);
  EXPECT_TRUE(text_buffer_has("Partition sector doesn't have the endmark 0xAA55"));
  write_sector(d, 0, boot_record({{0x80, 0x0C, 2048, 4096}}, false));
  EXPECT_EQ(read_part_i386(d, 0, 0), nullptr);
  write_sector(d, 0, boot_record({}));
  EXPECT_EQ(read_part_i386(d, 0, 0), nullptr);
  d->release(d);

  disk_dev_t* empty = mem_disk_new(0, 512);
  EXPECT_EQ(read_part_i386(empty, 0, 0), nullptr);
  EXPECT_TRUE(text_buffer_has("Partition: Read error"));
  empty->release(empty);

  // The real probes are restored for the rest of this test. detect_arch is then expected to settle
  // on partition_none for the FAT card.
  fs_probe_reset_all();
  disk_dev_t* fat = fs_fixture_disk("fat16_mkfsfat_F16_s4_n_CARD16_16m", 512);
  ASSERT_NE(fat, nullptr);
  EXPECT_EQ(read_part_i386(fat, 0, 0), nullptr);
  EXPECT_TRUE(text_buffer_has("Partition sector is a FAT boot sector, not a partition table"));
  detect_arch(fat);
  EXPECT_EQ(fat->arch, &partition_none);
  fat->release(fat);
}

// Test which probes each type byte runs, in order, and the text when all
// fail.
TEST_F(MbrReader, DispatchByType) {
  // A row expects 1 when a probe list ran, even one without a message. The extended, 0x65, 0x27
  // and 0xEE rows run nothing and expect 0.
  const std::vector<fs_probe_id_t> kLinux = {PROBE_JFS,  PROBE_REISER, PROBE_EXT2, PROBE_CRAMFS, PROBE_XFS,
                                             PROBE_LUKS, PROBE_BTRFS,  PROBE_F2FS, PROBE_GFS2,   PROBE_ZFS};
  struct Row {
    uint32_t type;
    std::vector<fs_probe_id_t> calls;
    int result;
    const char* text;
  } rows[] = {
      {0x01, {PROBE_CHECK_FAT}, 1, "Invalid FAT boot sector"},
      {0x0C, {PROBE_CHECK_FAT}, 1, "Invalid FAT boot sector"},
      {0x1E, {PROBE_CHECK_FAT}, 1, "Invalid FAT boot sector"},
      {0x07, {PROBE_NTFS, PROBE_EXFAT}, 1, "Invalid NTFS or exFAT boot"},
      {0x17, {PROBE_NTFS, PROBE_EXFAT}, 1, "Invalid NTFS or exFAT boot"},
      {0x82, {PROBE_SWAP}, 1, nullptr},
      {0x83, kLinux, 1, "No ext2, JFS, Reiser, cramfs or XFS marker"},
      {0x8E, {PROBE_LVM, PROBE_LVM2}, 1, "No LVM or LVM2 structure"},
      {0xA5, {PROBE_BSD8}, 1, "Invalid BSD disklabel"},
      {0xA6, {PROBE_BSD16}, 1, nullptr},
      {0xA9, {PROBE_BSD8}, 1, nullptr},
      {0xAF, {PROBE_HFS, PROBE_HFSPLUS}, 1, "No HFS or HFS+ structure"},
      {0xBF, {PROBE_SUN}, 1, nullptr},
      {0xEB, {PROBE_BEFS}, 1, nullptr},
      {0xFD, {PROBE_CHECK_MD}, 1, "Invalid RAID superblock"},
      {0x05, {}, 0, nullptr},
      {0x0F, {}, 0, nullptr},
      {0x65, {}, 0, nullptr},
      {0x27, {}, 0, nullptr},
      {0xEE, {}, 0, nullptr},
  };
  // One disk serves all rows, since the recorders never read it. Each record sits at 1 MiB with a
  // size of 2 MiB.
  disk_dev_t* d = chs_disk(65536);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    part_rec_t* p = part_new(&partition_i386);
    p->i386_type = r.type;
    p->part_offset = 2048 * kSs;
    p->part_size = 4096 * kSs;
    g_calls.clear();
    text_buffer_clear();
    EXPECT_EQ(check_part_i386(d, 0, p, 0), r.result);
    EXPECT_EQ(g_calls, r.calls);
    if (r.text != nullptr) {
      EXPECT_TRUE(text_buffer_has(r.text));
    }
    free(p);
  }
  d->release(d);
}

// Test the CHS checks: a sound entry has no error; an entry past cylinder
// 1023 stored as 1023/254/63 has none either; each fault gives its value.
TEST_F(MbrReader, ChsChecks) {
  // 20000000 / 63 / 255 = 1244 cylinders, past 1023. Both 1023/254/63 and 1244 % 1024 = 220 with
  // 254/63 pass. The start 0/1/1 is LBA 63, not 2048, and the test expects error 6. With size 0
  // the end CHS is not checked.
  struct Row {
    const char* what;
    mbr_entry_t entry;
    uint32_t error;
  } rows[] = {
      {"sound", {0, 0x83, 2048, 4096}, 0},
      {"beyond cylinder 1023", {0, 0x83, 20000000, 2048, 1023, 254, 63, 1023, 254, 63}, 0},
      {"beyond 1023, cylinder modulo 1024", {0, 0x83, 20000000, 2048, (20000000 / 63 / 255) % 1024, 254, 63, 1023, 254, 63}, 0},
      {"start sector 0", {0, 0x83, 2048, 4096, 0, 32, 0, 0, 0, 0}, 1},
      {"start head 255", {0, 0x83, 2048, 4096, 0, 255, 33, 0, 0, 0}, 3},
      {"start CHS elsewhere", {0, 0x83, 2048, 4096, 0, 1, 1, 0, 0, 0}, 6},
      {"end CHS elsewhere", {0, 0x83, 2048, 4096, 0, 0, 0, 0, 1, 1}, 9},
      {"size 0: no end check", {0, 0x83, 2048, 0, 0, 0, 0, 0, 1, 1}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // 40,000,000 sectors keep the start at 20,000,000 on the disk.
    disk_dev_t* d = chs_disk(40000000);
    const std::vector<uint8_t> sec = boot_record({r.entry});
    part_rec_t* p = part_new(&partition_i386);
    // Every row expects 0 from the call. The CHS result is reported in entry_error instead, and
    // the offset is still taken from the LBA field.
    EXPECT_EQ(i386_entry_to_part(byte_view(sec.data(), sec.size()).sub(kMbrOffEntries, kMbrEntrySize), d, p, 0,
                                 STATUS_PRIMARY, 1, 0, 0),
              0);
    EXPECT_EQ(p->entry_error, r.error) << errmsg_i386_entry2partition(p->entry_error);
    EXPECT_EQ(p->part_offset, r.entry.start * kSs);
    free(p);
    d->release(d);
  }
  EXPECT_STREQ(errmsg_i386_entry2partition(6), "\nBad relative sector.");
  EXPECT_STREQ(errmsg_i386_entry2partition(10), "");
}

// The disk used by the chain tests: a primary, then an extended partition
// at 100000 of 200000 sectors holding the EBRs that each test writes.
constexpr uint32_t kExt = 100000;
// The primary covers 2048..6143. The extended partition runs from 100000 to 300000 on a
// 400000-sector disk, so the chain tests can place links beyond both ends.
disk_dev_t* chain_disk(uint64_t sectors = 400000) {
  disk_dev_t* d = chs_disk(sectors);
  write_sector(d, 0, boot_record({{0x80, 0x0C, 2048, 4096}, {0, 0x05, kExt, 200000}}));
  return d;
}

// The bool comparison adds 0 or 1 for each node.
size_t count_status(part_node_t* list, part_status_t s) {
  size_t n = 0;
  for (part_node_t* p = list; p != nullptr; p = p->next) n += p->part->part_status == s;
  return n;
}

// Test a sound chain of three EBRs: logical partitions from 5, their starts
// from their own EBR, links from the extended partition's start.
TEST_F(MbrReader, SoundChain) {
  // Each logical is relative to its own EBR, so 2048 in the EBR at 120000 gives 122048. Each link
  // is relative to kExt, so 40000 gives the EBR at 140000. A link record takes the order number of
  // the logical it leads to.
  disk_dev_t* d = chain_disk();
  write_sector(d, kExt, boot_record({{0, 0x83, 2048, 10000}, {0, 0x05, 20000, 20000}}));
  write_sector(d, kExt + 20000, boot_record({{0, 0x07, 2048, 10000}, {0, 0x05, 40000, 20000}}));
  write_sector(d, kExt + 40000, boot_record({{0, 0x01, 2048, 10000}}));
  part_node_t* list = read_part_i386(d, 0, 0);
  const std::vector<listed_t> want = {
      {1, STATUS_PRIMARY_BOOT, 0x0C, 2048, 4096},
      {2, STATUS_EXT, 0x05, kExt, 200000},
      {5, STATUS_LOGICAL, 0x83, kExt + 2048, 10000},
      {6, STATUS_EXT_LINK, 0x05, kExt + 20000, 20000},
      {6, STATUS_LOGICAL, 0x07, kExt + 22048, 10000},
      {7, STATUS_EXT_LINK, 0x05, kExt + 40000, 20000},
      {7, STATUS_LOGICAL, 0x01, kExt + 42048, 10000},
  };
  EXPECT_EQ(listing(list), want);
  // The primary's 0x0C runs the FAT probe. 0x83 runs the Linux family, 0x07 runs NTFS and exFAT,
  // and 0x01 runs FAT. Extended and link entries run no probe.
  EXPECT_EQ(g_calls, (std::vector<fs_probe_id_t>{PROBE_CHECK_FAT, PROBE_JFS, PROBE_REISER, PROBE_EXT2, PROBE_CRAMFS,
                                                 PROBE_XFS, PROBE_LUKS, PROBE_BTRFS, PROBE_F2FS, PROBE_GFS2, PROBE_ZFS,
                                                 PROBE_NTFS, PROBE_EXFAT, PROBE_CHECK_FAT}));
  part_list_destroy(list);
  d->release(d);
}

// Test damaged and hostile chains: each ends, keeps what came before the
// damage, and adds at most 32 logical and link records (35 at most, since
// the count is tested before each EBR).
TEST_F(MbrReader, HostileChainsEnd) {
  struct Row {
    const char* what;
    std::function<void(disk_dev_t*)> write;
    size_t logical;  // logical partitions listed
    const char* text;
    bool once;  // the text comes once, where the chain ends
  } rows[] = {
      {"first EBR without 55 AA",
       [](disk_dev_t* d) { write_sector(d, kExt, boot_record({{0, 0x83, 2048, 1000}}, false)); }, 0,
       "Partition sector doesn't have the endmark 0xAA55", true},
      {"EBR links to itself",
       [](disk_dev_t* d) { write_sector(d, kExt, boot_record({{0, 0x83, 2048, 1000}, {0, 0x05, 0, 5000}})); }, 1,
       "Extended partition chain loops back to an earlier record", true},
      {"second EBR links back to the first",
       [](disk_dev_t* d) {
         // This EBR's link of 5000 points to kExt + 5000. The second EBR's link of 0 points back
         // to kExt, the first EBR.
         write_sector(d, kExt, boot_record({{0, 0x83, 2048, 1000}, {0, 0x05, 5000, 5000}}));
         write_sector(d, kExt + 5000, boot_record({{0, 0x83, 2048, 1000}, {0, 0x05, 0, 7000}}));
       },
       2, "Extended partition chain loops back to an earlier record", true},
      {"link past the disk's end",
       [](disk_dev_t* d) {
         // kExt + 0xFFFFFF00 sectors lies far past the 400000-sector disk.
         write_sector(d, kExt, boot_record({{0, 0x83, 2048, 1000}, {0, 0x05, 0xFFFFFF00u, 5000}}));
       },
       1, "Extended partition chain points outside the disk", true},
      {"link to the disk's last sector",
       [](disk_dev_t* d) {
         // The link reaches sector 399999, which is on the disk but blank, so the chain ends there
         // without a message.
         write_sector(d, kExt, boot_record({{0, 0x83, 2048, 1000}, {0, 0x05, 400000 - kExt - 1, 1}}));
       },
       1, nullptr, false},
      {"60 fresh EBRs",
       [](disk_dev_t* d) {
         // EBR k sits at kExt + 16k, holds a logical at +8 and links to the next EBR. The record
         // cap stops the chain after 16 logical partitions even though 60 EBRs are written.
         for (uint32_t k = 0; k < 60; k++)
           write_sector(d, kExt + 16 * k, boot_record({{0, 0x83, 8, 4}, {0, 0x05, 16 * (k + 1), 16}}));
       },
       16, nullptr, false},
      {"EBRs of four links each",
       [](disk_dev_t* d) {
         // Each EBR holds only links, so no logical is listed, and the more-than-one-link message
         // is expected at least once.
         for (uint32_t k = 0; k < 200; k++)
           write_sector(d, kExt + 16 * k,
                        boot_record({{0, 0x05, 16 * (k + 1), 16},
                                     {0, 0x05, 16 * (k + 1), 15},
                                     {0, 0x0F, 16 * (k + 1), 14},
                                     {0, 0x85, 16 * (k + 1), 13}}));
       },
       0, "A logical partition must not have more than one link to another logical partition", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t* d = chain_disk();
    r.write(d);
    part_node_t* list = read_part_i386(d, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count_status(list, STATUS_LOGICAL), r.logical);
    EXPECT_LE(count_status(list, STATUS_LOGICAL) + count_status(list, STATUS_EXT_LINK), 35u);
    if (r.text != nullptr && r.once) {
      EXPECT_EQ(text_buffer_lines_with(r.text), 1) << r.text;
    } else if (r.text != nullptr) {
      EXPECT_GE(text_buffer_lines_with(r.text), 1) << r.text;
    }
    part_list_destroy(list);
    d->release(d);
  }
}

// Test the chain diagnostics: hidden, multiboot, two data entries, a
// bootable logical, a logical outside the extended partition.
TEST_F(MbrReader, ChainDiagnostics) {
  // One EBR holds four entries. The entry at 300000 starts at kExt + 300000 = 400000, past the
  // extended partition's end at 300000. All four are still expected as logical partitions.
  disk_dev_t* d = chain_disk();
  write_sector(d, kExt, boot_record({{0x80, 0x16, 2048, 1000},
                                     {0, 0x0A, 4000, 1000},
                                     {0, 0x83, 300000, 1000},
                                     {0, 0x83, 6000, 1000}}));
  part_node_t* list = read_part_i386(d, 0, 0);
  EXPECT_TRUE(text_buffer_has("Partition must not be hidden"));
  EXPECT_TRUE(text_buffer_has("Multiboot must be a primary partition, not a logical"));
  EXPECT_TRUE(text_buffer_has("A logical partition must contain only one partition"));
  EXPECT_TRUE(text_buffer_has("Logical partition must not be bootable"));
  EXPECT_TRUE(text_buffer_has("Space conflict between the following two partitions"));
  EXPECT_EQ(count_status(list, STATUS_LOGICAL), 4u);
  part_list_destroy(list);
  d->release(d);
}

// Test the geometry the MBR states: usual ones are kept, others cleared.
TEST(MbrGeometry, FromEntries) {
  // An end CHS of 1023/254/63 gives 255 heads, 63 sectors and 1024 cylinders. An end of 100/15/17
  // leaves sectors at 0 while still returning 0. A sector without 55 AA returns 1.
  disk_geometry_t g;
  std::vector<uint8_t> sec = boot_record({{0, 0x83, 63, 1000, 0, 1, 1, 1023, 254, 63}});
  EXPECT_EQ(get_geometry_from_i386mbr(byte_view(sec.data(), sec.size()), 0, &g), 0);
  EXPECT_EQ(g.heads, 255u);
  EXPECT_EQ(g.sectors, 63u);
  EXPECT_EQ(g.cylinders, 1024u);
  sec = boot_record({{0, 0x83, 63, 1000, 0, 1, 1, 100, 15, 17}});
  EXPECT_EQ(get_geometry_from_i386mbr(byte_view(sec.data(), sec.size()), 0, &g), 0);
  EXPECT_EQ(g.sectors, 0u);
  sec = boot_record({{0, 0x83, 63, 1000}}, false);
  EXPECT_EQ(get_geometry_from_i386mbr(byte_view(sec.data(), sec.size()), 0, &g), 1);
}

// Test the boot-record helper of the whole-disk search.
TEST(MbrBootRecord, ToPartition) {
  // The base offset is 1 MiB. With arch partition_none, the FAT32 record is refused with 1. With
  // partition_i386, the Linux-only record is refused but the FAT32 one is taken, at base + 63
  // sectors with 4000 sectors, status STATUS_DEL and no order.
  disk_dev_t* d = chs_disk(65536);
  const std::vector<uint8_t> fat32 = boot_record({{0, 0x0C, 63, 4000}});
  const std::vector<uint8_t> behind_ext = boot_record({{0, 0x05, 63, 4000}, {0, 0x07, 100, 2000}});
  const std::vector<uint8_t> linux_only = boot_record({{0, 0x83, 63, 4000}});
  part_rec_t* p = part_new(&partition_none);
  p->part_offset = 1 << 20;
  EXPECT_EQ(i386_boot_record_to_part(p, fat32.data(), fat32.size(), d), 1);
  p->arch = &partition_i386;
  EXPECT_EQ(i386_boot_record_to_part(p, linux_only.data(), linux_only.size(), d), 1);
  EXPECT_EQ(i386_boot_record_to_part(p, fat32.data(), fat32.size(), d), 0);
  EXPECT_EQ(p->part_offset, (1u << 20) + 63 * kSs);
  EXPECT_EQ(p->part_size, 4000 * kSs);
  EXPECT_EQ(p->part_status, STATUS_DEL);
  EXPECT_EQ(p->part_order, PART_ORDER_NONE);
  p->part_offset = 1 << 20;
  // The first entry is extended, so the 0x07 entry behind it is the one taken.
  EXPECT_EQ(i386_boot_record_to_part(p, behind_ext.data(), behind_ext.size(), d), 0);
  EXPECT_EQ(p->i386_type, 0x07u);
  // The same FAT32 record is refused again once the base offset is 0.
  p->part_offset = 0;
  EXPECT_EQ(i386_boot_record_to_part(p, fat32.data(), fat32.size(), d), 1);
  free(p);
  d->release(d);
}

// Test that random tables and chains, with 55 AA on every sector so every
// link is followed, neither crash nor run on, and that detect_arch copes.
TEST_F(MbrReader, RandomTablesAndChains) {
  // The fixed seed makes a failing round repeat. The repeated 0x05 makes extended links more
  // likely.
  std::mt19937 rng(20261214);
  const uint8_t kTypes[] = {0x00, 0x05, 0x0F, 0x85, 0x05, 0x0C, 0x83, 0x07, 0xEE};
  for (int round = 0; round < 30; round++) {
    SCOPED_TRACE(round);
    const uint64_t sectors = 4096;
    disk_dev_t* d = mem_disk_new(sectors * kSs, kSs);
    // A boot record is written every 1 to 8 sectors, and unwritten sectors stay blank.
    for (uint64_t s = 0; s < sectors; s += 1 + rng() % 8) {
      std::vector<mbr_entry_t> entries;
      for (int i = 0; i < 4; i++) {
        // One time in five the start or count is a full 32-bit value, which reaches well past the
        // 4096-sector disk.
        const uint32_t start = rng() % 5 == 0 ? rng() : rng() % sectors;
        const uint32_t count = rng() % 5 == 0 ? rng() : rng() % sectors;
        entries.push_back({static_cast<uint8_t>(rng()), kTypes[rng() % sizeof kTypes], start, count});
      }
      write_sector(d, s, boot_record(entries));
    }
    part_node_t* list = read_part_i386(d, 0, 0);
    // At most four primaries plus the 35 chain records can be listed.
    EXPECT_LE(part_list_count(list), 4u + 35u);
    part_list_destroy(list);
    // detect_arch must leave some arch on the disk whatever the tables hold.
    detect_arch(d);
    EXPECT_NE(d->arch, nullptr);
    d->release(d);
  }
}

}  // namespace
