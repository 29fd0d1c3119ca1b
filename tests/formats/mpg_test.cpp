// MPEG program streams: ffmpeg's MPEG-1 and MPEG-2 streams carve to their
// exact length; the header checks' packet walk, the zero clock reference
// that starts a new stream inside one being carved, the end code, and a
// stream broken off inside a pack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_mpg.h"
#include "formats/formats.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> mpg_list() { return kit_enable_list({&format_mpg, &format_tif}); }

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/" + name, &file)) << name;
  return file;
}

const char* const kStreams[] = {"ffmpeg_mpeg1_ps.mpg.gz", "ffmpeg_mpeg2_vob.mpg.gz", "ffmpeg_mpeg2_dvd.mpg.gz",
                                "ffmpeg_mpeg1_vcd.mpg.gz"};

TEST(MpgTest, ProgramStreamsCarveToTheirExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mpg_list();
  for (const char* name : kStreams) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Fixture(name);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "mpg", kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// An MPEG-1 pack with the given clock bytes 4..8 and a zero stuffing; then
// a system header and a padding packet, all within 512 bytes.
std::vector<uint8_t> Mpeg1Pack(const uint8_t clock[5]) {
  std::vector<uint8_t> b = {0, 0, 1, 0xBA, clock[0], clock[1], clock[2], clock[3], clock[4], 0x80, 0x00, 0x01};
  const uint8_t system[] = {0, 0, 1, 0xBB, 0x00, 0x06, 0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF};
  b.insert(b.end(), system, system + sizeof system);
  const uint8_t padding_head[] = {0, 0, 1, 0xBE, 0x01, 0xE4};  // 484 bytes follow
  b.insert(b.end(), padding_head, padding_head + sizeof padding_head);
  b.resize(b.size() + 0x1E4, 0xFF);
  return b;
}

TEST(MpgTest, HeaderChecks) {
  const uint8_t zero_clock[5] = {0x21, 0x00, 0x01, 0x00, 0x01};
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> block;
    bool accepted;
  };
  std::vector<Row> rows;
  rows.push_back({"MPEG-1 pack, system header, padding", header_check_mpg_pack, Mpeg1Pack(zero_clock), true});
  std::vector<uint8_t> random = kit_random_bytes(600, 3);
  std::vector<uint8_t> pack_random = Mpeg1Pack(zero_clock);
  pack_random.resize(12);
  pack_random.insert(pack_random.end(), random.begin(), random.end());
  rows.push_back({"pack followed by random bytes", header_check_mpg_pack, pack_random, false});
  std::vector<uint8_t> not_pack = Mpeg1Pack(zero_clock);
  not_pack[4] = 0x00;
  rows.push_back({"pack of neither form", header_check_mpg_pack, not_pack, false});
  // A sequence header: 64 x 48, aspect 1, 25 fps, some bit rate, marker,
  // no matrices; then an end code and padding.
  auto sequence = [](uint8_t rate_byte) {
    std::vector<uint8_t> b = {0, 0, 1, 0xB3, 0x04, 0x00, 0x30, rate_byte, 0x00, 0x10, 0x20, 0x00};
    const uint8_t end[] = {0, 0, 1, 0xB9};
    b.insert(b.end(), end, end + 4);
    const uint8_t padding_head[] = {0, 0, 1, 0xBE, 0x01, 0xF0};
    b.insert(b.end(), padding_head, padding_head + sizeof padding_head);
    b.resize(b.size() + 0x1F0, 0xFF);
    return b;
  };
  rows.push_back({"sequence header", header_check_mpg_sequence, sequence(0x13), true});
  rows.push_back({"frame-rate nibble 0", header_check_mpg_sequence, sequence(0x10), false});
  rows.push_back({"frame-rate nibble 15", header_check_mpg_sequence, sequence(0x1F), false});
  rows.push_back({"aspect byte 0x0F", header_check_mpg_sequence, sequence(0x0F), false});
  std::vector<uint8_t> no_marker = sequence(0x13);
  no_marker[10] = 0x00;
  rows.push_back({"sequence marker clear", header_check_mpg_sequence, no_marker, false});
  std::vector<uint8_t> visual = {0, 0, 1, 0xB5, 0x89, 0x10};
  visual.resize(600, 0);
  rows.push_back({"visual object: never a file start", header_check_mpg_visual, visual, false});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(r.check, r.block, 512, &next);
    EXPECT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_STREQ(next.ext, "mpg");
      EXPECT_EQ(next.block_check, &block_check_mpg);
    }
  }
}

