// Flash video and Flash movies: ffmpeg's FLV files and its uncompressed SWF
// movie carve to their exact length, as does the LZMA-compressed movie
// made from it; the zlib-compressed movie is kept whole, cut at the size
// its header declares. Crafted files pin the tag chain (a broken chain
// drops the file, a non-tag ends it), the frame rectangle and the version
// and length bounds of each form.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_flv.h"
#include "formats/file_swf.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> flash_list() { return kit_enable_list({&format_flv, &format_swf, &format_tif}); }

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/flash/" + name); }

struct RealFile {
  const char* file;
  bool everywhere;  // the full driver; the lighter one otherwise
};

const RealFile kRealFiles[] = {
    {"ffmpeg_flv1_mp3.flv.gz", true},     {"ffmpeg_video_only.flv.gz", false},
    {"ffmpeg_adpcm_audio.flv.gz", false}, {"ffmpeg_flv1.swf.gz", true},
    {"lzma_flv1.swf.gz", false},
};

class FlashRealFileTest : public ::testing::TestWithParam<RealFile> {};

// Test that every file whose end the format tells carves to its exact
// length and bytes at 512, 4096 and 65536-byte blocks, whatever follows.
TEST_P(FlashRealFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const RealFile& r = GetParam();
  const std::vector<uint8_t> file = fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::string ext = std::string(r.file).find(".flv") != std::string::npos ? "flv" : "swf";
  const std::vector<format_enable_t> list = flash_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, FlashRealFileTest, ::testing::ValuesIn(kRealFiles),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                           return kit_test_name(std::to_string(info.index) + "_" + info.param.file);
                         });

// Test that a zlib movie, whose header gives only the inflated length, is
// kept whole as "swf" and never beyond that length: exactly when another
// header follows on the next block, cut at the declared length before
// random bytes.
TEST(FlashTest, ZlibMovieIsKeptWholeUpToItsDeclaredLength) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("zlib_flv1.swf.gz");
  ASSERT_GT(file.size(), 8u);
  const uint64_t declared = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uint32_t>(file[7]) << 24);
  ASSERT_GT(declared, file.size());
  const std::vector<format_enable_t> list = flash_list();
  for (uint32_t bs : {512u, 4096u, 65536u})
    for (bool header_after : {false, true}) {
      SCOPED_TRACE(std::to_string(bs) + (header_after ? " header after" : " random after"));
      std::vector<uint8_t> image = file;
      if (header_after) {
        image.resize((image.size() + bs - 1) / bs * bs, 0);
        const std::vector<uint8_t> t = kit_tiff_header();
        image.insert(image.end(), t.begin(), t.end());
      } else {
        const std::vector<uint8_t> r = kit_random_bytes(2 * static_cast<size_t>(bs), 9);
        image.insert(image.end(), r.begin(), r.end());
      }
      image.resize((image.size() + bs - 1) / bs * bs + bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "swf");
      ASSERT_GE(c.final_size, file.size());
      EXPECT_LE(c.final_size, declared);
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
      if (header_after) {
        const uint64_t padded = (file.size() + bs - 1) / bs * bs;
        EXPECT_EQ(c.final_size, std::min<uint64_t>(padded, declared));
      } else {
        EXPECT_EQ(c.final_size, std::min<uint64_t>(c.carved, declared));
      }
    }
}

// Test that an FLV whose closing previous-tag size ends a block keeps it
// whatever header the next block holds: the walk that stopped short of it
// is the file's own, which the next file's header check (another FLV's
// included, met before this file's final size is checked) does not touch.
TEST(FlashTest, FlvEndingABlockKeepsItsLastPreviousTagSizeBeforeAnyHeader) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("ffmpeg_flv1_mp3_15360.flv.gz");
  ASSERT_EQ(file.size(), 30u * 512);
  const std::vector<format_enable_t> list = flash_list();
  const struct {
    const char* name;
    std::vector<uint8_t> next;
  } cases[] = {
      {"a TIFF next", kit_tiff_header()},
      {"another FLV next", fixture("ffmpeg_flv1_mp3.flv.gz")},
      {"the same FLV again next", file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = file;
    image.insert(image.end(), c.next.begin(), c.next.end());
    image.resize((image.size() + 511) / 512 * 512 + 512, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.ext, "flv");
    EXPECT_EQ(r.carved, file.size());
    EXPECT_EQ(r.final_size, file.size());
    EXPECT_TRUE(r.bytes == file);
  }
}

