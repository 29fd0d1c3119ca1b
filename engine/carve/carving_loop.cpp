// The carving loop: see carving_loop.h.
#include "engine/carve/carving_loop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/carve/block_reader.h"
#include "engine/carve/carved_file.h"
#include "engine/carve/held_headers.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_control.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "engine/common/system.h"
#include "engine/disk/disk.h"

namespace {

bool stop_requested(const scan_control_t* ctl) { return ctl->stop.load(std::memory_order_relaxed) != 0; }

void publish_offset(scan_params_t* params, uint64_t offset) {
  __atomic_store_n(&params->offset, offset, __ATOMIC_RELAXED);
}

// Everything one carving pass holds; freed by leave() on every way out.
struct carving_pass {
  scan_control_t* ctl;
  scan_params_t* params;
  scan_options_t* options;
  alloc_data_t* space;
  block_reader_t reader;
  file_recovery current;
  file_recovery next;
  alloc_data_t* e;  // element holding offset; the head once walked off the end
  uint64_t offset;
  int64_t last_publish;
  // The come-back walk: the stretches stepped over after read errors, in
  // order, and the index of the next one to visit. Empty in a first pass.
  std::vector<std::pair<uint64_t, uint64_t>> come_back;
  size_t come_back_next;
  uint64_t come_back_passed;  // bytes of the stretches before come_back_next
  // The furthest block the pass has looked at (a file that ends may move
  // the position back to a header it gave back).
  uint64_t furthest;
  // The headers the file in progress holds, and the kept files' claimed
  // headers still to carve.
  held_headers_t held;
};

// Ends the pass. Except at the normal end the file in progress is dropped:
// its blocks go back, its temporary file is deleted.
step_result_t leave(carving_pass* p, step_result_t step, const char* message) {
  if (message != nullptr) log_write(ENGINE_LOG_INFO, "%s", message);
  // How far the scan came is the first pass's to say: the come-back walk
  // only goes back over what it stepped over.
  if (!p->ctl->read_map.retrying)
    p->ctl->reached.store(step == STEP_OK ? p->ctl->read_map.scan_end : std::max(p->furthest, p->offset),
                          std::memory_order_relaxed);
  if (step != STEP_OK) file_recovery_drop(&p->current, p->params, p->space);
  p->params->held = nullptr;
  block_reader_free(&p->reader);
  temp_stream_release_folder();  // the work folder may lie on a drive to be unmounted
  if (step == STEP_OK) log_write(ENGINE_LOG_INFO, "leave gleaner_aux *********************************************\n");
  return step;
}

// Finishes the file in progress at the blocks carved so far, because the
// next one could not be read: kept even where its checks would reject it,
// and counted (and marked on its entry) as cut unless its checks end it
// inside the bytes carved.
step_result_t finish_cut(carving_pass* p, finish_result_t* finish) {
  *finish = FINISH_DROPPED;
  if (p->current.tally == nullptr) return STEP_OK;
  const bool listed = file_recovery_is_named(&p->current);  // a format that writes no file is not
  const step_result_t step = file_recovery_flush(&p->current, p->params, p->space);
  if (step != STEP_OK) return step;
  bool cut = false;
  *finish = file_recovery_complete_cut(&p->current, p->params, p->options->check_level, p->space, &cut);
  if (listed && cut && finish_is_kept(*finish)) p->ctl->files_cut++;
  return STEP_OK;
}

// The source was lost (vanished, or answers nothing): the run stops and
// says so. What was found stays found: the file in progress ends at what
// was read, as a file cut at an unreadable area does, instead of being
// dropped with its blocks.
step_result_t device_lost(carving_pass* p) {
  p->ctl->stop.store(1, std::memory_order_relaxed);
  p->ctl->device_lost.store(1, std::memory_order_relaxed);
  if (p->current.tally != nullptr) {
    log_write(ENGINE_LOG_WARNING, "%s cut at 0x%llX: the source was lost\n", p->current.path,
              static_cast<unsigned long long>(p->offset));
    finish_result_t finish = FINISH_DROPPED;
    finish_cut(p, &finish);
  }
  log_write(ENGINE_LOG_INFO, "Gleaner has been stopped\n");
  return leave(p, STEP_STOPPED, "QGleaner has been stopped\n");
}

// After a refill: whether the source is lost for good. A source that was
// lost is waited for as the host says; when it reads again the refill is
// read anew and the pass goes on where it stood, the file in progress
// with it.
bool source_lost(carving_pass* p) {
  return block_reader_lost(&p->reader) &&
         !block_reader_wait_for_source(&p->reader, p->ctl->wait_for_source, p->ctl->host);
}

// Goes back to the header the file just finished left to the pass (one it
// held in blocks it gave back, or the first it claimed), which nothing else
// would look at again. Returns true when the position moved.
bool rewind_to_revisit(carving_pass* p) {
  const uint64_t target = p->held.revisit;
  p->held.revisit = 0;
  if (target == 0) return false;
  if (p->e != p->space && target >= p->offset) return false;
  // The search space is sorted: walk back from the position to the element
  // that holds the header (it went back to the space when the file ended).
  alloc_data_t* x = p->e == p->space ? sp_last(p->space) : p->e;
  while (x != p->space && x->start > target) x = sp_prev(x);
  if (x == p->space || target > x->end) return false;
  p->e = x;
  p->offset = target;
  return true;
}

// With no file in progress, a position on owned ground (a kept file's
// blocks handed back to carve the headers it claimed) moves on to the next
// such header, or past the ground; the blocks stepped over stay the kept
// file's and leave the search space. Returns true when the position moved.
bool owned_jump(carving_pass* p) {
  bool moved = false;
  while (p->current.tally == nullptr && p->e != p->space && !p->held.owned.empty()) {
    uint64_t end = 0;
    if (!held_headers_owned(&p->held, p->offset, &end)) break;
    const uint64_t target = held_headers_next_target(&p->held, p->offset);
    if (target == p->offset) break;
    const uint64_t to = target < end ? target : end;
    // The element in front of the position's ends before the stretch: it
    // survives the take, and the walk on starts there.
    alloc_data_t* before = sp_prev(p->e);
    sp_take(p->space, p->offset, to - 1);
    // The first element at or after `to` (none overlaps the stretch taken).
    alloc_data_t* x = before == p->space ? sp_first(p->space) : sp_next(before);
    while (x != p->space && x->end < to) x = sp_next(x);
    p->e = x;
    if (x != p->space) p->offset = x->start > to ? x->start : to;
    moved = true;
  }
  return moved;
}

// Publishes what the progress tick shows of the failing areas: in a first
// pass the bytes stepped over so far, in the come-back walk the bytes of
// the stretches behind its position. Called with the position, after a
// refill that met unreadable bytes (a new area may have been stepped over)
// and as the walk passes a stretch, so the bar moves with the walk however
// quickly it goes.
void publish_failing_areas(carving_pass* p) {
  scan_control_t* ctl = p->ctl;
  if (!ctl->read_map.retrying) {
    uint64_t stepped = 0;
    for (const auto& r : ctl->read_map.skipped) stepped += r.second - r.first;
    ctl->stepped_bytes.store(stepped, std::memory_order_relaxed);
    return;
  }
  uint64_t walked = p->come_back_passed;
  if (p->come_back_next < p->come_back.size()) {
    const auto& stretch = p->come_back[p->come_back_next];
    if (p->offset > stretch.first) walked += std::min(p->offset, stretch.second) - stretch.first;
  }
  ctl->come_back_walked.store(walked, std::memory_order_relaxed);
}

// The come-back walk visits only the stretches that were stepped over: with
// no file in progress, a position outside them moves on to the first block
// of the next one that the search space still holds (a file in progress
// goes on wherever its blocks lead). Returns true when the position moved;
// the head when no stretch is left.
bool come_back_jump(carving_pass* p) {
  if (p->come_back_next > p->come_back.size() || p->current.tally != nullptr || p->e == p->space) return false;
  const uint32_t bs = p->params->blocksize;
  const uint64_t start = p->offset;
  for (;;) {
    // Drop the stretches that lie wholly behind the position.
    bool passed = false;
    while (p->come_back_next < p->come_back.size() && p->come_back[p->come_back_next].second <= p->offset) {
      p->come_back_passed += p->come_back[p->come_back_next].second - p->come_back[p->come_back_next].first;
      p->come_back_next++;
      passed = true;
    }
    if (passed) publish_failing_areas(p);
    if (p->come_back_next == p->come_back.size()) {
      p->come_back_next = p->come_back.size() + 1;  // walked: the pass ends
      p->e = p->space;
      return true;
    }
    const auto& stretch = p->come_back[p->come_back_next];
    // A block that overlaps the stretch is inside it.
    if (p->offset + bs > stretch.first) return p->offset != start;
    // The first block of the search space at or after the stretch's start.
    while (p->e != p->space && p->e->end < stretch.first) p->e = sp_next(p->e);
    if (p->e == p->space) return true;
    if (p->e->start >= stretch.first) {
      p->offset = p->e->start;
    } else {
      p->offset = p->e->start + (stretch.first - p->e->start) / bs * bs;
    }
  }
}

// What the block just looked at did to the pass: how the file in progress
// ended there, if it did, and whether the block became a file's (its
// growth cut it from the search space, which moved the position past it).
struct block_end_t {
  finish_result_t finish;  // FINISH_DROPPED: no file ended at this block
  bool taken;              // the block was grown into the file in progress
};

// How the loop reads its next block.
enum next_read_t {
  READ_STEP,     // the next block follows in the buffer
  READ_REFILL,   // read at the position, the block in front kept as it was
  READ_FRESH,    // read at the position with zeros in front: what lies
                 // before it is no file's known bytes (after a kept file,
                 // a move back or a jump)
  READ_END,      // the search space is walked
};

// The one place the position moves between two blocks: to the header a
// finished file left to the pass (revisit), one block on past a block no
// file took, over the end of the search space (where the file in progress
// is finished, which may send the pass back once more), and on to the next
// stretch a come-back walk visits or the next header on owned ground.
// Returns how to read on, or STEP_CANNOT_WRITE in *step when the file
// finished at the end could not be written.
next_read_t move_position(carving_pass* p, block_end_t end, step_result_t* step) {
  *step = STEP_OK;
  finish_result_t finish = end.finish;
  // A file that ended gave blocks back (whole ranges past a kept file's
  // end, every block of a rejected one, a kept file's blocks holding
  // headers it claimed): the pass goes back to the first header there,
  // which nothing else would look at again.
  bool moved = finish != FINISH_DROPPED && rewind_to_revisit(p);
  if (finish == FINISH_DROPPED && !end.taken) {
    p->offset += p->params->blocksize;
    if (p->offset > p->e->end) {
      p->e = sp_next(p->e);
      if (p->e != p->space) p->offset = p->e->start;
    }
  }
  if (p->e == p->space) {
    if (file_recovery_flush(&p->current, p->params, p->space) != STEP_OK) {
      *step = STEP_CANNOT_WRITE;
      return READ_END;
    }
    finish = file_recovery_complete(&p->current, p->params, p->options->check_level, p->space);
    if (finish != FINISH_DROPPED && !sp_is_empty(p->space)) moved = rewind_to_revisit(p) || moved;
    if (p->options->low_memory > 0 && p->e != p->space) sp_trim_behind(p->e, p->space);
  }
  if (p->e == p->space) return READ_END;
  const bool came_back = come_back_jump(p);
  const bool jumped = owned_jump(p) || came_back;
  if (p->e == p->space) return READ_END;
  // A rejected file that did not let a header's file start stays where it
  // was: the header's block is looked at again.
  if (finish == FINISH_REJECTED && !end.taken) moved = true;
  if (finish_is_kept(finish) || moved || jumped) return READ_FRESH;
  return block_reader_can_step_to(&p->reader, p->offset) ? READ_STEP : READ_REFILL;
}

}  // namespace

