// The test-only format module must itself be right before other tests
// lean on it: its files are recognised, end exactly where they should when
// carved block by block, and its container keeps inner headers to itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/common.h"
#include "tests/support/byte_writer.h"
#include "tests/support/test_format.h"
#include "tests/support/temp_dir.h"

namespace {

struct CarveResult {
  size_t blocks;      // blocks added before the block check ended the file
  int last_result;    // the block check's last answer
  uint64_t final_size;
};

// Grows fr over image from `start` the way the carving loop does: write the
// block, ask the block check with the previous block in front, count the
// block; stop on complete, invalid or the image's end. Then runs the final-
// size check with the temporary file open.
CarveResult carve_blocks(file_recovery* fr, const std::vector<uint8_t>& image, size_t start, uint32_t bs) {
  CarveResult r = {0, BLOCK_CONTINUE, 0};
  fr->stream = scratch_file();
  EXPECT_NE(fr->stream, nullptr);
  if (fr->stream == nullptr) return r;
  std::vector<uint8_t> window(2 * bs, 0);
  for (size_t at = start; at + bs <= image.size(); at += bs) {
    memcpy(window.data(), at >= bs ? &image[at - bs] : window.data(), at >= bs ? bs : 0);
    memcpy(window.data() + bs, &image[at], bs);
    EXPECT_EQ(fwrite(&image[at], 1, bs, fr->stream), bs);
    r.blocks++;
    r.last_result = fr->block_check ? fr->block_check(window.data(), 2 * bs, fr) : BLOCK_CONTINUE;
    fr->size += bs;
    if (r.last_result == BLOCK_COMPLETE) break;
    if (r.last_result == BLOCK_INVALID) {
      fr->size = 0;
      break;
    }
  }
  if (fr->file_check) fr->file_check(fr);
  r.final_size = fr->size;
  fclose(fr->stream);
  fr->stream = nullptr;
  return r;
}

// Filler in front of and behind a file, holding a footer and magics that
// must not be taken for the file's own.
std::vector<uint8_t> noisy(size_t n, uint32_t seed) {
  std::vector<uint8_t> v = test_file_make(TEST_FILE_LENGTH, n < 64 ? 64 : n, 0, seed);
  v.resize(n);
  for (size_t i = 0; i + 64 <= n; i += 700) memcpy(&v[i + 40], test_footer_tsf, kTestFooterSize);
  return v;
}

std::vector<uint8_t> image_with(const std::vector<uint8_t>& file, uint32_t bs) {
  std::vector<uint8_t> image = noisy(bs, 7);
  image.insert(image.end(), file.begin(), file.end());
  std::vector<uint8_t> tail = noisy(3 * bs, 9);
  image.insert(image.end(), tail.begin(), tail.end());
  return image;
}

uint32_t window_size(uint32_t bs) { return bs > 65536 ? bs : 65536; }

// Test that files of each kind are recognised by their own check with the
// fields the carving needs, and carved block by block to exactly their size.
TEST(TestFormat, FilesAreRecognisedAndCarvedToTheirSize) {
  struct Row {
    test_file_kind_t kind;
    size_t size;
    uint32_t bs;
  } rows[] = {
      {TEST_FILE_LENGTH, 32, 512},    {TEST_FILE_LENGTH, 100, 512},    {TEST_FILE_LENGTH, 4096, 4096},
      {TEST_FILE_LENGTH, 4097, 4096}, {TEST_FILE_LENGTH, 10000, 512},  {TEST_FILE_NO_FILE, 3000, 512},
      {TEST_FILE_CONTAINER, 9000, 4096},
      {TEST_FILE_FOOTER, 40, 512},    {TEST_FILE_FOOTER, 100, 512},    {TEST_FILE_FOOTER, 4096, 4096},
      {TEST_FILE_FOOTER, 4099, 4096},  // footer across a block boundary
      {TEST_FILE_FOOTER, 8200, 512},
  };
  header_check_fn checks[] = {header_check_tst, header_check_tsf, header_check_tsc, header_check_tsn};
  const char* exts[] = {"tst", "tsf", "tsc", "tsn"};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << " size " << r.size << " block " << r.bs);
    const std::vector<uint8_t> file = test_file_make(r.kind, r.size, 1234567890, static_cast<uint32_t>(r.size));
    ASSERT_EQ(file.size(), r.size);
    std::vector<uint8_t> image = image_with(file, r.bs);
    std::vector<uint8_t> probe(image.begin() + r.bs, image.end());
    probe.resize(window_size(r.bs), 0);

