// Matroska, ASF and WTV files: real files made by ffmpeg carve to their
// declared lengths; crafted headers pin the EBML number reader, the
// document types, the Segment size, the ASF object walk and the WTV sector
// count, and truncated or damaged files behave as their headers allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_asf.h"
#include "formats/file_mkv.h"
#include "formats/file_wtv.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> video_list() { return kit_enable_list({&format_tif, &format_mkv, &format_asf, &format_wtv}); }

std::vector<uint8_t> fixture(const char* name) { return kit_fixture(std::string("formats/") + name); }

int check_header(header_check_fn check, const std::vector<uint8_t>& bytes, file_recovery* next, uint32_t blocksize = 512) {
  *next = kit_blank_record(blocksize);
  return kit_header_check(check, bytes, blocksize, next);
}

struct FixtureCase {
  const char* file;
  const char* ext;
};

const FixtureCase kDeclaredSize[] = {
    {"ffmpeg_mjpeg_pcm.mkv.gz", "mkv"},   {"ffmpeg_vp8_vorbis.webm.gz", "webm"}, {"ffmpeg_wmv2_wmav2.wmv.gz", "wmv"},
    {"ffmpeg_wmav2.wma.gz", "wma"},       {"ffmpeg_mpeg2.wtv.gz", "wtv"},
    // Tagged by mutagen: the declared size is short of the grown file, which
    // is followed through its Data object instead.
    {"ffmpeg_mutagen_tagged.wma.gz", "wma"},
};

