// Video and audio streams: ffmpeg's transport streams (188-byte packets,
// 192-byte Blu-ray packets, with and without the recorders' format
// identifiers), MXF and WavPack files carve to their exact length; MPEG
// elementary video streams are followed from start code to start code;
// the packet, KLV and block walks stop at the first packet, item or block
// that cannot be followed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_m2ts.h"
#include "formats/file_mpg.h"
#include "formats/file_mxf.h"
#include "formats/file_wv.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/streams/" + name, &file)) << name;
  return file;
}

std::vector<format_enable_t> ts_list() { return kit_enable_list({&format_ts, &format_tif}); }
std::vector<format_enable_t> m2ts_list() { return kit_enable_list({&format_m2ts, &format_tif}); }
std::vector<format_enable_t> mxf_wv_list() { return kit_enable_list({&format_mxf, &format_wv, &format_tif}); }
std::vector<format_enable_t> mpg_list() { return kit_enable_list({&format_mpg, &format_tif}); }

struct RealFile {
  const char* file;
  const char* ext;
  std::vector<format_enable_t> (*list)();
  bool everywhere;  // the full driver; the lighter one otherwise
};

const RealFile kRealFiles[] = {
    {"ffmpeg_mpeg2.ts.gz", "ts", ts_list, true},
    {"ffmpeg_m2ts_mode.m2ts.gz", "ts", ts_list, true},
    {"ffmpeg_hdmv.m2ts.gz", "m2ts", m2ts_list, true},
    {"ffmpeg_hdmv.m2ts.gz", "m2ts", ts_list, false},
    {"ffmpeg_tshv.m2t.gz", "m2t", m2ts_list, false},
    {"ffmpeg_mpeg2_pcm.mxf.gz", "mxf", mxf_wv_list, true},
    {"wavpack_plain.wv.gz", "wv", mxf_wv_list, true},
    {"wavpack_apetag.wv.gz", "wv", mxf_wv_list, true},
    {"ffmpeg_wavpack.wv.gz", "wv", mxf_wv_list, false},
};

class StreamsRealFileTest : public ::testing::TestWithParam<RealFile> {};

// Test that every real file carves to its exact length and bytes at 512,
// 4096 and 65536-byte blocks, whatever follows it.
TEST_P(StreamsRealFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const RealFile& r = GetParam();
  const std::vector<uint8_t> file = Fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = r.list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, StreamsRealFileTest, ::testing::ValuesIn(kRealFiles),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           return kit_test_name(std::to_string(info.index) + "_" + info.param.file);
                         });

const char* const kElementary[] = {"ffmpeg_elementary.m1v.gz", "ffmpeg_elementary.m2v.gz",
                                   "ffmpeg_elementary_matrices.m2v.gz"};

// Test that ffmpeg's MPEG-1 and MPEG-2 elementary video streams, which end
// in slice data without an end code, carve to their exact length when
// empty space or another file's header follows them.
TEST(StreamsTest, ElementaryVideoCarvesToItsExactLength) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mpg_list();
  for (const char* name : kElementary) {
    const std::vector<uint8_t> file = Fixture(name);
    ASSERT_FALSE(file.empty());
    for (uint32_t bs : {512u, 4096u, 65536u})
      for (uint32_t start_block : {0u, 1u})
        for (bool header_after : {false, true}) {
          SCOPED_TRACE(std::string(name) + " block " + std::to_string(bs) + " start " + std::to_string(start_block) +
                       (header_after ? " header after" : " zeros after"));
          std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start_block) * bs, 5);
          image.insert(image.end(), file.begin(), file.end());
          image.resize((image.size() + bs - 1) / bs * bs, 0);
          if (header_after) {
            const std::vector<uint8_t> next = kit_tiff_header();
            image.insert(image.end(), next.begin(), next.end());
          }
          image.resize(image.size() + 3 * static_cast<size_t>(bs), 0);
          const kit_carve_t c = kit_carve(list.data(), image, static_cast<uint64_t>(start_block) * bs, bs);
          ASSERT_TRUE(c.recognised);
          EXPECT_EQ(c.ext, "mpg");
          EXPECT_EQ(c.final_size, file.size());
          EXPECT_TRUE(c.bytes == file);
        }
  }
}

