// Hostile input for every built format module: each registered signature is
// followed by zeros, by 0xFF and by seeded random bytes; its header check
// runs on the engine's buffer with a guard page after it, its block checks
// run on two-block windows with a guard page after them, and its final-size
// check runs on the kept file cut at many lengths. A crash, a read past a
// buffer (the guard page or the sanitizers catch it), a hang or a size
// beyond the carved bytes is a fault. Modules join this sweep by being
// reachable from the descriptor table with a register function.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <type_traits>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

// A hang guard, not a speed test: one case is a handful of small checks.
constexpr double kCaseSecondsLimit = 60.0;

// Every field of a record but its format state (the last member), which is
// no plain bytes: what a refusing header check must leave as it was.
static_assert(std::is_standard_layout<file_recovery>::value, "a record's fields are plain bytes in order");
constexpr size_t kPlainBytes = offsetof(file_recovery, state);

const uint32_t kBlockSizes[] = {512, 4096, 65536};
const size_t kCutLengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 16, 24, 100, 511, 512, 513, 4095, 4096, 65535, 65536};

std::vector<uint8_t> fill_kind(int kind, size_t n) {
  if (kind == 0) return std::vector<uint8_t>(n, 0x00);
  if (kind == 1) return std::vector<uint8_t>(n, 0xFF);
  return kit_random_bytes(n, static_cast<uint32_t>(kind) * 7919u);
}

std::string kind_name(int kind) {
  if (kind == 0) return "zeros";
  if (kind == 1) return "0xFF";
  return "random seed " + std::to_string(kind);
}

struct Built {
  const format_descriptor_t* d;
  std::vector<kit_signature_t> sigs;
};

std::vector<Built> built_modules() {
  std::vector<Built> out;
  // Only the rows of the enable list are ever registered by a run; the
  // descriptors after them (headerless text, MFT records) never are.
  for (size_t i = 0; i < format_enable_count; i++) {
    const format_descriptor_t* d = format_descriptors_all[i];
    if (d->register_fn == nullptr || d == &format_custom) continue;
    out.push_back({d, kit_signatures_of(d)});
  }
  return out;
}

// Test that the sweep reaches the modules built so far: every one of them
// registers at least one signature.
TEST(HostileSweepTest, FindsBuiltModules) {
  const std::vector<Built> built = built_modules();
  for (const Built& b : built) {
    EXPECT_FALSE(b.sigs.empty()) << b.d->ext << " registers nothing";
  }
}

// Test that no header, block or final-size check of a built module crashes,
// reads outside its buffers, hangs, or sizes a file beyond its carved bytes
// on hostile input.
// One test per built module of the catalogue, so the sweep runs in
// parallel. gtest evaluates the list when it registers the tests, after
// every descriptor is initialised.
std::vector<size_t> BuiltIndices() {
  std::vector<size_t> out;
  for (size_t i = 0; i < format_enable_count; i++)
    if (format_descriptors_all[i]->register_fn != nullptr && format_descriptors_all[i] != &format_custom)
      out.push_back(i);
  return out;
}

class HostileSweep : public ::testing::TestWithParam<size_t> {};

// Test that the sweep takes every registrable row of the catalogue but the
// user's own signatures: a row without a register function would escape it.
TEST(HostileSweepTest, SweepCoversEveryRegistrableRow) { EXPECT_EQ(BuiltIndices().size() + 1, format_enable_count); }