// Test that every real file whose header declares its size carves to its
// exact length and bytes at every block size, start and trailer.
TEST(VideoContainerFixtureTest, CarvesToDeclaredSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  for (const FixtureCase& fc : kDeclaredSize) {
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Test that a WebM written to a pipe (Segment of unknown size) has an open
// end: it takes every block up to the next header, or to the disk's end.
TEST(VideoContainerFixtureTest, UnknownSegmentSizeRunsToNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  const std::vector<uint8_t> file = fixture("ffmpeg_opus_pipe.webm.gz");
  ASSERT_FALSE(file.empty());
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = file;
    image.resize((image.size() + bs - 1) / bs * bs, 0);
    const size_t padded = image.size();
    std::vector<uint8_t> with_next = image;
    const std::vector<uint8_t> t = kit_tiff_header();
    with_next.insert(with_next.end(), t.begin(), t.end());
    with_next.resize(with_next.size() + 2 * bs, 0);
    const kit_carve_t c = kit_carve(list.data(), with_next, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "webm");
    EXPECT_EQ(c.final_size, padded);
    ASSERT_GE(c.bytes.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    image.resize(image.size() + 3 * bs, 0);
    const kit_carve_t z = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(z.final_size, image.size());
  }
}

// ---- EBML numbers ----

struct VintCase {
  std::vector<uint8_t> bytes;
  uint64_t avail;
  int len;  // -1: invalid
  uint64_t value;
  bool unknown;
};

// Test the EBML number reader on every length, the unknown-size patterns,
// a first byte of 0 and numbers longer than the bytes available.
TEST(MkvVintTest, ReadsLengthsAndValues) {
  const VintCase cases[] = {
      {{0x81}, 1, 1, 1, false},
      {{0xFF}, 1, 1, 0x7F, true},
      {{0x40, 0x02}, 2, 2, 2, false},
      {{0x7F, 0xFF}, 2, 2, 0x3FFF, true},
      {{0x21, 0x23, 0x45}, 3, 3, 0x12345, false},
      {{0x10, 0xDE, 0xAD, 0xBE}, 4, 4, 0xDEADBE, false},
      {{0x01, 0, 0, 0, 0, 0x0F, 0x42, 0x40}, 8, 8, 1000000, false},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 8, 0xFFFFFFFFFFFFFFULL, true},
      {{0x01, 0, 0, 0, 0, 0, 0, 5}, 7, -1, 0, false},
      {{0x40, 0x02}, 1, -1, 0, false},
      {{0x00, 0x81}, 2, -1, 0, false},
      {{0x81}, 0, -1, 0, false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    const VintCase& c = cases[i];
    SCOPED_TRACE("row " + std::to_string(i));
    GuardedBuffer g(0, c.avail == 0 ? 1 : static_cast<size_t>(c.avail));
    memcpy(g.data(), c.bytes.data(), static_cast<size_t>(c.avail < c.bytes.size() ? c.avail : c.bytes.size()));
    uint64_t v = 0xDEAD;
    const int len = mkv_read_vint(byte_view(g.data(), c.avail), &v);
    EXPECT_EQ(len, c.len);
    if (c.len > 0) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(mkv_vint_is_unknown(v, len), c.unknown);
    }
  }
}

// Test that a text is copied with its terminator, and that a text longer
// than the bytes available is refused.
TEST(MkvVintTest, ReadsStrings) {
  const uint8_t ok[] = {0x84, 'w', 'e', 'b', 'm', 0x99};
  char* text = nullptr;
  EXPECT_EQ(mkv_read_string(byte_view(ok, 5), &text), 5);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "webm");
  free(text);
  text = nullptr;
  EXPECT_EQ(mkv_read_string(byte_view(ok, 4), &text), -1);
  EXPECT_EQ(text, nullptr);
  const uint8_t empty[] = {0x80};
  EXPECT_EQ(mkv_read_string(byte_view(empty, 1), &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  free(text);
}

// ---- Matroska headers ----

// An EBML header element holding the given elements, then a Segment whose
// size is coded by seg_size.
std::vector<uint8_t> ebml(const std::vector<uint8_t>& content, const std::vector<uint8_t>& seg_size,
                          int header_size_byte = -1) {
  std::vector<uint8_t> b = {0x1A, 0x45, 0xDF, 0xA3};
  b.push_back(header_size_byte >= 0 ? static_cast<uint8_t>(header_size_byte)
                                    : static_cast<uint8_t>(0x80 | content.size()));
  b.insert(b.end(), content.begin(), content.end());
  b.insert(b.end(), {0x18, 0x53, 0x80, 0x67});
  b.insert(b.end(), seg_size.begin(), seg_size.end());
  return b;
}
std::vector<uint8_t> doc_type(const char* t) {
  std::vector<uint8_t> b = {0x42, 0x86, 0x81, 0x01, 0x42, 0xF7, 0x81, 0x01, 0x42, 0x82};
  b.push_back(static_cast<uint8_t>(0x80 | strlen(t)));
  b.insert(b.end(), t, t + strlen(t));
  return b;
}
std::vector<uint8_t> pad_to(std::vector<uint8_t> b, size_t n) {
  b.resize(n, 0);
  return b;
}

const std::vector<uint8_t> kSeg8Million = {0x01, 0, 0, 0, 0, 0x0F, 0x42, 0x40};  // 1 000 000 in 8 bytes

struct MkvCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* ext;  // null: refused
  uint64_t expected;  // 0: no checks (open end)
};

// Test the Matroska header check: document types, the Segment's end as the
// file's size, unknown sizes, and the headers it refuses.
TEST(MkvHeaderTest, Table) {
  const MkvCase cases[] = {
      {"webm, 35-byte header, 8-byte Segment size", ebml(pad_to(doc_type("webm"), 35), kSeg8Million), "webm",
       5 + 35 + 4 + 8 + 1000000},
      {"matroska, 1-byte Segment size", ebml(doc_type("matroska"), {0x80 | 100}), "mkv", 5 + 19 + 4 + 1 + 100},
      {"other document type", ebml(doc_type("foo"), {0x42, 0x00}), "ebml", 5 + 14 + 4 + 2 + 0x200},
      {"unknown Segment size in 8 bytes", ebml(doc_type("matroska"), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       "mkv", 0},
      {"unknown Segment size in 1 byte", ebml(doc_type("webm"), {0xFF}), "webm", 0},
      {"Segment size 0", ebml(doc_type("webm"), {0x80}), "webm", 0},
      {"no document type", ebml({0x42, 0x86, 0x81, 0x01, 0x42, 0xF7, 0x81, 0x01}, {0x84}), nullptr, 0},
      {"header of one byte", ebml({0xEC}, {0x84}), nullptr, 0},
      {"document type longer than the header", ebml({0x42, 0x82, 0x88, 'w', 'e', 'b', 'm'}, {0x84}), nullptr, 0},
      {"document type id at the header's last byte", ebml({0xEC, 0xEC, 0x42}, {0x84}), nullptr, 0},
      {"no Segment after the header", pad_to(ebml(doc_type("webm"), {0x84}), 60), nullptr, 0},
      {"Segment size with a zero first byte", ebml(doc_type("webm"), {0x00, 0x84}), nullptr, 0},
      {"header size with a zero first byte", ebml(doc_type("webm"), {0x84}, 0x00), nullptr, 0},
      {"header larger than the buffer", ebml(doc_type("webm"), {0x84}, 0x08), nullptr, 0},
  };
  for (const MkvCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    if (std::string(c.name) == "no Segment after the header") bytes[5 + doc_type("webm").size()] = 0x19;
    if (std::string(c.name) == "header larger than the buffer") {
      // The header's size in 8 bytes: 2^40, far beyond the buffer.
      bytes.erase(bytes.begin() + 4);
      const uint8_t big[] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
      bytes.insert(bytes.begin() + 4, big, big + 8);
    }
    file_recovery next;
    const int r = check_header(header_check_mkv, bytes, &next);
    if (c.ext == nullptr) {
      EXPECT_EQ(r, 0);
      continue;
    }
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(next.block_check, block_check_expected);
      EXPECT_EQ(next.file_check, file_check_expected);
    } else {
      EXPECT_EQ(next.block_check, nullptr);
      EXPECT_EQ(next.file_check, nullptr);
    }
  }
}

// Test that a Segment size of 2^56 - 2 does not wrap the expected size.
TEST(MkvHeaderTest, HugeSegmentSize) {
  file_recovery next;
  ASSERT_EQ(check_header(header_check_mkv, ebml(doc_type("matroska"), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
                         &next),
            1);
  EXPECT_EQ(next.expected_size, 5 + 19 + 4 + 8 + 0xFFFFFFFFFFFFFEULL);
}

// ---- ASF headers ----

const uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kStreamProps[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kAudio[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                            0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t kVideo[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                            0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t kOtherGuid[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

std::vector<uint8_t> asf_object(const uint8_t* guid, uint64_t size, const std::vector<uint8_t>& body = {}) {
  std::vector<uint8_t> b(guid, guid + 16);
  append_le(b, size, 8);
  b.insert(b.end(), body.begin(), body.end());
  if (b.size() < size && size < 4096) b.resize(static_cast<size_t>(size), 0);
  return b;
}
std::vector<uint8_t> file_props(uint64_t file_size, uint64_t created, uint64_t size = 104) {
  std::vector<uint8_t> body(16, 0x77);  // file id
  append_le(body, file_size, 8);
  append_le(body, created, 8);
  return asf_object(kFileProps, size, body);
}
std::vector<uint8_t> stream_props(const uint8_t* type, uint64_t size = 90) {
  return asf_object(kStreamProps, size, std::vector<uint8_t>(type, type + 16));
}
// A Header object with the given objects; count_override replaces the count.
std::vector<uint8_t> asf(std::initializer_list<std::vector<uint8_t>> objects, int count_override = -1,
                         int64_t size_override = -1) {
  std::vector<uint8_t> inner;
  for (const auto& o : objects) inner.insert(inner.end(), o.begin(), o.end());
  std::vector<uint8_t> b(kAsfHeader, kAsfHeader + 16);
  append_le(b, size_override >= 0 ? static_cast<uint64_t>(size_override) : 30 + inner.size(), 8);
  append_le(b, count_override >= 0 ? static_cast<uint32_t>(count_override) : objects.size(), 4);
  b.push_back(1);
  b.push_back(2);
  b.insert(b.end(), inner.begin(), inner.end());
  return b;
}

const uint64_t kFt2021 = 116444736000000000ULL + 1609459200ULL * 10000000ULL;  // 2021-01-01 00:00:00 UTC

struct AsfCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* ext;  // null: refused
  uint64_t expected;
  uint64_t time;
};

// Test the ASF header check: the object count, the stream types that name
// the file, the declared size and date, and the objects it refuses.
TEST(AsfHeaderTest, Table) {
  const std::vector<uint8_t> pad = asf_object(kOtherGuid, 40);
  const AsfCase cases[] = {
      {"audio then video", asf({file_props(5000, kFt2021), stream_props(kAudio), stream_props(kVideo), pad}), "wmv", 5000,
       1609459200},
      {"video then audio", asf({file_props(5000, kFt2021), stream_props(kVideo), stream_props(kAudio), pad}), "wmv", 5000,
       1609459200},
      {"audio only", asf({file_props(5000, kFt2021), stream_props(kAudio), stream_props(kAudio), pad}), "wma", 5000,
       1609459200},
      {"unknown stream type", asf({file_props(5000, kFt2021), stream_props(kOtherGuid), pad, pad}), "asf", 5000,
       1609459200},
      {"no stream properties", asf({pad, file_props(86, 116444736000000000ULL), pad, pad}), "asf", 86, 0},
      {"creation date before 1970", asf({file_props(9000, 1000), pad, pad, pad}), "asf", 9000, 0},
      {"no file properties: open end", asf({pad, pad, stream_props(kAudio), pad}), "wma", 0, 0},
      {"three header objects", asf({file_props(5000, kFt2021), stream_props(kAudio), pad}), nullptr, 0, 0},
      {"file size below 86", asf({file_props(85, kFt2021), pad, pad, pad}), nullptr, 0, 0},
      {"file properties below 40 bytes", asf({file_props(5000, kFt2021, 39), pad, pad, pad}), nullptr, 0, 0},
      {"stream properties below 40 bytes", asf({stream_props(kAudio, 39), pad, pad, pad}), nullptr, 0, 0},
      {"object below 24 bytes", asf({asf_object(kOtherGuid, 23), pad, pad, pad}), nullptr, 0, 0},
      {"header size below 30", asf({pad, pad, pad, pad}, -1, 29), nullptr, 0, 0},
      {"header size beyond the buffer", asf({pad, pad, pad, pad}, -1, 65537), nullptr, 0, 0},
      {"header size beyond 32 bits", asf({pad, pad, pad, pad}, -1, 0x100000028LL), nullptr, 0, 0},
      // The walk stops at an object larger than the buffer: the streams
      // behind it are not seen.
      {"walk stops at a huge object",
       asf({file_props(5000, kFt2021), asf_object(kOtherGuid, 0x20000), stream_props(kAudio), pad}), "asf", 5000,
       1609459200},
  };
  for (const AsfCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    const int r = check_header(header_check_asf, c.bytes, &next);
    if (c.ext == nullptr) {
      EXPECT_EQ(r, 0);
      continue;
    }
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.file_time, c.time);
    EXPECT_EQ(next.block_check, c.expected != 0 ? block_check_expected : nullptr);
  }
}

// Test that a count of four billion objects ends at the buffer's end.
TEST(AsfHeaderTest, HugeCountStopsAtBuffer) {
  std::vector<uint8_t> b = asf({file_props(5000, kFt2021), stream_props(kVideo)}, -1);
  b[24] = b[25] = b[26] = b[27] = 0xFF;
  // Objects of 24 bytes fill the rest of the buffer.
  while (b.size() + 24 <= 65536) {
    const std::vector<uint8_t> o = asf_object(kOtherGuid, 24);
    b.insert(b.end(), o.begin(), o.end());
  }
  file_recovery next;
  ASSERT_EQ(check_header(header_check_asf, b, &next), 1);
  EXPECT_STREQ(next.ext, "wmv");
  EXPECT_EQ(next.expected_size, 5000u);
}

// ---- WTV headers ----

std::vector<uint8_t> wtv(uint32_t sectors) {
  std::vector<uint8_t> b = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                            0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
  b.resize(0x5C, 0x11);
  append_le(b, sectors, 4);
  b.resize(4096, 0);
  return b;
}

// Test the sector count: 3 sectors make 12288 bytes, a count of 0 is
// refused, and the largest count does not wrap.
TEST(WtvHeaderTest, SectorCount) {
  const struct {
    uint32_t sectors;
    uint64_t expected;  // 0: refused
  } cases[] = {{3, 12288}, {1, 4096}, {0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFULL * 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    file_recovery next;
    const int r = check_header(header_check_wtv, wtv(c.sectors), &next);
    EXPECT_EQ(r, c.expected != 0 ? 1 : 0);
    if (r != 0) {
      EXPECT_STREQ(next.ext, "wtv");
      EXPECT_EQ(next.expected_size, c.expected);
      EXPECT_EQ(next.block_check, block_check_expected);
      EXPECT_EQ(next.file_check, file_check_expected);
    }
  }
}

// Test a WTV header met while a WTV file is carved: the check accepts it
// alone; the recording's declared size claims the headers inside it (they
// are carved as well) and says nothing of those past it.
TEST(WtvHeaderTest, HeaderInsideRecording) {
  format_tally_t wtv_tally{0, 0, &format_wtv};
  file_recovery cur;
  ASSERT_EQ(check_header(header_check_wtv, wtv(9), &cur), 1);
  ASSERT_NE(cur.holds, nullptr);
  cur.tally = &wtv_tally;
  const std::vector<uint8_t> inner = wtv(9);
  for (const uint64_t at : {uint64_t{0x1000}, uint64_t{0x3001}, uint64_t{9 * 4096 - 512}, uint64_t{9 * 4096}}) {
    SCOPED_TRACE(at);
    cur.size = at;
    file_recovery next;
    EXPECT_EQ(check_header(header_check_wtv, inner, &next), 1);
    EXPECT_EQ(cur.holds(&cur, at, &format_wtv, inner.data(), static_cast<uint32_t>(inner.size())),
              at < 9 * 4096 ? HOLD_CLAIM : HOLD_NONE);
  }
}

// ---- Truncated and damaged files ----

// Test files cut by the disk's end: each keeps what was carved, never more
// than its header declares.
TEST(VideoContainerCarveTest, TruncatedKeepsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  for (const FixtureCase& fc : kDeclaredSize) {
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(bs);
      // The last whole block before the file's end.
      const size_t cut = (file.size() - 1) / bs * bs;
      ASSERT_GT(cut, 0u);
      const std::vector<uint8_t> image(file.begin(), file.begin() + cut);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, fc.ext);
      EXPECT_EQ(c.final_size, cut);
      EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), file.begin()));
    }
  }
}

