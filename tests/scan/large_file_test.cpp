// A file of more than 2 GiB in a sparse image: carved through a temporary
// file that is written, sought and re-read past 2 GiB, listed with its full
// size, and rebuilt byte-exact.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "scan/found_files.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_format.h"

#ifndef _WIN32
#include "tests/support/posix/host_tools.h"
#endif

namespace {

constexpr uint64_t kFileStart = 1 << 20;
constexpr uint64_t kFileSize = (2ull << 30) + 12345;  // past 2 GiB, not a whole block
constexpr uint64_t kImageSize = kFileStart + kFileSize + (3 << 20) + 1000;

// What the final-size check saw in the temporary file.
bool g_tail_checked = false;
bool g_tail_ok = false;
int64_t g_tell_at_end = -1;
std::vector<uint8_t> g_tail;  // the file's last 4096 bytes

// Final-size check of the big file: seeks the temporary file to its end and
// to a position past 2 GiB, and re-reads the file's last bytes there.
void file_check_big(file_recovery* fr) {
  g_tail_checked = true;
  if (temp_stream_seek(fr->stream, 0, SEEK_END) == 0) g_tell_at_end = temp_stream_tell(fr->stream);
  std::vector<uint8_t> got(g_tail.size());
  g_tail_ok = temp_stream_seek(fr->stream, static_cast<int64_t>(fr->expected_size - got.size()), SEEK_SET) == 0 &&
              fread(got.data(), 1, got.size(), fr->stream) == got.size() && got == g_tail;
  fr->size = fr->size < fr->expected_size ? 0 : fr->expected_size;
}

int header_check_big(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!header_check_tst(buf, buf_size, in_discovery, next)) return 0;
  next->file_check = file_check_big;
  return 1;
}

void register_big(format_tally_t* tally) {
  header_sig_register(0, test_magic_tst, kTestMagicSize, header_check_big, tally);
}

const format_descriptor_t format_big = {"tst", "big test file", 0x1FFFFFFFFFFull, GROUP_PICTURE, 1, 1, register_big};

// Random bytes without 0x89, so no header appears by chance.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    b = static_cast<uint8_t>(rng());
    if (b == 0x89) b = 0x88;
  }
  return v;
}

bool write_at(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  FILE* f = temp_stream_open(path.c_str(), "r+b");
  if (f == nullptr) return false;
  bool ok = temp_stream_seek(f, static_cast<int64_t>(offset), SEEK_SET) == 0 &&
            fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Test that a 2 GiB + 12345-byte file is carved, checked through 64-bit
// positions in its temporary file, and rebuilt equal to the image's bytes.
TEST(LargeFileTest, CarveAndRebuildPastTwoGiB) {
  const TempDir tmp;
  const std::string& dir = tmp.path();
  const std::string image = dir + "/big.img";
  {
    // Sparse: only the last byte is written.
    FILE* f = temp_stream_open(image.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(temp_stream_seek(f, static_cast<int64_t>(kImageSize - 1), SEEK_SET), 0);
    ASSERT_EQ(fputc(0, f), 0);
    ASSERT_EQ(fclose(f), 0);
  }
  // The header with the declared size.
  std::vector<uint8_t> header = test_file_make(TEST_FILE_LENGTH, kTestHeaderSize, 1700000000, 3);
  put_le64(header, 8, kFileSize);
  const uint32_t crc = crc32_update(0, header.data(), 0x1C);
  put_le32(header, 0x1C, crc);
  ASSERT_TRUE(write_at(image, kFileStart, header));
  // Data in a few places: near the start, across 2 GiB, and at the end.
  const uint64_t spots[] = {4096 * 100, (2ull << 30) - 3000, kFileSize - 4096};
  uint32_t seed = 1;
  for (uint64_t s : spots) ASSERT_TRUE(write_at(image, kFileStart + s, noise(4096, seed++)));
  g_tail = noise(4096, 3);
  // After the file: another file's worth of noise that must not be taken.
  ASSERT_TRUE(write_at(image, kFileStart + kFileSize, noise(8192, 99)));

  disk_dev_t* disk = test_file_disk_open(image.c_str());
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(disk->device_size, kImageSize);
  CFoundFileList* list = GetFoundFileList();
  list->Clear();
  list->SetSourceDisk(share_disk(disk));
  format_enable_t enable[] = {{&format_big, 1}, {nullptr, 0}};
  carve_driver_t run;
  carve_driver_init(&run, disk, 0, disk->device_size, enable, dir + "/work", 4096);
  ASSERT_EQ(carve_driver_pass(&run), STEP_OK);
  carve_driver_free(&run);

  EXPECT_TRUE(g_tail_checked);
  EXPECT_TRUE(g_tail_ok) << "the file's last bytes read back wrong through the temporary file";
  EXPECT_EQ(g_tell_at_end, static_cast<int64_t>((kFileSize + 4095) / 4096 * 4096));
  const auto pictures = list->Snapshot(GROUP_PICTURE);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_STREQ(pictures[0]->name, "f0000000.tst");
  EXPECT_EQ(pictures[0]->size, kFileSize);
  EXPECT_EQ(pictures[0]->blocks.size(), (kFileSize + 4095) / 4096);
  std::vector<uint8_t> unused;
  EXPECT_FALSE(test_read_file(dir + "/work/Picture/f0000000.tst", &unused)) << "temporary file left";

  const std::string out = dir + "/out";
  ASSERT_TRUE(make_folder(out));
  uint64_t done = 0;
  ASSERT_TRUE(pictures[0]->Rebuild(out.c_str(), done, kFileSize));
  EXPECT_EQ(done, kFileSize);

  // Compare with the image's bytes, a megabyte at a time.
  FILE* a = temp_stream_open(image.c_str(), "rb");
  FILE* b = temp_stream_open((out + "/f0000000.tst").c_str(), "rb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(temp_stream_seek(b, 0, SEEK_END), 0);
  EXPECT_EQ(temp_stream_tell(b), static_cast<int64_t>(kFileSize));
  ASSERT_EQ(temp_stream_seek(b, 0, SEEK_SET), 0);
  ASSERT_EQ(temp_stream_seek(a, static_cast<int64_t>(kFileStart), SEEK_SET), 0);
  std::vector<uint8_t> ba(1 << 20), bb(1 << 20);
  uint64_t pos = 0;
  bool same = true;
  while (pos < kFileSize && same) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(ba.size(), kFileSize - pos));
    same = fread(ba.data(), 1, n, a) == n && fread(bb.data(), 1, n, b) == n && memcmp(ba.data(), bb.data(), n) == 0;
    if (!same) ADD_FAILURE() << "rebuilt file differs in the megabyte at " << pos;
    pos += n;
  }
  fclose(a);
  fclose(b);
#ifndef _WIN32
  // And by cmp natively (diffutils is part of every Debian system).
  const std::string cmp = "cmp -s -i " + std::to_string(kFileStart) + ":0 -n " + std::to_string(kFileSize) + " '" +
                          image + "' '" + out + "/f0000000.tst'";
  EXPECT_TRUE(run_command(cmp)) << cmp;
#endif
  DestroyFoundFileList();
}

}  // namespace
