// XFS: the superblock test on a superblock written by mkfs.xfs and changed
// one field at a time, the description of each version, and the probe and
// search on damaged and failing disks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/fs/ext2.h"
#include "engine/fs/xfs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_probe_kit.h"

namespace {

std::vector<uint8_t> xfs_sb() { return fixture_bytes("xfs_mkfsxfs_L_TORVAXFS_300m", 0, kXfsSuperblockBytes); }

using edit_t = std::function<void(std::vector<uint8_t>&)>;

void set_version(std::vector<uint8_t>& b, unsigned v) { b[kXfsOffVersion + 1] = static_cast<uint8_t>((b[kXfsOffVersion + 1] & 0xF0) | v); }

// Test what the superblock test accepts: each size must be 1 << its log2
// byte, and a log2 of 32 or more is refused even where the hardware's
// masked shift would make the sizes agree.
TEST(XfsSuperblockTest, SizesAgainstTheirLogs) {
  const std::vector<uint8_t> base = xfs_sb();
  ASSERT_EQ(base.size(), kXfsSuperblockBytes);
  struct row_t {
    const char* what;
    edit_t edit;
    int result;
  } rows[] = {
      {"as made", [](std::vector<uint8_t>&) {}, 0},
      {"wiped magic", [](std::vector<uint8_t>& b) { memset(b.data(), 0, 4); }, 1},
      {"block log 13 for 4096", [](std::vector<uint8_t>& b) { b[kXfsOffBlockLog] = 13; }, 1},
      {"64 KiB blocks", [](std::vector<uint8_t>& b) { put_be32(b, kXfsOffBlockSize, 65536); b[kXfsOffBlockLog] = 16; }, 0},
      // 44 & 31 == 12: a shift taken modulo 32 would give 4096.
      {"block log 44", [](std::vector<uint8_t>& b) { b[kXfsOffBlockLog] = 44; }, 1},
      {"block log 32, size 1", [](std::vector<uint8_t>& b) { put_be32(b, kXfsOffBlockSize, 1); b[kXfsOffBlockLog] = 32; }, 1},
      {"block log 255, size 0", [](std::vector<uint8_t>& b) { put_be32(b, kXfsOffBlockSize, 0); b[kXfsOffBlockLog] = 255; }, 1},
      {"sector log 41 for 512", [](std::vector<uint8_t>& b) { b[kXfsOffSectorLog] = 41; }, 1},
      {"sector size 1024, log 9", [](std::vector<uint8_t>& b) { put_be16(b, kXfsOffSectorSize, 1024); }, 1},
      {"inode log 40 for 512", [](std::vector<uint8_t>& b) { b[kXfsOffInodeLog] = 40; }, 1},
      {"inode size 0", [](std::vector<uint8_t>& b) { put_be16(b, kXfsOffInodeSize, 0); }, 1},
      {"version 6 passes", [](std::vector<uint8_t>& b) { set_version(b, 6); }, 0},
      {"version 0 passes", [](std::vector<uint8_t>& b) { set_version(b, 0); }, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> sb = base;
    row.edit(sb);
    EXPECT_EQ(xfs_sb_test(sb.data(), sb.size()), row.result);
  }
  EXPECT_EQ(xfs_sb_test(base.data(), kXfsSuperblockBytes - 1), 1);
  EXPECT_EQ(xfs_sb_test(nullptr, 0), 1);
}

// Test the log line of an unknown version: written, and the test passes.
TEST(XfsSuperblockTest, UnknownVersionIsLogged) {
  std::vector<uint8_t> sb = xfs_sb();
  ASSERT_FALSE(sb.empty());
  LogCapture log;
  EXPECT_EQ(xfs_sb_test(sb.data(), sb.size()), 0);
  EXPECT_EQ(log.text(), "");
  set_version(sb, 7);
  EXPECT_EQ(xfs_sb_test(sb.data(), sb.size()), 0);
  EXPECT_NE(log.text().find("Unknown XFS version 0x7\n"), std::string::npos);
}

// Test the kind and text of each version; an unknown one keeps the kind
// the record had and says so with its line break.
TEST(XfsFillInfo, EachVersion) {
  const std::vector<uint8_t> base = xfs_sb();
  ASSERT_FALSE(base.empty());
  struct row_t {
    unsigned version;
    fs_kind_t kind;
    const char* info;
  } rows[] = {
      {1, FS_XFS, "XFS <=6.1, blocksize=4096"},
      {2, FS_XFS2, "XFS 6.2 - attributes, blocksize=4096"},
      {3, FS_XFS3, "XFS 6.2 - new inode version, blocksize=4096"},
      {4, FS_XFS4, "XFS 6.2+ - bitmap version, blocksize=4096"},
      {5, FS_XFS5, "XFS CRC enabled, blocksize=4096"},
      {6, FS_EXT2, "XFS unknown version 6\n"},
      {0, FS_EXT2, "XFS unknown version 0\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.version);
    std::vector<uint8_t> sb = base;
    set_version(sb, row.version);
    part_rec_t* part = part_new(&partition_i386);
    part->fs_kind = FS_EXT2;
    xfs_fill_info(part, sb.data(), sb.size());
    EXPECT_EQ(part->fs_kind, row.kind);
    EXPECT_STREQ(part->info_text, row.info);
    EXPECT_EQ(part->blocksize, 4096u);
    EXPECT_STREQ(part->volume_name, "TORVAXFS");
    free(part);
  }
  // A name of all 12 bytes has no terminator.
  std::vector<uint8_t> sb = base;
  memcpy(&sb[kXfsOffName], "ABCDEFGHIJKL", 12);
  part_rec_t* part = part_new(&partition_i386);
  xfs_fill_info(part, sb.data(), sb.size());
  EXPECT_STREQ(part->volume_name, "ABCDEFGHIJKL");
  free(part);
}

// Test the probe at a partition's start on a healthy, a damaged, a
// truncated and a failing disk, and that the search refuses a bare magic.
TEST(XfsProbe, DamagedTruncatedAndFailing) {
  const std::vector<uint8_t> sb = xfs_sb();
  ASSERT_FALSE(sb.empty());
  const uint64_t at = 1 << 20;
  struct row_t {
    const char* what;
    disk_dev_t* disk;
    probe_result_t result;
  } rows[] = {
      {"healthy", disk_with(4 << 20, at, sb), PROBE_FOUND},
      {"magic only", disk_with(4 << 20, at, {'X', 'F', 'S', 'B'}), PROBE_NONE},
      {"disk ends inside the superblock", disk_with(at + 256, at, {'X', 'F', 'S', 'B'}), PROBE_NONE},
      {"read error", failing_disk_with(4 << 20, at, sb, at), PROBE_ERROR},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    part_rec_t* part = part_new(&partition_i386);
    part->part_offset = at;
    EXPECT_EQ(xfs_probe(row.disk, part, 0), row.result);
    EXPECT_EQ(part->fs_kind, row.result == PROBE_FOUND ? FS_XFS5 : FS_UNKNOWN);
    free(part);
    row.disk->release(row.disk);
  }
  std::vector<uint8_t> bare(kXfsSuperblockBytes, 0);
  memcpy(bare.data(), "XFSB", 4);
  part_rec_t* part = part_new(&partition_none);
  EXPECT_EQ(recover_xfs(bare.data(), bare.size(), nullptr, part), PROBE_NONE);
  EXPECT_EQ(recover_xfs(sb.data(), sb.size(), nullptr, part), PROBE_FOUND);
  EXPECT_EQ(part->fs_kind, FS_XFS5);
  free(part);
}

}  // namespace
