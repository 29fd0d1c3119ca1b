#include "engine/fs/fs_probe.h"

#include "engine/common/log.h"
#include "engine/fs/befs.h"
#include "engine/fs/bsd.h"
#include "engine/fs/btrfs.h"
#include "engine/fs/cramfs.h"
#include "engine/fs/ext2.h"
#include "engine/fs/f2fs.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fatx.h"
#include "engine/fs/fs_search.h"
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

namespace {

struct probe_row_t {
  fs_probe_id_t id;
  const char* name;
  fs_probe_fn builtin;  // the recogniser's probe once it is built, else null
};

// One row per probe, in id order. A recogniser plugs in by naming its probe
// function in its row.
const probe_row_t kDefaultProbes[PROBE_COUNT] = {
    {PROBE_CHECK_FAT, "check_FAT", check_FAT},
    {PROBE_EXFAT, "exfat_probe", exfat_probe},
    {PROBE_NTFS, "ntfs_probe", ntfs_probe},
    {PROBE_REFS, "refs_probe", refs_probe},
    {PROBE_CHECK_HPFS, "check_HPFS", check_HPFS},
    {PROBE_CHECK_OS2MB, "check_OS2MB", check_OS2MB},
    {PROBE_SWAP, "swap_probe", swap_probe},
    {PROBE_LVM, "lvm_probe", lvm_probe},
    {PROBE_LVM2, "lvm2_probe", lvm2_probe},
    {PROBE_BSD8, "bsd_probe/8", bsd_probe8},
    {PROBE_BSD16, "bsd_probe/16", bsd_probe16},
    {PROBE_HFS, "hfs_probe", hfs_probe},
    {PROBE_HFSPLUS, "hfsplus_probe", hfsplus_probe},
    {PROBE_SUN, "sun_probe", sun_probe},
    {PROBE_BEFS, "befs_probe", befs_probe},
    {PROBE_CHECK_MD, "check_MD", check_MD},
    {PROBE_FATX, "fatx_probe", fatx_probe},
    {PROBE_JFS, "jfs_probe", jfs_probe},
    {PROBE_REISER, "reiser_probe", reiser_probe},
    {PROBE_EXT2, "ext2_probe", ext2_probe},
    {PROBE_CRAMFS, "cramfs_probe", cramfs_probe},
    {PROBE_XFS, "xfs_probe", xfs_probe},
    {PROBE_LUKS, "luks_probe", luks_probe},
    {PROBE_BTRFS, "btrfs_probe", btrfs_probe},
    {PROBE_F2FS, "f2fs_probe", f2fs_probe},
    {PROBE_GFS2, "gfs2_probe", gfs2_probe},
    {PROBE_ZFS, "zfs_probe", zfs_probe},
    {PROBE_UFS, "ufs_probe", ufs_probe},
    {PROBE_SYSV4, "sysv4_probe", sysv4_probe},
    {PROBE_NETWARE, "netware_probe", netware_probe},
    {PROBE_VMFS, "vmfs_probe", vmfs_probe},
    {PROBE_WBFS, "wbfs_probe", wbfs_probe},
    {PROBE_ISO, "iso_probe", iso_probe},
};

// The whole-disk search once it is built, else null.
const whole_disk_search_fn kDefaultWholeDiskSearch = whole_disk_search;

struct Slots {
  fs_probe_fn probes[PROBE_COUNT];
  whole_disk_search_fn search;
  Slots() { reset(); }
  void reset() {
    for (int i = 0; i < PROBE_COUNT; i++) probes[i] = kDefaultProbes[i].builtin;
    search = kDefaultWholeDiskSearch;
  }
};

Slots& slots() {
  static Slots s;
  return s;
}

bool valid(fs_probe_id_t id) { return id >= 0 && id < PROBE_COUNT; }

}  // namespace

const char* fs_probe_name(fs_probe_id_t id) { return valid(id) ? kDefaultProbes[id].name : "?"; }

fs_probe_fn fs_probe_get(fs_probe_id_t id) { return valid(id) ? slots().probes[id] : nullptr; }

