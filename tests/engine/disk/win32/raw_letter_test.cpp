// The Win32 backend on a raw drive letter. Under Wine a link
// $WINEPREFIX/dosdevices/x:: pointing at an image file makes "\\.\X:" open
// that file raw, as a volume would open on Windows: the same images and the
// same table of reads as the native test must give the same bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"
#include "tests/support/read_cases.h"
#include "tests/support/test_disks.h"
#include "tests/support/win32/wine_letters.h"

namespace {

struct letter_row_t {
  char letter;
  const char* image;
  uint64_t size;
  uint32_t seed;
};

const letter_row_t kLetters[] = {
    {'X', "letter-whole.img", kImageSizeWhole, 7},
    {'W', "letter-odd.img", kImageSizeOdd, 8},
};

class RawLetter : public WineLetterTest {
 protected:
  // Writes the image and maps the letter to it; returns the raw path.
  std::string map_letter(const letter_row_t& row) {
    const std::string image = folder_.file(row.image);
    EXPECT_TRUE(write_pattern_image(image, row.size, row.seed));
    return MapLetter(row.letter, image);
  }
};

// Test that the raw letter reads every row of the shared table byte-exactly,
// directly and through the cache.
TEST_F(RawLetter, ReadsMatchThePattern) {
  for (const letter_row_t& row : kLetters) {
    const std::string raw = map_letter(row);
    disk_dev_t* disk = win32_open_disk(raw.c_str());
    ASSERT_NE(disk, nullptr) << raw;
    EXPECT_EQ(disk->sector_size, 512u) << raw;
    EXPECT_EQ(disk->open_mode, 8);
    check_pattern_reads(disk, row.seed, row.size, "raw " + raw);
    disk_dev_t* cached = wrap_read_cache(disk);
    check_pattern_reads(cached, row.seed, row.size, "cached raw " + raw);
    cached->release(cached);
  }
}

// Test the by-letter descriptions and the refused write on a raw letter.
TEST_F(RawLetter, DescriptionsAndRefusedWrite) {
  const letter_row_t row = kLetters[0];
  const std::string raw = map_letter(row);
  disk_dev_t* disk = win32_open_disk(raw.c_str());
  ASSERT_NE(disk, nullptr);
  EXPECT_STREQ(disk->describe(disk), "Drive X: - 1050 KB  - CHS 2051 1 1 (RO)");
  const std::string short_text = disk->describe_short(disk);
  if (disk->model_str == nullptr)
    EXPECT_EQ(short_text, "Drive X: - 1050 KB  (RO)");
  else
    EXPECT_EQ(short_text, std::string("Drive X: - 1050 KB  (RO) - ") + disk->model_str);
  std::vector<uint8_t> zeros(512, 0);
  EXPECT_EQ(disk->pwrite(disk, zeros.data(), 512, 0), -1);
  disk->release(disk);
  disk_dev_t* again = win32_open_disk(raw.c_str());
  ASSERT_NE(again, nullptr);
  check_pattern_reads(again, row.seed, row.size, "after refused write");
  again->release(again);
}

// Test that the device handle itself cannot write: it was opened for
// reading data only.
TEST_F(RawLetter, HandleIsReadOnly) {
  const letter_row_t row = kLetters[0];
  const std::string raw = map_letter(row);
  disk_dev_t* disk = win32_open_disk(raw.c_str());
  ASSERT_NE(disk, nullptr);
  HANDLE h = *static_cast<HANDLE*>(disk->backend_data);  // the backend record starts with its handle
  std::vector<uint8_t> zeros(512, 0);
  DWORD written = 0;
  LARGE_INTEGER zero = {};
  ASSERT_TRUE(SetFilePointerEx(h, zero, nullptr, FILE_BEGIN));
  EXPECT_FALSE(WriteFile(h, zeros.data(), 512, &written, nullptr));
  EXPECT_EQ(written, 0u);
  disk->release(disk);
  disk_dev_t* again = win32_open_disk(raw.c_str());
  ASSERT_NE(again, nullptr);
  check_pattern_reads(again, row.seed, row.size, "after the write attempt");
  again->release(again);
}

// Test that a letter that maps to nothing opens nothing.
TEST_F(RawLetter, UnmappedLetterOpensNothing) {
  EXPECT_EQ(win32_open_disk("\\\\.\\Q:"), nullptr);
}

}  // namespace
