// One scan run: the pass driver, the discovery pass that finds the block
// size, and the carving loop. All of it runs on the scan thread; the user
// interface talks to it only through the flags and the host callback of
// scan_control_t.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "engine/carve/alloc_data.h"
#include "engine/carve/block_reader.h"
#include "engine/carve/file_recovery.h"

struct scan_params_t;
struct scan_options_t;
struct block_reader_t;

// Information boxes a run may show (string ids).
constexpr uint32_t kInfoCannotCreateFile = 104;  // "Failed to create file! ..."
constexpr uint32_t kInfoDiskFull = 3042;         // "Sorry! The disk does not have enough space. ..."

// What a run reads and writes of the scan context that owns it. The scan
// context embeds one and fills params, options and the host callback.
struct scan_control_t {
  scan_params_t* params = nullptr;    // not owned
  scan_options_t* options = nullptr;  // not owned
  // Set by the user interface to stop the run (also by the carving loop when
  // the device vanished); read at every block.
  std::atomic<uint32_t> stop{0};
  std::atomic<uint32_t> device_lost{0};  // set by the carving loop
  // Reads of the source in this run that delivered what the device holds
  // there, and reads that fell short. A run that read and got nothing at
  // all has not read its source, whatever the reason; the worker reports
  // it as a lost source. Written by the passes, read by the progress tick.
  std::atomic<uint64_t> reads_ok{0};
  std::atomic<uint64_t> reads_failed{0};
  // Shows a failure information box and returns when the user closed it;
  // runs on the scan thread. Null shows nothing (headless tests).
  void (*show_info_box)(void* host, uint32_t string_id) = nullptr;
  void* host = nullptr;  // not owned
  // Set by run_passes when every pass ran to its end; false after a stop, a
  // lost device or a temporary-file failure (and before any run).
  bool completed = false;
  // What the run knows of the source's readability, shared by the passes
  // so none asks again for what another found unreadable (block_reader.h).
  read_map_t read_map;
  // After a run: bytes of the scanned range that could not be read, and
  // files that ended early because the next block could not be read (each
  // marked on its found-files entry). A file cut that way holds every byte
  // that could be read, so it is kept; it is counted apart from whole files.
  std::atomic<uint64_t> unreadable_bytes{0};
  std::atomic<uint32_t> files_cut{0};
  // The source whose grid params->blocksize belongs to: a later run reuses
  // that block size only for the same disk and partition.
  std::string blocksize_source;
};

// Runs a whole scan over the prepared search space: discovery (unless the
// same partition's block size is known), alignment, carving, then frees the
// search space, the index and the tallies. Returns 0; ctl->completed says
// whether the scan ran to its end.
int run_passes(scan_control_t* ctl, alloc_data_t* space);

// Follows the first ten headers without writing anything and marks where
// they start. Returns STEP_OK, or STEP_STOPPED when the device was lost
// (stop and device_lost set, as the carving loop does).
step_result_t discovery_pass(alloc_data_t* space, scan_control_t* ctl);

// One carving pass over the aligned search space.
step_result_t gleaner_aux(scan_control_t* ctl, alloc_data_t* space);

// Looks the current block up in the index and adopts a recognised header
// (start_new_file). *finish receives the old file's finishing result.
step_result_t lookup_header(scan_params_t* params, scan_options_t* options, alloc_data_t* space,
                            file_recovery* current, file_recovery* next, const unsigned char* block,
                            uint32_t window, uint64_t offset, finish_result_t* finish);

// Text naming the scanned disk and partition, as kept in blocksize_source.
std::string scan_source_identity(const scan_params_t* params);