// ---- crafted FLV files ----

struct Tag {
  uint8_t type;
  uint32_t data_size;
  uint32_t stream_id;
  int32_t prev_size_delta;  // added to the correct previous-tag size before this tag
};

// The FLV header (flags 5, header size 9), then the tags, each preceded by
// its previous-tag size, and the final previous-tag size.
std::vector<uint8_t> make_flv(const std::vector<Tag>& tags, bool final_prev = true) {
  std::vector<uint8_t> f = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
  uint32_t prev = 0;
  uint8_t fill = 1;
  for (const Tag& t : tags) {
    append_be32(f, static_cast<uint32_t>(static_cast<int64_t>(prev) + t.prev_size_delta));
    f.push_back(t.type);
    append_be(f, t.data_size, 3);
    append_be32(f, 0);
    append_be(f, t.stream_id, 3);
    for (uint32_t i = 0; i < t.data_size; i++) f.push_back(fill++ | 1);
    prev = t.data_size + 11;
  }
  if (final_prev) append_be32(f, prev);
  return f;
}

uint64_t carve_size(const std::vector<uint8_t>& file, uint32_t bs, bool* recognised = nullptr) {
  const std::vector<format_enable_t> list = flash_list();
  std::vector<uint8_t> image = file;
  image.resize((image.size() + bs - 1) / bs * bs + 3 * static_cast<size_t>(bs), 0);
  const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
  if (recognised != nullptr) *recognised = c.recognised;
  return c.recognised ? c.final_size : 0;
}

// Test where the tag chain ends a crafted FLV at each block size.
TEST(FlashTest, FlvTagChain) {
  ScopedLogMute mute;
  struct Row {
    const char* name;
    std::vector<Tag> tags;
    bool final_prev;
    int64_t size;  // -1: the whole file
  };
  const std::vector<Tag> two = {{18, 300, 0, 0}, {9, 1200, 0, 0}};
  const std::vector<uint8_t> two_file = make_flv(two);
  const Row rows[] = {
      {"tags then zeros", {{18, 300, 0, 0}, {9, 1200, 0, 0}, {8, 700, 0, 0}}, true, -1},
      // The second tag's previous-tag size is not the first's data + 11.
      {"broken chain is dropped", {{18, 300, 0, 0}, {9, 1200, 0, 1}, {8, 700, 0, 0}}, true, 0},
      // A tag type of 0x40 is no tag: the file ends after the size before it.
      {"type 0x40 ends the file", {{18, 300, 0, 0}, {9, 1200, 0, 0}, {0x40, 100, 0, 0}}, false,
       static_cast<int64_t>(two_file.size())},
      {"stream id ends the file", {{18, 300, 0, 0}, {9, 1200, 0, 0}, {9, 100, 7, 0}}, false,
       static_cast<int64_t>(two_file.size())},
  };
  for (const Row& r : rows)
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(bs));
      const std::vector<uint8_t> f = make_flv(r.tags, r.final_prev);
      bool recognised = false;
      const uint64_t size = carve_size(f, bs, &recognised);
      EXPECT_TRUE(recognised);
      EXPECT_EQ(size, r.size < 0 ? f.size() : static_cast<uint64_t>(r.size));
    }
}

