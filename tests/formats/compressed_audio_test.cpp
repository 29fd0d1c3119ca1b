// Ogg, FLAC, Monkey's Audio, Shorten and Core Audio files: real files made
// by ffmpeg, flac and metaflac (and Monkey's Audio and Shorten files
// written from their published layouts) carve as their formats allow: Ogg
// and CAF files to their exact ends, FLAC, APE and SHN files up to the next
// header; crafted pages and chunks pin the page walk, the Theora names, the
// chunk walk and the headers that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_ape.h"
#include "formats/file_caf.h"
#include "formats/file_flac.h"
#include "formats/file_mp3.h"
#include "formats/file_ogg.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> audio_list() {
  return kit_enable_list({&format_tif, &format_ogg, &format_flac, &format_ape, &format_shn, &format_caf});
}

std::vector<uint8_t> fixture(const char* name) { return kit_fixture(std::string("formats/") + name); }

int check_header(header_check_fn check, const std::vector<uint8_t>& bytes, file_recovery* next, uint32_t blocksize = 512) {
  *next = kit_blank_record(blocksize);
  return kit_header_check(check, bytes, blocksize, next);
}

// Carves file, placed at block start_block behind random bytes, once with
// another file's header on the block after it and once with zeros to the
// disk's end. A file with an open end takes every block up to the header,
// or up to the disk's end. Returns one line per case that did not.
std::vector<std::string> carve_open_end(const std::vector<uint8_t>& file, const char* ext) {
  std::vector<std::string> failures;
  const std::vector<format_enable_t> list = audio_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    for (uint32_t start_block : {0u, 1u}) {
      for (bool next_header : {true, false}) {
        const uint64_t start = static_cast<uint64_t>(start_block) * bs;
        std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start), 77 + start_block);
        image.insert(image.end(), file.begin(), file.end());
        image.resize((image.size() + bs - 1) / bs * bs, 0);
        const uint64_t file_end = image.size();
        if (next_header) {
          const std::vector<uint8_t> t = kit_tiff_header();
          image.insert(image.end(), t.begin(), t.end());
        }
        image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
        const uint64_t want = (next_header ? file_end : image.size()) - start;
        const kit_carve_t c = kit_carve(list.data(), image, start, bs);
        const std::string where = "block size " + std::to_string(bs) + ", start block " + std::to_string(start_block) +
                                  (next_header ? ", next header: " : ", zeros to the end: ");
        if (!c.recognised) {
          failures.push_back(where + "not recognised");
        } else if (c.ext != ext) {
          failures.push_back(where + "extension " + c.ext);
        } else if (c.final_size != want) {
          failures.push_back(where + "size " + std::to_string(c.final_size) + ", expected " + std::to_string(want));
        } else if (c.bytes.size() < file.size() || !std::equal(file.begin(), file.end(), c.bytes.begin())) {
          failures.push_back(where + "bytes differ");
        }
      }
    }
  }
  return failures;
}

struct FixtureCase {
  const char* file;
  const char* ext;
};

// ---- Ogg ----

const FixtureCase kOggFixtures[] = {
    {"ffmpeg_vorbis.ogg.gz", "ogg"},
    {"ffmpeg_opus.opus.gz", "ogg"},
    {"ffmpeg_theora_vorbis.ogv.gz", "Ogg"},
};

