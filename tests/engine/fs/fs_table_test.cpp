// The table of probers: the magic rows each search step tries, in their
// fixed order and with their bytes, the kind each probe re-tests for the
// None kind, and the magic helpers the rows are written with.
#include "engine/fs/fs_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/befs.h"
#include "engine/fs/bsd.h"
#include "engine/fs/btrfs.h"
#include "engine/fs/cramfs.h"
#include "engine/fs/ext2.h"
#include "engine/fs/f2fs.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fatx.h"
#include "engine/fs/fs_probe.h"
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
#include "engine/partition/partition.h"

namespace {

std::string hex(const fs_magic_bytes_t& m) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < m.len; i++) {
    snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", m.bytes[i]);
    out += byte;
  }
  return out;
}

// One magic row as the search sees it: whose recogniser it nominates, and
// where and what it looks for ("+off2 bytes2" for a second magic).
std::string row_text(const fs_prober_t& prober, const fs_magic_t& row) {
  std::string text = std::string(prober.name) + " @" + std::to_string(row.off) + " " + hex(row.magic);
  if (row.magic2.len != 0) text += " +" + std::to_string(row.off2) + " " + hex(row.magic2);
  return text;
}

std::vector<std::string> rows_of_step(search_type_t step) {
  std::vector<std::string> out;
  for (const fs_prober_t* prober : fs_probers)
    for (const fs_magic_t& row : prober->magics)
      if (row.at == step) out.push_back(row_text(*prober, row));
  return out;
}

// Test that each step of the whole-disk search tries its magic rows in the
// order fixed for it, each row with its offset from the step's base and its
// bytes as they stand on the disk.
TEST(FsTable, SearchStepsTryTheirRowsInTheFixedOrder) {
  struct step_rows_t {
    const char* name;
    search_type_t step;
    std::vector<std::string> rows;
  };
  const step_rows_t steps[] = {
      {"search_type_0",
       SEARCH_TYPE_0,
       {"swap_probe @4086 53 57 41 50", "swap_probe @8182 53 57 41 50", "lvm_probe @0 48 4D", "check_FAT @510 55 AA",
        "exfat_probe @510 55 AA", "check_HPFS @510 55 AA", "check_OS2MB @510 55 AA", "ntfs_probe @510 55 AA",
        "netware_probe @1 4E 77 5F 50 61 52 74 49 74 49 6F 4E", "xfs_probe @0 58 46 53 42", "fatx_probe @0 46 41 54 58",
        "luks_probe @0 4C 55 4B 53 BA BE", "refs_probe @3 52 65 46 53 +16 46 53 52 53", "check_MD @4 01 00 00 00",
        "wbfs_probe @0 57 42 46 53", "cramfs_probe @0 45 3D CD 28"}},
      {"search_type_1",
       SEARCH_TYPE_1,
       {"bsd_probe/8 @0 57 45 56 82 +132 57 45 56 82", "befs_probe @32 31 53 46 42", "cramfs_probe @0 45 3D CD 28",
        "sysv4_probe @504 20 7E 18 FD", "sysv4_probe @504 FD 18 7E 20", "lvm2_probe @24 4C 56 4D 32 20 30 30 31",
        "sun_probe @12 EE DE 0D 60"}},
      {"search_type_2",
       SEARCH_TYPE_2,
       {"ext2_probe @56 53 EF", "hfs_probe @0 42 44", "hfsplus_probe @2 00 04", "hfsplus_probe @2 00 05",
        "f2fs_probe @0 10 20 F5 F2"}},
      {"search_type_8", SEARCH_TYPE_8, {"check_MD @4 01 00 00 00"}},
      {"search_type_16",
       SEARCH_TYPE_16,
       {"ufs_probe @1372 54 19 01 00", "ufs_probe @1372 00 01 19 54", "ufs_probe @1372 19 01 54 19",
        "ufs_probe @1372 19 54 01 19", "zfs_probe @0 0C B1 07 B0 F5 02 00 00"}},
      {"search_type_64", SEARCH_TYPE_64, {"jfs_probe @0 4A 46 53 31"}},
      {"search_type_128",
       SEARCH_TYPE_128,
       {"reiser_probe @52 52 65 49 73", "reiser_probe @0 52 65 49 73 45 72 34 00", "ufs_probe @1372 54 19 01 00",
        "ufs_probe @1372 00 01 19 54", "ufs_probe @1372 19 01 54 19", "ufs_probe @1372 19 54 01 19",
        "btrfs_probe @64 5F 42 48 52 66 53 5F 4D", "gfs2_probe @0 01 16 19 70 +16 00 00 00 64"}},
      {"search_type_2048", SEARCH_TYPE_2048, {"vmfs_probe @0 0D D0 01 C0"}},
  };
  for (const step_rows_t& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(rows_of_step(s.step), s.rows);
  }
}