    static file_recovery fr;
    for (int k = 0; k < 4; k++) {
      fr = file_recovery{};
      file_recovery_clear(&fr);
      EXPECT_EQ(checks[k](probe.data(), window_size(r.bs), 0, &fr) != 0, k == r.kind) << exts[k];
    }
    fr = file_recovery{};
    file_recovery_clear(&fr);
    fr.blocksize = r.bs;
    ASSERT_EQ(checks[r.kind](probe.data(), window_size(r.bs), 0, &fr), 1);
    EXPECT_STREQ(fr.ext, exts[r.kind]);
    EXPECT_EQ(fr.file_time, 1234567890u);
    EXPECT_EQ(fr.blocksize, r.bs);
    EXPECT_NE(fr.block_check, nullptr);
    EXPECT_NE(fr.file_check, nullptr);
    EXPECT_EQ(fr.expected_size, r.kind == TEST_FILE_FOOTER ? 0u : r.size);

    const CarveResult got = carve_blocks(&fr, image, r.bs, r.bs);
    EXPECT_EQ(got.last_result, BLOCK_COMPLETE);
    EXPECT_EQ(got.blocks, (r.size + r.bs - 1) / r.bs);
    EXPECT_EQ(got.final_size, r.size);
  }
}

// Test that a file cut short by the end of the data is rejected by the
// final-size checks.
TEST(TestFormat, TruncatedFilesAreRejected) {
  static file_recovery fr;
  for (test_file_kind_t kind : {TEST_FILE_LENGTH, TEST_FILE_FOOTER}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    std::vector<uint8_t> image = test_file_make(kind, 20000, 0, 3);
    image.resize(8192);  // two blocks; the declared size or the footer lies beyond
    std::vector<uint8_t> probe(image);
    probe.resize(65536, 0);
    fr = file_recovery{};
    file_recovery_clear(&fr);
    ASSERT_EQ((kind == TEST_FILE_LENGTH ? header_check_tst : header_check_tsf)(probe.data(), 65536, 0, &fr), 1);
    const CarveResult got = carve_blocks(&fr, image, 0, 4096);
    EXPECT_EQ(got.blocks, 2u);
    EXPECT_EQ(got.last_result, BLOCK_CONTINUE);
    EXPECT_EQ(got.final_size, 0u);
  }
}

// Test that damaged headers are refused and leave the record untouched.
TEST(TestFormat, DamagedHeadersAreRefused) {
  auto reseal = [](std::vector<uint8_t>& f) {
    const uint32_t crc = crc32_update(0, f.data(), 0x1C);
    put_le32(f, 0x1C, crc);
  };
  struct Row {
    const char* what;
    test_file_kind_t kind;
    void (*damage)(std::vector<uint8_t>&);
    bool reseal;
  } rows[] = {
      {"bad CRC", TEST_FILE_LENGTH, [](std::vector<uint8_t>& f) { f[0x10] ^= 1; }, false},
      {"declared size below the header", TEST_FILE_LENGTH, [](std::vector<uint8_t>& f) { memset(&f[8], 0, 8); f[8] = 31; }, true},
      {"reserved word set", TEST_FILE_CONTAINER, [](std::vector<uint8_t>& f) { f[0x18] = 1; }, true},
      {"footer kind with a declared size", TEST_FILE_FOOTER, [](std::vector<uint8_t>& f) { f[8] = 64; }, true},
      {"wrong magic", TEST_FILE_NO_FILE, [](std::vector<uint8_t>& f) { f[5] = 'T'; }, true},
  };
  header_check_fn checks[] = {header_check_tst, header_check_tsf, header_check_tsc, header_check_tsn};
  static file_recovery fr;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> f = test_file_make(r.kind, 4096, 0, 1);
    r.damage(f);
    if (r.reseal) reseal(f);
    f.resize(65536, 0);
    fr = file_recovery{};
    fr.size = 0x5A5A5A5A5A5A5A5Au;
    EXPECT_EQ(checks[r.kind](f.data(), 65536, 0, &fr), 0);
    EXPECT_EQ(fr.size, 0x5A5A5A5A5A5A5A5Au);
  }
  // A buffer shorter than a header is never read past its end.
  std::vector<uint8_t> f = test_file_make(TEST_FILE_LENGTH, 64, 0, 1);
  f.resize(16);
  EXPECT_EQ(header_check_tst(f.data(), 16, 0, &fr), 0);
}

