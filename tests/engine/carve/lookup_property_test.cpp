// Randomised property test of the signature lookup: for random signature
// sets (equal, prefix-related, zero-length and window-edge ones included) and
// random 64 KiB blocks with some signatures planted, every signature whose
// bytes match has its check asked exactly once, in the order a plain
// reference model of the placement rule gives, until a check accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "tests/engine/carve/recording_checks.h"

namespace {

constexpr uint32_t kBlock = 65536;

struct RefSig {
  uint32_t offset;
  std::vector<unsigned char> bytes;
};

// Reference three-way order, written out from the ordering rules.
int ref_compare(const RefSig& a, const RefSig& b) {
  const bool a_empty = a.bytes.empty(), b_empty = b.bytes.empty();
  if (a_empty != b_empty) return a_empty ? -1 : 1;
  if (a.offset != b.offset) return a.offset < b.offset ? -1 : 1;
  const size_t n = std::min(a.bytes.size(), b.bytes.size());
  for (size_t i = 0; i < n; i++)
    if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
  if (a.bytes.size() != b.bytes.size()) return a.bytes.size() > b.bytes.size() ? -1 : 1;
  return 0;
}

// Reference index: a vector of tables, each with 256 vectors of signature
// numbers.
struct RefTable {
  uint32_t key;
  std::array<std::vector<int>, 256> buckets;
};

std::vector<RefTable> ref_build(const std::vector<RefSig>& sigs) {
  // The pending list: stable sort keeps equal signatures in registration order.
  std::vector<int> pending(sigs.size());
  for (size_t i = 0; i < sigs.size(); i++) pending[i] = static_cast<int>(i);
  std::stable_sort(pending.begin(), pending.end(),
                   [&](int a, int b) { return ref_compare(sigs[a], sigs[b]) < 0; });

  std::vector<RefTable> tables;
  auto insert_in_bucket = [&](std::vector<int>& bucket, int s) {
    size_t at = 0;
    while (at < bucket.size() && ref_compare(sigs[bucket[at]], sigs[s]) <= 0) at++;
    bucket.insert(bucket.begin() + static_cast<long>(at), s);
  };
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const int s = *it;
    const RefSig& sig = sigs[s];
    const uint64_t end = static_cast<uint64_t>(sig.offset) + sig.bytes.size();
    if (sig.bytes.empty()) {
      tables.push_back(RefTable{sig.offset, {}});
      insert_in_bucket(tables.back().buckets[0], s);
      continue;
    }
    size_t t = 0;
    while (t < tables.size() && tables[t].key < sig.offset) t++;
    if (t < tables.size() && tables[t].key < end) {
      insert_in_bucket(tables[t].buckets[sig.bytes[tables[t].key - sig.offset]], s);
      continue;
    }
    tables.insert(tables.begin() + static_cast<long>(t), RefTable{sig.offset, {}});
    insert_in_bucket(tables[t].buckets[sig.bytes[0]], s);
  }
  return tables;
}

std::string ref_dump(const std::vector<RefTable>& tables) {
  std::string out;
  for (const RefTable& t : tables) {
    if (!out.empty()) out += ' ';
    out += std::to_string(t.key) + "{";
    bool first_bucket = true;
    for (int b = 0; b < 256; b++) {
      if (t.buckets[b].empty()) continue;
      char hex[8];
      snprintf(hex, sizeof hex, "%s%02X:", first_bucket ? "" : " ", b);
      out += hex;
      first_bucket = false;
      for (size_t i = 0; i < t.buckets[b].size(); i++) out += (i ? "," : "") + std::to_string(t.buckets[b][i]);
    }
    out += "}";
  }
  return out;
}

// Brute force: the signature's bytes lie in the block; an empty one counts
// only where the block's byte at its offset is 0.
bool sig_matches(const RefSig& s, const std::vector<unsigned char>& block) {
  if (s.bytes.empty()) return block[s.offset] == 0;
  return memcmp(block.data() + s.offset, s.bytes.data(), s.bytes.size()) == 0;
}

bool is_prefix(const RefSig& shorter, const RefSig& longer) {
  return shorter.offset == longer.offset && shorter.bytes.size() < longer.bytes.size() &&
         std::equal(shorter.bytes.begin(), shorter.bytes.end(), longer.bytes.begin());
}