// Test that a prober with magic rows has a recogniser for them to nominate,
// and that every prober has its partition probe and a name.
TEST(FsTable, EveryProberIsWhole) {
  for (int id = 0; id < PROBE_COUNT; id++) {
    const fs_prober_t& p = *fs_probers[id];
    SCOPED_TRACE(p.name != nullptr ? p.name : "(no name)");
    EXPECT_NE(p.name, nullptr);
    EXPECT_NE(p.probe, nullptr);
    EXPECT_EQ(p.magics.count != 0, p.from_search != nullptr);
  }
}

// Test that the None kind re-tests each file-system kind with the probe its
// table names, that no kind is claimed by two probers, and that the kinds
// without a recogniser get none.
TEST(FsTable, EachKindHasOneProbe) {
  struct kind_probe_t {
    fs_kind_t kind;
    const char* probe;  // null: none
  };
  const kind_probe_t rows[] = {
      {FS_UNKNOWN, nullptr},           {FS_BEFS, "befs_probe"},        {FS_BTRFS, "btrfs_probe"},
      {FS_CRAMFS, "cramfs_probe"},     {FS_EXFAT, "exfat_probe"},      {FS_EXT2, "ext2_probe"},
      {FS_EXT3, "ext2_probe"},         {FS_EXT4, "ext2_probe"},        {FS_EXTENDED, nullptr},
      {FS_FAT12, "check_FAT"},         {FS_FAT16, "check_FAT"},        {FS_FAT32, "check_FAT"},
      {FS_FATX, "fatx_probe"},         {FS_FREEBSD, "bsd_probe/8"},    {FS_F2FS, "f2fs_probe"},
      {FS_GFS2, "gfs2_probe"},         {FS_HFS, "hfs_probe"},          {FS_HFSPLUS, "hfsplus_probe"},
      {FS_HFSX, "hfsplus_probe"},      {FS_HPFS, "check_HPFS"},        {FS_ISO9660, "iso_probe"},
      {FS_JFS, "jfs_probe"},           {FS_SWAP, "swap_probe"},        {FS_SWAP2, "swap_probe"},
      {FS_SWAP_8K, "swap_probe"},      {FS_SWAP2_8K, "swap_probe"},    {FS_SWAP2_8K_BE, "swap_probe"},
      {FS_LUKS, "luks_probe"},         {FS_LVM, "lvm_probe"},          {FS_LVM2, "lvm2_probe"},
      {FS_MD_090, "check_MD"},         {FS_MD_1X, "check_MD"},         {FS_NETWARE, "netware_probe"},
      {FS_NTFS, "ntfs_probe"},         {FS_OPENBSD, "bsd_probe/16"},   {FS_OS2MB, "check_OS2MB"},
      {FS_REFS, "refs_probe"},         {FS_REISER35, "reiser_probe"},  {FS_REISER36, "reiser_probe"},
      {FS_REISER3X, "reiser_probe"},   {FS_REISER4, "reiser_probe"},   {FS_SUN, "sun_probe"},
      {FS_SYSV4, "sysv4_probe"},       {FS_UFS, "ufs_probe"},          {FS_UFS2, "ufs_probe"},
      {FS_UFS_LE, "ufs_probe"},        {FS_UFS2_LE, "ufs_probe"},      {FS_VMFS, "vmfs_probe"},
      {FS_WBFS, "wbfs_probe"},         {FS_XFS, "xfs_probe"},          {FS_XFS2, "xfs_probe"},
      {FS_XFS3, "xfs_probe"},          {FS_XFS4, "xfs_probe"},         {FS_XFS5, "xfs_probe"},
      {FS_ZFS, "zfs_probe"},           {static_cast<fs_kind_t>(fs_kind_last() + 1), nullptr},
  };
  for (const kind_probe_t& row : rows) {
    SCOPED_TRACE(row.kind);
    const fs_probe_id_t id = fs_probe_for_kind(row.kind);
    if (row.probe == nullptr) {
      EXPECT_EQ(id, PROBE_COUNT);
    } else {
      ASSERT_NE(id, PROBE_COUNT);
      EXPECT_STREQ(fs_probe_name(id), row.probe);
    }
    int claimed = 0;
    for (const fs_prober_t* p : fs_probers)
      for (const fs_kind_row_t& k : p->kinds) claimed += k.code == row.kind;
    EXPECT_EQ(claimed, row.probe != nullptr ? 1 : 0);
  }
}

