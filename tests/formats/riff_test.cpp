// RIFF containers: real WAV (sox, alsa-utils), WebP (cwebp) and AVI (ffmpeg)
// files carve to their exact lengths; crafted files pin the form types, the
// animated cursor's size, OpenDML and camera AVIs, RIFX and files of 2 GiB
// and more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "formats/file_riff.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> riff_list() { return kit_enable_list({&format_tif, &format_orf, &format_rw2, &format_riff}); }

struct FixtureCase {
  const char* file;
  const char* ext;
};

const FixtureCase kFixtures[] = {
    {"sox_stereo16.wav.gz", "wav"},   {"sox_mono8_odd.wav.gz", "wav"},    {"cwebp_lossy.webp.gz", "webp"},
    {"cwebp_lossless.webp.gz", "webp"}, {"ffmpeg_mjpeg_pcm.avi.gz", "avi"}, {"ffmpeg_mpeg4.avi.gz", "avi"},
};

// Test that every real RIFF file carves to its exact length and bytes at
// every block size, start and trailer.
TEST(RiffFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = riff_list();
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Test the same with four sound files that Debian's alsa-utils installs
// (committed by make_alsa_wav_fixtures.sh).
TEST(RiffFixtureTest, AlsaUtilsSounds) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = riff_list();
  for (const char* name :
       {"alsa_front_center.wav.gz", "alsa_front_left.wav.gz", "alsa_noise.wav.gz", "alsa_rear_right.wav.gz"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + name, &file));
    for (const std::string& fail : kit_carve_everywhere(list.data(), file, "wav", kit_tiff_header())) ADD_FAILURE() << fail;
  }
}

// ---- Crafted files ----

void put_text(std::vector<uint8_t>& b, size_t off, const char* s) {
  const size_t n = strlen(s);
  if (b.size() < off + n) b.resize(off + n);
  memcpy(b.data() + off, s, n);
}
// A chunk: id, size, data of `size` bytes (filler), padded to even.
void chunk(std::vector<uint8_t>& b, const char* id, uint32_t size, uint8_t fill = 0x11) {
  const size_t at = b.size();
  put_text(b, at, id);
  put_le32(b, at + 4, size);
  b.resize(at + 8 + size + (size & 1), fill);
}
// A RIFF (or LIST) chunk around body with the given form type.
std::vector<uint8_t> riff(const char* id, const char* form, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b;
  put_text(b, 0, id);
  put_le32(b, 4, static_cast<uint32_t>(body.size() + 4));
  put_text(b, 8, form);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

file_recovery header_of(const std::vector<uint8_t>& bytes, int* result, uint32_t blocksize = 512) {
  file_recovery next;
  next = file_recovery{};
  file_recovery_clear(&next);
  *result = kit_header_check(bytes.size() >= 4 && bytes[3] == 'X' ? header_check_rifx : header_check_riff, bytes,
                             blocksize, &next);
  return next;
}

struct FormCase {
  const char* form;
  const char* extra;  // bytes 12.. (null: none)
  const char* ext;    // null: refused
};

// Test the form-type table: each form's extension, and refusal of forms
// that are not four capitals (a space or digit may end them).
TEST(RiffHeaderTest, FormTypes) {
  const FormCase cases[] = {
      {"WAVE", nullptr, "wav"}, {"RMP3", nullptr, "wav"}, {"CDDA", nullptr, "cda"}, {"CDRX", nullptr, "cdr"},
      {"CDR9", nullptr, "cdr"}, {"RMID", nullptr, "mid"}, {"IDF ", "LIST", "idf"}, {"IDF ", "JUNK", "avi"},
      {"AGNX", nullptr, "agn"}, {"MDLX", nullptr, "mdl"}, {"QLCM", nullptr, "qcp"}, {"WEBP", nullptr, "webp"},
      {"AVI ", nullptr, "avi"}, {"ABCD", nullptr, "avi"}, {"WAVe", nullptr, nullptr}, {"wAVE", nullptr, nullptr},
      {"WA E", nullptr, nullptr}, {"W\xC1VE", nullptr, nullptr},
  };
  for (const FormCase& fc : cases) {
    SCOPED_TRACE(fc.form);
    std::vector<uint8_t> b;
    put_text(b, 0, "RIFF");
    put_le32(b, 4, 36);
    put_text(b, 8, fc.form);
    if (fc.extra != nullptr) put_text(b, 12, fc.extra);
    int r = 0;
    const file_recovery fr = header_of(b, &r);
    if (fc.ext == nullptr) {
      EXPECT_EQ(r, 0);
      continue;
    }
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(fr.ext, fc.ext);
  }
}

// Test the declared sizes: a wave file of 36 declared bytes is 44 long; an
// animated cursor keeps the 8 header bytes on top of its size field; a
// Cubase project counts 12 from a big-endian field; tiny sizes are refused.
TEST(RiffHeaderTest, DeclaredSizes) {
  struct Case {
    const char* form;
    uint32_t size_field;
    bool big_endian;
    uint64_t expected;  // 0: refused
  } cases[] = {
      {"WAVE", 36, false, 44}, {"ACON", 1000, false, 1008}, {"ACON", 11, false, 0},
      {"NUND", 100, true, 112}, {"WAVE", 3, false, 0},      {"WAVE", 4, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.size_field));
    std::vector<uint8_t> b(16, 0);
    put_text(b, 0, "RIFF");
    if (c.big_endian) {
      put_be32(b, 4, c.size_field);
    } else {
      put_le32(b, 4, c.size_field);
    }
    put_text(b, 8, c.form);
    int r = 0;
    const file_recovery fr = header_of(b, &r);
    EXPECT_EQ(r, c.expected != 0 ? 1 : 0);
    if (r != 0) {
      EXPECT_EQ(fr.expected_size, c.expected);
    }
  }
}