// Test that real Ogg files carve to their last page at every block size,
// start and trailer; a Theora stream first names the file "Ogg".
TEST(OggFixtureTest, CarvesToLastPage) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  for (const FixtureCase& fc : kOggFixtures) {
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// An Ogg page of the given header type carrying body (lacing computed).
std::vector<uint8_t> ogg_page(uint8_t type, uint32_t seq, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> lacing;
  size_t left = body.size();
  while (left >= 255) {
    lacing.push_back(255);
    left -= 255;
  }
  lacing.push_back(static_cast<uint8_t>(left));
  std::vector<uint8_t> p = {'O', 'g', 'g', 'S', 0, type};
  p.resize(14, 0);  // granule position
  for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>(0x1234 >> (8 * i)));  // serial
  for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>(seq >> (8 * i)));
  p.resize(26, 0);  // CRC (not checked)
  p.push_back(static_cast<uint8_t>(lacing.size()));
  p.insert(p.end(), lacing.begin(), lacing.end());
  p.insert(p.end(), body.begin(), body.end());
  return p;
}
std::vector<uint8_t> body_of(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

constexpr size_t kBoundaryPage = 4096 * 18;

// Pages of many sizes (up to the largest, 255 segments of 255 bytes), with
// a continuation page starting exactly on the 4096-byte boundary.
std::vector<uint8_t> crafted_ogg() {
  std::vector<uint8_t> f = ogg_page(0x02, 0, body_of(30, 0x01));
  uint32_t seq = 1;
  const size_t sizes[] = {100, 3000, 65024, 7, 254, 255, 510, 2000, 1};
  for (size_t s : sizes) {
    const std::vector<uint8_t> p = ogg_page(0x00, seq, body_of(s, static_cast<uint8_t>(seq)));
    seq++;
    f.insert(f.end(), p.begin(), p.end());
  }
  // A page that fills up to kBoundaryPage, so that the last page starts on
  // a boundary of every block size up to 4096.
  const size_t room = kBoundaryPage - f.size() - 27;  // lacing and body
  size_t body = room;
  while (body + body / 255 + 1 > room) body--;
  std::vector<uint8_t> filler = ogg_page(0x00, seq++, body_of(body, 0x55));
  f.insert(f.end(), filler.begin(), filler.end());
  const std::vector<uint8_t> last = ogg_page(0x04, seq, body_of(400, 0x66));
  f.insert(f.end(), last.begin(), last.end());
  return f;
}

// Test that crafted pages of every size are followed, including a
// continuation page that lies on a block boundary (it does not start a new
// file).
TEST(OggCarveTest, CraftedPagesAndBoundaryContinuation) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  const std::vector<uint8_t> f = crafted_ogg();
  size_t pos = 0;
  std::vector<size_t> starts;
  while (pos + 27 <= f.size()) {
    starts.push_back(pos);
    const size_t n = f[pos + 26];
    size_t len = 27 + n;
    for (size_t i = 0; i < n; i++) len += f[pos + 27 + i];
    pos += len;
  }
  ASSERT_EQ(pos, f.size());
  ASSERT_NE(std::find(starts.begin(), starts.end(), kBoundaryPage), starts.end()) << "no page on the boundary";
  for (const std::string& fail : kit_carve_everywhere(list.data(), f, "ogg", kit_tiff_header())) ADD_FAILURE() << fail;
}

// Test what an Ogg stream in progress says of a page met on a block inside
// it (the header check accepts any page alone): a continuation page is its
// own where the page walk expects the next page, claimed inside the page
// the walk is in, and nothing of it beyond; a stream's first page starts a
// file of its own wherever it stands.
TEST(OggHeaderTest, ContinuationPages) {
  file_recovery cur = kit_blank_record(512);
  ASSERT_EQ(check_header(header_check_ogg, ogg_page(0x02, 0, body_of(50, 1)), &cur), 1);
  ASSERT_EQ(cur.holds, &holds_ogg);
  const struct {
    const char* name;
    uint8_t type;
    uint64_t expected_size;  // the next page's offset
    hold_t hold;
  } cases[] = {
      {"continuation where the next page is due", 0x00, 8192, HOLD_PROOF},
      {"continued packet where the next page is due", 0x01, 8192, HOLD_PROOF},
      {"first page where the next page is due", 0x02, 8192, HOLD_NONE},
      {"continuation inside a page", 0x00, 9000, HOLD_CLAIM},
      {"first page inside a page", 0x02, 9000, HOLD_CLAIM},
      {"continuation off the page walk", 0x00, 8000, HOLD_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> page = ogg_page(c.type, 3, body_of(50, 1));
    file_recovery next;
    EXPECT_EQ(check_header(header_check_ogg, page, &next), 1) << "the check accepts it alone";
    cur.size = 8192;
    cur.expected_size = c.expected_size;
    EXPECT_EQ(holds_ogg(&cur, 8192, &format_ogg, page.data(), static_cast<uint32_t>(page.size())), c.hold);
  }
  // Only the capture pattern, right before a guard page: the page type
  // byte is not there and is not read.
  GuardedBuffer g(0, 5);
  memcpy(g.data(), "OggS", 5);
  file_recovery next = kit_blank_record(512);
  EXPECT_EQ(header_check_ogg(g.data(), 5, 0, &next), 1);
  cur.expected_size = 8192;
  EXPECT_EQ(holds_ogg(&cur, 8192, &format_ogg, g.data(), 5), HOLD_PROOF);
}

// Test the names: Theora on the first page "Ogg", on the second page behind
// a Skeleton head (byte 120) "ogv", anything else "ogg"; and the block size
// below which pages are not followed.
TEST(OggHeaderTest, NamesAndBlockSizeBound) {
  std::vector<uint8_t> theora = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  theora.resize(42, 3);
  std::vector<uint8_t> skeleton = {'f', 'i', 's', 'h', 'e', 'a', 'd', 0};
  skeleton.resize(64, 0);
  std::vector<uint8_t> second_page = ogg_page(0x02, 0, skeleton);
  const std::vector<uint8_t> t2 = ogg_page(0x02, 0, theora);
  second_page.insert(second_page.end(), t2.begin(), t2.end());
  ASSERT_EQ(second_page[120], 0x80);
  std::vector<uint8_t> vorbis = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
  vorbis.resize(30, 0);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* ext;
  } cases[] = {
      {"Theora first", ogg_page(0x02, 0, theora), "Ogg"},
      {"Skeleton then Theora", second_page, "ogv"},
      {"Vorbis", ogg_page(0x02, 0, vorbis), "ogg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    ASSERT_EQ(check_header(header_check_ogg, c.bytes, &next), 1);
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.block_check, block_check_ogg);
    EXPECT_EQ(next.file_check, file_check_expected);
    EXPECT_EQ(next.expected_size, 0u);
  }
  for (uint32_t bs : {256u, 282u, 283u}) {
    SCOPED_TRACE(bs);
    file_recovery next;
    ASSERT_EQ(check_header(header_check_ogg, ogg_page(0x02, 0, vorbis), &next, bs), 1);
    EXPECT_EQ(next.block_check, bs >= 283 ? block_check_ogg : nullptr);
    EXPECT_EQ(next.file_check, bs >= 283 ? file_check_expected : nullptr);
  }
}

