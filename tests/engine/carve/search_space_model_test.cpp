// Model-based random tests of the search space: every operation runs on the
// real list and on a byte bitset with a map of marks, and after every step
// the list must be sorted, non-overlapping, inside the partition and hold
// exactly the model's bytes and marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/search_space.h"

namespace {

format_tally_t g_tallies[3] = {};

struct Model {
  uint64_t first = 0;
  uint64_t last = 0;
  std::vector<bool> present;  // index = offset - first
  std::map<uint64_t, format_tally_t*> marks;

  bool has(uint64_t off) const { return off >= first && off <= last && present[off - first]; }
  void set(uint64_t a, uint64_t b, bool v) {
    for (uint64_t o = a; o <= b; o++) present[o - first] = v;
  }
  // Smallest present byte at or after off; false when none.
  bool next_present(uint64_t off, uint64_t* out) const {
    for (uint64_t o = off < first ? first : off; o <= last; o++) {
      if (present[o - first]) {
        *out = o;
        return true;
      }
    }
    return false;
  }
};

class SpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { alloc_data_head_init(&space_); }
  void TearDown() override { location_free(&space_); }

  // Compares the list with the model and checks the invariants.
  void Verify(const Model& m, const std::string& step) {
    std::string why;
    ASSERT_TRUE(sp_check_invariants(&space_, m.first, m.last, &why)) << step << ": " << why;
    std::vector<bool> got(m.present.size(), false);
    std::map<uint64_t, format_tally_t*> marks;
    list_for_each(pos, &space_.list) {
      alloc_data_t* x = alloc_data_of(pos);
      for (uint64_t o = x->start; o <= x->end; o++) got[o - m.first] = true;
      if (x->tally != nullptr) marks[x->start] = x->tally;
    }
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_EQ(got[i], m.present[i]) << step << ": byte " << (m.first + i) << " differs";
    ASSERT_EQ(marks, m.marks) << step << ": marks differ";
  }

  alloc_data_t space_;
};

// A random run of absent bytes inside [first, last]; false when none.
bool random_hole(const Model& m, std::mt19937_64& rng, uint64_t* a, uint64_t* b) {
  for (int tries = 0; tries < 20; tries++) {
    uint64_t o = m.first + rng() % (m.last - m.first + 1);
    if (m.has(o)) continue;
    uint64_t e = o;
    const uint64_t want = 1 + rng() % 300;
    while (e < m.last && !m.has(e + 1) && e - o + 1 < want) e++;
    *a = o;
    *b = e;
    return true;
  }
  return false;
}

// The model of alignment: each maximal run of bytes starts at its first grid
// point and ends at the end of its last whole block, except that the run
// holding the partition's last remaining byte keeps its end. A mark survives
// when its start is on the grid and its byte is still present.
void model_align(Model& m, uint32_t bs, uint64_t offset) {
  const uint64_t r = offset % bs;
  auto phase = [&](uint64_t x) { return (x % bs + bs - r) % bs; };
  uint64_t top = 0;
  bool any = false;
  for (uint64_t o = m.last + 1; o-- > m.first;) {
    if (m.has(o)) {
      top = o;
      any = true;
      break;
    }
  }
  if (!any) return;
  std::vector<bool> out(m.present.size(), false);
  uint64_t o = m.first;
  while (o <= m.last) {
    if (!m.has(o)) {
      o++;
      continue;
    }
    uint64_t a = o, b = o;
    while (b < m.last && m.has(b + 1)) b++;
    const uint64_t a2 = a + (phase(a) == 0 ? 0 : bs - phase(a));
    uint64_t b2 = b;
    bool keep = true;
    if (b != top) {
      const uint64_t p = phase(b + 1);
      if (p != 0) {
        if (b < p) keep = false;
        else b2 = b - p;
      }
    }
    if (keep && a2 <= b2)
      for (uint64_t x = a2; x <= b2; x++) out[x - m.first] = true;
    o = b + 1;
  }
  m.present = out;
  for (auto it = m.marks.begin(); it != m.marks.end();) {
    if (phase(it->first) != 0 || !m.has(it->first)) it = m.marks.erase(it);
    else ++it;
  }
}

