// JFS, ReiserFS 3 and 4, cramfs and GFS2: the superblock tests on
// superblocks written by jfs_mkfs, mkreiserfs, mkfs.reiser4, mkfs.cramfs and
// mkfs.gfs2, changed one field at a time, the texts, and the probes on
// damaged, truncated and failing disks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/fs/cramfs.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/gfs2.h"
#include "engine/fs/jfs.h"
#include "engine/fs/reiserfs.h"
#include "engine/partition/partition.h"
#include "tests/support/byte_writer.h"
#include "tests/support/fs_probe_kit.h"

namespace {

using edit_t = std::function<void(std::vector<uint8_t>&)>;

std::vector<uint8_t> jfs_sb() {
  return fixture_bytes("jfs_jfsmkfs_L_TORVAJFS_32m", kJfsSuperblockOffset, kJfsSuperblockBytes);
}
std::vector<uint8_t> reiser36_sb() {
  return fixture_bytes("reiserfs_mkreiserfs_l_TORVAREISER_64m", kReiserSuperblockOffset, kReiserSuperblockRead);
}
std::vector<uint8_t> reiser4_sb() {
  return fixture_bytes("reiser4_mkfsreiser4_L_TORVAR4_64m", kReiserSuperblockOffset, kReiserSuperblockRead);
}
std::vector<uint8_t> cramfs_sb() { return fixture_bytes("cramfs_mkfscramfs_n_TORVACRAMFS_1m", 0, kCramfsSuperblockBytes); }
std::vector<uint8_t> gfs2_sb() {
  return fixture_bytes("gfs2_mkfsgfs2_p_lock_nolock_j1_64m", kGfs2SuperblockOffset, kGfs2SuperblockRead);
}

// One edited superblock and what its family makes of it.
struct case_t {
  const char* what;
  edit_t edit;
  int result;          // of the test
  fs_kind_t kind;      // after filling, when it passed
  const char* info;
  const char* label;
};

// Runs each case on its own copy of the base superblock. The family's test function must return
// the case's result, and its search function must agree with it: PROBE_FOUND for 0 and PROBE_NONE
// otherwise. The search gets no disk, so it has to work from the buffer alone. Kind, text and
// label are checked only when the case passes; a refused case must leave the kind FS_UNKNOWN.
void run_cases(const std::vector<uint8_t>& base, const std::vector<case_t>& cases, int (*test)(const uint8_t*, size_t),
               probe_result_t (*search)(const uint8_t*, size_t, disk_dev_t*, part_rec_t*)) {
  // An empty base, such as a fixture that could not be read, stops this function here, before any
  // case runs.
  ASSERT_FALSE(base.empty());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Copying per case keeps edits from piling up, so each row differs from the made superblock by
    // its own edit alone.
    std::vector<uint8_t> sb = base;
    c.edit(sb);
    EXPECT_EQ(test(sb.data(), sb.size()), c.result);
    part_rec_t* part = part_new(&partition_i386);
    // The preset label shows whether the search writes one. Reiser 3.5 must clear it to "" and
    // GFS2 must leave "stale", so a pass that skipped the label would show up.
    strcpy(part->volume_name, "stale");
    EXPECT_EQ(search(sb.data(), sb.size(), nullptr, part), c.result == 0 ? PROBE_FOUND : PROBE_NONE);
    if (c.result == 0) {
      EXPECT_EQ(part->fs_kind, c.kind);
      EXPECT_STREQ(part->info_text, c.info);
      EXPECT_STREQ(part->volume_name, c.label);
    } else {
      EXPECT_EQ(part->fs_kind, FS_UNKNOWN);
    }
    free(part);
  }
}

// JFS is accepted with 512- and 4096-byte blocks and refused with 256, 3000 or 0. Version 2 drops
// the label. A 16-byte pack name is cut to its first 11 characters.
TEST(JfsSuperblock, TestAndText) {
  run_cases(jfs_sb(),
            {
                {"as made", [](std::vector<uint8_t>&) {}, 0, FS_JFS, "JFS 1, blocksize=4096", "TORVAJFS"},
                {"wiped magic", [](std::vector<uint8_t>& b) { b[0] = 0; }, 1, FS_UNKNOWN, "", ""},
                {"512-byte blocks", [](std::vector<uint8_t>& b) { put_le32(b, kJfsOffBlockSize, 512); }, 0, FS_JFS,
                 "JFS 1, blocksize=512", "TORVAJFS"},
                {"256-byte blocks", [](std::vector<uint8_t>& b) { put_le32(b, kJfsOffBlockSize, 256); }, 1, FS_UNKNOWN, "", ""},
                {"3000-byte blocks", [](std::vector<uint8_t>& b) { put_le32(b, kJfsOffBlockSize, 3000); }, 1, FS_UNKNOWN, "", ""},
                {"no block size", [](std::vector<uint8_t>& b) { put_le32(b, kJfsOffBlockSize, 0); }, 1, FS_UNKNOWN, "", ""},
                {"version 2 has no label", [](std::vector<uint8_t>& b) { put_le32(b, kJfsOffVersion, 2); }, 0, FS_JFS,
                 "JFS 2, blocksize=4096", ""},
                {"11-byte pack name",
                 [](std::vector<uint8_t>& b) { memcpy(&b[kJfsOffPackName], "ABCDEFGHIJKLMNOP", 16); }, 0, FS_JFS,
                 "JFS 1, blocksize=4096", "ABCDEFGHIJK"},
            },
            jfs_sb_test, recover_JFS);
}

