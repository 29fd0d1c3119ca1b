// Search-time recognisers of the file-system families whose recognisers are
// not built yet. Each answers PROBE_NONE so the whole-disk search runs
// its full order today; a family's own file replaces its lines here when it
// is built (with the structure tests the search's magic only nominates for).
#include "engine/fs/fs_search.h"

// XFS, JFS, ReiserFS, btrfs and the others.
probe_result_t recover_xfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t recover_JFS(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t recover_rfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t recover_btrfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t recover_cramfs(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t f2fs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t gfs2_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t zfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t vmfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t wbfs_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t fatx_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
probe_result_t netware_from_search(const uint8_t*, size_t, disk_dev_t*, part_rec_t*) { return PROBE_NONE; }