// Test that an elementary stream followed by unrelated data is kept whole:
// nothing of the last slice is lost, though the end cannot be told.
TEST(StreamsTest, ElementaryVideoBeforeRandomDataKeepsTheWholeStream) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mpg_list();
  const std::vector<uint8_t> file = Fixture(kElementary[0]);
  std::vector<uint8_t> image = file;
  const std::vector<uint8_t> r = kit_random_bytes(4096, 77);
  image.insert(image.end(), r.begin(), r.end());
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  ASSERT_GE(c.final_size, file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
}

// Test that a stream written right after another, in the same block or on
// the next block boundary, ends the first one: its time code starts again.
TEST(StreamsTest, ElementaryVideoStreamsBackToBack) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mpg_list();
  const std::vector<uint8_t> first = Fixture(kElementary[1]);
  const std::vector<uint8_t> second = Fixture(kElementary[2]);
  for (bool aligned : {false, true})
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(aligned ? "next block" : "same block") + " " + std::to_string(bs));
      std::vector<uint8_t> image = first;
      if (aligned) image.resize((image.size() + bs - 1) / bs * bs, 0);
      image.insert(image.end(), second.begin(), second.end());
      image.resize((image.size() + bs - 1) / bs * bs + bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, first.size());
    }
}

// Runs the video stream's block check over image from its start, block by
// block, as the carving loop does, and returns the final size.
uint64_t walk_video(const std::vector<uint8_t>& image, uint32_t bs) {
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.blocksize = bs;
  std::vector<uint8_t> window(2 * static_cast<size_t>(bs), 0);
  for (size_t off = 0; off + bs <= image.size(); off += bs) {
    std::copy(window.begin() + bs, window.end(), window.begin());
    std::copy(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + bs),
              window.begin() + bs);
    fr.size = off;
    const int result = block_check_mpg_video(window.data(), 2 * bs, &fr);
    fr.size += bs;
    if (result == BLOCK_COMPLETE) break;
  }
  file_check_mpg_video(&fr);
  return fr.size;
}

// Test where the start-code walk ends a video stream: after its end code,
// before a start code of the system layer, and after the last data before
// a long run of zeros, at each block size.
TEST(StreamsTest, ElementaryVideoEnds) {
  const std::vector<uint8_t> file = Fixture(kElementary[1]);
  ASSERT_GT(file.size(), 2048u);
  struct Row {
    const char* name;
    std::vector<uint8_t> tail;  // put after the first 2000 bytes of the stream
    uint64_t size;              // expected final size
  };
  // Cut the stream right before its first start code from byte 2000 on, so
  // the last slice is whole.
  size_t cut_at = 2000;
  while (cut_at + 3 < file.size() && !(file[cut_at] == 0 && file[cut_at + 1] == 0 && file[cut_at + 2] == 1)) cut_at++;
  const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(cut_at));
  uint64_t last_data = cut.size();
  while (last_data > 0 && cut[last_data - 1] == 0) last_data--;
  const Row rows[] = {
      {"sequence end code, then garbage", {0, 0, 1, 0xB7, 0x12, 0x34, 0, 0, 1, 0xE0}, cut_at + 4},
      {"pack header of a program stream", {0, 0, 1, 0xBA, 0x44, 0, 4}, last_data},
      {"zeros only", std::vector<uint8_t>(9000, 0), last_data},
      {"picture of coding type 0", {0, 0, 1, 0x00, 0x00, 0x07, 0xFF}, last_data},
      {"GOP without its marker bit", {0, 0, 1, 0xB8, 0x00, 0x00, 0x00, 0x40}, last_data},
      {"unknown extension", {0, 0, 1, 0xB5, 0x60, 0x00}, last_data},
  };
  for (const Row& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + " block " + std::to_string(bs));
      std::vector<uint8_t> image = cut;
      image.insert(image.end(), r.tail.begin(), r.tail.end());
      image.resize(image.size() + 6 * bs, 0);
      image.resize(image.size() / bs * bs);
      EXPECT_EQ(walk_video(image, bs), r.size);
    }
}