// Test that a container in progress proves the test headers inside it (they
// are accepted, and the container says they are its own), and that outside
// one they are files; looked up through the registry.
TEST(TestFormat, ContainerKeepsInnerHeaders) {
  const std::vector<uint8_t> inner_tst = test_file_make(TEST_FILE_LENGTH, 3000, 0, 11);
  const std::vector<uint8_t> inner_tsf = test_file_make(TEST_FILE_FOOTER, 500, 0, 12);
  const std::vector<uint8_t> inner_tsc = test_file_make(TEST_FILE_CONTAINER, 700, 0, 13);
  const std::vector<uint8_t> box =
      test_file_make_container(40000, {inner_tst, inner_tsf, inner_tsc}, 0, 10, 4096);
  ASSERT_EQ(box.size(), 40000u);
  EXPECT_EQ(memcmp(&box[4096], inner_tst.data(), inner_tst.size()), 0);
  EXPECT_EQ(memcmp(&box[8192], inner_tsf.data(), inner_tsf.size()), 0);
  EXPECT_EQ(memcmp(&box[12288], inner_tsc.data(), inner_tsc.size()), 0);
  EXPECT_TRUE(test_file_make_container(5000, {inner_tst, inner_tsf}, 0, 10, 4096).empty());

  format_tally_t* tallies = format_registry_build(test_format_enable_list);
  ASSERT_EQ(tallies[2].descriptor, &format_tsc);
  static file_recovery current, next;
  file_recovery_clear(&current);
  std::vector<uint8_t> image = box;
  image.resize(box.size() + 65536, 0);

  file_recovery_clear(&next);
  ASSERT_EQ(header_sig_lookup(&image[0], 65536, 0, &current, &next), &tallies[2]);
  file_recovery_move(&current, &next);  // the container is now in progress
  const size_t inner_tally[] = {0, 1, 2};
  const size_t inner_at[] = {4096, 8192, 12288};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(testing::Message() << "inner header at " << inner_at[i]);
    file_recovery_clear(&next);
    current.size = inner_at[i];
    hold_t hold = HOLD_NONE;
    EXPECT_EQ(header_sig_lookup(&image[inner_at[i]], 65536, 0, &current, &next, &hold), &tallies[inner_tally[i]]);
    EXPECT_EQ(hold, HOLD_PROOF) << "the container proves its inner files";
  }
  current.size = 0;
  // Outside a container, and inside a plain file, inner headers are files.
  file_recovery_clear(&current);
  const size_t want_tally[] = {0, 1, 2};
  const size_t offsets[] = {4096, 8192, 12288};
  for (int i = 0; i < 3; i++) {
    file_recovery_clear(&next);
    EXPECT_EQ(header_sig_lookup(&image[offsets[i]], 65536, 0, &current, &next), &tallies[want_tally[i]]);
  }
  current.tally = &tallies[0];
  file_recovery_clear(&next);
  EXPECT_EQ(header_sig_lookup(&image[8192], 65536, 0, &current, &next), &tallies[1]);
  header_sig_free_all();
  free(tallies);
}

// Test the descriptors' groups and the one that writes no file.
TEST(TestFormat, DescriptorsCoverTheGroups) {
  EXPECT_EQ(format_tst.type_group, static_cast<uint32_t>(GROUP_PICTURE));
  EXPECT_EQ(format_tsf.type_group, static_cast<uint32_t>(GROUP_VIDEO));
  EXPECT_EQ(format_tsc.type_group, static_cast<uint32_t>(GROUP_OTHER));
  EXPECT_EQ(format_tsn.type_group, static_cast<uint32_t>(GROUP_OTHER));
  EXPECT_EQ(format_tst.produces_file, 1u);
  EXPECT_EQ(format_tsn.produces_file, 0u);
}