// Test damage and truncation: a real Vorbis file whose third page lost its
// capture pattern ends before that page; one cut by the disk's end inside a
// page keeps every carved block.
TEST(OggCarveTest, DamagedAndTruncated) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  const std::vector<uint8_t> file = fixture("ffmpeg_vorbis.ogg.gz");
  ASSERT_FALSE(file.empty());
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos + 27 <= file.size()) {
    starts.push_back(pos);
    const size_t n = file[pos + 26];
    size_t len = 27 + n;
    for (size_t i = 0; i < n; i++) len += file[pos + 27 + i];
    pos += len;
  }
  ASSERT_GE(starts.size(), 3u);
  std::vector<uint8_t> damaged = file;
  damaged[starts[2] + 1] = 'x';
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = damaged;
    image.resize(image.size() + 2 * bs, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, starts[2]);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + (file.size() - 100) / bs * bs);
    if (cut.empty()) continue;
    const kit_carve_t t = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(t.recognised);
    EXPECT_EQ(t.final_size, cut.size());
  }
}

// ---- FLAC, Monkey's Audio, Shorten: open ends ----

const FixtureCase kOpenEndFixtures[] = {
    {"crafted_ape_3990.ape.gz", "ape"},
    {"crafted_ape_3970.ape.gz", "ape"},
    {"crafted_shn_v2.shn.gz", "shn"},
    {"ffmpeg_pcm_pipe.caf.gz", "caf"},
};

// Test that files recognised by their headers only (and a CAF whose data
// chunk has no size) take every block up to the next header or the disk's
// end, beginning with the whole original file.
TEST(OpenEndAudioTest, RunsToNextHeader) {
  ScopedLogMute mute;
  for (const FixtureCase& fc : kOpenEndFixtures) {
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : carve_open_end(file, fc.ext)) ADD_FAILURE() << f;
  }
}

// ---- FLAC: followed to its last frame ----

const char* const kFlacFixtures[] = {"flac_plain.flac.gz", "flac_tags_picture.flac.gz",
                                     "metaflac_streaminfo_only.flac.gz", "ffmpeg.flac.gz"};
// Files with a tag behind their last frame (ID3v1, APEv2), which is the
// file's too; with the untagged ones, where a whole file must end.
const char* const kFlacEndFixtures[] = {"flac_plain.flac.gz",      "flac_tags_picture.flac.gz",
                                        "metaflac_streaminfo_only.flac.gz", "ffmpeg.flac.gz",
                                        "id3v2_id3v1_tag.flac.gz", "mutagen_apev2_tag.flac.gz"};