// A state of 2 adds ", need recovery" to the text, while 3 refuses the volume. Blocks of 2048
// bytes are refused but 8192 are taken. The magic decides both the kind and the "standard" or "non
// standard journal" wording. With the ReIsEr3Fs magic, version 1 reads as 3.5, 2 as 3.6, and any
// other, such as 7, as "3.?".
TEST(Reiser3Superblock, TestAndText) {
  run_cases(reiser36_sb(),
            {
                {"as made", [](std::vector<uint8_t>&) {}, 0, FS_REISER36,
                 "ReiserFS 3.6 with standard journal blocksize=4096", "TORVAREISER"},
                {"with errors", [](std::vector<uint8_t>& b) { put_le16(b, kReiser3OffState, 2); }, 0, FS_REISER36,
                 "ReiserFS 3.6 with standard journal blocksize=4096, need recovery", "TORVAREISER"},
                {"state 3", [](std::vector<uint8_t>& b) { put_le16(b, kReiser3OffState, 3); }, 1, FS_UNKNOWN, "", ""},
                {"2048-byte blocks", [](std::vector<uint8_t>& b) { put_le16(b, kReiser3OffBlockSize, 2048); }, 1,
                 FS_UNKNOWN, "", ""},
                {"8192-byte blocks", [](std::vector<uint8_t>& b) { put_le16(b, kReiser3OffBlockSize, 8192); }, 0,
                 FS_REISER36, "ReiserFS 3.6 with standard journal blocksize=8192", "TORVAREISER"},
                {"99 blocks",
                 [](std::vector<uint8_t>& b) { put_le32(b, kReiser3OffBlockCount, 99); put_le32(b, kReiser3OffFreeBlocks, 0); },
                 1, FS_UNKNOWN, "", ""},
                {"more free than blocks",
                 [](std::vector<uint8_t>& b) { put_le32(b, kReiser3OffFreeBlocks, byte_view(b.data(), 4).le32(0) + 1); }, 1,
                 FS_UNKNOWN, "", ""},
                {"odd object-id size", [](std::vector<uint8_t>& b) { put_le16(b, kReiser3OffOidMax, 973); }, 1, FS_UNKNOWN,
                 "", ""},
                {"object-id size below its use",
                 [](std::vector<uint8_t>& b) { put_le16(b, kReiser3OffOidMax, 2); put_le16(b, kReiser3OffOidCurrent, 4); },
                 1, FS_UNKNOWN, "", ""},
                {"magic without its zero byte", [](std::vector<uint8_t>& b) { b[kReiser3OffMagic + 9] = 'x'; }, 1,
                 FS_UNKNOWN, "", ""},
                {"3.5 magic: no label",
                 [](std::vector<uint8_t>& b) { memcpy(&b[kReiser3OffMagic], "ReIsErFs\0", 9); }, 0, FS_REISER35,
                 "ReiserFS 3.5 with standard journal blocksize=4096", ""},
                {"own journal, version 1",
                 [](std::vector<uint8_t>& b) { memcpy(&b[kReiser3OffMagic], "ReIsEr3Fs", 9); put_le16(b, kReiser3OffVersion, 1); },
                 0, FS_REISER3X, "ReiserFS 3.5 with non standard journal blocksize=4096", "TORVAREISER"},
                {"own journal, version 2",
                 [](std::vector<uint8_t>& b) { memcpy(&b[kReiser3OffMagic], "ReIsEr3Fs", 9); put_le16(b, kReiser3OffVersion, 2); },
                 0, FS_REISER3X, "ReiserFS 3.6 with non standard journal blocksize=4096", "TORVAREISER"},
                {"own journal, version 7",
                 [](std::vector<uint8_t>& b) { memcpy(&b[kReiser3OffMagic], "ReIsEr3Fs", 9); put_le16(b, kReiser3OffVersion, 7); },
                 0, FS_REISER3X, "ReiserFS 3.? with non standard journal blocksize=4096", "TORVAREISER"},
            },
            reiser3_sb_test, recover_rfs);
}

// The made Reiser4 volume is expected with an empty label. Blocks of 8192 bytes are refused, as is
// a '!' written at byte 7.
TEST(Reiser4Superblock, TestAndText) {
  run_cases(reiser4_sb(),
            {
                {"as made", [](std::vector<uint8_t>&) {}, 0, FS_REISER4, "ReiserFS 4 blocksize=4096", ""},
                {"8192-byte blocks", [](std::vector<uint8_t>& b) { put_le16(b, kReiser4OffBlockSize, 8192); }, 1,
                 FS_UNKNOWN, "", ""},
                {"magic without its zero byte", [](std::vector<uint8_t>& b) { b[7] = '!'; }, 1, FS_UNKNOWN, "", ""},
            },
            reiser4_sb_test, recover_rfs);
}