// Test damaged headers of real files: a Matroska file whose document type
// is gone, and an ASF file whose Header object claims three objects, are
// not carved.
TEST(VideoContainerCarveTest, DamagedHeadersNotRecognised) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = video_list();
  std::vector<uint8_t> mkv = fixture("ffmpeg_mjpeg_pcm.mkv.gz");
  ASSERT_GT(mkv.size(), 64u);
  for (size_t i = 5; i + 1 < 40; i++) {
    if (mkv[i] == 0x42 && mkv[i + 1] == 0x82) mkv[i + 1] = 0x83;
  }
  EXPECT_FALSE(kit_carve(list.data(), mkv, 0, 512).recognised);
  std::vector<uint8_t> wma = fixture("ffmpeg_wmav2.wma.gz");
  ASSERT_GT(wma.size(), 64u);
  wma[24] = 3;
  wma[25] = wma[26] = wma[27] = 0;
  EXPECT_FALSE(kit_carve(list.data(), wma, 0, 512).recognised);
}

// Test the descriptors: extension, description, limit, group, flags.
TEST(VideoContainerDescriptorTest, Fields) {
  const struct {
    const format_descriptor_t* d;
    const char* ext;
    const char* text;
  } cases[] = {
      {&format_mkv, "mkv", "Matroska"},
      {&format_asf, "asf", "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video"},
      {&format_wtv, "wtv", "Windows Media Center TV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_STREQ(c.d->ext, c.ext);
    EXPECT_STREQ(c.d->format_name, c.text);
    EXPECT_EQ(c.d->size_limit, 0x1FFFFFFFFFFULL);
    EXPECT_EQ(c.d->type_group, GROUP_VIDEO);
    EXPECT_EQ(c.d->produces_file, 1u);
    EXPECT_EQ(c.d->on_by_default, 1u);
    EXPECT_EQ(kit_signatures_of(c.d).size(), 1u);
  }
}

}  // namespace