// STREAMINFO's figures of a FLAC file: where its frames start, and the bound
// they give (frames of the smallest block size, each of the largest size).
struct FlacFigures {
  uint64_t frames_start = 0, bound = 0;
};
FlacFigures flac_figures(const std::vector<uint8_t>& f) {
  FlacFigures out;
  size_t p = 4;
  uint64_t total = 0, min_block = 0, max_frame = 0;
  for (;;) {
    const uint8_t head = f.at(p);
    const size_t len = (size_t{f.at(p + 1)} << 16) | (size_t{f.at(p + 2)} << 8) | f.at(p + 3);
    if ((head & 0x7F) == 0) {
      min_block = (uint64_t{f[p + 4]} << 8) | f[p + 5];
      max_frame = (uint64_t{f[p + 11]} << 16) | (uint64_t{f[p + 12]} << 8) | f[p + 13];
      for (int i = 0; i < 5; i++) total = (total << 8) | f[p + 17 + i];
      total &= 0xFFFFFFFFFull;
    }
    p += 4 + len;
    if (head & 0x80) break;
  }
  out.frames_start = p;
  out.bound = p + (total + min_block - 1) / min_block * max_frame;
  return out;
}

// The file at block start_block of an image whose rest is random bytes (no
// header follows): what a FLAC on a card looks like when the next file's
// blocks were overwritten.
std::vector<uint8_t> flac_image(const std::vector<uint8_t>& file, uint32_t bs, uint32_t start_block, size_t tail) {
  std::vector<uint8_t> image = kit_random_bytes(size_t{bs} * start_block, 77 + start_block);
  image.insert(image.end(), file.begin(), file.end());
  const std::vector<uint8_t> rest = kit_random_bytes(tail, 91 + start_block);
  image.insert(image.end(), rest.begin(), rest.end());
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  return image;
}

// Test that a FLAC file ends after its last frame, exactly, however much
// foreign data follows it (it once ran to the next header or the end of the
// disk): its frames are followed by their headers to the one that completes
// STREAMINFO's sample count, which ends where its CRC-16 closes.
TEST(FlacTest, EndsAfterItsLastFrame) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  for (const char* name : kFlacEndFixtures) {
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty()) << name;
    for (uint32_t bs : {512u, 4096u, 65536u})
      for (uint32_t start_block : {0u, 1u}) {
        SCOPED_TRACE(std::string(name) + " bs " + std::to_string(bs) + " start block " + std::to_string(start_block));
        const std::vector<uint8_t> image = flac_image(file, bs, start_block, 1 << 20);
        const kit_carve_t c = kit_carve(list.data(), image, uint64_t{bs} * start_block, bs);
        ASSERT_TRUE(c.recognised);
        EXPECT_EQ(c.ext, "flac");
        EXPECT_EQ(c.final_size, file.size());
        EXPECT_LT(c.carved, file.size() + 2 * uint64_t{bs} + 65536);
        ASSERT_GE(c.bytes.size(), file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
      }
  }
}

// Test that a FLAC file followed by zero bytes (the unused end of its last
// cluster on a freshly formatted card) ends after its last frame: zero bytes
// after a frame's CRC-16 keep the CRC closed, and must not be taken in.
TEST(FlacTest, ZeroBytesAfterTheLastFrameAreNotTakenIn) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  for (const char* name : kFlacEndFixtures) {
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty()) << name;
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(name) + " bs " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.resize((file.size() + bs - 1) / bs * bs + 4 * size_t{bs}, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "flac");
      EXPECT_EQ(c.final_size, file.size());
    }
  }
}

// Test that a FLAC file with an ID3v2 tag in front (a tagger's doing; the
// tag here small, or holding a cover that runs over several blocks, or
// ending right on a 4096-byte boundary, where "fLaC" starts a block) comes
// back whole as one FLAC file, tag included, whatever follows it: not as an
// MP3 of the tag's length.
TEST(FlacTest, BehindAnId3TagComesBackWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_tif, &format_mp3, &format_flac});
  for (const char* name : {"id3v24_small_tag.flac.gz", "id3v24_cover_tag.flac.gz", "mid3v2_flac_at_4096.flac.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_GT(file.size(), 4096u);
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "flac", kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Test that the tag's padding still hands over to MP3 frames as before, and
// that a "fLaC" without STREAMINFO behind a tag is not taken for FLAC.
TEST(FlacTest, TagFollowedByOtherThanFlac) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_tif, &format_mp3, &format_flac});
  std::vector<uint8_t> file = fixture("id3v24_small_tag.flac.gz");
  ASSERT_FALSE(file.empty());
  const size_t flac_at = std::search(file.begin(), file.end(), std::begin("fLaC"), std::end("fLaC") - 1) - file.begin();
  ASSERT_LT(flac_at, file.size());
  // The marker broken: what follows the tag is no FLAC and no MP3 frame.
  file[flac_at + 4] = 0x7E;
  const kit_carve_t c = kit_carve(list.data(), file, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.ext, "mp3");
  EXPECT_LE(c.final_size, flac_at + 512);
}

