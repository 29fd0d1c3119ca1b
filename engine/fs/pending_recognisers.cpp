// Search-time recognisers of the file-system families whose recognisers are
// not built yet. Each answers "not recognised" so the whole-disk search runs
// its full order today; a family's own file replaces its lines here when it
// is built (with the structure tests the search's magic only nominates for).
#include "engine/fs/fs_search.h"

int probe_md_at_disk_end(disk_dev_t*, part_rec_t*) { return 0; }

// Linux swap, LVM, LUKS, MD.
int swap_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int lvm_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int lvm2_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int luks_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int md_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }

// HFS, HFS+, BSD, UFS, Sun, SysV4, BeFS.
int hfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int hfsplus_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int bsd_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int ufs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int recover_sun(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int recover_sysv4(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int befs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }

// XFS, JFS, ReiserFS, btrfs and the others.
int recover_xfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int recover_JFS(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int recover_rfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int recover_btrfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int recover_cramfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int f2fs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int gfs2_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int zfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int vmfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int wbfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int fatx_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
int netware_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return 1; }