// Test planting into a memory image and writing into an image file at an
// offset past its end and then inside it.
TEST(TestFormat, PlantAndWriteAt) {
  const std::vector<uint8_t> a = test_file_make(TEST_FILE_LENGTH, 600, 0, 21);
  const std::vector<uint8_t> b = test_file_make(TEST_FILE_FOOTER, 300, 0, 22);
  std::vector<uint8_t> image(2048, 0);
  EXPECT_TRUE(test_file_plant(image, 1448, a));
  EXPECT_EQ(memcmp(&image[1448], a.data(), a.size()), 0);
  EXPECT_FALSE(test_file_plant(image, 1449, a));
  EXPECT_FALSE(test_file_plant(image, UINT64_MAX - 10, a));

  const char* path = "test_format_write_at.img";
  remove(path);
  ASSERT_TRUE(test_file_write_at(path, 5000, a));
  ASSERT_TRUE(test_file_write_at(path, 100, b));
  FILE* f = fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> back(6000, 0xEE);
  const size_t got = fread(back.data(), 1, back.size(), f);
  fclose(f);
  remove(path);
  EXPECT_EQ(got, 5600u);
  EXPECT_EQ(memcmp(&back[5000], a.data(), a.size()), 0);
  EXPECT_EQ(memcmp(&back[100], b.data(), b.size()), 0);
  EXPECT_EQ(back[99], 0);
  EXPECT_EQ(back[4999], 0);
}

}  // namespace

namespace {

// Test that the module's checks stay inside the buffers they are given for
// random headers, tiny buffers and extreme sizes (the sanitizers watch).
TEST(TestFormat, HostileInputStaysInBounds) {
  std::mt19937 rng(0xBADC0DEu);
  static file_recovery fr;
  header_check_fn checks[] = {header_check_tst, header_check_tsf, header_check_tsc, header_check_tsn};
  const unsigned char* magics[] = {test_magic_tst, test_magic_tsf, test_magic_tsc, test_magic_tsn};
  int accepted = 0;
  for (int round = 0; round < 2000; round++) {
    const int k = round % 4;
    std::vector<uint8_t> f = test_file_make(static_cast<test_file_kind_t>(k), 64, rng(), rng());
    // Random declared size and time, resealed half of the time.
    for (int i = 8; i < 24; i++) f[i] = static_cast<uint8_t>(rng());
    if (round % 2 == 0) {
      const uint32_t crc = crc32_update(0, f.data(), 0x1C);
      put_le32(f, 0x1C, crc);
    }
    const uint32_t len = static_cast<uint32_t>(rng() % 65);
    std::vector<uint8_t> buf(f.begin(), f.begin() + len);
    if (len > 0) memcpy(buf.data(), magics[k], len < kTestMagicSize ? len : kTestMagicSize);
    fr = file_recovery{};
    file_recovery_clear(&fr);
    if (checks[k](buf.data(), len, 0, &fr) != 0) {
      accepted++;
      EXPECT_GE(len, kTestHeaderSize);
      if (k != TEST_FILE_FOOTER) {
        EXPECT_GE(fr.expected_size, kTestHeaderSize);
      }
    }
  }
  EXPECT_GT(accepted, 0);

  const uint64_t sizes[] = {0, 5, 31, 32, 33, 4096, 1ULL << 40, UINT64_MAX - 8, UINT64_MAX};
  const uint32_t lens[] = {0, 1, 2, 8, 15, 16, 1024};
  for (uint64_t size : sizes) {
    for (uint32_t len : lens) {
      std::vector<uint8_t> buf(len);
      for (uint32_t i = 0; i + kTestFooterSize <= len; i += kTestFooterSize)
        memcpy(&buf[i], test_footer_tsf, kTestFooterSize);
      fr = file_recovery{};
      fr.size = size;
      fr.expected_size = 100;
      block_check_test_footer(len ? buf.data() : nullptr, len, &fr);
      block_check_test_expected(len ? buf.data() : nullptr, len, &fr);
    }
  }
}

}  // namespace
