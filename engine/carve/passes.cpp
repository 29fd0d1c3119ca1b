#include "engine/carve/passes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/carve/block_reader.h"
#include "engine/carve/carving_loop.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/common/log.h"
#include "engine/disk/byte_ranges.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

namespace {

// Headers the discovery pass follows before it guesses the block size; more
// rarely changes the guess and costs a longer first pass.
constexpr uint32_t kDiscoveryHeaders = 10;
// Largest block size a run carves with; larger guesses are cut to it.
constexpr uint32_t kMaxCarveBlocksize = 4096;

// Bytes of the scanned range in front of `reached` that could not be read
// (the map closed: what was stepped over counts as unreadable): what a run
// that ended early tells of the part it came through, whatever the reads
// ahead of its carving met, and whatever it never read after a lost source.
uint64_t unreadable_in_front(const read_map_t& map, uint64_t reached) {
  const uint64_t first = map.scan_first;
  uint64_t end = map.scan_end > first ? map.scan_end : UINT64_MAX;
  if (reached < end) end = reached;
  return end > first ? ranges_sum_inside(map.bad, first, end) : 0;
}

void publish_offset(scan_params_t* params, uint64_t offset) {
  // The progress tick reads it from another thread; a 64-bit store must not
  // tear on the 32-bit build.
  __atomic_store_n(&params->offset, offset, __ATOMIC_RELAXED);
}

void report_failure(scan_control_t* ctl, step_result_t step) {
  if (ctl->report_failure != nullptr) ctl->report_failure(ctl->host, step);
}

// Every tally's headers_left := the number of still-marked elements.
void recount_headers(scan_params_t* params, alloc_data_t* space) {
  if (params->tallies == nullptr) return;
  for (format_tally_t* t = params->tallies; t->descriptor != nullptr; t++) t->headers_left = 0;
  list_for_each(pos, &space->list) {
    alloc_data_t* e = alloc_data_of(pos);
    if (e->tally != nullptr) e->tally->headers_left++;
  }
}

bool stop_requested(const scan_control_t* ctl) { return ctl->stop.load(std::memory_order_relaxed) != 0; }

}  // namespace

std::string scan_source_identity(const scan_params_t* params) {
  std::string id;
  if (params->disk != nullptr) {
    if (params->disk->device_name != nullptr) id = params->disk->device_name;
    id += "|" + std::to_string(params->disk->sector_size) + "|" + std::to_string(params->disk->device_size);
    // A card swapped in the same reader keeps the device name; its identity
    // texts, where the device reports them, tell the two apart.
    if (params->disk->model_str != nullptr) id += std::string("|") + params->disk->model_str;
    if (params->disk->serial_str != nullptr) id += std::string("|") + params->disk->serial_str;
  }
  if (params->partition != nullptr)
    id += "|" + std::to_string(params->partition->part_offset) + "+" + std::to_string(params->partition->part_size);
  return id;
}

step_result_t discovery_pass(alloc_data_t* space, scan_control_t* ctl) {
  scan_params_t* params = ctl->params;
  const uint32_t bs = params->blocksize;
  params->filenbr = 0;

  file_recovery followed;
  memset(&followed, 0, sizeof(followed));
  file_recovery_clear(&followed);
  followed.blocksize = bs;
  file_recovery next;
  memset(&next, 0, sizeof(next));

  block_reader_t reader;
  block_reader_init(&reader, params->disk, bs);
  reader.reads_ok = &ctl->reads_ok;
  reader.reads_failed = &ctl->reads_failed;

  alloc_data_t* e = sp_first(space);
  uint64_t offset = e != space ? e->start : 0;
  publish_offset(params, offset);
  reader.stop = &ctl->stop;
  reader.map = &ctl->read_map;
  reader.publish = &params->offset;
  block_reader_refill(&reader, offset, false);
  // A lost source is waited for as the host says (see gleaner_aux).
  auto lost = [&]() {
    return block_reader_lost(&reader) && !block_reader_wait_for_source(&reader, ctl->wait_for_source, ctl->host);
  };
  lost();

  // A source that vanished, or of which nothing could be read for too long,
  // ends the pass, and the run, as lost; reading on over the rest of the
  // disk would only pile up failed reads.
  while (e != space && !stop_requested(ctl) && !block_reader_lost(&reader)) {
    bool last_block = false;
    if (!block_reader_block_readable(&reader)) {
      // Nothing is known of an unread block: no header, and a followed file
      // cannot be judged past it.
      followed.tally = nullptr;
    } else {
      file_recovery_clear(&next);
      next.blocksize = bs;
      next.location.start = offset;
      hold_t hold = HOLD_NONE;
      format_tally_t* tally = header_sig_lookup(reader.cur, reader.window, 1, &followed, &next, &hold);
      // A header the followed file proves is its content; one it only
      // claims starts a file on the grid like any other.
      if (tally != nullptr && hold == HOLD_PROOF) tally = nullptr;
      if (tally != nullptr) {
        log_write(ENGINE_LOG_INFO, "type:%s\n", next.ext != nullptr ? next.ext : "");
        if (tally->descriptor != nullptr) {
          e = sp_split_at_header(e, offset, tally);
          params->filenbr++;
          log_write(ENGINE_LOG_INFO, "type1:%s,filenbr:%d\n", next.ext != nullptr ? next.ext : "",
                    static_cast<int>(params->filenbr));
          // The record is copied whole; its block list head must point at
          // itself, not at next's.
          memcpy(&followed, &next, sizeof(followed));
          alloc_data_head_init(&followed.location);
          followed.location.start = offset;
          followed.tally = tally;
          followed.followed_unread = 1;
        }
      }
      if (followed.tally != nullptr) {
        int result = BLOCK_CONTINUE;
        if (followed.block_check != nullptr) result = followed.block_check(reader.prev, 2 * bs, &followed);
        followed.size += bs;
        const uint64_t limit = followed.tally->descriptor->size_limit;
        if (result == BLOCK_COMPLETE || result == BLOCK_INVALID || (limit != 0 && followed.size >= limit))
          followed.tally = nullptr;
      }
    }
    if (params->filenbr >= kDiscoveryHeaders) {
      followed.tally = nullptr;
      last_block = true;
    }

    const uint64_t old_offset = offset;
    offset += bs;
    if (offset > e->end) {
      e = sp_next(e);
      if (e != space) offset = e->start;
    }
    if (e == space) followed.tally = nullptr;
    if (last_block || e == space) break;
    publish_offset(params, offset);

    if (offset == old_offset + bs && block_reader_can_step_to(&reader, offset)) {
      block_reader_step(&reader);
    } else {
      block_reader_refill(&reader, offset, true);
      if (lost()) break;
      if (stop_requested(ctl)) {
        log_write(ENGINE_LOG_INFO, "Gleaner has been stopped\n");
        break;
      }
    }
  }
  const bool gone = block_reader_lost(&reader);
  block_reader_free(&reader);
  if (gone) {
    ctl->stop.store(1, std::memory_order_relaxed);
    ctl->device_lost.store(1, std::memory_order_relaxed);
    log_write(ENGINE_LOG_INFO, "Gleaner has been stopped\n");
    return STEP_STOPPED;
  }
  return STEP_OK;
}

