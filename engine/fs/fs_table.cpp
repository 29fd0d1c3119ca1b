// The table of probers, in the order FS_PROBER_TABLE gives them.
#include "engine/fs/fs_table.h"

#define FS_PROBER_ADDRESS(id, prober) &prober,
const fs_prober_t* const fs_probers[PROBE_COUNT] = {FS_PROBER_TABLE(FS_PROBER_ADDRESS)};
#undef FS_PROBER_ADDRESS
