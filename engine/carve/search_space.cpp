// The search space and the files' block lists: see search_space.h.
#include "engine/carve/search_space.h"

#include <cstdlib>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/scan_params.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

uint64_t sp_walk_steps = 0;

namespace {

alloc_data_t* new_range(uint64_t start, uint64_t end, format_tally_t* tally, uint32_t has_data) {
  auto* e = static_cast<alloc_data_t*>(alloc_or_exit(sizeof(alloc_data_t)));
  e->start = start;
  e->end = end;
  e->tally = tally;
  e->has_data = has_data;
  return e;
}

void free_range(alloc_data_t* e) {
  list_unlink(&e->list);
  free(e);
}

// Moves the position to the first byte of the element after e (the head when
// e was the last); `offset` keeps its value at the head, where it means
// nothing.
void position_after(alloc_data_t* space, alloc_data_t* e, alloc_data_t** pos, uint64_t* offset) {
  alloc_data_t* next = sp_next(e);
  *pos = next;
  if (next != space) *offset = next->start;
}

// Cuts [offset, offset + len - 1] from h, which holds it whole, and moves the
// position to the next byte of the space.
void cut_block(alloc_data_t* space, alloc_data_t* h, alloc_data_t** pos, uint64_t* offset, uint64_t len) {
  const uint64_t at = *offset;
  if (at == h->start) {
    if (len > h->end - h->start) {
      // The only block of the element: it goes, the position moves on.
      alloc_data_t* next = sp_next(h);
      free_range(h);
      *pos = next;
      if (next != space) *offset = next->start;
      else *offset = at + len;
      return;
    }
    h->start += len;
    h->tally = nullptr;  // the header that started here is now in a file
    *pos = h;
    *offset = h->start;
    return;
  }
  if (at + len - 1 == h->end) {
    h->end = at - 1;
    position_after(space, h, pos, offset);
    if (*pos == space) *offset = at + len;
    return;
  }
  alloc_data_t* rest = new_range(at + len, h->end, nullptr, h->has_data);
  h->end = at - 1;
  list_add_after(&rest->list, &h->list);
  *pos = rest;
  *offset = rest->start;
}

// Where a walk for a range that starts at `start` begins: the last element
// that starts at or before it (none before it can touch the range), else
// the first element. The search is made from the tail: what lies ahead of a
// carving pass is one or a few large elements, while the ranges behind it
// can be as many as the files carved so far, and blocks are given back near
// the position. Walking from the head made every give-back cost the whole
// list, and a source full of rejected headers quadratic.
list_link* walk_start(alloc_data_t* space, uint64_t start) {
  list_link* pos = space->list.prev;
  while (pos != &space->list) {
    sp_walk_steps++;
    if (alloc_data_of(pos)->start <= start) return pos;
    pos = pos->prev;
  }
  return space->list.next;
}

// Returns one range that no element touches or overlaps in part: merges
// with the element that ends right before it, else with an unmarked element
// that starts right after it, else becomes an element of its own.
void give_back_piece(alloc_data_t* space, uint64_t start, uint64_t end) {
  for (list_link* pos = walk_start(space, start); pos != &space->list; pos = pos->next) {
    sp_walk_steps++;
    alloc_data_t* x = alloc_data_of(pos);
    if (x->start == end + 1 && x->tally == nullptr) {
      x->start = start;
      return;
    }
    if (start > 0 && x->end == start - 1) {
      // Not joined to its successor even when that one now touches it: the
      // successor may carry a mark that must keep its start.
      x->end = end;
      return;
    }
    if (x->start > end) {
      list_add_before(&new_range(start, end, nullptr, 1)->list, &x->list);
      return;
    }
  }
  list_add_tail(&new_range(start, end, nullptr, 1)->list, &space->list);
}

// A marked range goes back as an element of its own (or extends an unmarked
// element that starts right after it), so the mark keeps its start.
void give_back_marked_piece(alloc_data_t* space, uint64_t start, uint64_t end, format_tally_t* tally) {
  for (list_link* pos = walk_start(space, start); pos != &space->list; pos = pos->next) {
    sp_walk_steps++;
    alloc_data_t* x = alloc_data_of(pos);
    if (x->start == end + 1 && x->tally == nullptr) {
      x->start = start;
      x->tally = tally;
      return;
    }
    if (x->start > end) {
      list_add_before(&new_range(start, end, tally, 1)->list, &x->list);
      return;
    }
  }
  list_add_tail(&new_range(start, end, tally, 1)->list, &space->list);
}

struct byte_range {
  uint64_t start;
  uint64_t end;
};

// The parts of [start, end] that no element holds, in order. A range given
// back twice must not make two elements overlap.
std::vector<byte_range> missing_parts(alloc_data_t* space, uint64_t start, uint64_t end) {
  std::vector<byte_range> parts;
  uint64_t from = start;
  bool done = false;
  for (list_link* pos = walk_start(space, start); pos != &space->list; pos = pos->next) {
    sp_walk_steps++;
    alloc_data_t* x = alloc_data_of(pos);
    if (x->end < from) continue;
    if (x->start > end) break;
    if (x->start > from) parts.push_back({from, x->start - 1});
    if (x->end >= end) {
      done = true;
      break;
    }
    from = x->end + 1;
  }
  if (!done) parts.push_back({from, end});
  return parts;
}

bool holds(const alloc_data_t* x, uint64_t offset) { return x->start <= offset && offset <= x->end; }

}  // namespace