// Test, from the probers' side, every kind a prober can put in a record:
// its code is its own (no other row claims it, and it is neither
// FS_UNKNOWN nor the reserved FS_EXTENDED), the volume lists name it as
// its row does (only FATX goes unnamed), the None kind re-tests it with
// this prober, and the codes leave no gap, so a new family's kind takes
// fs_kind_last() + 1.
TEST(FsTable, EveryProbersKindsAreItsOwnAndNamed) {
  std::vector<int> claims(fs_kind_last() + 1, 0);
  size_t kinds = 0;
  for (int id = 0; id < PROBE_COUNT; id++) {
    const fs_prober_t& p = *fs_probers[id];
    for (const fs_kind_row_t& k : p.kinds) {
      SCOPED_TRACE(std::string(p.name) + " kind " + std::to_string(k.code));
      kinds++;
      EXPECT_NE(k.code, FS_UNKNOWN);
      EXPECT_NE(k.code, FS_EXTENDED);
      ASSERT_LE(k.code, fs_kind_last());
      claims[k.code]++;
      EXPECT_EQ(k.name == nullptr, k.code == FS_FATX);
      // The lookup the volume lists use: the None kind's type name.
      part_rec_t part = {};
      part.arch = &partition_none;
      part.fs_kind = k.code;
      EXPECT_EQ(partition_none.type_name_of(&part), k.name);
      EXPECT_EQ(fs_kind_name(k.code), k.name);
      EXPECT_EQ(fs_probe_for_kind(k.code), id);
    }
  }
  EXPECT_GT(kinds, 0u);
  for (uint32_t code = 0; code < claims.size(); code++) {
    const int expected = code == FS_UNKNOWN || code == FS_EXTENDED ? 0 : 1;
    EXPECT_EQ(claims[code], expected) << "code " << code;
  }
}

// Test that a number magic holds the value's bytes in the order named, and
// that a text magic holds the literal without its closing zero but keeps a
// zero written into it.
TEST(FsTable, MagicBytes) {
  struct magic_row_t {
    const char* what;
    fs_magic_bytes_t magic;
    const char* bytes;
  };
  const magic_row_t rows[] = {
      {"le16", le16_magic(0xAA55), "55 AA"},
      {"be16", be16_magic(0x0004), "00 04"},
      {"le32", le32_magic(0x28CD3D45), "45 3D CD 28"},
      {"be32", be32_magic(0x01161970), "01 16 19 70"},
      {"le64", le64_magic(0x000002F5B007B10CULL), "0C B1 07 B0 F5 02 00 00"},
      {"text", text_magic("XFSB"), "58 46 53 42"},
      {"text with a zero", text_magic("ReIsEr4\0"), "52 65 49 73 45 72 34 00"},
      {"longest text", text_magic("Nw_PaRtItIoN"), "4E 77 5F 50 61 52 74 49 74 49 6F 4E"},
  };
  for (const magic_row_t& row : rows) EXPECT_EQ(hex(row.magic), row.bytes) << row.what;
}

std::vector<fs_probe_id_t> g_routed_calls;

template <int ID>
probe_result_t record_routed(disk_dev_t*, part_rec_t*, int) {
  g_routed_calls.push_back(static_cast<fs_probe_id_t>(ID));
  return PROBE_NONE;
}

template <int... IDs>
void install_route_recorders(std::integer_sequence<int, IDs...>) {
  (fs_probe_set(static_cast<fs_probe_id_t>(IDs), &record_routed<IDs>), ...);
}

