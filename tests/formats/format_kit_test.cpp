// The format kit: readers at buffer edges and huge offsets, the two-block
// window helpers and searches, saturating sums, ASCII classes, and the descriptor table
// that every module compiles against.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "formats/format_kit.h"
#include "engine/common/byte_view.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

// Test that the readers read whole fields only: at len-4 a u32 is there,
// at len-3 it is not, and offsets near 2^32 and 2^64 never wrap around.
TEST(FormatKitTest, ReadersAtEdges) {
  const uint8_t b[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  struct Row {
    const char* name;
    uint64_t got, want;
  } rows[] = {
      {"le32 at len-4", byte_view(b, 8).le32(4), 0x88776655u},
      {"be32 at len-4", byte_view(b, 8).be32(4), 0x55667788u},
      {"le32 at len-3", byte_view(b, 8).le32(5), 0},
      {"le16 at len-2", byte_view(b, 8).le16(6), 0x8877u},
      {"be16 at len-1", byte_view(b, 8).be16(7), 0},
      {"le64 whole", byte_view(b, 8).le64(0), 0x8877665544332211ull},
      {"be64 at 1", byte_view(b, 8).be64(1), 0},
      {"le32 at 2^32", byte_view(b, 8).le32(0x100000000ull), 0},
      {"le32 at 2^32+4", byte_view(b, 8).le32(0x100000004ull), 0},
      {"be32 at 2^64-2", byte_view(b, 8).be32(UINT64_MAX - 1), 0},
      {"le64 at 2^64-1", byte_view(b, 8).le64(UINT64_MAX), 0},
      {"le32 of a length near 2^64", byte_view(b, UINT64_MAX).le32(4), 0x88776655u},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
  EXPECT_TRUE(byte_view(b, 8).equals(6, "\x77\x88", 2));
  EXPECT_FALSE(byte_view(b, 8).equals(7, "\x88\x00", 2));
  EXPECT_FALSE(byte_view(b, 8).equals(UINT64_MAX, "\x11", 1));
}

// Test where file offsets lie in the window of a block check: window byte i
// is file byte size - half + i.
TEST(FormatKitTest, WindowLocate) {
  struct Row {
    const char* name;
    uint64_t size;
    uint32_t buf_size;
    uint64_t off, len;
    window_place_t want;
    uint32_t index;
  } rows[] = {
      {"first byte of the new block", 4096, 8192, 4096, 12, WINDOW_INSIDE, 4096},
      {"first byte of the previous block", 4096, 8192, 0, 12, WINDOW_INSIDE, 0},
      {"ends on the window's last byte", 4096, 8192, 8192 - 12, 12, WINDOW_INSIDE, 8192 - 12},
      {"one byte past the window", 4096, 8192, 8192 - 11, 12, WINDOW_AHEAD, 0},
      {"behind the window", 8192, 8192, 4095, 12, WINDOW_BEHIND, 0},
      {"first block of a file: before the file", 0, 1024, 0, 8, WINDOW_INSIDE, 512},
      {"far ahead", 0, 1024, 1u << 30, 8, WINDOW_AHEAD, 0},
      {"offset near 2^64", 4096, 8192, UINT64_MAX - 3, 12, WINDOW_AHEAD, 0},
      {"beyond 4 GiB", 0x100000000ull + 512, 1024, 0x100000000ull + 600, 4, WINDOW_INSIDE, 600},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t index = 0xDEAD;
    EXPECT_EQ(window_locate(r.size, r.buf_size, r.off, r.len, &index), r.want);
    if (r.want == WINDOW_INSIDE) {
      EXPECT_EQ(index, r.index);
    }
  }
}

// Test the way between window indexes and file offsets at the window's
// edges: window byte i is file byte size - half + i, the new block runs from
// size to the window's end, and a search never starts before the window or
// before the file's first byte.
TEST(FormatKitTest, WindowOffsets) {
  constexpr uint64_t k4G = 0x100000000ull;
  struct Row {
    const char* name;
    uint64_t size;
    uint32_t buf_size;
    uint64_t first_offset;  // the window's first byte that is the file's
    uint64_t end_offset;    // just past the new block
    uint64_t start_index;   // where a search from file offset 0 starts
    uint64_t new_block;     // bytes in the new block
  } rows[] = {
      {"inside a file", 4096, 8192, 0, 8192, 0, 4096},
      {"a file's first window", 0, 8192, 0, 4096, 4096, 4096},
      {"a file shorter than a block", 3, 16, 0, 11, 5, 8},
      {"beyond 4 GiB", k4G + 512, 1024, k4G, k4G + 1024, 0, 512},
      {"odd buf_size", 64, 17, 56, 72, 0, 8},
      {"empty window", 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery fr{};
    fr.size = r.size;
    std::vector<unsigned char> buf(r.buf_size + 1);
    EXPECT_EQ(window_first_offset(&fr, r.buf_size), r.first_offset);
    EXPECT_EQ(window_end_offset(&fr, r.buf_size), r.end_offset);
    EXPECT_EQ(window_search_start(&fr, r.buf_size, 0), r.start_index);
    EXPECT_EQ(window_file_offset(&fr, r.buf_size, r.start_index), r.first_offset);
    EXPECT_EQ(window_index(&fr, r.buf_size, r.first_offset), r.start_index);
    // The new block ends where the window's end offset says.
    EXPECT_EQ(window_file_offset(&fr, r.buf_size, r.buf_size / 2 + r.new_block), r.end_offset);
    const byte_view block = window_new_block(buf.data(), r.buf_size);
    EXPECT_EQ(block.size, r.new_block);
    if (r.new_block != 0) {
      EXPECT_EQ(block.data, buf.data() + r.buf_size / 2);
    }
    // Past the window, and an offset whose index would wrap.
    EXPECT_GT(window_search_start(&fr, r.buf_size, r.end_offset + 2), r.buf_size);
    EXPECT_GT(window_search_start(&fr, r.buf_size, UINT64_MAX - 1), r.buf_size);
  }
  // The first window's front half maps to offsets no file reaches.
  file_recovery first{};
  EXPECT_GT(window_file_offset(&first, 8192, 0), uint64_t{1} << 63);
}

// Test window_find and window_find_if at the window's edges. The window
// sits in a guarded buffer, so one byte read past it faults; each row puts
// the needle at window index at (or its first cut bytes) and says which
// file offset the search must answer.
TEST(FormatKitTest, WindowFind) {
  static const char kNeedle[] = "END!";
  constexpr uint64_t kLen = 4;
  constexpr uint64_t kNone = WINDOW_NOT_FOUND;
  constexpr uint64_t k4G = 0x100000000ull;
  struct Row {
    const char* name;
    uint64_t size;
    uint32_t buf_size;
    std::vector<uint64_t> at;  // window indexes of the needle
    uint64_t cut;              // needle bytes written at each (kLen: whole)
    uint64_t from;             // file offset the search starts at
    uint64_t want;             // file offset of the match
  } rows[] = {
      // size 64, buf_size 16: window index i is file offset 56 + i.
      {"match at index 0", 64, 16, {0}, kLen, 0, 56},
      {"match at index 0, from exactly there", 64, 16, {0}, kLen, 56, 56},
      {"straddling the two blocks", 64, 16, {6}, kLen, 61, 62},
      {"wholly in the previous block", 64, 16, {2}, kLen, 57, 58},
      {"ending at the window's last byte", 64, 16, {12}, kLen, 0, 68},
      {"one byte cut at the window's end", 64, 16, {13}, 3, 0, kNone},
      {"from one past the match", 64, 16, {2}, kLen, 59, kNone},
      {"the first match from the start", 64, 16, {1, 10}, kLen, 57, 57},
      {"the next match after the first", 64, 16, {1, 10}, kLen, 58, 66},
      {"from past the window", 64, 16, {12}, kLen, 73, kNone},
      {"from near 2^64", 64, 16, {12}, kLen, UINT64_MAX - 1, kNone},
      {"no needle", 64, 16, {}, kLen, 0, kNone},
      // A file's first window: its front half lay in front of the file.
      {"first window: before the file", 0, 16, {3}, kLen, 0, kNone},
      {"first window: straddling the file's start", 0, 16, {6}, kLen, 0, kNone},
      {"first window: at the file's first byte", 0, 16, {8}, kLen, 0, 0},
      {"first window: one before, one at the start", 0, 16, {2, 8}, kLen, 0, 0},
      {"a file shorter than a block: one byte early", 3, 16, {4}, kLen, 0, kNone},
      {"a file shorter than a block: at its start", 3, 16, {5}, kLen, 0, 0},
      // Windows too small for the needle, odd and empty ones.
      {"needle longer than the window", 64, 3, {0}, 3, 0, kNone},
      {"needle as long as the window", 64, 4, {0}, kLen, 0, 62},
      {"odd buf_size: ending at the last byte", 64, 17, {13}, kLen, 0, 69},
      {"odd buf_size: cut at the end", 64, 17, {14}, 3, 0, kNone},
      {"empty window", 64, 0, {}, kLen, 0, kNone},
      {"beyond 4 GiB", k4G + 8, 16, {9}, kLen, k4G, k4G + 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GuardedBuffer window(0, r.buf_size);
    std::memset(window.data(), '.', r.buf_size);
    for (uint64_t i : r.at) std::memcpy(window.data() + i, kNeedle, r.cut);
    file_recovery fr{};
    fr.size = r.size;
    EXPECT_EQ(window_find(&fr, window.data(), r.buf_size, r.from, kNeedle, kLen), r.want);
    // The predicate form answers the same and is never handed a byte before
    // the file or past the window.
    const uint64_t file_first = window_first_offset(&fr, r.buf_size);
    bool outside = false;
    const uint64_t got = window_find_if(&fr, window.data(), r.buf_size, r.from, kLen,
                                        [&](byte_view bytes, uint64_t off) {
                                          if (off < file_first || off < r.from || bytes.size != kLen) outside = true;
                                          return bytes.equals(0, kNeedle, kLen);
                                        });
    EXPECT_EQ(got, r.want);
    EXPECT_FALSE(outside);
  }
  file_recovery fr{};
  fr.size = 64;
  const unsigned char w[16] = {};
  EXPECT_EQ(window_find(&fr, w, sizeof w, 0, kNeedle, 0), WINDOW_NOT_FOUND) << "an empty needle";
  EXPECT_EQ(window_find(&fr, w, sizeof w, 0, nullptr, kLen), WINDOW_NOT_FOUND) << "no needle";
}

// Test that declared sizes saturate instead of wrapping.
TEST(FormatKitTest, SaturatingSums) {
  EXPECT_EQ(sat_add64(1, 2), 3u);
  EXPECT_EQ(sat_add64(UINT64_MAX - 1, 1), UINT64_MAX);
  EXPECT_EQ(sat_add64(UINT64_MAX - 1, 2), UINT64_MAX);
  EXPECT_EQ(sat_add64(0xFFFFFFFFull, 8, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(sat_mul64(0x100000000ull, 0x100000000ull), UINT64_MAX);
  EXPECT_EQ(sat_mul64(0xFFFFFFFFull, 12), 0xBFFFFFFF4ull);
}

// Test the ASCII classes on every byte value, high bytes included.
TEST(FormatKitTest, AsciiClasses) {
  int upper = 0, digit = 0, print = 0, alnum = 0;
  for (int c = 0; c < 256; c++) {
    const uint8_t b = static_cast<uint8_t>(c);
    upper += is_ascii_upper(b);
    digit += is_ascii_digit(b);
    print += is_ascii_print(b);
    alnum += is_ascii_alnum(b);
  }
  EXPECT_EQ(upper, 26);
  EXPECT_EQ(digit, 10);
  EXPECT_EQ(print, 95);
  EXPECT_EQ(alnum, 62);
  const char high = static_cast<char>(0xC1);
  EXPECT_FALSE(is_ascii_print(static_cast<uint8_t>(high)));
}

// Test that a read at the 64-bit position of a kept file lands there.
TEST(FormatKitTest, StreamReadAt) {
  FILE* f = scratch_file();
  ASSERT_NE(f, nullptr);
  fputs("0123456789", f);
  char b[4] = {};
  EXPECT_EQ(stream_read_at(f, 6, b, 4), 4u);
  EXPECT_EQ(memcmp(b, "6789", 4), 0);
  EXPECT_EQ(stream_read_at(f, 8, b, 4), 2u);
  EXPECT_EQ(stream_read_at(nullptr, 0, b, 4), 0u);
  fclose(f);
}

// Test that the guarded buffer's bytes up to its end are usable and that the
// byte after its end faults.
TEST(FormatKitTest, GuardedBufferLayout) {
  for (size_t mis : {0u, 1u, 3u}) {
    GuardedBuffer g(512, 65536, mis);
    memset(g.data() - 512, 0x5A, 512 + 65536);
    EXPECT_EQ(g.data()[65535], 0x5A);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.data() + 65536 + mis) % 4096, 0u);
  }
#ifndef _WIN32
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        GuardedBuffer g(0, 100);
        volatile unsigned char c = g.data()[100];
        (void)c;
      },
      "");
#endif
}

}  // namespace
