// Video, recorder and disc navigation files: ffmpeg's DV streams of both
// systems and dvdauthor's navigation files carve to their exact length; the
// DV final size keeps only whole sound frames; a second header inside a
// stream being carved is remembered, not started; header rules by table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

int header_check_dv(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery*);
int header_check_ifo(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery*);

namespace {

std::vector<format_enable_t> video_list() { return kit_enable_list({&format_dv, &format_ifo, &format_tif}); }

std::vector<uint8_t> tiff_header() {
  std::vector<uint8_t> t(64, 0);
  const uint8_t h[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 1, 0};
  memcpy(t.data(), h, sizeof(h));
  return t;
}

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/audioapps/" + name, &file)) << name;
  return file;
}

std::vector<uint8_t> Padded(const std::vector<uint8_t>& file, uint32_t bs) {
  std::vector<uint8_t> image = file;
  image.resize((file.size() + bs - 1) / bs * bs + 2 * bs, 0);
  return image;
}

file_recovery Accepted(header_check_fn check, const std::vector<uint8_t>& block, uint32_t bs = 512,
                       const file_recovery* current = nullptr) {
  file_recovery next;
  file_recovery_clear(&next);
  EXPECT_NE(kit_header_check(check, block, bs, current, &next), 0);
  return next;
}

// The representative files through every start, trailer and alignment.
TEST(RecorderVideoTest, RealFilesCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {{"ffmpeg_pal.dv.gz", "dv"}, {"dvdauthor_vmg.ifo.gz", "ifo"}, {"dvdauthor_vts.ifo.gz", "ifo"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::vector<uint8_t> file = Fixture(r.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, r.ext, tiff_header())) ADD_FAILURE() << f;
  }
}

// The 525-line stream at the three block sizes, followed by zeros.
TEST(RecorderVideoTest, Dv525LineStreamCarvesWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> file = Fixture("ffmpeg_ntsc.dv.gz");
  ASSERT_EQ(file.size(), 3u * 120000);
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = kit_carve(list.data(), Padded(file, bs), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "dv");
    EXPECT_EQ(c.final_size, file.size());
    EXPECT_TRUE(c.bytes == file);
  }
}

// Five and a half 625-line frames: the half frame goes; a frame holding a
// DIF block of another sequence nibble ends the file before it.
TEST(RecorderVideoTest, DvFinalSizeKeepsWholeSoundFrames) {
  const std::vector<uint8_t> three = Fixture("ffmpeg_pal.dv.gz");
  ASSERT_EQ(three.size(), 3u * 144000);
  std::vector<uint8_t> stream = three;
  stream.insert(stream.end(), three.begin(), three.begin() + 2 * 144000 + 72000);  // 5.5 frames
  const file_recovery fr = Accepted(header_check_dv, stream);
  EXPECT_STREQ(fr.ext, "dv");
  EXPECT_EQ(kit_final_size(fr, stream), 5u * 144000);

  std::vector<uint8_t> fifth_bad = stream;
  fifth_bad[4 * 144000 + 80 * 700 + 1] ^= 0x01;  // a DIF block of the fifth frame
  EXPECT_EQ(kit_final_size(fr, fifth_bad), 4u * 144000);

  // Only the last two whole frames are read: damage further back stays.
  std::vector<uint8_t> second_bad = stream;
  second_bad[1 * 144000 + 80 * 5 + 1] ^= 0x01;
  EXPECT_EQ(kit_final_size(fr, second_bad), 5u * 144000);

  // A single frame is read from the start.
  const std::vector<uint8_t> one(three.begin(), three.begin() + 144000);
  EXPECT_EQ(kit_final_size(fr, one), 144000u);
  std::vector<uint8_t> one_bad = one;
  one_bad[80 * 1000 + 1] ^= 0x01;
  EXPECT_EQ(kit_final_size(fr, one_bad), 0u);

  // Less than a frame.
  const std::vector<uint8_t> part(three.begin(), three.begin() + 100000);
  EXPECT_EQ(kit_final_size(fr, part), 0u);
}

// A frame whose header block is damaged ends the stream before it while the
// frames are followed block by block.
TEST(RecorderVideoTest, DvDamagedFrameHeaderEndsTheStream) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  std::vector<uint8_t> file = Fixture("ffmpeg_pal.dv.gz");
  file[2 * 144000 + 5] = 0x79;
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    // Random bytes after it: only the frame walk can end the file.
    const std::vector<uint8_t> r = kit_random_bytes(3 * 144000, 7);
    image.insert(image.end(), r.begin(), r.end());
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.last_block_result, 2);
    EXPECT_EQ(c.final_size, 2u * 144000);
  }
}

TEST(RecorderVideoTest, DvHeaderRules) {
  const std::vector<uint8_t> pal = Fixture("ffmpeg_pal.dv.gz");
  std::vector<uint8_t> head(pal.begin(), pal.begin() + 4096);
  file_recovery dv_in_progress;
  file_recovery_clear(&dv_in_progress);
  format_tally_t dv_tally = {0, 0, &format_dv};
  dv_in_progress.tally = &dv_tally;
  std::vector<uint8_t> other_ids = head;
  other_ids[6] = 0x79;
  std::vector<uint8_t> other_start = head;
  other_start[2] = 0x01;
  const struct {
    const char* name;
    const std::vector<uint8_t>* block;
    const file_recovery* current;
    bool accepted;
    bool noted;
  } rows[] = {
      {"frame", &head, nullptr, true, false},
      {"application id 1", &other_ids, nullptr, false, false},
      {"byte 2 not 0", &other_start, nullptr, false, false},
      {"inside a DV stream", &head, &dv_in_progress, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    skipped_header_offset = 0;
    file_recovery next;
    file_recovery_clear(&next);
    const int got = kit_header_check(header_check_dv, *r.block, 512, r.current, &next);
    EXPECT_EQ(got != 0, r.accepted);
    EXPECT_EQ(skipped_header_offset, r.noted ? 0x100000u : 0u);
    if (got) {
      EXPECT_STREQ(next.ext, "dv");
      EXPECT_NE(next.block_check, nullptr);
      EXPECT_NE(next.file_check, nullptr);
    }
  }
  skipped_header_offset = 0;
}

TEST(RecorderVideoTest, IfoDeclaredSize) {
  const struct {
    const char* magic;
    uint32_t last_sector;
    uint64_t expected;
  } rows[] = {
      {"DVDVIDEO-VMG", 9, 20480},
      {"DVDVIDEO-VTS", 0, 2048},
      // The product needs 64 bits.
      {"DVDVIDEO-VTS", 0xFFFFFFFFu, 0x100000000ull * 2048},
      {"DVDVIDEO-VMG", 0x00200000u, 0x200001ull * 2048},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.last_sector);
    std::vector<uint8_t> block(512, 0);
    memcpy(block.data(), r.magic, 12);
    put_be32(block, 28, r.last_sector);
    const file_recovery fr = Accepted(header_check_ifo, block);
    EXPECT_STREQ(fr.ext, "ifo");
    EXPECT_EQ(fr.expected_size, r.expected);
  }
}

// A navigation file cut short by the next header keeps what was carved.
TEST(RecorderVideoTest, IfoCutShortKeepsTheCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> file = Fixture("dvdauthor_vts.ifo.gz");
  std::vector<uint8_t> image(file.begin(), file.begin() + 4096);
  std::vector<uint8_t> next = tiff_header();
  next.resize(512, 0);
  image.insert(image.end(), next.begin(), next.end());
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 4096u);
}

}  // namespace