step_result_t lookup_header(scan_params_t* params, scan_options_t* options, alloc_data_t* space,
                            file_recovery* current, file_recovery* next, const unsigned char* block,
                            uint32_t window, uint64_t offset, finish_result_t* finish) {
  *finish = FINISH_DROPPED;
  file_recovery_clear(next);
  next->blocksize = params->blocksize;
  next->tally = nullptr;
  next->location.start = offset;
  hold_t hold = HOLD_NONE;
  format_tally_t* tally = header_sig_lookup(block, window, 0, current, next, &hold);
  held_headers_t* held = params->held;
  if (tally == nullptr) return STEP_OK;
  // A file started at a header another file held, meeting the next header
  // that file held, ends there unless its own structure places it: a claim
  // of its own over ground already claimed would carve the same bytes once
  // more for every header inside it (heads at every sector: the square of
  // the area), while the header is carved on its own next anyway.
  if (current->tally != nullptr && current->under_claim != 0 && hold == HOLD_CLAIM && held != nullptr &&
      held_headers_is_target(held, offset))
    hold = HOLD_NONE;
  // A header the file in progress proves or claims keeps that file going;
  // it is kept with it, for what the file owes it when it ends.
  if (current->tally != nullptr && hold != HOLD_NONE) {
    if (held != nullptr) held_headers_note(held, current, offset, tally, hold);
    return STEP_OK;
  }
  if (held != nullptr && held_headers_settled(held, offset)) {
    // A kept file proved this header its own content: it ends the file in
    // progress, which says nothing of it, and starts none.
    if (current->tally != nullptr) {
      if (file_recovery_flush(current, params, space) != STEP_OK) return STEP_CANNOT_WRITE;
      *finish = file_recovery_complete(current, params, options->check_level, space);
    }
    return STEP_OK;
  }
  // A header another file held (inside a kept file's bytes, or one a
  // rejected file held): the file started there ends at the next such
  // header it does not place.
  if (held != nullptr && (held_headers_owned(held, offset, nullptr) || held_headers_is_target(held, offset)))
    next->under_claim = 1;
  const step_result_t step = start_new_file(params, options, space, next, current, offset, finish);
  if (held != nullptr && current->tally != nullptr && current->location.start == offset) held->targets.erase(offset);
  return step;
}