// ffmpeg's FLAC with its padding block shortened so that its first frame
// starts at 4096.
std::vector<uint8_t> flac_frames_at_4096() {
  const std::vector<uint8_t> f = fixture("ffmpeg.flac.gz");
  // STREAMINFO, VORBIS_COMMENT, then the last block, PADDING, at 92.
  if (f.size() < 96 || f[92] != 0x81) return {};
  const size_t frames = 96 + ((size_t{f[93]} << 16) | (size_t{f[94]} << 8) | f[95]);
  std::vector<uint8_t> out(f.begin(), f.begin() + 92);
  out.insert(out.end(), {0x81, 0x00, 0x0F, 0xA0});  // 4000 bytes of padding
  out.resize(4096, 0);
  out.insert(out.end(), f.begin() + frames, f.end());
  return out;
}

// Test what a FLAC stream in progress says of a header on a block inside
// it: the next metadata block header where the metadata walk expects it is
// its own (one of a block type that exists), a header inside a metadata
// block is claimed by the block's length, and the first frame where the
// metadata ends is its own; a picture where that frame is due is not.
TEST(FlacHoldsTest, WhatTheWalkPutsThere) {
  ScopedLogMute mute;
  const std::vector<uint8_t> flac = flac_frames_at_4096();
  ASSERT_EQ(flac.size() > 4100 ? flac[4096] : 0, 0xFF);
  file_recovery fr;
  ASSERT_EQ(check_header(header_check_flac, flac, &fr), 1);
  ASSERT_EQ(fr.holds, &holds_flac);
  const block_check_fn metadata = fr.block_check;
  std::vector<uint8_t> padding(4096, 0);
  padding[0] = 0x81;
  const std::vector<uint8_t> jpeg = fixture("cjpeg_baseline.jpg.gz");
  // The metadata walk, its next header due at 8192.
  fr.size = 8192;
  fr.expected_size = 8192;
  EXPECT_EQ(holds_flac(&fr, 8192, &format_flac, padding.data(), 4096), HOLD_PROOF) << "a block header";
  EXPECT_EQ(holds_flac(&fr, 8192, &format_jpg, jpeg.data(), 4096), HOLD_NONE) << "a picture where one is due";
  fr.expected_size = 9000;
  EXPECT_EQ(holds_flac(&fr, 8192, &format_jpg, jpeg.data(), 4096), HOLD_CLAIM) << "inside a block";
  // The walk of the whole metadata, block by block up to the first frame.
  file_recovery walked;
  ASSERT_EQ(check_header(header_check_flac, flac, &walked), 1);
  std::vector<uint8_t> window(1024, 0);
  for (uint64_t at = 0; at < 4096; at += 512) {
    if (at >= 512) memcpy(window.data(), flac.data() + at - 512, 512);
    memcpy(window.data() + 512, flac.data() + at, 512);
    walked.size = at;
    walked.block_check(window.data(), 1024, &walked);
  }
  walked.size = 4096;
  ASSERT_NE(walked.block_check, metadata) << "the walk reached the frames";
  std::vector<uint8_t> here(flac.begin(), flac.end());
  EXPECT_EQ(holds_flac(&walked, 4096, &format_flac, here.data() + 4096, static_cast<uint32_t>(here.size() - 4096)),
            HOLD_PROOF)
      << "the first frame";
  std::copy(jpeg.begin(), jpeg.begin() + 64, here.begin() + 4096);
  EXPECT_EQ(holds_flac(&walked, 4096, &format_jpg, here.data() + 4096, static_cast<uint32_t>(here.size() - 4096)),
            HOLD_NONE)
      << "a picture where the first frame is due";
}

