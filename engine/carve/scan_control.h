// The run's control block: what one scan run reads and writes of the scan
// context that owns it, shared by the pass driver (passes.h) and the
// carving loop (carving_loop.h). The run writes it on the scan thread; the
// user interface sets stop and the progress tick reads the counters while
// the run goes on, hence the atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/carve/block_reader.h"
#include "engine/carve/file_recovery.h"

struct scan_params_t;
struct scan_options_t;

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
  // Tells the user why the run ended early (STEP_CANNOT_CREATE or
  // STEP_CANNOT_WRITE) and returns once they have been told; runs on the
  // scan thread. Null tells no one (headless tests).
  void (*report_failure)(void* host, step_result_t step) = nullptr;
  void* host = nullptr;  // not owned
  // Asked on the scan thread when the source was lost (gone, or answering
  // nothing): returns once the host has waited for it (the user put the
  // card back, or a while passed), true to ask the source again and, when
  // it reads, go on from where the run stopped; false to end the run as
  // lost. Null: a lost source ends the run.
  source_wait_fn wait_for_source = nullptr;
  // Set by run_passes when every pass ran to its end; false after a stop, a
  // lost device or a temporary-file failure (and before any run).
  bool completed = false;
  // What the run knows of the source's readability, shared by the passes
  // so none asks again for what another found unreadable (block_reader.h).
  read_map_t read_map;
  // After a run: how far its carving came, as a source offset: the end of
  // the scanned range when the first carving pass ran to it, else the
  // furthest block that pass looked at before it was stopped (or its source
  // was lost). Nothing beyond it was scanned, whatever the reads ahead of
  // the carving met there.
  std::atomic<uint64_t> reached{0};
  // After a run: bytes of the scanned range that could not be read (what a
  // run that ended early never read included), those of them in front of
  // `reached` (what could not be read of the part the scan came through),
  // and files that ended early because the next block could not be read
  // (each marked on its found-files entry). A file cut that way holds every
  // byte that could be read, so it is kept; it is counted apart from whole
  // files.
  std::atomic<uint64_t> unreadable_bytes{0};
  std::atomic<uint64_t> unreadable_reached{0};
  std::atomic<uint32_t> files_cut{0};
  // What the progress tick needs of the failing areas, published by the
  // carving loop with its position (about once a second): the bytes the
  // reads have stepped over so far (read again by the come-back walk once
  // the healthy parts are done), and, while that walk runs
  // (come_back_bytes not 0), the bytes it is to walk and those it has
  // passed.
  std::atomic<uint64_t> stepped_bytes{0};
  std::atomic<uint64_t> come_back_bytes{0};
  std::atomic<uint64_t> come_back_walked{0};
  // Steps of the carving loops of this run: blocks looked at, each time
  // one was (a block walked again after a rewind counts again). What a run
  // costs in work, counted rather than timed.
  std::atomic<uint64_t> blocks_walked{0};
  // The source whose grid params->blocksize belongs to: a later run reuses
  // that block size only for the same disk and partition.
  std::string blocksize_source;
};
