// The helpers the format modules share: the forward search, the footer
// trims with and without a line end, the "sit" header check and the record
// walk of block checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/registry.h"
#include "formats/format_helpers.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Test the search: first match wins, a needle at the first byte or exactly
// at the last start is found, the last start bounds the search, and a
// buffer shorter than the needle is never read.
TEST(MemSearchTest, Positions) {
  struct Case {
    const char* hay;
    const char* needle;
    int expected;  // index, -1 none
  } cases[] = {
      {"abcabc", "abc", 0}, {"xxabcabc", "abc", 2}, {"xxxxab", "ab", 4}, {"xxxxa", "ab", -1},
      {"ab", "abc", -1},    {"aaab", "aab", 1},     {"abc", "abc", 0},   {"ABC", "abc", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hay) + " / " + c.needle);
    const uint32_t hn = static_cast<uint32_t>(strlen(c.hay)), nn = static_cast<uint32_t>(strlen(c.needle));
    // The haystack sits right before a guard page: reading one byte past it faults.
    GuardedBuffer g(0, hn);
    memcpy(g.data(), c.hay, hn);
    const uint64_t r = mem_search(byte_view(g.data(), hn), c.needle, nn);
    if (c.expected < 0) {
      EXPECT_EQ(r, byte_view::npos);
    } else {
      EXPECT_EQ(r, static_cast<uint64_t>(c.expected));
    }
  }
  // An explicit last start before the second occurrence finds only the first.
  const byte_view hay(u("..AB..AB"), 8);
  EXPECT_EQ(mem_search(hay, "AB", 2, 5), 2u);
  EXPECT_EQ(mem_search(hay, "AB", 2, 1), byte_view::npos);
  // A last start past the buffer's last window is held to the buffer.
  GuardedBuffer g(0, 4);
  memcpy(g.data(), "xxAB", 4);
  EXPECT_EQ(mem_search(byte_view(g.data(), 4), "ABC", 3, 3), byte_view::npos);
  EXPECT_EQ(mem_search(byte_view(g.data(), 4), "AB", 2, UINT64_MAX), 2u);
  // A shorter haystack: none, whatever its pointer.
  EXPECT_EQ(mem_search(byte_view(nullptr, 2), "abc", 3), byte_view::npos);
}

struct TrimCase {
  const char* name;
  std::string file;
  uint64_t expected;
};

// Test the footer-and-line-end trim on a kept file: the size ends after the
// last footer and one LF, CR LF or CR; a blank after the footer is cut with
// everything after it; no footer rejects.
TEST(TrimToFooterTest, LineEnds) {
  const std::string head = "%PDF-1.4\nbody\n%%EOF";
  const TrimCase cases[] = {
      {"LF", head + "\ngarbage", head.size() + 1},
      {"CR LF", head + "\r\ngarbage", head.size() + 2},
      {"CR alone", head + "\rgarbage", head.size() + 1},
      {"CR CR", head + "\r\rgarbage", head.size() + 1},
      {"blank", head + " \n", head.size()},
      {"at the end", head, head.size()},
      {"CR at the end", head + "\r", head.size() + 1},
      {"two markers", head + "\nupdate\n%%EOF\n", head.size() + 14},
      {"none", "%PDF-1.4\nno marker at all\n", 0},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery fr = kit_blank_record();
    fr.file_check = [](file_recovery* f) {
      const unsigned char m[4] = {'%', 'E', 'O', 'F'};
      trim_to_footer_and_eol(f, m, 4);
    };
    EXPECT_EQ(kit_final_size(fr, bytes_of(c.file)), c.expected);
  }
}

// Test the engineering-model footer: cut one byte after the last
// #END_OF_UGC, rejected without it.
TEST(UgcFooterTest, CutAfterLastFooter) {
  file_recovery fr = kit_blank_record();
  fr.file_check = final_size_ugc_footer;
  const std::string one = "#UGC:2 MODEL 1\nbody\n#END_OF_UGC\n";
  EXPECT_EQ(kit_final_size(fr, bytes_of(one + std::string(700, 'z'))), one.size());
  const std::string two = one + "more\n#END_OF_UGC\r";
  EXPECT_EQ(kit_final_size(fr, bytes_of(two + std::string(3000, '\0'))), two.size());
  EXPECT_EQ(kit_final_size(fr, bytes_of("#UGC:2 MODEL 1\nbody without an end\n")), 0u);
}