void sp_add_partition(const part_rec_t* partition, const disk_dev_t* disk, alloc_data_t* space) {
  if (partition == nullptr || disk == nullptr || partition->part_size == 0) return;
  uint64_t last = partition->part_offset + (partition->part_size - 1);
  if (last < partition->part_offset) last = UINT64_MAX;  // wrapped: the disk bounds decide
  if (disk->usable_size == 0 || disk->device_size == 0) return;
  if (disk->usable_size - 1 < last) last = disk->usable_size - 1;
  if (disk->device_size - 1 < last) last = disk->device_size - 1;
  // A partition that starts past the disk's end has nothing to search.
  if (partition->part_offset > last) return;
  list_add_tail(&new_range(partition->part_offset, last, nullptr, 1)->list, &space->list);
}

alloc_data_t* sp_split_at_header(alloc_data_t* e, uint64_t offset, format_tally_t* tally) {
  if (e == nullptr) return nullptr;
  if (e->start == offset) {
    e->tally = tally;
    e->has_data = 1;
    return e;
  }
  if (!holds(e, offset)) return e;
  alloc_data_t* marked = new_range(offset, e->end, tally, 1);
  e->end = offset - 1;
  list_add_after(&marked->list, &e->list);
  return marked;
}

alloc_data_t* sp_find_element(alloc_data_t* space, uint64_t offset) {
  list_for_each(pos, &space->list) {
    alloc_data_t* x = alloc_data_of(pos);
    if (holds(x, offset)) return x;
  }
  return sp_first(space);
}

bool sp_holds(alloc_data_t* space, uint64_t offset) {
  for (alloc_data_t* x = sp_last(space); x != space; x = sp_prev(x)) {
    if (holds(x, offset)) return true;
    if (x->end < offset) return false;  // sorted: every element further back ends earlier
  }
  return false;
}

uint64_t sp_start_offset(const scan_params_t* params, alloc_data_t** e, alloc_data_t* space) {
  uint64_t offset;
  if (params->offset != kOffsetUnset) {
    offset = params->offset;
  } else if (params->sector_list != nullptr && params->sector_list[0] != 0) {
    const char* p = params->sector_list;
    while (*p == ',') p++;
    uint64_t sector = 0;
    while (*p >= '0' && *p <= '9') sector = sector * 10 + static_cast<uint64_t>(*p++ - '0');
    const uint64_t ss = (params->disk != nullptr && params->disk->sector_size != 0) ? params->disk->sector_size : 512;
    offset = sector * ss;
  } else {
    return (*e != nullptr && *e != space) ? (*e)->start : 0;
  }
  *e = sp_find_element(space, offset);
  // An offset that no element holds would leave the position inside no
  // element: the pass starts at the first element instead.
  if (*e != space && !holds(*e, offset)) offset = (*e)->start;
  return offset;
}

