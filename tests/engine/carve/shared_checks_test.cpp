#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "tests/support/temp_dir.h"

namespace {

file_recovery* new_record() {
  static file_recovery fr;
  fr = file_recovery{};
  file_recovery_clear(&fr);
  return &fr;
}

// A file of `size` zero bytes with the given pieces written at their offsets.
struct Piece {
  uint64_t offset;
  const char* bytes;
};

FILE* open_with_pieces(const std::string& path, uint64_t size, std::initializer_list<Piece> pieces) {
  FILE* f = fopen(path.c_str(), "w+b");
  if (f == nullptr) return nullptr;
  if (size > 0) {
    temp_stream_seek(f, static_cast<int64_t>(size - 1), SEEK_SET);
    fputc(0, f);
  }
  for (const Piece& p : pieces) {
    temp_stream_seek(f, static_cast<int64_t>(p.offset), SEEK_SET);
    fwrite(p.bytes, 1, strlen(p.bytes), f);
  }
  fflush(f);
  return f;
}

// Test that the file ends with the block that reaches its declared size.
TEST(SharedChecks, BlockCheckExpected) {
  struct Row {
    uint64_t size, expected;
    int want;
  } rows[] = {
      {0, 10000, BLOCK_CONTINUE},
      {4096, 10000, BLOCK_CONTINUE},
      {8192, 10000, BLOCK_COMPLETE},  // the third block reaches 10000
      {8192, 12288, BLOCK_COMPLETE},
      {8192, 12289, BLOCK_CONTINUE},
      {0x100000000ULL, 0x100001000ULL, BLOCK_COMPLETE},  // beyond 4 GiB
      {0x100000000ULL, 0x100001001ULL, BLOCK_CONTINUE},
  };
  file_recovery* fr = new_record();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "size " << r.size << " expected " << r.expected);
    fr->size = r.size;
    fr->expected_size = r.expected;
    EXPECT_EQ(block_check_expected(nullptr, 8192, fr), r.want);
  }
}

// Test the declared-size checks, including that a declared size never
// reaches beyond the bytes carved.
TEST(SharedChecks, FileCheckExpected) {
  struct Row {
    const char* ext;
    uint64_t size, expected, want, want_cap;
  } rows[] = {
      {"dat", 50000, 10000, 10000, 10000},
      {"dat", 50000, 90000, 50000, 50000},  // declared beyond the carved bytes
      {"dat", 50000, 0, 0, 0},
      {"exe", 50u << 20, 40u << 20, 50u << 20, 40u << 20},  // over 30 MiB: carved size stays
      {"exe", 50u << 20, 20u << 20, 20u << 20, 20u << 20},
      {"dll", 50u << 20, 0x1E00001, 50u << 20, 0x1E00001},
      {"dll", 50u << 20, 0x1E00000, 0x1E00000, 0x1E00000},
      {"dat", 0x180000000ULL, 0x140000000ULL, 0x140000000ULL, 0x140000000ULL},
  };
  file_recovery* fr = new_record();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.ext << " size " << r.size << " expected " << r.expected);
    fr->ext = r.ext;
    fr->size = r.size;
    fr->expected_size = r.expected;
    file_check_expected(fr);
    EXPECT_EQ(fr->size, r.want);
    fr->size = r.size;
    file_check_cap_expected(fr);
    EXPECT_EQ(fr->size, r.want_cap);
  }
}

// Test the backward footer search at chunk edges and with unreadable tails.
TEST(SharedChecks, FileFindLast) {
  TempDir dir;
  FILE* f = open_with_pieces(dir.file("a"), 20000,
                             {{100, "FOOT"}, {4094, "FOOT"}, {8192, "FOOT"}, {12000, "FOOTFOOT"}, {19996, "FOOT"}});
  ASSERT_NE(f, nullptr);
  const unsigned char* foot = reinterpret_cast<const unsigned char*>("FOOT");
  struct Row {
    uint64_t end, want;
  } rows[] = {
      {20000, 19996},  // ends exactly at end
      {19999, 12004},  // one byte short: the last one does not count
      {12008, 12004},
      {12007, 12000},
      {8196, 8192},
      {8195, 4094},    // crosses the chunk border at 4096
      {4098, 4094},
      {4097, 100},
      {104, 100},
      {103, 0},
      {3, 0},
      {30000, 19996},  // an end past the file's length
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "end " << r.end);
    EXPECT_EQ(file_find_last(f, r.end, foot, 4), r.want);
  }
  EXPECT_EQ(file_find_last(f, 20000, foot, 0), 0u);
  // Zero bytes past the file's end must not match a zero needle.
  const unsigned char zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(file_find_last(f, 30000, zeros, 4), 19992u);
  fclose(f);
}