// Test what a kept FLAC file proves of the headers it claimed: metaflac's
// PICTURE block and its picture (a cover on a 4096-byte boundary), and for
// a stream behind an ID3v2 tag (mid3v2), the tag's frames and its cover
// picture; offsets beside them stay claimed.
TEST(FlacHoldsTest, KeptStreamProvesItsPictures) {
  const std::vector<uint8_t> plain = fixture("metaflac_cover_at_4096.flac.gz");
  const std::vector<uint8_t> tagged = fixture("id3v24_cover_tag.flac.gz");
  const uint8_t png[4] = {0x89, 'P', 'N', 'G'};
  const size_t cover = std::search(tagged.begin(), tagged.end(), png, png + 4) - tagged.begin();
  const size_t stream = std::search(tagged.begin(), tagged.end(), std::begin("fLaC"), std::end("fLaC") - 1) -
                        tagged.begin();
  ASSERT_LT(cover, stream);
  ASSERT_LT(stream, tagged.size());
  const struct {
    const char* name;
    const std::vector<uint8_t>* file;
    uint64_t at;
    hold_t hold;
  } rows[] = {
      {"the cover of the PICTURE block", &plain, 4096, HOLD_PROOF},
      {"the PICTURE block's header", &plain, 4050, HOLD_PROOF},
      {"inside the cover", &plain, 4097, HOLD_CLAIM},
      {"the cover in the tag in front", &tagged, cover, HOLD_PROOF},
      {"the tag's first frame", &tagged, 10, HOLD_PROOF},
      {"inside the tag's cover", &tagged, cover + 1, HOLD_CLAIM},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery fr = kit_blank_record(4096);
    if (r.file == &tagged) {
      // As the tag carved in front of the stream hands it over.
      fr.expected_size = stream;
      ASSERT_TRUE(flac_take_over_behind_tag(byte_view(tagged.data() + stream, tagged.size() - stream), &fr));
    } else {
      ASSERT_EQ(check_header(header_check_flac, plain, &fr, 4096), 1);
    }
    fr.stream = scratch_file();
    ASSERT_NE(fr.stream, nullptr);
    ASSERT_EQ(fwrite(r.file->data(), 1, r.file->size(), fr.stream), r.file->size());
    fflush(fr.stream);
    fr.size = r.file->size();
    EXPECT_EQ(holds_flac(&fr, r.at, &format_jpg, nullptr, 0), r.hold);
    fclose(fr.stream);
  }
}

// Test that when the frames cannot be followed to the last one (its header
// is damaged), STREAMINFO's bound still ends the file, never before the
// file's own bytes; and that without a total sample count (a stream written
// without seeking back) the file keeps its open end as before.
TEST(FlacTest, BoundWhenTheWalkCannotDecide) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  const uint32_t bs = 512;
  for (const char* name : kFlacFixtures) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    const FlacFigures fig = flac_figures(file);
    // The last sync code in the file is the last frame's: break it.
    size_t last_sync = 0;
    for (size_t i = fig.frames_start; i + 1 < file.size(); i++)
      if (file[i] == 0xFF && (file[i + 1] & 0xFE) == 0xF8) last_sync = i;
    ASSERT_GT(last_sync, 0u);
    std::vector<uint8_t> damaged = file;
    damaged[last_sync + 1] = 0x00;
    const kit_carve_t c = kit_carve(list.data(), flac_image(damaged, bs, 0, 1 << 20), 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_GE(c.final_size, file.size());
    EXPECT_LE(c.final_size, fig.bound);
    EXPECT_LT(c.carved, fig.bound + bs);

    // Total sample count 0: unknown.
    std::vector<uint8_t> unknown = file;
    for (int i = 21; i < 26; i++) unknown[i] = static_cast<uint8_t>(i == 21 ? unknown[i] & 0xF0 : 0);
    const std::vector<uint8_t> image = flac_image(unknown, bs, 0, 64 * 1024);
    const kit_carve_t open = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(open.recognised);
    EXPECT_EQ(open.final_size, image.size());
  }
}

