// Search-time recognisers of the file-system families whose recognisers are
// not built yet. Each answers PROBE_NONE so the whole-disk search runs
// its full order today; a family's own file replaces its lines here when it
// is built (with the structure tests the search's magic only nominates for).
#include "engine/fs/fs_search.h"

probe_result_t probe_md_at_disk_end(disk_dev_t*, part_rec_t*) { return PROBE_NONE; }

// Linux swap, LVM, LUKS, MD.
probe_result_t swap_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t lvm_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t lvm2_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t luks_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t md_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }

// HFS, HFS+, BSD, UFS, Sun, SysV4, BeFS.
probe_result_t hfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t hfsplus_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t bsd_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t ufs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t recover_sun(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t recover_sysv4(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t befs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }

