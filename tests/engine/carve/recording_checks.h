// Header checks for registry tests: check number i records i in
// recorded_calls and answers recorded_answers[i], so a test sees exactly
// which signatures were asked, how often and in what order.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"

constexpr int kRecordingChecks = 64;

inline std::vector<int> recorded_calls;
inline std::array<int, kRecordingChecks> recorded_answers{};

template <int I>
int recording_check(const unsigned char*, uint32_t, uint32_t, file_recovery*) {
  recorded_calls.push_back(I);
  return recorded_answers[I];
}

template <size_t... I>
constexpr std::array<header_check_fn, sizeof...(I)> make_recording_checks(std::index_sequence<I...>) {
  return {{recording_check<static_cast<int>(I)>...}};
}

inline constexpr std::array<header_check_fn, kRecordingChecks> kRecordingCheckFns =
    make_recording_checks(std::make_index_sequence<kRecordingChecks>());

// The number of the recording check, -1 for any other function.
inline int recording_check_number(header_check_fn fn) {
  for (int i = 0; i < kRecordingChecks; i++)
    if (kRecordingCheckFns[i] == fn) return i;
  return -1;
}

inline void recording_reset() {
  recorded_calls.clear();
  recorded_answers.fill(0);
}

#include <cstdio>
#include <string>

// The index as text: tables in visiting order, each "key{bucket:checks ...}"
// with the bucket byte in hex and the check numbers of its signatures in
// visiting order, e.g. "0{41:0} 2{58:1}".
inline std::string dump_index() {
  std::string out;
  list_for_each(tpos, &first_level_tables) {
    const first_level_table_t* t = list_entry(tpos, first_level_table_t, list);
    if (!out.empty()) out += ' ';
    out += std::to_string(t->key_offset) + "{";
    bool first_bucket = true;
    for (int b = 0; b < 256; b++) {
      const list_link* bucket = &t->buckets[b];
      if (list_is_empty(bucket)) continue;
      char hex[8];
      snprintf(hex, sizeof hex, "%s%02X:", first_bucket ? "" : " ", b);
      out += hex;
      first_bucket = false;
      bool first_sig = true;
      for (const list_link* s = bucket->next; s != bucket; s = s->next) {
        const header_sig_t* sig = list_entry(const_cast<list_link*>(s), header_sig_t, list);
        out += (first_sig ? "" : ",") + std::to_string(recording_check_number(sig->check));
        first_sig = false;
      }
    }
    out += "}";
  }
  return out;
}
