// The registry of partition probes: the one place through which the
// partition-table kinds reach the file-system recognisers.
//
// A probe tests the byte range of a partition record, reads through
// disk_read (engine/disk/disk_read.h), fills its file-system fields and
// answers a probe_result_t: PROBE_FOUND when it recognised the file system,
// PROBE_NONE when not, PROBE_ERROR when a read it needed failed. A
// recogniser plugs in by filling its row in kDefaultProbes (fs_probe.cpp);
// until then its slot is empty and running it answers PROBE_NONE. Tests may
// install their own probes with fs_probe_set, so the table readers can be
// tested before the recognisers exist.
//
// Not thread safe: the slots are process-wide and changed only by start-up
// code and tests.
#pragma once

#include <initializer_list>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

typedef probe_result_t (*fs_probe_fn)(disk_dev_t* disk, part_rec_t* part, int verbose);

// One id per partition probe that a kind or the None kind calls.
enum fs_probe_id_t : int {
  PROBE_CHECK_FAT,      // check_FAT: FAT12/16/32
  PROBE_EXFAT,          // exfat_probe
  PROBE_NTFS,           // ntfs_probe
  PROBE_REFS,           // refs_probe
  PROBE_CHECK_HPFS,     // check_HPFS
  PROBE_CHECK_OS2MB,    // check_OS2MB
  PROBE_SWAP,           // swap_probe
  PROBE_LVM,            // lvm_probe
  PROBE_LVM2,           // lvm2_probe
  PROBE_BSD8,           // bsd_probe with at most 8 partitions (FreeBSD, NetBSD)
  PROBE_BSD16,          // bsd_probe with at most 16 partitions (OpenBSD)
  PROBE_HFS,            // hfs_probe
  PROBE_HFSPLUS,        // hfsplus_probe
  PROBE_SUN,            // sun_probe
  PROBE_BEFS,           // befs_probe
  PROBE_CHECK_MD,       // check_MD
  PROBE_FATX,           // fatx_probe
  PROBE_JFS,            // jfs_probe
  PROBE_REISER,         // reiser_probe
  PROBE_EXT2,           // ext2_probe: ext2/3/4
  PROBE_CRAMFS,         // cramfs_probe
  PROBE_XFS,            // xfs_probe
  PROBE_LUKS,           // luks_probe
  PROBE_BTRFS,          // btrfs_probe
  PROBE_F2FS,           // f2fs_probe
  PROBE_GFS2,           // gfs2_probe
  PROBE_ZFS,            // zfs_probe
  PROBE_UFS,            // ufs_probe
  PROBE_SYSV4,          // sysv4_probe
  PROBE_NETWARE,        // netware_probe
  PROBE_VMFS,           // vmfs_probe
  PROBE_WBFS,           // wbfs_probe
  PROBE_ISO,            // iso_probe
  PROBE_COUNT
};

// The probe's name, as used in logs and tests ("check_FAT", "xfs_probe").
const char* fs_probe_name(fs_probe_id_t id);

// The probe in the slot, or null when none is registered.
fs_probe_fn fs_probe_get(fs_probe_id_t id);

// Installs fn (null empties the slot) and returns the previous probe.
fs_probe_fn fs_probe_set(fs_probe_id_t id, fs_probe_fn fn);

// Puts every slot back to the built-in probes.
void fs_probe_reset_all();

// Runs the probe; PROBE_NONE when the slot is empty.
probe_result_t fs_probe_run(fs_probe_id_t id, disk_dev_t* disk, part_rec_t* part, int verbose);

// Runs the probes in the order given and stops at the first that
// recognises. A read error of one probe does not stop the others: the
// answer is PROBE_FOUND at a hit, else PROBE_ERROR when some probe could
// not read, else PROBE_NONE. The one loop every caller uses.
probe_result_t run_probes(disk_dev_t* disk, part_rec_t* part, int verbose, std::initializer_list<fs_probe_id_t> ids);

// The Linux file systems in their fixed order: jfs, reiser, ext2, cramfs,
// xfs, luks, btrfs, f2fs, gfs2, zfs; as run_probes.
probe_result_t probe_linux_fs(disk_dev_t* disk, part_rec_t* part, int verbose);

// The probe that re-tests a partition of a given fs_kind (the None kind's
// dispatch), or PROBE_COUNT when the kind has none.
fs_probe_id_t fs_probe_for_kind(uint32_t fs_kind);

// The whole-disk search that the None kind runs on its one record: looks for
// a file system that begins at byte 0 and fills the record; PROBE_FOUND on a
// hit, PROBE_NONE when nothing was found, PROBE_ERROR when nothing was found
// and some read failed. While a test empties the slot, the None kind finds
// nothing.
typedef probe_result_t (*whole_disk_search_fn)(disk_dev_t* disk, part_rec_t* part, int verbose);
whole_disk_search_fn whole_disk_search_get();
whole_disk_search_fn whole_disk_search_set(whole_disk_search_fn fn);