fs_probe_fn fs_probe_set(fs_probe_id_t id, fs_probe_fn fn) {
  if (!valid(id)) return nullptr;
  fs_probe_fn old = slots().probes[id];
  slots().probes[id] = fn;
  return old;
}

void fs_probe_reset_all() { slots().reset(); }

probe_result_t fs_probe_run(fs_probe_id_t id, disk_dev_t* disk, part_rec_t* part, int verbose) {
  fs_probe_fn fn = fs_probe_get(id);
  return fn != nullptr ? fn(disk, part, verbose) : PROBE_NONE;
}

probe_result_t run_probes(disk_dev_t* disk, part_rec_t* part, int verbose, std::initializer_list<fs_probe_id_t> ids) {
  return run_in_order(ids, [&](fs_probe_id_t id) {
    const probe_result_t r = fs_probe_run(id, disk, part, verbose);
    if (r == PROBE_ERROR) log_write(ENGINE_LOG_ERROR, "%s: read error\n", fs_probe_name(id));
    return r;
  });
}

probe_result_t probe_linux_fs(disk_dev_t* disk, part_rec_t* part, int verbose) {
  return run_probes(disk, part, verbose,
                    {PROBE_JFS, PROBE_REISER, PROBE_EXT2, PROBE_CRAMFS, PROBE_XFS, PROBE_LUKS, PROBE_BTRFS, PROBE_F2FS,
                     PROBE_GFS2, PROBE_ZFS});
}

fs_probe_id_t fs_probe_for_kind(uint32_t fs_kind) {
  switch (fs_kind) {
    case FS_BEFS: return PROBE_BEFS;
    case FS_BTRFS: return PROBE_BTRFS;
    case FS_CRAMFS: return PROBE_CRAMFS;
    case FS_EXFAT: return PROBE_EXFAT;
    case FS_EXT2: case FS_EXT3: case FS_EXT4: return PROBE_EXT2;
    case FS_FAT12: case FS_FAT16: case FS_FAT32: return PROBE_CHECK_FAT;
    case FS_FATX: return PROBE_FATX;
    case FS_FREEBSD: return PROBE_BSD8;
    case FS_OPENBSD: return PROBE_BSD16;
    case FS_F2FS: return PROBE_F2FS;
    case FS_GFS2: return PROBE_GFS2;
    case FS_HFS: return PROBE_HFS;
    case FS_HFSPLUS: case FS_HFSX: return PROBE_HFSPLUS;
    case FS_HPFS: return PROBE_CHECK_HPFS;
    case FS_ISO9660: return PROBE_ISO;
    case FS_JFS: return PROBE_JFS;
    case FS_SWAP: case FS_SWAP2: case FS_SWAP_8K: case FS_SWAP2_8K: case FS_SWAP2_8K_BE: return PROBE_SWAP;
    case FS_LUKS: return PROBE_LUKS;
    case FS_LVM: return PROBE_LVM;
    case FS_LVM2: return PROBE_LVM2;
    case FS_MD_090: case FS_MD_1X: return PROBE_CHECK_MD;
    case FS_NETWARE: return PROBE_NETWARE;
    case FS_NTFS: return PROBE_NTFS;
    case FS_OS2MB: return PROBE_CHECK_OS2MB;
    case FS_REFS: return PROBE_REFS;
    case FS_REISER35: case FS_REISER36: case FS_REISER3X: case FS_REISER4: return PROBE_REISER;
    case FS_SUN: return PROBE_SUN;
    case FS_SYSV4: return PROBE_SYSV4;
    case FS_UFS: case FS_UFS2: case FS_UFS_LE: case FS_UFS2_LE: return PROBE_UFS;
    case FS_VMFS: return PROBE_VMFS;
    case FS_WBFS: return PROBE_WBFS;
    case FS_XFS: case FS_XFS2: case FS_XFS3: case FS_XFS4: case FS_XFS5: return PROBE_XFS;
    case FS_ZFS: return PROBE_ZFS;
  }
  return PROBE_COUNT;
}

whole_disk_search_fn whole_disk_search_get() { return slots().search; }

whole_disk_search_fn whole_disk_search_set(whole_disk_search_fn fn) {
  whole_disk_search_fn old = slots().search;
  slots().search = fn;
  return old;
}