bool file_block_remove_from_sp(alloc_data_t* space, alloc_data_t** e, uint64_t* offset, uint32_t bs) {
  alloc_data_t* h = nullptr;
  if (bs > 0) {
    if (*e != nullptr && *e != space && holds(*e, *offset)) {
      h = *e;
    } else {
      list_for_each(pos, &space->list) {
        alloc_data_t* x = alloc_data_of(pos);
        if (holds(x, *offset)) {
          h = x;
          break;
        }
      }
    }
  }
  if (h == nullptr) {
    log_write(ENGINE_LOG_CRITICAL,
              "file_block_remove_from_sp(list_search_space, alloc_data_t **new_current_search_space, "
              "uint64_t *offset, const unsigned int blocksize) failed\n");
    return false;
  }
  // The last block of a partition may be short; it is cut as far as it goes.
  uint64_t len = bs;
  if (h->end - *offset < len - 1) len = h->end - *offset + 1;
  cut_block(space, h, e, offset, len);
  return true;
}

void location_append(alloc_data_t* list, uint64_t start, uint64_t length, uint32_t has_data) {
  if (length == 0) return;
  const uint64_t end = start + (length - 1);
  if (!sp_is_empty(list)) {
    alloc_data_t* last = sp_last(list);
    if (start > 0 && last->end == start - 1 && last->has_data == has_data) {
      last->end = end;
      return;
    }
  }
  list_add_tail(&new_range(start, end, nullptr, has_data)->list, &list->list);
}

void sp_give_back(alloc_data_t* space, uint64_t start, uint64_t end) {
  if (start > end) return;
  for (const byte_range& part : missing_parts(space, start, end)) give_back_piece(space, part.start, part.end);
}

void sp_give_back_marked(alloc_data_t* space, uint64_t start, uint64_t end, format_tally_t* tally) {
  if (start > end) return;
  for (const byte_range& part : missing_parts(space, start, end)) {
    // Only the part that holds the header's first byte can carry its mark.
    if (part.start == start) give_back_marked_piece(space, part.start, part.end, tally);
    else give_back_piece(space, part.start, part.end);
  }
}

void location_give_back(file_recovery* fr, alloc_data_t* space) {
  bool first = true;
  list_for_each_safe(pos, tmp, &fr->location.list) {
    alloc_data_t* r = alloc_data_of(pos);
    if (first) sp_give_back_marked(space, r->start, r->end, fr->tally);
    else sp_give_back(space, r->start, r->end);
    first = false;
    free_range(r);
  }
}

int location_trim_to_size(file_recovery* fr, alloc_data_t* space, uint32_t bs) {
  const uint64_t size = fr->size;
  uint64_t counted = 0;
  int result = 0;
  list_for_each_safe(pos, tmp, &fr->location.list) {
    alloc_data_t* r = alloc_data_of(pos);
    if (counted >= size) {
      sp_give_back(space, r->start, r->end);
      free_range(r);
      result = 1;
      continue;
    }
    if (!r->has_data) continue;
    const uint64_t len = r->end - r->start + 1;
    if (len > size - counted) {
      // Whole blocks up to the final size stay with the file.
      uint64_t keep = size - counted;
      if (bs > 0) keep = (keep + bs - 1) / bs * bs;
      if (keep < len) {
        sp_give_back(space, r->start + keep, r->end);
        r->end = r->start + keep - 1;
      }
      counted = size;
    } else {
      counted += len;
    }
  }
  return result;
}

void location_free(alloc_data_t* list) {
  list_for_each_safe(pos, tmp, &list->list) free_range(alloc_data_of(pos));
}

void sp_take(alloc_data_t* space, uint64_t start, uint64_t end) {
  if (start > end) return;
  list_link* pos = walk_start(space, start);
  while (pos != &space->list) {
    alloc_data_t* x = alloc_data_of(pos);
    pos = pos->next;
    if (x->end < start) continue;
    if (x->start > end) break;
    if (x->start < start && x->end > end) {
      // The stretch lies inside: the element splits around it.
      alloc_data_t* after = new_range(end + 1, x->end, nullptr, x->has_data);
      list_add_after(&after->list, &x->list);
      x->end = start - 1;
      break;
    }
    if (x->start < start) {
      x->end = start - 1;
    } else if (x->end > end) {
      x->start = end + 1;
      x->tally = nullptr;  // its header lay in the stretch taken
    } else {
      free_range(x);
    }
  }
}