TEST_P(HostileSweep, ChecksSurviveHostileInput) {
  ScopedLogMute mute;
  const format_descriptor_t* d = format_descriptors_all[GetParam()];
  const Built b{d, kit_signatures_of(d)};
  size_t cases = 0;
  {
    const std::vector<format_enable_t> list = kit_enable_list({b.d});
    // Signatures whose header checks hand the file the same block and
    // final-size checks (or that all refuse) would put those same checks
    // through the same fills again: after the first of them, per fill and
    // block size, only the header check runs. Modules with dozens of first
    // lines (text) stay cheap this way.
    struct Swept {
      block_check_fn block;
      file_check_fn final_size;
      int kind;
      uint32_t bs;
    };
    std::vector<Swept> swept;
    for (size_t s = 0; s < b.sigs.size(); s++) {
      const kit_signature_t& sig = b.sigs[s];
      for (int kind = 0; kind < 8; kind++) {
        for (uint32_t bs : kBlockSizes) {
          SCOPED_TRACE(std::string(b.d->ext) + " signature " + std::to_string(s) + ", " + kind_name(kind) +
                       ", block size " + std::to_string(bs));
          const auto t0 = std::chrono::steady_clock::now();
          cases++;
          // The signature, then the fill, over four blocks and the header window.
          std::vector<uint8_t> content = fill_kind(kind, 4 * static_cast<size_t>(bs) + 65536);
          ASSERT_LE(sig.offset + sig.magic.size(), content.size());
          if (!sig.magic.empty()) memcpy(content.data() + sig.offset, sig.magic.data(), sig.magic.size());

          // A refused header leaves the new record as it was: every field
          // of it filled with a pattern, and no format state.
          file_recovery next{};
          memset(static_cast<void*>(&next), 0x5A, kPlainBytes);
          next.location.start = 0x100000;
          next.tally = nullptr;
          next.blocksize = bs;
          unsigned char before[kPlainBytes];
          memcpy(before, &next, kPlainBytes);
          const int r = kit_header_check(sig.check, content, bs, &next, fill_kind(kind + 1, bs));
          const Swept key{r != 0 ? next.block_check : nullptr, r != 0 ? next.file_check : nullptr, kind, bs};
          bool seen = false;
          for (const Swept& w : swept) {
            seen = seen || (w.block == key.block && w.final_size == key.final_size && w.kind == key.kind &&
                            w.bs == key.bs);
          }
          if (r == 0) {
            EXPECT_EQ(memcmp(before, &next, kPlainBytes), 0) << "a refusing header check changed the record";
            EXPECT_TRUE(next.state.empty()) << "a refusing header check left a format state";
          }
          if (seen) continue;
          swept.push_back(key);
          if (r == 0) {
            EXPECT_EQ(memcmp(before, &next, kPlainBytes), 0) << "a refusing header check changed the record";
            EXPECT_TRUE(next.state.empty()) << "a refusing header check left a format state";
          } else {
            ASSERT_NE(next.ext, nullptr) << "an accepting header check set no extension";
            EXPECT_EQ(next.blocksize, bs) << "clearing must keep the block size";
            // The same header met while another file is in progress: a JPEG,
            // a Fuji raw file, or a file of this format, each carrying this
            // record's callbacks over the hostile bytes as its kept copy.
            // The file in progress is then asked whether it holds the header
            // (its holds read that copy), while carved and once complete.
            FILE* carried = scratch_file();
            ASSERT_NE(carried, nullptr);
            ASSERT_EQ(fwrite(content.data(), 1, content.size(), carried), content.size());
            for (const format_descriptor_t* in_progress : {&format_jpg, &format_raf, b.d}) {
              SCOPED_TRACE(std::string("while carving ") + in_progress->ext);
              format_tally_t tally{0, 0, in_progress};
              file_recovery cur = kit_copy_record(next);
              cur.tally = &tally;
              cur.stream = carried;
              cur.size = content.size();
              file_recovery again{};
              file_recovery_clear(&again);
              const int r2 = kit_header_check(sig.check, content, bs, &again, fill_kind(kind + 1, bs));
              if (r2 != 0) {
                EXPECT_NE(again.ext, nullptr);
              }
              if (cur.holds != nullptr) {
                for (uint64_t at : {uint64_t{bs}, uint64_t{content.size() / 2}, uint64_t{content.size()}}) {
                  const hold_t h = cur.holds(&cur, at, in_progress, content.data(), bs);
                  EXPECT_TRUE(h == HOLD_NONE || h == HOLD_CLAIM || h == HOLD_PROOF);
                  const hold_t done = cur.holds(&cur, at, in_progress, nullptr, 0);
                  EXPECT_TRUE(done == HOLD_NONE || done == HOLD_CLAIM || done == HOLD_PROOF);
                }
              }
            }
            fclose(carried);
            // The kept file cut at many lengths.
            for (size_t cut : kCutLengths) {
              if (cut > content.size()) continue;
              SCOPED_TRACE("cut at " + std::to_string(cut));
              const std::vector<uint8_t> part(content.begin(), content.begin() + cut);
              EXPECT_LE(kit_final_size(next, part), cut) << "final size beyond the carved bytes";
            }
          }
          // Carving it as the engine does: block checks on two-block windows.
          for (uint32_t misalign : {0u, 1u}) {
            const kit_carve_t c = kit_carve(list.data(), content, 0, bs, misalign);
            EXPECT_LE(c.final_size, c.carved) << "final size beyond the carved bytes";
            if (c.recognised) {
              EXPECT_FALSE(c.ext.empty());
            }
          }
          const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          EXPECT_LT(secs, kCaseSecondsLimit) << "hang guard";
        }
      }
    }
  }
  EXPECT_GT(cases, 0u);
}

std::string SweepName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = "i" + std::to_string(info.param) + "_";
  for (const char* p = format_descriptors_all[info.param]->ext; *p; p++)
    name += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileSweep, ::testing::ValuesIn(BuiltIndices()), SweepName);

}  // namespace
