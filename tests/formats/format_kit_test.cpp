// The format kit: readers at buffer edges and huge offsets, the two-block
// window helper, saturating sums, ASCII classes, and the descriptor table
// that every module compiles against.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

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