// Test the video stream's header check: real streams are taken, a
// sequence header followed by codes that cannot follow it is refused.
TEST(StreamsTest, ElementaryVideoHeader) {
  for (const char* name : kElementary) {
    SCOPED_TRACE(name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    ASSERT_NE(kit_header_check(header_check_mpg_sequence, Fixture(name), 512, &next), 0);
    EXPECT_STREQ(next.ext, "mpg");
    EXPECT_EQ(next.block_check, &block_check_mpg_video);
  }
  std::vector<uint8_t> bad = Fixture(kElementary[0]);
  // The group of pictures after the sequence header loses its marker bit.
  ASSERT_EQ(bad[15], 0xB8);
  bad[17] &= static_cast<uint8_t>(~0x08);
  file_recovery next;
  file_recovery_clear(&next);
  next.blocksize = 512;
  EXPECT_EQ(kit_header_check(header_check_mpg_sequence, bad, 512, &next), 0);
  // A sequence header followed by random bytes that hold a system code.
  const std::vector<uint8_t> m1v = Fixture(kElementary[0]);
  std::vector<uint8_t> alone(m1v.begin(), m1v.begin() + 12);
  for (uint8_t b : {0x55, 0x00, 0x00, 0x01, 0xBC, 0x10}) alone.push_back(b);
  alone.resize(600, 0x33);
  EXPECT_EQ(kit_header_check(header_check_mpg_sequence, alone, 512, &next), 0);
}

// A stream of n 188-byte (or 192-byte) packets whose sync bytes are set,
// the rest filled with a counter.
std::vector<uint8_t> packets(size_t n, uint32_t packet) {
  std::vector<uint8_t> b(n * packet);
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < n; i++) b[i * packet + (packet - 188)] = 0x47;
  return b;
}

// Test the transport-stream header checks: one packet without its sync
// byte in the candidate buffer refuses it; the recorder identifiers pick
// the extension.
TEST(StreamsTest, TransportStreamHeaders) {
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> block;
    const char* ext;  // null: refused
  };
  std::vector<Row> rows;
  rows.push_back({"188-byte packets", header_check_m2ts_188, packets(400, 188), "ts"});
  std::vector<uint8_t> b = packets(400, 188);
  b[188 * 200] = 0x46;
  rows.push_back({"188: one bad sync byte", header_check_m2ts_188, b, nullptr});
  b = packets(400, 188);
  memcpy(&b[395], "TSHV", 4);
  rows.push_back({"188: HDV identifier", header_check_m2ts_188, b, "m2t"});
  rows.push_back({"192-byte packets", header_check_m2ts, packets(400, 192), "ts"});
  b = packets(400, 192);
  b[192 * 300 + 4] = 0x00;
  rows.push_back({"192: one bad sync byte", header_check_m2ts, b, nullptr});
  b = packets(400, 192);
  memcpy(&b[215], "HDMV", 4);
  memcpy(&b[232], "HDMV", 4);
  rows.push_back({"192: Blu-ray identifiers agree", header_check_m2ts, b, "m2ts"});
  memcpy(&b[215], "SDVS", 4);
  memcpy(&b[232], "SDVS", 4);
  rows.push_back({"192: SD video camera", header_check_m2ts, b, "tod"});
  memcpy(&b[232], "HDMV", 4);
  rows.push_back({"192: identifiers differ", header_check_m2ts, b, "ts"});
  b = packets(300, 192);  // shorter than the candidate buffer: zeros follow
  rows.push_back({"192: stream shorter than the buffer", header_check_m2ts, b, nullptr});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(r.check, r.block, 512, &next);
    if (r.ext == nullptr) {
      EXPECT_EQ(got, 0);
    } else {
      ASSERT_NE(got, 0);
      EXPECT_STREQ(next.ext, r.ext);
    }
  }
}