int run_passes(scan_control_t* ctl, alloc_data_t* space) {
  scan_params_t* params = ctl->params;
  scan_options_t* options = ctl->options;

  // A kept block size belongs to the grid of the source it was found on;
  // any other disk or partition gets its own discovery.
  const std::string source = scan_source_identity(params);
  if (params->blocksize != 0 && ctl->blocksize_source != source) params->blocksize = 0;
  const uint32_t remembered = params->blocksize;

  ctl->completed = false;
  ctl->unreadable_bytes = 0;
  ctl->unreadable_reached = 0;
  ctl->files_cut = 0;
  ctl->blocks_walked = 0;
  ctl->reached = 0;
  ctl->stepped_bytes = 0;
  ctl->come_back_bytes = 0;
  ctl->come_back_walked = 0;
  if (sp_is_empty(space)) read_map_reset(&ctl->read_map, 0, 0);
  else read_map_reset(&ctl->read_map, sp_first(space)->start, sp_last(space)->end + 1);

  scan_params_init(params, options);
  params->pass_no = 0;
  while (params->pass_status != PASS_DONE) {
    step_result_t step = STEP_OK;
    switch (params->pass_status) {
      case PASS_DISCOVERY: {
        uint64_t offset = 0;
        if (remembered != 0) {
          offset = sp_is_empty(space) ? 0 : sp_first(space)->start % params->blocksize;
        } else {
          step = discovery_pass(space, ctl);
          if (step != STEP_OK) break;
          uint32_t bs = sp_guess_blocksize(space, params->disk->sector_size, &offset);
          if (bs > kMaxCarveBlocksize) bs = kMaxCarveBlocksize;
          params->blocksize = bs;
          ctl->blocksize_source = source;
        }
        sp_align_blocks(space, params->blocksize, offset);
        break;
      }
      case PASS_CARVE_EXT2:
      case PASS_CARVE:
      case PASS_KEEP_BROKEN_EXT2:
      case PASS_KEEP_BROKEN:
        step = gleaner_aux(ctl, space);
        // The healthy parts are done: come back to what was stepped over.
        if (step == STEP_OK && !ctl->read_map.skipped.empty() && !ctl->read_map.lost) {
          log_write(ENGINE_LOG_INFO, "Coming back to %u stretches stepped over after read errors\n",
                    static_cast<unsigned>(ctl->read_map.skipped.size()));
          ctl->read_map.retrying = true;
          // The walk starts from the first stretch, not where the first
          // walk published its position.
          publish_offset(params, kOffsetUnset);
          step = gleaner_aux(ctl, space);
          ctl->read_map.retrying = false;
        }
        break;
      default:  // the spare and extra passes run nothing
        break;
    }
    switch (step) {
      case STEP_OK:
        pass_status_next(params, options);
        // No run-state file is written, so none is deleted: a file of that
        // name in the working folder belongs to someone else.
        if (params->pass_status == PASS_DONE) ctl->completed = true;
        break;
      case STEP_STOPPED:
        params->pass_status = PASS_DONE;
        break;
      case STEP_CANNOT_CREATE:
      case STEP_CANNOT_WRITE:
        report_failure(ctl, step);
        params->pass_status = PASS_DONE;
        break;
    }
    recount_headers(params, space);
    params->pass_no++;
  }
  read_map_close(&ctl->read_map);
  ctl->unreadable_bytes = read_map_unreadable_bytes(&ctl->read_map);
  ctl->unreadable_reached = unreadable_in_front(ctl->read_map, ctl->completed ? UINT64_MAX : ctl->reached.load());
  if (ctl->unreadable_bytes != 0 || ctl->read_map.failed_reads != 0)
    log_write(ENGINE_LOG_WARNING, "%llu bytes of the source could not be read (%llu failed reads); %u files cut at unreadable areas\n",
              static_cast<unsigned long long>(ctl->unreadable_bytes.load()),
              static_cast<unsigned long long>(ctl->read_map.failed_reads), ctl->files_cut.load());
  // The index and the tallies are this run's; the search space belongs to
  // the caller that made it, which frees it.
  header_sig_free_all();
  free(params->tallies);
  params->tallies = nullptr;
  return 0;
}