// Test that a file ending exactly on a block boundary, with another file's
// header on the next block, keeps its closing previous-tag size: the walk
// cannot read a tag head there, the final size finds the size that closes
// the chain.
TEST(FlashTest, FlvEndingOnABlockBoundaryKeepsItsLastSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = flash_list();
  struct Row {
    uint32_t bs;
    uint32_t data;  // first tag's data, so that the file fills whole blocks
  };
  // 9-byte header, previous size, tag head, data, closing size.
  for (const Row& r : {Row{512, 484}, Row{4096, 4068}, Row{512, 475}}) {
    SCOPED_TRACE(std::to_string(r.bs) + " " + std::to_string(r.data));
    const std::vector<uint8_t> f = make_flv({{9, r.data, 0, 0}});
    std::vector<uint8_t> image = f;
    image.resize((image.size() + r.bs - 1) / r.bs * r.bs, 0);
    const std::vector<uint8_t> t = kit_tiff_header();
    image.insert(image.end(), t.begin(), t.end());
    image.resize(image.size() + 2 * static_cast<size_t>(r.bs), 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, r.bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, f.size());
    EXPECT_TRUE(c.bytes == f);
  }
}

// Test that a real FLV cut short in the middle of a tag is dropped: the
// zeros after it break the chain of previous-tag sizes.
TEST(FlashTest, TruncatedFlvIsDropped) {
  ScopedLogMute mute;
  std::vector<uint8_t> file = fixture("ffmpeg_video_only.flv.gz");
  ASSERT_GT(file.size(), 5000u);
  file.resize(5000);
  for (uint32_t bs : {512u, 4096u}) EXPECT_EQ(carve_size(file, bs), 0u) << bs;
}

std::vector<uint8_t> padded(std::vector<uint8_t> b, size_t n = 64) {
  b.resize(n, 0);
  return b;
}

// Test which FLV headers are taken.
TEST(FlashTest, FlvHeaderCheck) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int accepted;
  };
  const Row rows[] = {
      {"audio and video", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9}, 1},
      {"video only, longer header", {'F', 'L', 'V', 1, 1, 0, 0, 0, 13}, 1},
      {"flag bit 3", {'F', 'L', 'V', 1, 0x0D, 0, 0, 0, 9}, 0},
      {"header size 8", {'F', 'L', 'V', 1, 5, 0, 0, 0, 8}, 0},
  };
  for (const Row& r : rows) {
    file_recovery next;
    file_recovery_clear(&next);
    EXPECT_EQ(kit_header_check(header_check_flv, padded(r.bytes), 512, &next), r.accepted) << r.name;
    if (r.accepted) {
      EXPECT_STREQ(next.ext, "flv") << r.name;
      EXPECT_EQ(next.expected_size, r.bytes[8]) << r.name;
    }
  }
  // Below 15-byte blocks the tags are not followed: the file has an open end.
  file_recovery next;
  file_recovery_clear(&next);
  ASSERT_EQ(kit_header_check(header_check_flv, padded(rows[0].bytes), 8, &next), 1);
  EXPECT_EQ(next.block_check, nullptr);
}

// ---- SWF headers ----