// Test what a stream in progress says of the headers met inside it (a
// recorder repeats its tables all through a stream, and the header checks
// accept them alone): a Blu-ray stream's repeated tables, and the next
// packet of a 188-byte stream, are the stream's own where the packet walk
// expects the next packet, and nothing of the stream off that grid.
TEST(StreamsTest, HeadersInsideAStreamBeingCarved) {
  std::vector<uint8_t> b = packets(400, 192);
  memcpy(&b[215], "HDMV", 4);
  memcpy(&b[232], "HDMV", 4);
  const std::vector<uint8_t> p188 = packets(400, 188);
  file_recovery m2ts = kit_blank_record(512);
  ASSERT_NE(kit_header_check(header_check_m2ts, b, 512, &m2ts), 0);
  file_recovery ts = kit_blank_record(512);
  ASSERT_NE(kit_header_check(header_check_m2ts_188, p188, 512, &ts), 0);
  ASSERT_EQ(m2ts.holds, &holds_m2ts);
  ASSERT_EQ(ts.holds, &holds_m2ts);
  const struct {
    const char* name;
    file_recovery* current;
    const format_descriptor_t* inner;
    header_check_fn check;
    const std::vector<uint8_t>* block;
    uint64_t expected_size;
    hold_t hold;
  } rows[] = {
      {"Blu-ray tables where the next packet is due", &m2ts, &format_m2ts, header_check_m2ts, &b, 0x3000, HOLD_PROOF},
      {"Blu-ray tables off the packet grid", &m2ts, &format_m2ts, header_check_m2ts, &b, 0x3000 + 100, HOLD_NONE},
      {"188-byte packet where the next is due", &ts, &format_ts, header_check_m2ts_188, &p188, 0x3000, HOLD_PROOF},
      {"188-byte packet off the packet grid", &ts, &format_ts, header_check_m2ts_188, &p188, 0x3000 + 100,
       HOLD_NONE},
      {"192-byte packets in a 188-byte stream", &ts, &format_ts, header_check_m2ts, &b, 0x3000, HOLD_NONE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.current->size = 0x3000;
    r.current->expected_size = r.expected_size;
    file_recovery next = kit_blank_record(512);
    ASSERT_NE(kit_header_check(r.check, *r.block, 512, &next), 0) << "the header check accepts it alone";
    EXPECT_EQ(r.current->holds(r.current, 0x3000, r.inner, r.block->data(), static_cast<uint32_t>(r.block->size())),
              r.hold);
  }
}

// Test that a 188-byte stream is cut at the first packet without its sync
// byte, and a 192-byte one likewise.
TEST(StreamsTest, TransportStreamCutAtFirstBadPacket) {
  ScopedLogMute mute;
  for (uint32_t packet : {188u, 192u}) {
    std::vector<uint8_t> stream = packets(500, packet);
    stream[static_cast<size_t>(packet) * 450 + (packet - 188)] = 0x00;
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE("packet " + std::to_string(packet) + " block " + std::to_string(bs));
      std::vector<uint8_t> image = stream;
      image.resize((image.size() + bs - 1) / bs * bs + bs, 0);
      const std::vector<format_enable_t> list = ts_list();
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, static_cast<uint64_t>(packet) * 450);
    }
  }
}

// One KLV item: a key with the universal-label prefix, the BER length
// bytes given, and value_len bytes of value.
std::vector<uint8_t> klv(std::vector<uint8_t> ber, size_t value_len) {
  std::vector<uint8_t> b = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                            0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
  // Reserved first: GCC 12 at -O3 takes the growing insert below for an
  // out-of-bounds copy (a false -Warray-bounds).
  b.reserve(b.size() + ber.size() + value_len);
  b.insert(b.end(), ber.begin(), ber.end());
  b.resize(b.size() + value_len, 0x11);
  return b;
}

// A header partition pack (closed, complete) naming the footer at footer.
std::vector<uint8_t> mxf_header(uint64_t footer) {
  std::vector<uint8_t> b = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                            0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00, 0x83, 0x00, 0x00, 0x58};
  std::vector<uint8_t> value(0x58, 0);
  value[1] = 1;  // major version
  for (int i = 0; i < 8; i++) value[24 + i] = static_cast<uint8_t>(footer >> (56 - 8 * i));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