// Test that random sequences of cuts, give-backs, header marks and
// alignments keep the search space equal to the bitset model, with the
// invariants holding after every step.
TEST_F(SpaceTest, RandomOperationsMatchBitsetModel) {
  const uint32_t kBlockSizes[] = {1, 3, 8, 16, 64, 512};
  for (uint32_t seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    location_free(&space_);
    Model m;
    m.first = rng() % 700;
    m.last = m.first + 1500 + rng() % 2000;
    m.present.assign(m.last - m.first + 1, true);
    list_add_tail(&[&] {
      auto* e = static_cast<alloc_data_t*>(calloc(1, sizeof(alloc_data_t)));
      e->start = m.first;
      e->end = m.last;
      e->has_data = 1;
      return e;
    }()->list, &space_.list);
    ASSERT_NO_FATAL_FAILURE(Verify(m, "start"));

    for (int step = 0; step < 250; step++) {
      const int op = static_cast<int>(rng() % 100);
      std::string name;
      if (op < 40) {
        // Cut a block at a present byte, sometimes with a wrong element hint.
        uint64_t o;
        if (!m.next_present(m.first + rng() % (m.last - m.first + 1), &o)) continue;
        const uint32_t bs = kBlockSizes[rng() % 6];
        alloc_data_t* hint = (rng() % 3 == 0) ? sp_first(&space_) : sp_find_element(&space_, o);
        alloc_data_t* holder = sp_find_element(&space_, o);
        uint64_t len = bs;
        if (holder->end - o + 1 < len) len = holder->end - o + 1;
        name = "cut " + std::to_string(o) + "+" + std::to_string(bs);
        uint64_t pos_off = o;
        alloc_data_t* pos = hint;
        ASSERT_TRUE(file_block_remove_from_sp(&space_, &pos, &pos_off, bs)) << name;
        for (uint64_t x = o; x < o + len; x++) ASSERT_TRUE(m.has(x)) << name;
        m.set(o, o + len - 1, false);
        m.marks.erase(o);
        uint64_t expect;
        if (m.next_present(o + len, &expect)) {
          ASSERT_NE(pos, &space_) << name;
          EXPECT_EQ(pos_off, expect) << name;
          EXPECT_TRUE(pos->start <= pos_off && pos_off <= pos->end) << name;
        } else {
          EXPECT_EQ(pos, &space_) << name << ": position should be at the head";
        }
      } else if (op < 60) {
        uint64_t a, b;
        if (!random_hole(m, rng, &a, &b)) continue;
        // Now and then the range also covers present bytes around the hole.
        if (rng() % 4 == 0) {
          if (a > m.first) a -= 1 + rng() % std::min<uint64_t>(a - m.first, 40);
          if (b < m.last) b += 1 + rng() % std::min<uint64_t>(m.last - b, 40);
        }
        name = "give back " + std::to_string(a) + "-" + std::to_string(b);
        sp_give_back(&space_, a, b);
        m.set(a, b, true);
      } else if (op < 72) {
        uint64_t a, b;
        if (!random_hole(m, rng, &a, &b)) continue;
        format_tally_t* t = &g_tallies[rng() % 3];
        name = "give back marked " + std::to_string(a) + "-" + std::to_string(b);
        sp_give_back_marked(&space_, a, b, t);
        m.set(a, b, true);
        m.marks[a] = t;
      } else if (op < 92) {
        uint64_t o;
        if (!m.next_present(m.first + rng() % (m.last - m.first + 1), &o)) continue;
        format_tally_t* t = &g_tallies[rng() % 3];
        name = "mark " + std::to_string(o);
        alloc_data_t* e = sp_find_element(&space_, o);
        alloc_data_t* got = sp_split_at_header(e, o, t);
        ASSERT_EQ(got->start, o) << name;
        ASSERT_EQ(got->tally, t) << name;
        m.marks[o] = t;
      } else if (op < 95) {
        // Take a random stretch out, whatever elements hold it: its marks
        // go with the bytes, and a mark whose byte stays keeps it.
        const uint64_t a = m.first + rng() % (m.last - m.first + 1);
        const uint64_t b = std::min<uint64_t>(m.last, a + rng() % 400);
        name = "take " + std::to_string(a) + "-" + std::to_string(b);
        sp_take(&space_, a, b);
        m.set(a, b, false);
        for (auto it = m.marks.begin(); it != m.marks.end();) {
          if (it->first >= a && it->first <= b) it = m.marks.erase(it);
          else ++it;
        }
      } else if (op < 97) {
        const uint32_t bs = 1u << (rng() % 9);
        const uint64_t off = rng() % 5000;
        name = "align " + std::to_string(bs) + " at " + std::to_string(off);
        sp_align_blocks(&space_, bs, off);
        model_align(m, bs, off);
      } else {
        // The guess agrees with every marked start.
        uint64_t off = 0;
        const uint32_t bs = sp_guess_blocksize(&space_, 1, &off);
        name = "guess";
        for (const auto& mk : m.marks) ASSERT_EQ(mk.first % bs, off % bs) << name;
        if (bs < 65536 && !m.marks.empty()) {
          // ...and no larger power of two would.
          bool all_agree = true;
          const uint64_t r2 = m.marks.begin()->first % (bs * 2ull);
          for (const auto& mk : m.marks) all_agree = all_agree && (mk.first % (bs * 2ull) == r2);
          EXPECT_FALSE(all_agree && sp_first(&space_)->start % (bs * 2ull) == r2) << name;
        }
      }
      ASSERT_NO_FATAL_FAILURE(Verify(m, "step " + std::to_string(step) + " " + name));
    }
  }
}