void sp_trim_behind(alloc_data_t* e, alloc_data_t* space) {
  alloc_data_t* x = (e == space) ? sp_last(space) : sp_prev(e);
  for (uint32_t kept = 0; x != space && kept < kSpTrimKeepBehind; kept++) x = sp_prev(x);
  while (x != space) {
    alloc_data_t* before = sp_prev(x);
    free_range(x);
    x = before;
  }
}

uint32_t sp_guess_blocksize(alloc_data_t* space, uint32_t min, uint64_t* offset) {
  *offset = 0;
  if (sp_is_empty(space)) return min;
  if (min == 0) min = 1;
  uint32_t bs = 65536;
  uint64_t off = sp_first(space)->start % bs;
  bool changed = true;
  while (changed) {
    changed = false;
    list_for_each(pos, &space->list) {
      alloc_data_t* x = alloc_data_of(pos);
      if (x->tally != nullptr && x->start % bs != off && bs > min) {
        bs /= 2;
        off = x->start % bs;
        changed = true;
      }
    }
  }
  *offset = off;
  return bs;
}

void sp_align_blocks(alloc_data_t* space, uint32_t bs, uint64_t offset) {
  if (bs == 0) return;
  const uint64_t r = offset % bs;
  log_write(ENGINE_LOG_INFO, "blocksize=%u, offset=%u\n", bs, static_cast<unsigned>(r));
  if (sp_is_empty(space)) return;
  // Bytes into its block of a position on the grid r + k*bs.
  auto phase = [&](uint64_t x) { return (x % bs + bs - r) % bs; };
  const uint64_t space_last = sp_last(space)->end;

  // Starts: on the grid, or joined to a touching predecessor, or moved up.
  for (alloc_data_t* x = sp_last(space); x != space;) {
    alloc_data_t* before = sp_prev(x);
    const uint64_t p = phase(x->start);
    if (p != 0) {
      if (before != space && before->end + 1 == x->start) {
        before->end = x->end;
        free_range(x);
      } else {
        const uint64_t up = bs - p;
        x->tally = nullptr;
        if (x->end - x->start < up) free_range(x);
        else x->start += up;
      }
    }
    x = before;
  }

  // Ends: down to the last byte of the last whole block, except the space's
  // last byte, the end of the partition, whose short block stays carvable.
  for (alloc_data_t* x = sp_last(space); x != space;) {
    alloc_data_t* before = sp_prev(x);
    if (x->end != space_last) {
      const uint64_t p = phase(x->end + 1);  // bytes of a partial last block
      if (p != 0) {
        if (x->end - x->start < p) free_range(x);
        else x->end -= p;
      }
    }
    x = before;
  }
}

bool sp_check_invariants(alloc_data_t* space, uint64_t first, uint64_t last, std::string* why) {
  char text[200];
  auto fail = [&](const char* format, unsigned long long a, unsigned long long b) {
    if (why != nullptr) {
      engine_snprintf(text, sizeof(text), format, a, b);
      *why = text;
    }
    return false;
  };
  if (space->list.next->prev != &space->list || space->list.prev->next != &space->list)
    return fail("head links broken (%llu %llu)", 0, 0);
  const alloc_data_t* before = nullptr;
  size_t n = 0;
  list_for_each(pos, &space->list) {
    const alloc_data_t* x = alloc_data_of(pos);
    n++;
    if (pos->next->prev != pos) return fail("element %llu: next link does not point back (start %llu)", n, x->start);
    if (x->start > x->end) return fail("empty element %llu-%llu", x->start, x->end);
    if (x->has_data != 1) return fail("element at %llu has has_data %llu", x->start, x->has_data);
    if (x->start < first) return fail("element at %llu starts before the partition at %llu", x->start, first);
    if (x->end > last) return fail("element ends at %llu past the partition end %llu", x->end, last);
    if (before != nullptr && before->end >= x->start)
      return fail("element at %llu overlaps or precedes the one ending at %llu", x->start, before->end);
    before = x;
  }
  return true;
}
