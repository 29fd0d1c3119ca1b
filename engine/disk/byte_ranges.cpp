/*
 * Keeps each set as a map from range start to exclusive end. After ranges_add, no two ranges
 * overlap or touch. Every lookup uses upper_bound to reach the last range starting at or before a
 * point, the only one that can hold it.
 */
#include "engine/disk/byte_ranges.h"

#include <algorithm>
#include <iterator>

void ranges_add(byte_ranges_t& m, uint64_t first, uint64_t end) {
  // Empty or reversed ranges change nothing.
  if (first >= end) return;
  auto it = m.upper_bound(first);
  if (it != m.begin()) {
    auto before = std::prev(it);
    // A range that overlaps or just touches is joined: [0,10) plus [10,20) gives [0,20).
    if (before->second >= first) {
      first = before->first;
      end = std::max(end, before->second);
      it = m.erase(before);
    }
  }
  // Later ranges starting at or before end are absorbed. Adding [5,20) to {[10,15),[20,30)} gives
  // [5,30).
  while (it != m.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = m.erase(it);
  }
  m[first] = end;
}

void ranges_remove(byte_ranges_t& m, uint64_t first, uint64_t end) {
  if (first >= end) return;
  auto it = m.upper_bound(first);
  if (it != m.begin()) --it;
  while (it != m.end() && it->first < end) {
    const uint64_t a = it->first, b = it->second;
    if (b <= first) {
      ++it;
      continue;
    }
    it = m.erase(it);
    // The part below first is kept as [a, first).
    if (a < first) m[a] = first;
    if (b > end) {
      // The part above end is kept as [end, b). No later range can start before b, so the loop
      // stops here.
      m[end] = b;
      break;
    }
  }
}

uint64_t ranges_end_at(const byte_ranges_t& m, uint64_t x) {
  auto it = m.upper_bound(x);
  if (it == m.begin()) return 0;
  --it;
  // End 0 also means none. With {[10,20)}, x=15 gives 20 and x=20 gives 0.
  return it->second > x ? it->second : 0;
}

uint64_t ranges_next_start(const byte_ranges_t& m, uint64_t x) {
  auto it = m.upper_bound(x);
  // A range starting exactly at x is not returned; only a start greater than x is.
  return it == m.end() ? UINT64_MAX : it->first;
}

uint64_t ranges_start_before(const byte_ranges_t& m, uint64_t x) {
  auto it = m.lower_bound(x);
  if (it == m.begin()) return x;
  --it;
  // With {[10,20)}, x=20 gives 10 and x=19 gives 19.
  return it->second == x ? it->first : x;
}

uint64_t ranges_sum_inside(const byte_ranges_t& m, uint64_t first, uint64_t end) {
  uint64_t sum = 0;
  auto it = m.upper_bound(first);
  if (it != m.begin()) --it;
  for (; it != m.end() && it->first < end; ++it) {
    // Each range is clipped to the window: {[0,10),[15,30)} inside [5,20) sums 5+5=10.
    const uint64_t a = std::max(it->first, first), b = std::min(it->second, end);
    if (a < b) sum += b - a;
  }
  return sum;
}

bool ranges_overlap(const byte_ranges_t& m, uint64_t first, uint64_t end) {
  if (first >= end) return false;
  // A range holding first, including one that starts at first, overlaps; otherwise only a range
  // starting before end does.
  if (ranges_end_at(m, first) != 0) return true;
  return ranges_next_start(m, first) < end;
}