// Test both file searches where their large reads meet: a needle across a
// read's edge (forwards from the start, backwards from the end), at offset
// 0 (which the backward search reports as none, like no match), ending at
// end, outside the searched span by one byte, and not there at all.
TEST(SharedChecks, FileSearchesAtChunkEdges) {
  TempDir dir;
  const uint64_t c = kFileSearchChunk;
  const uint64_t size = 3 * c + 1000;
  const uint64_t a = 0, b = c - 3, d = size - c - 3, e = size - 6;
  std::string path = dir.file("s");
  FILE* f = fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> bytes(size, 'x');
  for (uint64_t at : {a, b, d, e}) memcpy(&bytes[at], "NEEDLE", 6);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fflush(f);
  const unsigned char* needle = reinterpret_cast<const unsigned char*>("NEEDLE");
  struct Last {
    uint64_t end, want;
  } last[] = {
      {size, e},      // ends exactly at end
      {size - 1, d},  // one byte short of the last: across the first read's edge
      {d + 6, d},     {d + 5, b}, {b + 6, b}, {b + 5, 0},  // at offset 0: reported as none
      {5, 0},
  };
  for (const Last& r : last) {
    SCOPED_TRACE(testing::Message() << "last before " << r.end);
    EXPECT_EQ(file_find_last(f, r.end, needle, 6), r.want);
  }
  const uint64_t none = UINT64_MAX;
  struct First {
    uint64_t start, end, want;
  } first[] = {
      {0, size, a},     {1, size, b},   // across the edge of the first read
      {b + 1, size, d}, {d + 1, size, e}, {e, size, e}, {e + 1, size, none},
      {0, 5, none},     {b, b + 6, b},  {b, b + 5, none}, {c, size, d},
      {size, size, none}, {size + 10, size + 20, none},  // nothing to read there
  };
  for (const First& r : first) {
    SCOPED_TRACE(testing::Message() << "first in " << r.start << ".." << r.end);
    EXPECT_EQ(file_find_first(f, r.start, r.end, needle, 6), r.want);
  }
  EXPECT_EQ(file_find_first(f, 0, size, needle, 0), none);
  fclose(f);

  // A needle longer than a read, across two reads' edges.
  std::vector<unsigned char> lng(c + 100);
  for (size_t i = 0; i < lng.size(); i++) lng[i] = static_cast<unsigned char>(i * 7 % 251 + 1);
  const uint64_t at = 1000, size2 = 2 * c + 3000;
  std::vector<unsigned char> bytes2(size2, 0);
  memcpy(&bytes2[at], lng.data(), lng.size());
  path = dir.file("l");
  f = fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(bytes2.data(), 1, bytes2.size(), f), bytes2.size());
  fflush(f);
  const uint32_t n = static_cast<uint32_t>(lng.size());
  EXPECT_EQ(file_find_last(f, size2, lng.data(), n), at);
  EXPECT_EQ(file_find_last(f, at + n, lng.data(), n), at);
  EXPECT_EQ(file_find_last(f, at + n - 1, lng.data(), n), 0u);
  EXPECT_EQ(file_find_first(f, 0, size2, lng.data(), n), at);
  EXPECT_EQ(file_find_first(f, at + 1, size2, lng.data(), n), none);
  EXPECT_EQ(file_find_first(f, 0, at + n - 1, lng.data(), n), none);
  fclose(f);
}

// Test that footers beyond 4 GiB are found and trimmed with 64-bit sizes.
TEST(SharedChecks, TrimToFooterBeyondFourGiB) {
  TempDir dir;
  const uint64_t at = 0x140000000ULL + 5000;  // 5 GiB + 5000
  FILE* f = open_with_pieces(dir.file("big"), at + 100, {{at, "%%EOF\n"}});
  ASSERT_NE(f, nullptr);
  file_recovery* fr = new_record();
  fr->stream = f;
  fr->size = at + 100;
  file_trim_to_footer(fr, reinterpret_cast<const unsigned char*>("%%EOF"), 5, 1);
  EXPECT_EQ(fr->size, at + 6);
  fclose(f);
}

// Test the trimming rules: the size ends after the last footer plus extra,
// no footer rejects, a size not above extra stays.
TEST(SharedChecks, TrimToFooter) {
  TempDir dir;
  FILE* f = open_with_pieces(dir.file("t"), 9000, {{5000, "FOOTER"}, {100, "FOOTER"}});
  ASSERT_NE(f, nullptr);
  const unsigned char* footer = reinterpret_cast<const unsigned char*>("FOOTER");
  struct Row {
    uint64_t size;
    uint32_t extra;
    uint64_t want;
  } rows[] = {
      {9000, 1, 5007},
      {9000, 0, 5006},
      {5007, 1, 5007},
      {5006, 1, 106 + 1},  // the footer at 5000 has no room for its extra byte
      {1, 1, 1},
      {50, 0, 0},
  };
  file_recovery* fr = new_record();
  fr->stream = f;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "size " << r.size << " extra " << r.extra);
    fr->size = r.size;
    file_trim_to_footer(fr, footer, 6, r.extra);
    EXPECT_EQ(fr->size, r.want);
  }
  fclose(f);
}

}  // namespace