// Test that carving cuts a wave file and an animated cursor at their
// declared ends.
TEST(RiffCarveTest, DeclaredEnds) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = riff_list();
  std::vector<uint8_t> wav;
  chunk(wav, "fmt ", 16);
  chunk(wav, "data", 0);
  wav = riff("RIFF", "WAVE", wav);
  ASSERT_EQ(wav.size(), 44u);
  std::vector<uint8_t> ani;
  chunk(ani, "anih", 36);
  chunk(ani, "rate", 943);
  ani = riff("RIFF", "ACON", ani);
  ASSERT_EQ(ani.size(), 1008u);
  for (const auto* f : {&wav, &ani}) {
    for (const std::string& fail : kit_carve_everywhere(list.data(), *f, f == &wav ? "wav" : "ani", kit_tiff_header()))
      ADD_FAILURE() << fail;
  }
}

// An AVI "RIFF" chunk with a header list and a movie list of frames.
std::vector<uint8_t> avi_first(uint32_t frames, uint32_t frame_size) {
  std::vector<uint8_t> hdrl, movi;
  chunk(hdrl, "avih", 56);
  for (uint32_t i = 0; i < frames; i++) chunk(movi, "00dc", frame_size + i);
  return riff("RIFF", "AVI ", cat({riff("LIST", "hdrl", hdrl), riff("LIST", "movi", movi)}));
}
std::vector<uint8_t> avix(uint32_t frames, uint32_t frame_size) {
  std::vector<uint8_t> movi;
  for (uint32_t i = 0; i < frames; i++) chunk(movi, "01wb", frame_size + 3 * i);
  return riff("RIFF", "AVIX", riff("LIST", "movi", movi));
}

// Test that an OpenDML AVI of one "AVI " and two "AVIX" chunks is kept whole,
// whether zeros, random bytes or another file follow it.
TEST(RiffCarveTest, OpenDmlKeptWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = riff_list();
  const std::vector<uint8_t> avi = cat({avi_first(7, 1500), avix(9, 2001), avix(5, 7777)});
  for (const std::string& fail : kit_carve_everywhere(list.data(), avi, "avi", kit_tiff_header())) ADD_FAILURE() << fail;
}

// Test that a camera AVI whose movie chunks follow the first RIFF chunk ends
// at the first chunk whose id does not end in "db".
TEST(RiffCarveTest, CameraAviEndsAtFirstForeignChunk) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = riff_list();
  std::vector<uint8_t> hdrl;
  chunk(hdrl, "avih", 56);
  std::vector<uint8_t> avi = riff("RIFF", "AVI ", cat({riff("LIST", "hdrl", hdrl), riff("LIST", "movi", {})}));
  for (int i = 0; i < 20; i++) chunk(avi, i % 2 ? "01db" : "00db", 700 + 2 * i, 0x22);
  const size_t end = avi.size();
  std::vector<uint8_t> with_tail = avi;
  chunk(with_tail, "idx1", 64);  // not a "db" chunk: the file ends before it
  int r = 0;
  const file_recovery fr = header_of(with_tail, &r);
  ASSERT_EQ(r, 1);
  EXPECT_EQ(fr.block_check, block_check_avi);
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = with_tail;
    image.resize(image.size() + 3 * bs, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, end);
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), avi.begin()));
  }
}