// Test that the probers' routes send every type code of the Intel, Mac and
// Sun kinds and every GPT type class to the probes the kinds have always
// asked for, in that order, and every other code to none.
TEST(FsTable, RoutesSendEachPartitionTypeToItsProbesInOrder) {
  const std::vector<fs_probe_id_t> linux_fs = {PROBE_JFS,  PROBE_REISER, PROBE_EXT2, PROBE_CRAMFS, PROBE_XFS,
                                               PROBE_LUKS, PROBE_BTRFS,  PROBE_F2FS, PROBE_GFS2,   PROBE_ZFS};
  auto plus = [](std::vector<fs_probe_id_t> a, const std::vector<fs_probe_id_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct route_case_t {
    uint8_t table;
    uint32_t code;
    std::vector<fs_probe_id_t> probes;
  };
  std::vector<route_case_t> cases;
  for (uint32_t fat : {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E})
    cases.push_back({ROUTE_I386, fat, {PROBE_CHECK_FAT}});
  cases.push_back({ROUTE_I386, 0x07, {PROBE_NTFS, PROBE_EXFAT}});
  cases.push_back({ROUTE_I386, 0x17, {PROBE_NTFS, PROBE_EXFAT}});
  cases.push_back({ROUTE_I386, 0x82, {PROBE_SWAP}});
  cases.push_back({ROUTE_I386, 0x83, linux_fs});
  cases.push_back({ROUTE_I386, 0x8E, {PROBE_LVM, PROBE_LVM2}});
  cases.push_back({ROUTE_I386, 0xA5, {PROBE_BSD8}});
  cases.push_back({ROUTE_I386, 0xA6, {PROBE_BSD16}});
  cases.push_back({ROUTE_I386, 0xA9, {PROBE_BSD8}});
  cases.push_back({ROUTE_I386, 0xAF, {PROBE_HFS, PROBE_HFSPLUS}});
  cases.push_back({ROUTE_I386, 0xBF, {PROBE_SUN}});
  cases.push_back({ROUTE_I386, 0xEB, {PROBE_BEFS}});
  cases.push_back({ROUTE_I386, 0xFD, {PROBE_CHECK_MD}});
  cases.push_back({ROUTE_MAC, 0x0D, {PROBE_CHECK_FAT}});
  cases.push_back({ROUTE_MAC, 0x83, linux_fs});
  cases.push_back({ROUTE_MAC, 0xAF, {PROBE_HFSPLUS, PROBE_HFS}});
  for (uint32_t ufs : {0x01, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09}) cases.push_back({ROUTE_SUN, ufs, {PROBE_UFS}});
  cases.push_back({ROUTE_SUN, 0x82, {PROBE_SWAP}});
  cases.push_back({ROUTE_SUN, 0x83, linux_fs});
  cases.push_back({ROUTE_SUN, 0x8E, {PROBE_LVM, PROBE_LVM2}});
  cases.push_back({ROUTE_SUN, 0xFD, {PROBE_CHECK_MD}});
  cases.push_back({ROUTE_GPT, GPT_CLASS_OTHER, {}});
  cases.push_back(
      {ROUTE_GPT, GPT_CLASS_MS_DATA, plus({PROBE_CHECK_FAT, PROBE_EXFAT, PROBE_NTFS, PROBE_REFS}, linux_fs)});
  cases.push_back({ROUTE_GPT, GPT_CLASS_EFI_SYSTEM, {PROBE_CHECK_FAT}});
  cases.push_back({ROUTE_GPT, GPT_CLASS_LINUX_FS, plus(linux_fs, {PROBE_SWAP})});
  cases.push_back({ROUTE_GPT, GPT_CLASS_LINUX_SWAP, {PROBE_SWAP}});
  cases.push_back({ROUTE_GPT, GPT_CLASS_LINUX_LUKS, {PROBE_LUKS}});
  cases.push_back({ROUTE_GPT, GPT_CLASS_LINUX_RAID, {PROBE_CHECK_MD}});
  cases.push_back({ROUTE_GPT, GPT_CLASS_LINUX_LVM, {PROBE_LVM, PROBE_LVM2}});
  cases.push_back({ROUTE_GPT, GPT_CLASS_MAC_HFS, {PROBE_HFS, PROBE_HFSPLUS}});
  // Every other code of the three kinds with one-byte types is routed nowhere.
  for (uint8_t table : {ROUTE_I386, ROUTE_MAC, ROUTE_SUN}) {
    for (uint32_t code = 0; code < 256; code++) {
      bool listed = false;
      for (const route_case_t& c : cases) listed |= c.table == table && c.code == code;
      if (!listed) cases.push_back({table, code, {}});
    }
  }

  install_route_recorders(std::make_integer_sequence<int, PROBE_COUNT>{});
  part_rec_t part = {};
  for (const route_case_t& c : cases) {
    SCOPED_TRACE("table " + std::to_string(c.table) + " code " + std::to_string(c.code));
    g_routed_calls.clear();
    bool routed = true;
    EXPECT_EQ(run_routed_probes(nullptr, &part, 0, c.table, c.code, &routed), PROBE_NONE);
    EXPECT_EQ(routed, !c.probes.empty());
    EXPECT_EQ(g_routed_calls, c.probes);
  }
  fs_probe_reset_all();
}

}  // namespace