// Test the footer walk over the BER length forms: short and 0x81-0x84 as
// given, the long forms up to eight bytes stepped over, the indefinite form
// and wider ones ending the file at that item.
TEST(StreamsTest, MxfFooterWalk) {
  ScopedLogMute mute;
  struct Row {
    const char* name;
    std::vector<std::vector<uint8_t>> items;
    size_t good_items;  // items before the end
  };
  const Row rows[] = {
      {"short and 0x83 forms", {klv({0x20}, 0x20), klv({0x83, 0, 0x01, 0x00}, 0x100), klv({0x05}, 5)}, 3},
      {"0x81, 0x82, 0x84 forms", {klv({0x81, 0x90}, 0x90), klv({0x82, 0x02, 0x00}, 0x200),
                                  klv({0x84, 0, 0, 0x04, 0}, 0x400)}, 3},
      {"eight-byte form", {klv({0x10}, 0x10), klv({0x88, 0, 0, 0, 0, 0, 0, 0x03, 0}, 0x300), klv({0}, 0)}, 3},
      {"indefinite form ends the file", {klv({0x10}, 0x10), klv({0x80}, 0x40), klv({0}, 0)}, 1},
      {"nine-byte form ends the file", {klv({0x10}, 0x10), klv({0x89, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x100)}, 1},
  };
  const std::vector<format_enable_t> list = mxf_wv_list();
  for (const Row& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + " block " + std::to_string(bs));
      const uint64_t footer = 3000;
      std::vector<uint8_t> file = mxf_header(footer);
      file.resize(footer, 0x22);
      size_t end = 0;
      for (size_t i = 0; i < r.items.size(); i++) {
        file.insert(file.end(), r.items[i].begin(), r.items[i].end());
        if (i + 1 == r.good_items) end = file.size();
      }
      std::vector<uint8_t> image = file;
      image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "mxf");
      EXPECT_EQ(c.final_size, end);
    }
}

// Test the MXF header rules: an open header partition, another major
// version, or a footer inside the partition pack is refused.
TEST(StreamsTest, MxfHeader) {
  struct Row {
    const char* name;
    size_t at;
    uint8_t value;
    bool accepted;
  };
  const Row rows[] = {
      {"closed complete", 0, 0x06, true},
      {"open incomplete header", 14, 0x01, false},
      {"body partition", 13, 0x03, false},
      {"major version 2", 21, 0x02, false},
      {"indefinite length", 16, 0x80, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> b = mxf_header(0x4000);
    b[r.at] = r.value;
    b.resize(1024, 0);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(header_check_mxf, b, 512, &next);
    EXPECT_EQ(got != 0, r.accepted);
    if (got) {
      EXPECT_EQ(next.expected_size, 0x4000u);
    }
  }
  std::vector<uint8_t> b = mxf_header(40);
  b.resize(1024, 0);
  file_recovery next;
  file_recovery_clear(&next);
  next.blocksize = 512;
  EXPECT_EQ(kit_header_check(header_check_mxf, b, 512, &next), 0) << "footer inside the pack";
}

// Test that the WavPack walk waits for the APE tag's size when only the
// tag's first 8 to 15 bytes lie in the window, then sizes the tag right.
TEST(StreamsTest, WavPackTagAtTheWindowEdge) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = Fixture("wavpack_apetag.wv.gz");
  size_t header_at = 0;
  for (size_t i = 0; i + 8 <= file.size(); i++)
    if (memcmp(&file[i], "APETAGEX", 8) == 0) {
      header_at = i;
      break;
    }
  ASSERT_GT(header_at, 0u);
  const uint32_t bs = 512;
  const std::vector<format_enable_t> list = mxf_wv_list();
  for (size_t shift = 0; shift < 8; shift++) {
    SCOPED_TRACE("tag header " + std::to_string(8 + shift) + " bytes before a block end");
    // A filler "wvpk" block (not a first block) in front of the tag moves
    // the tag header to 8 + shift bytes before the end of a block.
    size_t filler = (2 * bs - 8 - shift - header_at % bs) % bs;
    if (filler < 32) filler += bs;
    std::vector<uint8_t> block(filler, 0);
    memcpy(block.data(), "wvpk", 4);
    const uint32_t size = static_cast<uint32_t>(filler - 8);
    for (int k = 0; k < 4; k++) block[4 + k] = static_cast<uint8_t>(size >> (8 * k));
    block[8] = 0x10;
    block[9] = 0x04;
    block[16] = 1;
    std::vector<uint8_t> moved(file.begin(), file.begin() + static_cast<long>(header_at));
    moved.insert(moved.end(), block.begin(), block.end());
    ASSERT_EQ((moved.size() + 8 + shift) % bs, 0u);
    moved.insert(moved.end(), file.begin() + static_cast<long>(header_at), file.end());
    std::vector<uint8_t> image = moved;
    image.resize((image.size() + bs - 1) / bs * bs + bs, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, moved.size());
  }
}

}  // namespace