// Test that an AVI whose chunks reach beyond the carved data is rejected,
// and so is one whose inner chunk headers cannot all be read.
TEST(RiffCarveTest, TruncatedAviRejected) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = riff_list();
  const std::vector<uint8_t> avi = avi_first(30, 2000);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    // The disk ends in the middle of the file.
    std::vector<uint8_t> cut(avi.begin(), avi.begin() + avi.size() / 2);
    const kit_carve_t c = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

// Test the RIFX form: only "Egg!" is taken; a file shorter than its size
// field + 8 is rejected, a longer one keeps its carved size.
TEST(RiffCarveTest, RifxAfterEffects) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'X', 0, 0, 0x10, 0, 'E', 'g', 'g', '!'};
  int r = 0;
  file_recovery fr = header_of(b, &r);
  ASSERT_EQ(r, 1);
  EXPECT_STREQ(fr.ext, "aep");
  EXPECT_EQ(fr.expected_size, 0x1000u + 8);
  EXPECT_EQ(kit_final_size(fr, std::vector<uint8_t>(0x1000, 1)), 0u);
  EXPECT_EQ(kit_final_size(fr, std::vector<uint8_t>(0x1400, 1)), 0x1400u);
  b[11] = '?';
  header_of(b, &r);
  EXPECT_EQ(r, 0);
}