// Packs the frame rectangle: a 5-bit count n, then four sign-and-magnitude
// fields of n bits each, most significant bit first.
std::vector<uint8_t> rect(uint32_t n, std::initializer_list<int32_t> fields) {
  std::vector<int> bits;
  for (int i = 4; i >= 0; i--) bits.push_back((n >> i) & 1);
  for (int32_t f : fields) {
    bits.push_back(f < 0 ? 1 : 0);
    const uint32_t m = static_cast<uint32_t>(f < 0 ? -f : f);
    for (int i = static_cast<int>(n) - 2; i >= 0; i--) bits.push_back((m >> i) & 1);
  }
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

std::vector<uint8_t> swf_head(const char* sig, uint8_t version, uint32_t length, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> b(sig, sig + 3);
  b.push_back(version);
  append_le32(b, length);
  b.insert(b.end(), rest.begin(), rest.end());
  return padded(b);
}

// Test the rectangle reader on fields at every bit position.
TEST(FlashTest, SwfReadBits) {
  const std::vector<uint8_t> r = rect(15, {0, 11000, -20, 8000});
  const byte_view v(r.data(), r.size());
  uint64_t byte_pos = 0;
  uint32_t bit_pos = 5;
  const int32_t want[] = {0, 11000, -20, 8000};
  for (int32_t w : want) EXPECT_EQ(swf_read_bits(v, 15, &byte_pos, &bit_pos), w);
  EXPECT_EQ(byte_pos * 8 + bit_pos, 5u + 4 * 15);
}

// Test which movie headers are taken and what record they give.
TEST(FlashTest, SwfHeaderChecks) {
  std::vector<uint8_t> lzma_rest = {0, 0x10, 0, 0, 0x5D, 0, 0, 0x80, 0};  // compressed 4096
  std::vector<uint8_t> lzma_small = {5, 0, 0, 0, 0x5D, 0, 0, 0x80, 0};
  struct Row {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> bytes;
    int accepted;
    uint64_t expected;
  };
  const Row rows[] = {
      {"FWS 15-bit rectangle", header_check_swf, swf_head("FWS", 8, 5000, rect(15, {0, 11000, 0, 8000})), 1, 5000},
      {"FWS Xmin -20", header_check_swf, swf_head("FWS", 8, 5000, rect(15, {-20, 11000, 0, 8000})), 0, 0},
      {"FWS Ymax 0", header_check_swf, swf_head("FWS", 8, 5000, rect(15, {0, 11000, 0, 0})), 0, 0},
      {"FWS version 2", header_check_swf, swf_head("FWS", 2, 5000, rect(15, {0, 11000, 0, 8000})), 0, 0},
      {"FWS version 21", header_check_swf, swf_head("FWS", 21, 5000, rect(15, {0, 11000, 0, 8000})), 0, 0},
      {"FWS length 8", header_check_swf, swf_head("FWS", 8, 8, rect(15, {0, 11000, 0, 8000})), 0, 0},
      {"FWS 1-bit fields", header_check_swf, swf_head("FWS", 8, 5000, {0x08, 0, 0}), 0, 0},
      {"CWS version 10", header_check_swf_zlib, swf_head("CWS", 10, 9000, {0x78, 0xDA}), 1, 9000},
      {"CWS version 5", header_check_swf_zlib, swf_head("CWS", 5, 9000, {0x78, 0xDA}), 0, 0},
      {"CWS not deflate", header_check_swf_zlib, swf_head("CWS", 10, 9000, {0x79, 0xDA}), 0, 0},
      {"CWS length 8", header_check_swf_zlib, swf_head("CWS", 10, 8, {0x78, 0xDA}), 0, 0},
      {"ZWS version 13", header_check_swf_lzma, swf_head("ZWS", 13, 9000, lzma_rest), 1, 4096 + 17},
      {"ZWS version 10", header_check_swf_lzma, swf_head("ZWS", 10, 9000, lzma_rest), 0, 0},
      {"ZWS compressed 5", header_check_swf_lzma, swf_head("ZWS", 13, 9000, lzma_small), 0, 0},
  };
  for (const Row& r : rows) {
    file_recovery next;
    file_recovery_clear(&next);
    EXPECT_EQ(kit_header_check(r.check, r.bytes, 512, &next), r.accepted) << r.name;
    if (r.accepted) {
      EXPECT_STREQ(next.ext, "swf") << r.name;
      EXPECT_EQ(next.expected_size, r.expected) << r.name;
    }
  }
}

// Test that an uncompressed movie cut short by another file's header keeps
// every byte carved before that header.
TEST(FlashTest, TruncatedSwfKeepsItsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("ffmpeg_flv1.swf.gz");
  ASSERT_GT(file.size(), 2048u);
  std::vector<uint8_t> image(file.begin(), file.begin() + 2048);
  const std::vector<uint8_t> t = kit_tiff_header();
  image.insert(image.end(), t.begin(), t.end());
  image.resize(image.size() + 2048, 0);
  const std::vector<format_enable_t> list = flash_list();
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 2048u);
  EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.begin()));
}

}  // namespace
