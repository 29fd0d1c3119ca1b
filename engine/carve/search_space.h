// The search space and the files' block lists.
//
// The search space is the set of source byte ranges that no carved file has
// claimed yet: a list of alloc_data_t sorted by start, never overlapping,
// inside the scanned partition. A range may carry a mark (its tally): a
// header of that format starts at its first byte. A file's block list is the
// same kind of list, in carving order, headed by file_recovery::location.
//
// The position of a pass is a pair (element, offset): the element holding
// the offset, or the head when the pass has walked off the end. Operations
// that move it take both by pointer.
//
// Scan thread only; no locks. Every element is allocated with alloc_or_exit.
#pragma once

#include <cstdint>
#include <string>

#include "engine/carve/alloc_data.h"

struct disk_dev_t;
struct part_rec_t;
struct file_recovery;
struct format_tally_t;
struct scan_params_t;

// Elements visited by the walks that give ranges back, counted over the
// process: a measure of the search space's work that does not depend on
// the machine's speed (tests read it; nothing else does).
extern uint64_t sp_walk_steps;

// Low-memory trimming keeps this many elements behind the position.
constexpr uint32_t kSpTrimKeepBehind = 10000;

// --- Element walking ---------------------------------------------------------

inline alloc_data_t* sp_first(alloc_data_t* space) { return alloc_data_of(space->list.next); }
inline alloc_data_t* sp_last(alloc_data_t* space) { return alloc_data_of(space->list.prev); }
inline alloc_data_t* sp_next(alloc_data_t* e) { return alloc_data_of(e->list.next); }
inline alloc_data_t* sp_prev(alloc_data_t* e) { return alloc_data_of(e->list.prev); }
inline bool sp_is_empty(const alloc_data_t* space) { return list_is_empty(&space->list); }

// --- Search space -------------------------------------------------------------

// Appends one unmarked range from part_offset to the smallest of the
// partition's last byte and the disk's last byte (usable_size and
// device_size). Nothing is appended when the partition starts past the end.
void sp_add_partition(const part_rec_t* partition, const disk_dev_t* disk, alloc_data_t* space);

// Marks a header of tally at offset: e itself when it starts there, else the
// new element split off e at offset. Returns e unchanged when offset lies
// outside it, null for a null e.
alloc_data_t* sp_split_at_header(alloc_data_t* e, uint64_t offset, format_tally_t* tally);

// The element holding offset, else the first element (the head when empty).
alloc_data_t* sp_find_element(alloc_data_t* space, uint64_t offset);

// Whether an element holds offset. Walks back from the last element, so it
// is cheap for an offset near the pass's position: the elements ahead of it
// are few (the unread rest, split only at the discovery's marks).
bool sp_holds(alloc_data_t* space, uint64_t offset);

// Where a pass starts: the published offset when set, else the first sector
// of the start-sector list, else the start of *e, which the caller has set
// to the first element. Sets *e to the element of the returned offset.
uint64_t sp_start_offset(const scan_params_t* params, alloc_data_t** e, alloc_data_t* space);

// Cuts the block at *offset (bs bytes, fewer when its element ends sooner:
// the partial block at the end of a partition) out of the search space and
// moves the position to the next byte of the space. *e is tried first, then
// every element. When no element holds *offset, logs and changes nothing;
// returns false then.
bool file_block_remove_from_sp(alloc_data_t* space, alloc_data_t** e, uint64_t* offset, uint32_t bs);

// Returns [start, end] to the search space unmarked, merging with a
// neighbour where the marks allow. Bytes already in the space are not added
// twice: only the missing parts of the range go back.
void sp_give_back(alloc_data_t* space, uint64_t start, uint64_t end);

// Returns [start, end] with a header of tally at start.
void sp_give_back_marked(alloc_data_t* space, uint64_t start, uint64_t end, format_tally_t* tally);

// Takes [start, end] out of the search space, wherever elements hold it
// (splitting one that holds more on both sides).
void sp_take(alloc_data_t* space, uint64_t start, uint64_t end);

// Low-memory mode: frees every element more than kSpTrimKeepBehind elements
// before e.
void sp_trim_behind(alloc_data_t* e, alloc_data_t* space);

// Frees every element of a search space or block list; the head stays.
void location_free(alloc_data_t* list);

// --- Block size --------------------------------------------------------------

// The largest power of two from 65536 down to min (at least 1) at which
// every marked start has the same remainder; *offset receives that
// remainder. An empty space gives min and 0.
uint32_t sp_guess_blocksize(alloc_data_t* space, uint32_t min, uint64_t* offset);

// Puts the search space on the grid r + k*bs (r = offset % bs): element
// starts move up to the grid (losing their mark) or join a touching
// predecessor, ends move down to the last whole block. The space's last
// byte (the end of the partition) stays where it is, so a short last block
// remains carvable instead of being rounded past the partition's end.
void sp_align_blocks(alloc_data_t* space, uint32_t bs, uint64_t offset);

// --- Block lists -------------------------------------------------------------

// Adds [start, start + length - 1] to a file's block list, merging with the
// last range when it touches it with the same has_data. length 0 adds
// nothing.
void location_append(alloc_data_t* list, uint64_t start, uint64_t length, uint32_t has_data);

// Returns every range of the file to the search space (the first with the
// file's mark, so its header stays known) and empties the block list.
void location_give_back(file_recovery* fr, alloc_data_t* space);

// Returns the ranges past the file's final size: the data range that
// crosses it keeps whole blocks up to the size, later ranges go back whole.
// Returns 1 when whole ranges went back, else 0.
int location_trim_to_size(file_recovery* fr, alloc_data_t* space, uint32_t bs);

// --- Checking ----------------------------------------------------------------

// Checks a search space: sorted, non-overlapping, every range non-empty with
// has_data 1, inside [first, last], list links consistent. Returns true, or
// false with the first fault described in *why (when why is not null).
bool sp_check_invariants(alloc_data_t* space, uint64_t first, uint64_t last, std::string* why);

// Number of elements of a list.
inline size_t sp_count(const alloc_data_t* space) { return list_count(&space->list); }