// Zeroing the 16 bytes at the signature refuses the volume even though the magic word is
// untouched. The magic written big-endian is refused too. A name that fills all 16 bytes is kept
// whole, with no terminator.
TEST(CramfsSuperblock, TestAndText) {
  run_cases(cramfs_sb(),
            {
                {"as made", [](std::vector<uint8_t>&) {}, 0, FS_CRAMFS, "cramfs", "TORVACRAMFS"},
                {"magic alone", [](std::vector<uint8_t>& b) { memset(&b[kCramfsOffSignature], 0, 16); }, 1, FS_UNKNOWN,
                 "", ""},
                {"byte-swapped magic", [](std::vector<uint8_t>& b) { put_be32(b, 0, kCramfsMagic); }, 1, FS_UNKNOWN, "", ""},
                {"16-byte name", [](std::vector<uint8_t>& b) { memcpy(&b[kCramfsOffName], "0123456789abcdef", 16); }, 0,
                 FS_CRAMFS, "cramfs", "0123456789abcdef"},
            },
            cramfs_sb_test, recover_cramfs);
}

// GFS2 names the kind only: the text is emptied, the label stays.
TEST(Gfs2Superblock, TestAndText) {
  // Format 101 is refused, and so is the magic written little-endian at byte 0.
  run_cases(gfs2_sb(),
            {
                {"as made", [](std::vector<uint8_t>&) {}, 0, FS_GFS2, "", "stale"},
                {"format 101", [](std::vector<uint8_t>& b) { put_be32(b, kGfs2OffFormat, 101); }, 1, FS_UNKNOWN, "", ""},
                {"magic byte-swapped", [](std::vector<uint8_t>& b) { put_le32(b, 0, kGfs2Magic); }, 1, FS_UNKNOWN, "", ""},
            },
            gfs2_sb_test, gfs2_from_search);
}

// Test each probe at a partition's start on a healthy, a damaged, a
// truncated and a failing disk.
TEST(JfsReiserCramfsGfs2Probe, DamagedTruncatedAndFailing) {
  // One row per superblock layout. Cramfs appears twice, once at offset 0 and once at
  // kCramfsPaddedOffset, so the probe must find it at either place.
  struct row_t {
    const char* what;
    fs_probe_id_t probe;
    std::vector<uint8_t> sb;
    uint64_t sb_at;  // from the partition start
    fs_kind_t kind;
  } rows[] = {
      {"jfs", PROBE_JFS, jfs_sb(), kJfsSuperblockOffset, FS_JFS},
      {"reiserfs 3", PROBE_REISER, reiser36_sb(), kReiserSuperblockOffset, FS_REISER36},
      {"reiser4", PROBE_REISER, reiser4_sb(), kReiserSuperblockOffset, FS_REISER4},
      {"cramfs at 0", PROBE_CRAMFS, cramfs_sb(), 0, FS_CRAMFS},
      {"cramfs at 512", PROBE_CRAMFS, cramfs_sb(), kCramfsPaddedOffset, FS_CRAMFS},
      {"gfs2", PROBE_GFS2, gfs2_sb(), kGfs2SuperblockOffset, FS_GFS2},
  };
  // Partitions start at 1 MiB (1048576), so the superblock lies at start plus sb_at on the disk.
  // For cramfs at 0 that is byte 1048576 exactly.
  const uint64_t start = 1 << 20;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.sb.empty());
    const uint64_t at = start + row.sb_at;
    std::vector<uint8_t> wiped = row.sb;
    // Zeroes the first 8 bytes of the copy. Every probe must refuse this, whatever else in the
    // superblock stays intact.
    memset(wiped.data(), 0, 8);
    struct disk_case_t {
      const char* what;
      disk_dev_t* disk;
      probe_result_t result;
    } disks[] = {
        {"healthy", disk_with(4 << 20, at, row.sb), PROBE_FOUND},
        {"wiped magic", disk_with(4 << 20, at, wiped), PROBE_NONE},
        {"disk ends inside the superblock", disk_with(at + 256, at, {}), PROBE_NONE},
        {"read error", failing_disk_with(4 << 20, at, row.sb, at), PROBE_ERROR},
    };
    for (const disk_case_t& d : disks) {
      SCOPED_TRACE(d.what);
      part_rec_t* part = part_new(&partition_i386);
      part->part_offset = start;
      // The probe gets only the partition offset, so it has to add sb_at itself to reach the
      // superblock.
      EXPECT_EQ(fs_probe_run(row.probe, d.disk, part, 0), d.result);
      // A miss and a read error must both leave the kind FS_UNKNOWN; only a find sets the row's
      // kind.
      EXPECT_EQ(part->fs_kind, d.result == PROBE_FOUND ? row.kind : FS_UNKNOWN);
      free(part);
      // Each disk in the table is released after its own probe, so the four disks of a row are not
      // reused by the next row.
      d.disk->release(d.disk);
    }
  }
}

}  // namespace