// Test the shared "sit" check: it accepts on the signature alone, sets
// only the extension and keeps the block size.
TEST(SitHeaderTest, AcceptsWithExtensionOnly) {
  file_recovery next = kit_blank_record();
  next.expected_size = 77;
  next.min_size = 5;
  const std::vector<uint8_t> block = bytes_of("SIT!\x00\x01");
  ASSERT_EQ(kit_header_check(header_check_sit, block, 4096, &next), 1);
  EXPECT_STREQ(next.ext, "sit");
  EXPECT_EQ(next.expected_size, 0u);
  EXPECT_EQ(next.min_size, 0u);
  EXPECT_EQ(next.block_check, nullptr);
  EXPECT_EQ(next.file_check, nullptr);
  EXPECT_EQ(next.renamer, nullptr);
  EXPECT_EQ(next.blocksize, 4096u);
}

// A record kind for the walk: "RK" then a little-endian u16 total length.
bool rk_head(byte_view head, uint64_t* length) {
  if (head.size != 4 || !head.equals_text(0, "RK")) return false;
  *length = head.le16(2);
  return true;
}
const record_walk_t kRk = {4, rk_head};

// Test the record walk over a stream of records cut into blocks: it follows
// the records across blocks, ends at the first bad head, passes over heads
// that left the window, waits for heads that end past it, and refuses to
// loop on a zero length.
TEST(RecordWalkTest, FollowsRecords) {
  const uint32_t bs = 512;
  // Records of varied lengths, then a foreign byte pattern at `end`.
  std::vector<uint8_t> file;
  for (int i = 0; i < 40; i++) {
    const uint16_t len = static_cast<uint16_t>(30 + 37 * i % 300);
    const size_t at = file.size();
    file.resize(at + len, static_cast<uint8_t>(i));
    file[at] = 'R';
    file[at + 1] = 'K';
    put_le16(file, at + 2, len);
  }
  const uint64_t end = file.size();
  file.resize(file.size() + 3 * bs, 'x');
  file_recovery fr = kit_blank_record();
  fr.expected_size = 0;
  std::vector<uint8_t> window(2 * bs, 0);
  int result = BLOCK_CONTINUE;
  uint64_t size = 0;
  for (; size + bs <= file.size(); size += bs) {
    if (size >= bs) memcpy(window.data(), file.data() + size - bs, bs);
    memcpy(window.data() + bs, file.data() + size, bs);
    fr.size = size;
    result = record_walk_block(byte_view(window.data(), 2 * bs), &fr, &kRk);
    if (result != BLOCK_CONTINUE) break;
  }
  EXPECT_EQ(result, BLOCK_COMPLETE);
  EXPECT_EQ(fr.expected_size, end);
  // The first window that held the bad head with a byte after it ended the walk.
  EXPECT_LT(end + 4, size + bs);
  EXPECT_GE(end + 4, size);

  // A head behind the window is not tested.
  fr.size = 10 * bs;
  fr.expected_size = 2 * bs;
  std::vector<uint8_t> junk(2 * bs, 'x');
  EXPECT_EQ(record_walk_block(byte_view(junk.data(), 2 * bs), &fr, &kRk), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, 2 * bs);
  // A head whose last byte is the window's last: the next block tests it.
  fr.expected_size = fr.size + bs - 4;
  EXPECT_EQ(record_walk_block(byte_view(junk.data(), 2 * bs), &fr, &kRk), BLOCK_CONTINUE);
  // A zero length cannot move the walk on: the file ends there.
  std::vector<uint8_t> zero(2 * bs, 0);
  memcpy(zero.data() + bs, "RK\0\0", 4);
  fr.expected_size = fr.size;
  EXPECT_EQ(record_walk_block(byte_view(zero.data(), 2 * bs), &fr, &kRk), BLOCK_COMPLETE);
  EXPECT_EQ(fr.expected_size, fr.size);
  // A saturated offset is never reached and never wraps.
  fr.expected_size = UINT64_MAX;
  EXPECT_EQ(record_walk_block(byte_view(zero.data(), 2 * bs), &fr, &kRk), BLOCK_CONTINUE);
}

}  // namespace