// Test that the OpenDML block check follows chunk heads at file offsets
// beyond 4 GiB, and ends the file at the first foreign one there.
TEST(RiffBlockTest, FollowsChunksBeyondFourGiB) {
  const uint32_t bs = 4096;
  file_recovery fr;
  fr = file_recovery{};
  file_recovery_clear(&fr);
  fr.size = 0x100000000ULL + 10 * bs;  // the new block's offset
  fr.expected_size = fr.size + 100;    // a chunk head inside the new block
  std::vector<uint8_t> window(2 * bs, 0);
  put_text(window, bs + 100, "RIFF");
  put_le32(window, bs + 104, 1000);
  put_text(window, bs + 108, "AVIX");
  // The next head, at +100 + 1008, is also there, then a foreign one.
  put_text(window, bs + 1108, "RIFF");
  put_le32(window, bs + 1112, 50);
  put_text(window, bs + 1116, "AVIX");
  EXPECT_EQ(block_check_avix(window.data(), 2 * bs, &fr), BLOCK_COMPLETE);
  EXPECT_EQ(fr.expected_size, 0x100000000ULL + 10 * bs + 1108 + 58);
  // A head that lies behind the window is passed over without a test.
  fr.expected_size = 0x100000000ULL;
  EXPECT_EQ(block_check_avix(window.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  // One that starts in the window but ends past it waits for the next block.
  fr.expected_size = fr.size + bs - 4;
  EXPECT_EQ(block_check_avix(window.data(), 2 * bs, &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, fr.size + bs - 4);
}

// Test that an OpenDML AVI over 2 GiB (a sparse skeleton: only the chunk
// heads are written) keeps its whole size through the final-size walk, on
// the 32-bit Windows build too.
TEST(RiffBlockTest, KeepsAviOverTwoGiB) {
  TempDir dir;
  const std::string path = dir.file("big.avi");
  FILE* f = temp_stream_open(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> first = avi_first(3, 100);
  ASSERT_EQ(fwrite(first.data(), 1, first.size(), f), first.size());
  uint64_t at = first.size();
  // Two AVIX chunks of 1.25 GiB, each a movie list holding one big frame.
  const uint32_t frame = 0x50000000u - 32;
  for (int i = 0; i < 2; i++) {
    std::vector<uint8_t> h;
    put_text(h, 0, "RIFF");
    put_le32(h, 4, frame + 8 + 12 + 4);
    put_text(h, 8, "AVIX");
    put_text(h, 12, "LIST");
    put_le32(h, 16, frame + 8 + 4);
    put_text(h, 20, "movi");
    put_text(h, 24, "00dc");
    put_le32(h, 28, frame);
    ASSERT_EQ(temp_stream_seek(f, static_cast<int64_t>(at), SEEK_SET), 0);
    ASSERT_EQ(fwrite(h.data(), 1, h.size(), f), h.size());
    at += 8 + frame + 8 + 12 + 4;
  }
  // The carved data goes on a little past the file.
  const uint64_t carved = at + 4096;
  ASSERT_EQ(temp_stream_seek(f, static_cast<int64_t>(carved - 1), SEEK_SET), 0);
  ASSERT_EQ(fputc(0, f), 0);
  fflush(f);
  ASSERT_GT(at, 0x80000000ULL);
  file_recovery fr;
  fr = file_recovery{};
  file_recovery_clear(&fr);
  fr.stream = f;
  fr.size = carved;
  fr.expected_size = at;
  final_size_riff(&fr);
  EXPECT_EQ(fr.size, at);
  fclose(f);
  temp_stream_remove(path.c_str());
}

// ---- What a RIFF file says of the headers inside it ----

// The record of file as the engine has it when the block at off is looked
// up: its header check on the first block, then its block check on every
// block before off (blocks of bs bytes), the previous block in front.
file_recovery walked_to(const std::vector<uint8_t>& file, uint32_t bs, uint64_t off) {
  int r = 0;
  file_recovery fr = header_of(file, &r, bs);
  EXPECT_EQ(r, 1);
  std::vector<uint8_t> image = file;
  image.resize((image.size() + bs - 1) / bs * bs + bs, 0);
  std::vector<uint8_t> window(2 * bs, 0);
  for (uint64_t at = 0; at < off; at += bs) {
    if (at >= bs) memcpy(window.data(), image.data() + at - bs, bs);
    memcpy(window.data() + bs, image.data() + at, bs);
    fr.size = at;
    if (fr.block_check != nullptr) fr.block_check(window.data(), 2 * bs, &fr);
  }
  fr.size = off;
  return fr;
}

// The offsets in v where a JPEG picture starts.
std::vector<uint64_t> jpeg_starts(const std::vector<uint8_t>& v) {
  std::vector<uint64_t> at;
  for (size_t i = 0; i + 3 <= v.size(); i++)
    if (v[i] == 0xFF && v[i + 1] == 0xD8 && v[i + 2] == 0xFF) at.push_back(i);
  return at;
}

// Test what a RIFF file in progress says of a header on a block inside it:
// its own where the chunk walk puts a chunk header (the next chunk of a
// list, an OpenDML AVI's next RIFF chunk) or where the data of the chunk
// whose header the walk just passed starts (ffmpeg's motion-JPEG frame);
// elsewhere inside an AVI, or a wave file whose chunks agree with its size,
// the declared size claims it; a chunk walk that lost its way proves
// nothing; a wave file written to a pipe claims nothing.
TEST(RiffHoldsTest, WhatTheChunkWalkPutsThere) {
  const std::vector<uint8_t> avi = kit_fixture("formats/ffmpeg_mjpeg_frame_at_4096.avi.gz");
  uint64_t frame = 0;
  for (uint64_t at : jpeg_starts(avi))
    if (at % 4096 == 0) frame = at;
  ASSERT_NE(frame, 0u);
  // The same AVI with its first chunk's id unreadable: the walk is lost.
  std::vector<uint8_t> lost = avi;
  lost[12] = 0x01;
  // Two frames, the second chunk's header at 4096; and the same with a
  // picture standing where that header is due.
  const std::vector<uint8_t> two = avi_first(2, 3988);
  ASSERT_EQ(std::string(two.begin() + 4096, two.begin() + 4100), "00dc");
  std::vector<uint8_t> broken = two;
  const uint8_t soi[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  memcpy(broken.data() + 4096, soi, sizeof(soi));
  // An OpenDML AVI whose AVIX chunk starts at 4096.
  const std::vector<uint8_t> odml = cat({avi_first(1, 3988), avix(3, 500)});
  const std::vector<uint8_t> wav = kit_fixture("formats/held/sox_icon_samples.wav.gz");
  std::vector<uint8_t> piped = wav;
  put_le32(piped, 4, 0xFFFFFFFF);
  put_le32(piped, 40, 0xFFFFFFFF);
  const std::vector<uint8_t> webp = kit_fixture("formats/cwebp_exif_thumb_at_4096.webp.gz");
  const struct {
    const char* name;
    const std::vector<uint8_t>* file;
    uint64_t at;
    hold_t hold;
  } rows[] = {
      {"ffmpeg's frame, right after its chunk's header", &avi, frame, HOLD_PROOF},
      {"the same frame after a walk that lost its way", &lost, frame, HOLD_CLAIM},
      {"the next chunk's header where the walk expects it", &two, 4096, HOLD_PROOF},
      {"a picture where the next chunk's header is due", &broken, 4096, HOLD_CLAIM},
      {"an OpenDML AVI's next RIFF chunk", &odml, 4096, HOLD_PROOF},
      {"wave samples that read as an icon", &wav, 4096, HOLD_CLAIM},
      {"the same samples of a wave written to a pipe", &piped, 4096, HOLD_NONE},
      {"a WebP's Exif thumbnail, inside its EXIF chunk", &webp, 4096, HOLD_CLAIM},
  };
  for (const auto& r : rows) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + ", block size " + std::to_string(bs));
      const file_recovery fr = walked_to(*r.file, bs, r.at);
      ASSERT_NE(fr.holds, nullptr);
      std::vector<uint8_t> bytes = *r.file;
      bytes.resize(r.at + 65536, 0);
      EXPECT_EQ(fr.holds(&fr, r.at, &format_jpg, bytes.data() + r.at, 65536), r.hold);
    }
  }
}

// A kept RIFF file as the engine asks it once it is complete: its bytes in
// a readable copy, its final size.
struct KeptRiff {
  file_recovery fr;
  explicit KeptRiff(const std::vector<uint8_t>& bytes) {
    int r = 0;
    fr = header_of(bytes, &r, 4096);
    fr.stream = scratch_file();
    if (r != 1 || fr.stream == nullptr || fwrite(bytes.data(), 1, bytes.size(), fr.stream) != bytes.size()) abort();
    fflush(fr.stream);
    fr.size = bytes.size();
    static int count = 0;
    // The index of the file last asked about is kept by its name.
    snprintf(fr.path, sizeof(fr.path), "kept_riff_%d", count++);
  }
  ~KeptRiff() { fclose(fr.stream); }
  hold_t at(uint64_t off) const { return fr.holds(&fr, off, &format_jpg, nullptr, 0); }
};

// Test what a kept RIFF file proves of the headers it claimed: an AVI's
// "idx1" index names each chunk and so its data (every frame of ffmpeg's
// motion-JPEG AVI), and proves nothing once its offsets are off; a WebP's
// Exif names its thumbnail, and proves nothing once that offset is off.
TEST(RiffHoldsTest, KeptFileProvesWhatItsTablesName) {
  const std::vector<uint8_t> avi = kit_fixture("formats/ffmpeg_mjpeg_frame_at_4096.avi.gz");
  const std::vector<uint64_t> frames = jpeg_starts(avi);
  ASSERT_GE(frames.size(), 10u);
  {
    KeptRiff k(avi);
    for (uint64_t f : frames) {
      EXPECT_EQ(k.at(f), HOLD_PROOF) << "frame at " << f;
      EXPECT_EQ(k.at(f - 8), HOLD_PROOF) << "its chunk's header";
      EXPECT_EQ(k.at(f + 2), HOLD_CLAIM) << "inside the frame at " << f;
    }
  }
  // Every index entry's offset two bytes further.
  std::vector<uint8_t> shifted = avi;
  const size_t idx1 = std::search(shifted.begin(), shifted.end(), std::begin("idx1"), std::end("idx1") - 1) -
                      shifted.begin();
  ASSERT_LT(idx1, shifted.size());
  const uint32_t entries = (shifted[idx1 + 4] | (shifted[idx1 + 5] << 8) | (shifted[idx1 + 6] << 16)) / 16;
  for (uint32_t e = 0; e < entries; e++) shifted[idx1 + 8 + 16 * e + 8] += 2;
  {
    KeptRiff k(shifted);
    EXPECT_EQ(k.at(frames.back()), HOLD_CLAIM);
  }
  const std::vector<uint8_t> webp = kit_fixture("formats/cwebp_exif_thumb_at_4096.webp.gz");
  ASSERT_EQ(jpeg_starts(webp).front(), 4096u);
  {
    KeptRiff k(webp);
    EXPECT_EQ(k.at(4096), HOLD_PROOF);
    EXPECT_EQ(k.at(4097), HOLD_CLAIM);
  }
  // The thumbnail's offset (tag 0x201 of the Exif in the EXIF chunk) one
  // further.
  std::vector<uint8_t> moved = webp;
  const size_t exif = std::search(moved.begin(), moved.end(), std::begin("EXIF"), std::end("EXIF") - 1) - moved.begin();
  ASSERT_LT(exif, moved.size());
  const uint8_t tag[4] = {0x02, 0x01, 0x00, 0x04};  // big-endian: tag 0x201, type LONG
  const size_t entry = std::search(moved.begin() + exif, moved.end(), tag, tag + 4) - moved.begin();
  ASSERT_LT(entry, moved.size());
  moved[entry + 11] += 1;
  {
    KeptRiff k(moved);
    EXPECT_EQ(k.at(4096), HOLD_CLAIM);
  }
}

}  // namespace