step_result_t gleaner_aux(scan_control_t* ctl, alloc_data_t* space) {
  carving_pass pass{};
  carving_pass* p = &pass;
  p->ctl = ctl;
  p->params = ctl->params;
  p->options = ctl->options;
  p->space = space;
  scan_params_t* params = p->params;
  const uint32_t bs = params->blocksize;

  log_write(ENGINE_LOG_INFO, "inter gleaner_aux *********************************************\n");
  file_recovery_clear(&p->current);
  p->current.blocksize = bs;
  file_recovery_clear(&p->next);
  block_reader_init(&p->reader, params->disk, bs);
  p->reader.reads_ok = &ctl->reads_ok;
  p->reader.reads_failed = &ctl->reads_failed;
  p->last_publish = engine_time_now();
  held_headers_reset(&p->held);
  params->held = &p->held;

  p->e = sp_first(space);
  p->offset = sp_start_offset(params, &p->e, space);
  p->reader.stop = &ctl->stop;
  p->reader.map = &ctl->read_map;
  p->reader.publish = &params->offset;
  p->come_back.clear();
  p->come_back_next = 0;
  p->come_back_passed = 0;
  p->furthest = p->offset;
  if (ctl->read_map.retrying) {
    uint64_t bytes = 0;
    for (const auto& stretch : ctl->read_map.skipped) {
      p->come_back.push_back(stretch);
      bytes += stretch.second - stretch.first;
    }
    ctl->come_back_walked.store(0, std::memory_order_relaxed);
    ctl->come_back_bytes.store(bytes, std::memory_order_relaxed);
    p->come_back_next = 0;
    come_back_jump(p);
  } else {
    p->come_back_next = 1;  // no come-back in a first pass
  }
  if (p->e == space && !sp_is_empty(space)) return leave(p, STEP_OK, nullptr);
  block_reader_refill(&p->reader, p->offset, false);
  log_write(ENGINE_LOG_INFO, "offset:0x%llX\n", static_cast<unsigned long long>(p->offset));
  if (sp_is_empty(space)) return leave(p, STEP_OK, nullptr);
  if (source_lost(p)) return device_lost(p);

  for (;;) {
    if (p->offset > p->furthest) p->furthest = p->offset;
    if (stop_requested(ctl)) return leave(p, STEP_STOPPED, "Gleaner has been stopped\n");
    ctl->blocks_walked.fetch_add(1, std::memory_order_relaxed);
    finish_result_t finish = FINISH_DROPPED;
    bool handled = false;
    step_result_t step = STEP_OK;

    const uint32_t readable = block_reader_readable_part(&p->reader);
    if (readable > 0 && readable < bs) {
      // Read only up to a bad sector: a file may still begin in what was
      // read, and a file in progress ends with it. It is whole when its own
      // checks end it there, before the bad sector; otherwise it was cut.
      step = lookup_header(params, p->options, space, &p->current, &p->next, p->reader.cur, p->reader.window,
                           p->offset, &finish);
      if (step == STEP_OK && p->current.tally != nullptr) {
        handled = true;
        const bool listed = file_recovery_is_named(&p->current);  // a format that writes no file is not
        const uint64_t at = p->offset;
        bool cut = false;
        step = file_recovery_grow_part(params, p->options, space, &p->current, &p->e, &p->offset, p->reader.prev,
                                       readable, &finish, &cut);
        if (step == STEP_OK && cut && listed && finish_is_kept(finish)) {
          log_write(ENGINE_LOG_WARNING, "File cut at 0x%llX: the rest of its block could not be read\n",
                    static_cast<unsigned long long>(at + readable));
          ctl->files_cut++;
        }
      }
    } else if (readable == 0) {
      // The block could not be read: it is neither a header nor data. A file
      // in progress ends with the blocks before it, is kept even where its
      // checks would reject what was read, and its entry says it was cut.
      if (p->current.tally != nullptr) {
        log_write(ENGINE_LOG_WARNING, "%s cut at 0x%llX: the next block could not be read\n", p->current.path,
                  static_cast<unsigned long long>(p->offset));
        step = finish_cut(p, &finish);
      }
    } else {
      step = lookup_header(params, p->options, space, &p->current, &p->next, p->reader.cur, p->reader.window,
                           p->offset, &finish);
      if (step == STEP_OK && p->current.tally != nullptr) {
        // The growth result replaces the adoption's: when a header ended a
        // kept file, the new file's next block check still sees the header
        // block in front of its block instead of a zeroed one, so records
        // that begin near the end of the header block are judged on their
        // real bytes.
        handled = true;
        step = file_recovery_grow(params, p->options, space, &p->current, &p->e, &p->offset, p->reader.prev, &finish);
      }
    }
    if (step != STEP_OK) return leave(p, step, "Gleaner has been stopped\n");

    const next_read_t read = move_position(p, {finish, handled}, &step);
    if (step != STEP_OK) return leave(p, step, "Gleaner has been stopped\n");
    if (read == READ_END) break;
    if (read == READ_STEP) {
      block_reader_step(&p->reader);
      continue;
    }
    block_reader_refill(&p->reader, p->offset, read == READ_REFILL);

    if (source_lost(p)) return device_lost(p);
    if (p->reader.last_read_failed) publish_failing_areas(p);
    if (stop_requested(ctl)) {
      log_write(ENGINE_LOG_INFO, "Gleaner has been stopped\n");
      return leave(p, STEP_STOPPED, "QGleaner has been stopped\n");
    }
    const int64_t now = engine_time_now();
    if (now != p->last_publish) {
      publish_offset(params, p->offset);
      publish_failing_areas(p);
      p->last_publish = now;
      if (stop_requested(ctl)) return leave(p, STEP_STOPPED, "QGleaner has been stopped\n");
    }
  }
  return leave(p, STEP_OK, nullptr);
}