// A few bytes and offsets, so that signatures collide, overlap, share
// prefixes and cover each other's key positions often.
const unsigned char kAlphabet[] = {0x00, 0x41, 0x42, 0xFF};
const uint32_t kOffsets[] = {0, 0, 0, 1, 2, 2, 3, 4, 5, 6, 7, 9, 512, 65530, 65533, 65535};

std::vector<RefSig> random_sigs(std::mt19937& rng) {
  std::uniform_int_distribution<int> count_d(1, kRecordingChecks);
  std::uniform_int_distribution<int> pct(0, 99);
  std::uniform_int_distribution<size_t> offset_d(0, std::size(kOffsets) - 1);
  std::uniform_int_distribution<int> len_d(0, 6);
  std::uniform_int_distribution<int> byte_d(0, 3);
  const int n = count_d(rng);
  std::vector<RefSig> sigs;
  while (static_cast<int>(sigs.size()) < n) {
    const int kind = pct(rng);
    RefSig s;
    if (!sigs.empty() && kind < 20) {
      s = sigs[std::uniform_int_distribution<size_t>(0, sigs.size() - 1)(rng)];  // an equal one
    } else if (!sigs.empty() && kind < 35) {
      s = sigs[std::uniform_int_distribution<size_t>(0, sigs.size() - 1)(rng)];  // a prefix
      if (!s.bytes.empty()) s.bytes.resize(std::uniform_int_distribution<size_t>(0, s.bytes.size() - 1)(rng));
    } else if (!sigs.empty() && kind < 50) {
      s = sigs[std::uniform_int_distribution<size_t>(0, sigs.size() - 1)(rng)];  // an extension
      const int more = 1 + len_d(rng) % 3;
      for (int i = 0; i < more; i++) s.bytes.push_back(kAlphabet[byte_d(rng)]);
    } else {
      s.offset = kOffsets[offset_d(rng)];
      const int len = len_d(rng);
      for (int i = 0; i < len; i++) s.bytes.push_back(kAlphabet[byte_d(rng)]);
    }
    // Keep it inside the window the lookup may read.
    const size_t room = kBlock - s.offset;
    if (s.bytes.size() > room) s.bytes.resize(room);
    sigs.push_back(std::move(s));
  }
  return sigs;
}

void random_block(std::mt19937& rng, const std::vector<RefSig>& sigs, std::vector<unsigned char>& block) {
  std::uniform_int_distribution<int> byte_d(0, 3);
  std::uniform_int_distribution<int> pct(0, 99);
  for (size_t i = 0; i < block.size(); i += 4) {
    const uint32_t r = rng();
    memcpy(&block[i], &r, 4);
  }
  // Where the signatures live, use their alphabet so chance matches happen.
  for (uint32_t off : kOffsets)
    for (uint32_t i = off; i < off + 8 && i < kBlock; i++) block[i] = kAlphabet[byte_d(rng)];
  const int plants = pct(rng) % 5;
  for (int p = 0; p < plants; p++) {
    const RefSig& s = sigs[std::uniform_int_distribution<size_t>(0, sigs.size() - 1)(rng)];
    if (s.bytes.empty())
      block[s.offset] = 0;
    else
      memcpy(&block[s.offset], s.bytes.data(), s.bytes.size());
  }
}

