// One scan run: the pass driver and the discovery pass that finds the block
// size; each carving pass is one walk of the carving loop (carving_loop.h).
// All of it runs on the scan thread; the user interface talks to it only
// through the flags and the host callback of scan_control_t (scan_control.h).
#pragma once

#include <cstdint>
#include <string>

#include "engine/carve/alloc_data.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/scan_control.h"

struct scan_params_t;

// Runs a whole scan over the prepared search space: builds the index and
// the tallies, runs discovery (unless the same partition's block size is
// known), alignment and carving, then frees the index and the tallies. The
// search space stays the caller's: it made it and frees it once, after.
// Returns 0; ctl->completed says whether the scan ran to its end.
int run_passes(scan_control_t* ctl, alloc_data_t* space);

// Follows the first ten headers without writing anything and marks where
// they start. Returns STEP_OK, or STEP_STOPPED when the device was lost
// (stop and device_lost set, as the carving loop does).
step_result_t discovery_pass(alloc_data_t* space, scan_control_t* ctl);

// Text naming the scanned disk and partition, as kept in blocksize_source.
std::string scan_source_identity(const scan_params_t* params);