// Test the FLAC minimum size: the first metadata block's length + 4; a
// carved file shorter than that is rejected.
TEST(FlacHeaderTest, MinimumSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  const struct {
    uint8_t first;
    uint32_t length;
    uint64_t min_size;
    bool kept_in_one_block;
  } cases[] = {{0x00, 34, 38, true}, {0x80, 34, 38, true}, {0x00, 508, 512, true}, {0x00, 509, 513, false},
               {0x80, 0xFFFFFF, 0xFFFFFF + 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> b = {'f', 'L', 'a', 'C', c.first, uint8_t(c.length >> 16), uint8_t(c.length >> 8),
                              uint8_t(c.length)};
    b.resize(512, 0x3C);
    file_recovery next;
    ASSERT_EQ(check_header(header_check_flac, b, &next), 1);
    EXPECT_STREQ(next.ext, "flac");
    EXPECT_EQ(next.min_size, c.min_size);
    EXPECT_NE(next.block_check, nullptr);  // the metadata walk
    const kit_carve_t k = kit_carve(list.data(), b, 0, 512);
    ASSERT_TRUE(k.recognised);
    EXPECT_EQ(k.final_size, c.kept_in_one_block ? 512u : 0u);
  }
  // A first block of another type than STREAMINFO is no FLAC header.
  std::vector<uint8_t> other = {'f', 'L', 'a', 'C', 0x04, 0, 0, 40};
  other.resize(1024, 0);
  EXPECT_FALSE(kit_carve(list.data(), other, 0, 512).recognised);
}

// A Monkey's Audio descriptor and header (3.98 and later).
std::vector<uint8_t> ape_new(uint16_t version, uint32_t desc_len, uint32_t header_data, uint16_t channels) {
  std::vector<uint8_t> b = {'M', 'A', 'C', ' '};
  put_le(b, 4, version, 2);
  put_le(b, 8, desc_len, 4);
  put_le(b, 12, 24, 4);
  put_le(b, 20, header_data, 4);
  put_le(b, static_cast<size_t>(desc_len) + 18 < 4000 ? desc_len + 18 : 0, channels, 2);
  b.resize(4096, 0);
  return b;
}
// The older single header.
std::vector<uint8_t> ape_old(uint16_t version, uint16_t channels, uint32_t rate, uint32_t frames) {
  std::vector<uint8_t> b = {'M', 'A', 'C', ' '};
  put_le(b, 4, version, 2);
  put_le(b, 6, 2000, 2);
  put_le(b, 10, channels, 2);
  put_le(b, 12, rate, 4);
  put_le(b, 16, 44, 4);
  put_le(b, 24, frames, 4);
  b.resize(4096, 0);
  return b;
}

// Test the Monkey's Audio header check on both header layouts.
TEST(ApeHeaderTest, Table) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"3.99 stereo", ape_new(3990, 52, 44, 2), 1},
      {"3.99 mono, no WAV header kept", ape_new(3990, 52, 0, 1), 1},
      {"3.98, longer descriptor", ape_new(3980, 64, 24, 2), 1},
      {"3.99, descriptor of 40 bytes", ape_new(3990, 40, 44, 2), 0},
      {"3.99, WAV header of 23 bytes", ape_new(3990, 52, 23, 2), 0},
      {"3.99, three channels", ape_new(3990, 52, 44, 3), 0},
      {"3.99, no channels", ape_new(3990, 52, 44, 0), 0},
      {"3.99, header past the buffer", ape_new(3990, 65536 - 23, 44, 2), 0},
      {"3.99, descriptor length near 2^32", ape_new(3990, 0xFFFFFFF0u, 44, 2), 0},
      {"3.97 stereo", ape_old(3970, 2, 44100, 10), 1},
      {"3.97 mono", ape_old(3970, 1, 8000, 1), 1},
      {"3.97, three channels", ape_old(3970, 3, 44100, 10), 0},
      {"3.97, no sample rate", ape_old(3970, 2, 0, 10), 0},
      {"3.97, no frames", ape_old(3970, 2, 44100, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    EXPECT_EQ(check_header(header_check_ape, c.bytes, &next), c.result);
    if (c.result != 0) {
      EXPECT_STREQ(next.ext, "ape");
      EXPECT_EQ(next.block_check, nullptr);
    }
  }
}

// Test that only version 2 of Shorten is recognised.
TEST(ShnHeaderTest, VersionTwoOnly) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  std::vector<uint8_t> b = fixture("crafted_shn_v2.shn.gz");
  ASSERT_GT(b.size(), 5u);
  file_recovery next;
  ASSERT_EQ(check_header(kit_check_of(&format_shn), b, &next), 1);
  EXPECT_STREQ(next.ext, "shn");
  b[4] = 3;
  EXPECT_FALSE(kit_carve(list.data(), b, 0, 512).recognised);
}

// ---- Core Audio ----

// Test that real CAF files whose chunks all have sizes carve to their exact
// ends at every block size, start and trailer.
TEST(CafFixtureTest, CarvesToLastChunk) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  for (const char* name : {"ffmpeg_pcm.caf.gz", "ffmpeg_alac.caf.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "caf", kit_tiff_header())) ADD_FAILURE() << f;
  }
}

void caf_chunk(std::vector<uint8_t>& b, const char* type, int64_t size, size_t data_bytes, uint8_t fill = 0x21) {
  b.insert(b.end(), type, type + 4);
  append_be64(b, static_cast<uint64_t>(size));
  b.resize(b.size() + data_bytes, fill);
}
std::vector<uint8_t> caf_head() { return {'c', 'a', 'f', 'f', 0, 1, 0, 0}; }