// Test what a program stream in progress says of a pack met on a block
// inside it (the header check accepts either pack alone): one with a zero
// clock starts a new stream wherever it stands, also inside a packet; one
// with a later clock is
// the stream's own where the packet walk expects the next packet, claimed
// inside the packet the walk is in (its declared length), and the stream
// says nothing of it past that packet. A video sequence header where a
// program stream's next packet is due begins other data.
TEST(MpgTest, ZeroClockStartsANewStreamInsideOne) {
  const uint8_t zero_clock[5] = {0x21, 0x00, 0x01, 0x00, 0x01};
  const uint8_t later_clock[5] = {0x21, 0x00, 0x01, 0x2F, 0x01};
  const std::vector<uint8_t> zero = Mpeg1Pack(zero_clock);
  const std::vector<uint8_t> later = Mpeg1Pack(later_clock);
  std::vector<uint8_t> sequence = {0, 0, 1, 0xB3, 4, 0, 0x30, 0x13, 0, 0x10, 0x20, 0x00};
  sequence.resize(512, 0);
  file_recovery current = kit_blank_record(512);
  ASSERT_NE(kit_header_check(header_check_mpg_pack, later, 512, &current), 0);
  ASSERT_EQ(current.holds, &holds_mpg);
  file_recovery next = kit_blank_record(512);
  EXPECT_NE(kit_header_check(header_check_mpg_pack, zero, 512, &next), 0);
  EXPECT_NE(kit_header_check(header_check_mpg_pack, later, 512, &next), 0);
  const struct {
    const char* name;
    const std::vector<uint8_t>* block;
    uint64_t expected_size;  // where the walk expects the next packet
    hold_t hold;
  } rows[] = {
      {"zero clock where the next packet is due", &zero, 8192, HOLD_NONE},
      {"zero clock inside a packet", &zero, 9000, HOLD_NONE},
      {"later clock where the next packet is due", &later, 8192, HOLD_PROOF},
      {"later clock inside a packet", &later, 9000, HOLD_CLAIM},
      {"later clock past the packet the walk is in", &later, 8000, HOLD_NONE},
      {"sequence header where the next packet is due", &sequence, 8192, HOLD_NONE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    current.size = 8192;
    current.expected_size = r.expected_size;
    EXPECT_EQ(holds_mpg(&current, 8192, &format_mpg, r.block->data(), static_cast<uint32_t>(r.block->size())), r.hold);
  }
}

TEST(MpgTest, PacketLengths) {
  struct Row {
    const char* name;
    std::vector<uint8_t> head;
    uint32_t length;
  };
  auto head = [](std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b(bytes);
    b.resize(16, 0);
    return b;
  };
  const Row rows[] = {
      {"video PES", head({0, 0, 1, 0xE0, 0x07, 0xEC}), 0x7EC + 6},
      {"audio PES", head({0, 0, 1, 0xC0, 0x00, 0x10}), 0x16},
      {"padding", head({0, 0, 1, 0xBE, 0x00, 0x00}), 6},
      {"end code", head({0, 0, 1, 0xB9}), 4},
      {"sequence, no matrix", head({0, 0, 1, 0xB3, 4, 0, 0x30, 0x13, 0, 0x10, 0x20, 0x00}), 12},
      {"sequence, matrix", head({0, 0, 1, 0xB3, 4, 0, 0x30, 0x13, 0, 0x10, 0x20, 0x02}), 76},
      {"sequence, no marker", head({0, 0, 1, 0xB3, 4, 0, 0x30, 0x13, 0, 0x10, 0x00, 0x00}), 0},
      {"sequence extension", head({0, 0, 1, 0xB5, 0x14, 0, 0, 0x01}), 10},
      {"picture coding extension", head({0, 0, 1, 0xB5, 0x8F}), 0},
      {"GOP", head({0, 0, 1, 0xB8, 0, 0x40}), 8},
      {"GOP without marker", head({0, 0, 1, 0xB8, 0, 0x00}), 0},
      {"MPEG-2 pack, stuffing 3", head({0, 0, 1, 0xBA, 0x44, 0, 0x04, 0, 0x04, 0x01, 0, 0, 0x03, 0xFB}), 17},
      {"MPEG-1 pack", head({0, 0, 1, 0xBA, 0x21, 0, 0x01, 0, 0x01, 0x80, 0, 0x01}), 12},
      {"picture start", head({0, 0, 1, 0x00}), 0},
      {"no start code", head({0, 1, 1, 0xE0}), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(mpg_packet_length(byte_view(r.head.data(), r.head.size())), r.length) << r.name;
}

// Test that a packet head cut short by the end of the bytes is not sized,
// even where the fields that size it are there.
TEST(MpgTest, PacketLengthNeedsWholeHead) {
  const uint8_t pes[14] = {0, 0, 1, 0xE0, 0x07, 0xEC};
  EXPECT_EQ(mpg_packet_length(byte_view(pes, 14)), 0x7ECu + 6);
  EXPECT_EQ(mpg_packet_length(byte_view(pes, 13)), 0u);
  EXPECT_EQ(mpg_packet_length(byte_view(pes, 6)), 0u);
  EXPECT_EQ(mpg_packet_length(byte_view()), 0u);
}

// A stream broken off inside a pack (another header on the next block)
// keeps every carved byte: the last packet's declared length reaches past
// the cut, and claims the header there, which the stream goes on over (it
// is carved on its own as well). A stream ending with an end code and zeros
// ends right after it.
TEST(MpgTest, BrokenStreamAndEndCode) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mpg_list();
  const std::vector<uint8_t> file = Fixture("ffmpeg_mpeg1_ps.mpg.gz");
  const uint32_t bs = 512;
  std::vector<uint8_t> image(file.begin(), file.begin() + 5 * bs + 0);
  std::vector<uint8_t> next = kit_tiff_header();
  next.resize(bs, 0);
  image.insert(image.end(), next.begin(), next.end());
  kit_carve_t c = kit_carve(list.data(), image, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_GE(c.final_size, 5u * bs);
  ASSERT_FALSE(c.held.empty());
  EXPECT_EQ(c.held.front(), std::make_pair(uint64_t{5} * bs, HOLD_CLAIM));

  const uint8_t zero_clock[5] = {0x21, 0x00, 0x01, 0x00, 0x01};
  std::vector<uint8_t> ended = Mpeg1Pack(zero_clock);
  const uint8_t end[] = {0, 0, 1, 0xB9};
  ended.insert(ended.end(), end, end + 4);
  const size_t length = ended.size();
  ended.resize(4 * bs, 0);
  c = kit_carve(list.data(), ended, 0, bs);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, length);
}

// Test that a program stream written right before an elementary video
// stream (files laid one after another on a card) ends with its last pack:
// the video stream's sequence header is not a packet of the program stream.
TEST(MpgTest, ProgramStreamEndsBeforeAVideoStream) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mpg_list();
  const std::vector<uint8_t> video = Fixture("streams/ffmpeg_elementary.m1v.gz");
  ASSERT_FALSE(video.empty());
  for (const char* name : kStreams) {
    const std::vector<uint8_t> file = Fixture(name);
    ASSERT_FALSE(file.empty());
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(name) + " at block size " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.insert(image.end(), video.begin(), video.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, file.size());
      // The video stream's first block, where the program stream's next
      // packet was due, starts the next file instead of being carved.
      if (file.size() % bs == 0) {
        EXPECT_EQ(c.carved, file.size());
      }
    }
  }
}

}  // namespace
