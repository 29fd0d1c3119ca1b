// Sets of byte ranges of a disk, kept as disjoint ranges first -> end (end
// exclusive) in offset order: which parts of a source are known unreadable,
// which were stepped over. Ranges that touch are joined on insertion, so a
// run of bad sectors is one entry however many reads found it.
#pragma once

#include <cstdint>
#include <map>

typedef std::map<uint64_t, uint64_t> byte_ranges_t;

// Adds [first, end), joined with the ranges it overlaps or touches.
void ranges_add(byte_ranges_t& m, uint64_t first, uint64_t end);
// Takes [first, end) out, cutting the ranges it overlaps.
void ranges_remove(byte_ranges_t& m, uint64_t first, uint64_t end);
// The end of the range that holds x, or 0 when none does.
uint64_t ranges_end_at(const byte_ranges_t& m, uint64_t x);
// The start of the first range that begins after x, or UINT64_MAX.
uint64_t ranges_next_start(const byte_ranges_t& m, uint64_t x);
// The start of the range that ends exactly at x (touching it from below),
// or x when none does.
uint64_t ranges_start_before(const byte_ranges_t& m, uint64_t x);
// Bytes of the ranges that lie inside [first, end).
uint64_t ranges_sum_inside(const byte_ranges_t& m, uint64_t first, uint64_t end);
// True when some range overlaps [first, end).
bool ranges_overlap(const byte_ranges_t& m, uint64_t first, uint64_t end);
