// Headers held by the file in progress: see held_headers.h.
#include "engine/carve/held_headers.h"

#include <algorithm>

#include "engine/carve/file_recovery.h"
#include "engine/common/log.h"

void held_headers_reset(held_headers_t* h) {
  h->held.clear();
  h->revisit = 0;
  h->targets.clear();
  h->settled.clear();
  h->owned.clear();
}

void held_headers_note(held_headers_t* h, file_recovery* fr, uint64_t at, const format_tally_t* tally, hold_t hold) {
  if (fr->first_held == 0) fr->first_held = fr->size;
  h->held.push_back({at, fr->size, fr->data_end, tally, hold});
}

void held_headers_forget_file(held_headers_t* h) { h->held.clear(); }

bool held_headers_owned(const held_headers_t* h, uint64_t offset, uint64_t* end) {
  if (h->owned.empty()) return false;
  auto it = h->owned.upper_bound(offset);
  if (it == h->owned.begin()) return false;
  --it;
  if (offset >= it->second) return false;
  if (end != nullptr) *end = it->second;
  return true;
}

bool held_headers_settled(const held_headers_t* h, uint64_t offset) {
  return !h->settled.empty() && h->settled.count(offset) != 0;
}

bool held_headers_is_target(const held_headers_t* h, uint64_t offset) {
  return !h->targets.empty() && h->targets.count(offset) != 0;
}

uint64_t held_headers_next_target(const held_headers_t* h, uint64_t offset) {
  const auto it = h->targets.lower_bound(offset);
  return it == h->targets.end() ? UINT64_MAX : *it;
}

uint64_t held_headers_rejected(held_headers_t* h, const file_recovery* fr) {
  uint64_t bound = UINT64_MAX;
  if (!h->held.empty()) {
    // What the rejected file's own structure places (a stored member, a
    // stream, a preview) is its content, also now that it is judged
    // damaged: the file goes on past it. The first header it held that its
    // structure does not place is the evidence of where the next file
    // starts, and the file ends with its data in front of it. A claim is
    // asked once more with the whole copy behind it: a structure that comes
    // after the data (an allocation table, a sample table) may place it now.
    for (const held_header_t& x : h->held) {
      hold_t hold = x.hold;
      if (hold == HOLD_CLAIM && fr != nullptr && fr->holds != nullptr) {
        const format_descriptor_t* inner = x.tally != nullptr ? x.tally->descriptor : nullptr;
        hold = fr->holds(fr, x.file_off, inner, nullptr, 0);
      }
      if (hold == HOLD_PROOF) continue;
      bound = x.data_end;
      break;
    }
    // The pass comes back to the first header held, placed or not: a placed
    // one is carved as a file of its own as well, since the file around it
    // is damaged. Each header it held is a target: the file started at one
    // ends at the next it does not place, so a stretch of heads that each
    // claim the rest is walked once more, not once per head.
    h->revisit = h->held.front().at;
    for (const held_header_t& x : h->held) h->targets.insert(x.at);
  }
  h->held.clear();
  return bound;
}

uint64_t held_headers_kept(held_headers_t* h, file_recovery* fr) {
  uint64_t own_from = UINT64_MAX;
  uint64_t revisit = UINT64_MAX;
  for (const held_header_t& x : h->held) {
    if (x.file_off >= fr->size) {
      // In the blocks the file gives back: met again from there.
      revisit = std::min(revisit, x.at);
      continue;
    }
    hold_t hold = x.hold;
    if (hold == HOLD_CLAIM && fr->holds != nullptr) {
      const format_descriptor_t* inner = x.tally != nullptr ? x.tally->descriptor : nullptr;
      hold = fr->holds(fr, x.file_off, inner, nullptr, 0);
    }
    if (hold == HOLD_PROOF) {
      h->settled.insert(x.at);
      h->targets.erase(x.at);
      continue;
    }
    // Claimed, or no longer held at all now that the file is complete: the
    // header is carved as a file of its own as well.
    log_write(ENGINE_LOG_INFO, "header at 0x%llX inside a kept file is carved on its own too\n",
              static_cast<unsigned long long>(x.at));
    h->targets.insert(x.at);
    own_from = std::min(own_from, x.at);
    revisit = std::min(revisit, x.at);
  }
  h->held.clear();
  h->revisit = revisit == UINT64_MAX ? 0 : revisit;
  return own_from;
}

void held_headers_own(held_headers_t* h, uint64_t start, uint64_t end) {
  if (start >= end) return;
  // Merge with every stretch that touches [start, end).
  auto it = h->owned.upper_bound(start);
  if (it != h->owned.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= start) {
      start = prev->first;
      end = std::max(end, prev->second);
      it = h->owned.erase(prev);
    }
  }
  while (it != h->owned.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = h->owned.erase(it);
  }
  h->owned.emplace(start, end);
}