// Carves random files out of the space block by block, as the carving loop
// does, then either trims each to a random final size or gives it back
// whole, checking the file's ranges, the bytes that went back and the
// header mark.
TEST_F(SpaceTest, RandomFilesTrimAndGiveBackMatchModel) {
  for (uint32_t seed = 1; seed <= 150; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed * 7919);
    location_free(&space_);
    const uint32_t bs = 1u << (2 + rng() % 5);
    Model m;
    m.first = bs * (rng() % 8);
    m.last = m.first + bs * (60 + rng() % 100) - 1;
    m.present.assign(m.last - m.first + 1, true);
    auto* whole = static_cast<alloc_data_t*>(calloc(1, sizeof(alloc_data_t)));
    whole->start = m.first;
    whole->end = m.last;
    whole->has_data = 1;
    list_add_tail(&whole->list, &space_.list);

    for (int round = 0; round < 12; round++) {
      // Start a file at a present block start.
      uint64_t o;
      if (!m.next_present(m.first + (rng() % ((m.last - m.first + 1) / bs)) * bs, &o)) break;
      file_recovery fr;
      fr = file_recovery{};
      file_recovery_clear(&fr);
      fr.tally = &g_tallies[round % 3];
      fr.location.start = o;
      alloc_data_t* pos = sp_find_element(&space_, o);
      uint64_t pos_off = o;
      std::vector<uint64_t> file_bytes;  // in carving order
      const int nblocks = 1 + static_cast<int>(rng() % 20);
      for (int i = 0; i < nblocks && pos != &space_; i++) {
        alloc_data_t* holder = sp_find_element(&space_, pos_off);
        uint64_t len = std::min<uint64_t>(bs, holder->end - pos_off + 1);
        const uint64_t at = pos_off;
        location_append(&fr.location, at, len, 1);
        ASSERT_TRUE(file_block_remove_from_sp(&space_, &pos, &pos_off, bs));
        m.set(at, at + len - 1, false);
        m.marks.erase(at);
        for (uint64_t x = at; x < at + len; x++) file_bytes.push_back(x);
        fr.size += len;
      }
      ASSERT_NO_FATAL_FAILURE(Verify(m, "after carving round " + std::to_string(round)));
      // The block list covers exactly the carved bytes, in order, merged.
      {
        std::vector<uint64_t> listed;
        alloc_data_t* before = nullptr;
        list_for_each(p, &fr.location.list) {
          alloc_data_t* r = alloc_data_of(p);
          if (before != nullptr) {
            ASSERT_NE(before->end + 1, r->start) << "touching ranges not merged";
          }
          for (uint64_t x = r->start; x <= r->end; x++) listed.push_back(x);
          before = r;
        }
        ASSERT_EQ(listed, file_bytes);
      }

      if (rng() % 3 == 0) {
        location_give_back(&fr, &space_);
        ASSERT_TRUE(sp_is_empty(&fr.location));
        for (uint64_t x : file_bytes) m.set(x, x, true);
        m.marks[file_bytes.front()] = fr.tally;
        ASSERT_NO_FATAL_FAILURE(Verify(m, "give back round " + std::to_string(round)));
        continue;
      }

      // Trim to a random final size.
      const uint64_t final_size = 1 + rng() % file_bytes.size();
      fr.size = final_size;
      const uint64_t ranges_before = sp_count(&fr.location);
      const int trimmed = location_trim_to_size(&fr, &space_, bs);
      // Kept: the bytes up to the size rounded up to whole blocks of the
      // range that crosses it (never past that range).
      std::vector<uint64_t> kept;
      list_for_each(p, &fr.location.list) {
        alloc_data_t* r = alloc_data_of(p);
        for (uint64_t x = r->start; x <= r->end; x++) kept.push_back(x);
      }
      ASSERT_GE(kept.size(), final_size);
      ASSERT_LT(kept.size(), final_size + bs);
      ASSERT_TRUE(std::equal(kept.begin(), kept.end(), file_bytes.begin())) << "kept is not a prefix";
      // The result says whether whole ranges went back.
      EXPECT_EQ(trimmed != 0, sp_count(&fr.location) < ranges_before);
      for (size_t i = kept.size(); i < file_bytes.size(); i++) m.set(file_bytes[i], file_bytes[i], true);
      ASSERT_NO_FATAL_FAILURE(Verify(m, "trim round " + std::to_string(round)));
      location_free(&fr.location);
    }
  }
}

}  // namespace
