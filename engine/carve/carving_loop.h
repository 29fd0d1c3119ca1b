// The carving loop: one carving pass over the aligned search space, block by
// block from its first byte. Each block is first looked up in the header
// index; a recognised header finishes the file in progress and starts a new
// one, and a block that starts no file grows the file in progress until its
// format's block check ends it. The source is read through the block reader
// (block_reader.h), which keeps the previous block in front of the current
// one and steps over unreadable areas; the position is published about once
// a second for the progress tick.
//
// The pass driver (passes.h) decides which passes run and in what order;
// the loop walks one.
//
// Scan thread only. The stop flag is written by the user-interface thread
// and read here at every block; the published offset is read by the
// progress tick without a lock.
#pragma once

#include <cstdint>

#include "engine/carve/alloc_data.h"
#include "engine/carve/file_recovery.h"

struct scan_control_t;
struct scan_params_t;
struct scan_options_t;

// One carving pass. STEP_OK when the search space was walked to its end,
// STEP_STOPPED after a stop request or a lost device (then stop and
// device_lost are set in ctl), STEP_CANNOT_CREATE or STEP_CANNOT_WRITE after
// a temporary-file failure. On every way out but the normal end the file in
// progress is dropped.
step_result_t gleaner_aux(scan_control_t* ctl, alloc_data_t* space);

// Looks the current block up in the index and adopts a recognised header
// (start_new_file). A header the file in progress proves or claims (its
// holds answer) keeps that file going and is noted with it: a proved one
// is its content, a claimed one is carved as well once the file is kept,
// and either is where a rejected file ends. *finish receives the old
// file's finishing result.
step_result_t lookup_header(scan_params_t* params, scan_options_t* options, alloc_data_t* space,
                            file_recovery* current, file_recovery* next, const unsigned char* block,
                            uint32_t window, uint64_t offset, finish_result_t* finish);