// Test the chunk walk on crafted files: chunks across block boundaries end
// exactly after the last one; a chunk whose type is not four characters
// ends the file before it; a data chunk of size -1 leaves an open end.
TEST(CafCarveTest, CraftedChunks) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = audio_list();
  std::vector<uint8_t> f = caf_head();
  caf_chunk(f, "desc", 32, 32);
  caf_chunk(f, "chan", 12, 12);
  caf_chunk(f, "free", 5000, 5000, 0);
  caf_chunk(f, "data", 70001, 70001);
  caf_chunk(f, "pakt", 3, 3);
  for (const std::string& fail : kit_carve_everywhere(list.data(), f, "caf", kit_tiff_header())) ADD_FAILURE() << fail;

  // A chunk whose type is made of control bytes: the file is what precedes it.
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> g = f;
    const size_t end = g.size();
    caf_chunk(g, "\x01\x02\x03\x04", 100, 100);
    g.resize(g.size() + 3 * bs, 0x7E);
    const kit_carve_t c = kit_carve(list.data(), g, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, end);
  }
}

// Test the header check: a negative description size is refused; below a
// 12-byte block size the chunks are not followed.
TEST(CafHeaderTest, Table) {
  const struct {
    const char* name;
    int64_t desc_size;
    uint32_t blocksize;
    int result;
    bool walks;
  } cases[] = {
      {"description of 32 bytes", 32, 512, 1, true},
      {"description of 0 bytes", 0, 512, 1, true},
      {"negative description size", -1, 512, 0, false},
      {"smallest negative size", INT64_MIN, 512, 0, false},
      {"block size 12", 32, 12, 1, true},
      {"block size 8", 32, 8, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = caf_head();
    caf_chunk(b, "desc", c.desc_size, 32);
    file_recovery next;
    ASSERT_EQ(check_header(header_check_caf, b, &next, c.blocksize), c.result);
    if (c.result == 0) continue;
    EXPECT_STREQ(next.ext, "caf");
    EXPECT_EQ(next.min_size, 20u);
    EXPECT_EQ(next.block_check, c.walks ? block_check_caf : nullptr);
    EXPECT_EQ(next.file_check, c.walks ? file_check_expected : nullptr);
    EXPECT_EQ(next.expected_size, c.walks ? 8u : 0u);
  }
}

// Test the block check directly: a chunk size near 2^63 does not wrap the
// cursor, and a data chunk of unknown size drops both checks and goes on.
TEST(CafBlockTest, SizesAtTheEdges) {
  const uint32_t bs = 512;
  file_recovery fr = kit_blank_record(bs);
  fr.block_check = block_check_caf;
  fr.file_check = file_check_expected;
  fr.size = 0;
  fr.expected_size = 8;
  std::vector<uint8_t> window(2 * bs, 0);
  std::vector<uint8_t> f = caf_head();
  caf_chunk(f, "desc", INT64_MAX - 2, 0);
  memcpy(window.data() + bs, f.data(), f.size());
  EXPECT_EQ(block_check_caf(window.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, static_cast<uint64_t>(INT64_MAX) - 2 + 12 + 8);

  fr.expected_size = 8;
  f = caf_head();
  caf_chunk(f, "desc", 32, 32);
  caf_chunk(f, "data", -1, 0);
  std::fill(window.begin(), window.end(), 0);
  memcpy(window.data() + bs, f.data(), f.size());
  EXPECT_EQ(block_check_caf(window.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.block_check, nullptr);
  EXPECT_EQ(fr.file_check, nullptr);
}

// Test the descriptors: extension, description, limit, group, flags and
// the number of signatures.
TEST(CompressedAudioDescriptorTest, Fields) {
  const struct {
    const format_descriptor_t* d;
    const char* ext;
    const char* text;
    uint64_t limit;
    size_t signatures;
  } cases[] = {
      {&format_ogg, "ogg", "OGG audio", 0x1FFFFFFFFFFULL, 1},
      {&format_flac, "flac", "FLAC audio", 0x5DC00000ULL, 2},
      {&format_ape, "ape", "Monkey's Audio compressed format", 0x1FFFFFFFFFFULL, 1},
      {&format_shn, "shn", "Shorten audio file", 0x1FFFFFFFFFFULL, 1},
      {&format_caf, "caf", "Core Audio Format", 0x1FFFFFFFFFFULL, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_STREQ(c.d->ext, c.ext);
    EXPECT_STREQ(c.d->format_name, c.text);
    EXPECT_EQ(c.d->size_limit, c.limit);
    EXPECT_EQ(c.d->type_group, GROUP_MUSIC);
    EXPECT_EQ(c.d->produces_file, 1u);
    EXPECT_EQ(c.d->on_by_default, 1u);
    EXPECT_EQ(kit_signatures_of(c.d).size(), c.signatures);
  }
}

}  // namespace
