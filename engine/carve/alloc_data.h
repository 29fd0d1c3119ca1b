// One byte range of the source: a node of the search space or of a file's
// block list. Both lists are intrusive circular lists with a head node of
// this same type; the head of a file's block list also carries, in its
// `start`, the offset of the file's first byte on the source.
#pragma once

#include <cstdint>

#include "engine/carve/list.h"

struct format_tally_t;

struct alloc_data_t {
  list_link list;
  uint64_t start;  // first byte of the range (source offset)
  uint64_t end;    // last byte of the range, inclusive
  // Search space: a header of this format starts at `start` (a mark); null =
  // unmarked. Block lists: always null. Not owned.
  format_tally_t* tally;
  // 1 = the range carries file data; 0 = a block of the file that is skipped
  // when the file is sized (block lists only). Search-space ranges hold 1.
  uint32_t has_data;
};

// The range record that embeds link.
inline alloc_data_t* alloc_data_of(list_link* link) { return list_entry(link, alloc_data_t, list); }

// Makes head an empty list with every field 0.
inline void alloc_data_head_init(alloc_data_t* head) {
  list_init(&head->list);
  head->start = 0;
  head->end = 0;
  head->tally = nullptr;
  head->has_data = 0;
}