// Test that each matching signature is asked exactly once, in the reference
// order (later-registered equal signatures first, longer before its prefix),
// and that the first accepting check ends the lookup with its tally.
TEST(HeaderSigLookupProperty, EveryMatchAskedOnceInOrder) {
  constexpr int kRounds = 160;
  constexpr int kBlocksPerRound = 16;
  std::vector<unsigned char> block(kBlock);
  static file_recovery current, next;
  size_t total_calls = 0, total_stops = 0;
  size_t equal_pairs = 0, prefix_pairs = 0, empty_calls = 0, edge_calls = 0;

  for (int round = 0; round < kRounds; round++) {
    const uint32_t seed = 0x5EED0000u + static_cast<uint32_t>(round);
    SCOPED_TRACE(testing::Message() << "seed 0x" << std::hex << seed);
    std::mt19937 rng(seed);
    const std::vector<RefSig> sigs = random_sigs(rng);
    std::vector<format_tally_t> tallies(sigs.size());
    for (size_t i = 0; i < sigs.size(); i++)
      ASSERT_EQ(header_sig_register(sigs[i].offset, sigs[i].bytes.data(), static_cast<uint32_t>(sigs[i].bytes.size()),
                                    kRecordingCheckFns[i], &tallies[i]),
                0);
    ASSERT_EQ(header_sig_index_pending(), sigs.size());

    const std::vector<RefTable> ref = ref_build(sigs);
    ASSERT_EQ(dump_index(), ref_dump(ref));

    for (int b = 0; b < kBlocksPerRound; b++) {
      SCOPED_TRACE(testing::Message() << "block " << b);
      random_block(rng, sigs, block);

      // First every check refuses: the whole visiting order shows.
      recording_reset();
      file_recovery_clear(&current);
      file_recovery_clear(&next);
      ASSERT_EQ(header_sig_lookup(block.data(), kBlock, 0, &current, &next), nullptr);
      const std::vector<int> calls = recorded_calls;
      total_calls += calls.size();
      for (int c : calls) {
        if (sigs[c].bytes.empty()) empty_calls++;
        if (sigs[c].offset + sigs[c].bytes.size() == kBlock) edge_calls++;
      }

      std::vector<int> want;
      for (const RefTable& t : ref)
        for (int s : t.buckets[block[t.key]])
          if (sig_matches(sigs[s], block)) want.push_back(s);
      ASSERT_EQ(calls, want);

      // No miss and no duplicate, by brute force over all signatures.
      std::vector<int> sorted = calls, matching;
      std::sort(sorted.begin(), sorted.end());
      for (size_t i = 0; i < sigs.size(); i++)
        if (sig_matches(sigs[i], block)) matching.push_back(static_cast<int>(i));
      ASSERT_EQ(sorted, matching);

      // Equal signatures: the later registered first. A signature and its
      // prefix: the longer first.
      std::vector<int> position(sigs.size(), -1);
      for (size_t p = 0; p < calls.size(); p++) position[calls[p]] = static_cast<int>(p);
      for (int i : calls)
        for (int j : calls) {
          if (i < j && ref_compare(sigs[i], sigs[j]) == 0) {
            equal_pairs++;
            EXPECT_LT(position[j], position[i]) << "equal " << i << " " << j;
          }
          if (is_prefix(sigs[i], sigs[j])) {
            prefix_pairs++;
            EXPECT_LT(position[j], position[i]) << "prefix " << i << " " << j;
          }
        }

      // Now let a random subset accept: the lookup stops at the first of
      // them in the same order and names its tally.
      if (calls.empty()) continue;
      recording_reset();
      std::vector<int> accepting;
      for (size_t i = 0; i < sigs.size(); i++)
        if (rng() % 3 == 0) {
          recorded_answers[i] = 1;
          accepting.push_back(static_cast<int>(i));
        }
      int winner = -1;
      for (int c : calls)
        if (recorded_answers[c] != 0) {
          winner = c;
          break;
        }
      file_recovery_clear(&next);
      format_tally_t* found = header_sig_lookup(block.data(), kBlock, 1, &current, &next);
      if (winner < 0) {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(recorded_calls, calls);
      } else {
        total_stops++;
        EXPECT_EQ(found, &tallies[winner]);
        EXPECT_EQ(next.tally, &tallies[winner]);
        const auto stop = std::find(calls.begin(), calls.end(), winner) + 1;
        EXPECT_EQ(recorded_calls, std::vector<int>(calls.begin(), stop));
      }
    }
    header_sig_free_all();
    ASSERT_TRUE(list_is_empty(&first_level_tables));
  }
  recording_reset();
  // The generator must actually exercise the lookup.
  EXPECT_GT(total_calls, static_cast<size_t>(kRounds * kBlocksPerRound));
  EXPECT_GT(total_stops, static_cast<size_t>(kRounds));
  EXPECT_GT(equal_pairs, 100u);
  EXPECT_GT(prefix_pairs, 100u);
  EXPECT_GT(empty_calls, 100u);
  EXPECT_GT(edge_calls, 10u);
  printf("lookup property: %zu checks asked, %zu stops, %zu equal pairs, %zu prefix pairs, "
         "%zu empty-signature checks, %zu at the window's end\n",
         total_calls, total_stops, equal_pairs, prefix_pairs, empty_calls, edge_calls);
}

}  // namespace
