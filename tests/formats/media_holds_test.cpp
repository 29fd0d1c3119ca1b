// What kept audio and video files prove of the headers they claimed, read
// from their own tables once they are complete: sample tables of movies, the
// index of an AVI, the Exif of a WebP, the ID3v2 tag of an MP3 and the
// metadata of a FLAC stream. Those tables are bytes from a disk: damaged,
// cut or hostile ones must give an answer, never a read out of bounds or a
// walk without end (run under ASan/UBSan in CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

// A kept file whose header check accepted its first block: its record as
// the engine has it at completion, with a readable copy of its bytes.
struct Kept {
  file_recovery fr;
  bool accepted = false;
  Kept(header_check_fn check, const std::vector<uint8_t>& bytes, int serial) {
    fr = kit_blank_record(4096);
    accepted = kit_header_check(check, bytes, 4096, &fr) != 0 && fr.holds != nullptr;
    fr.stream = scratch_file();
    if (fr.stream == nullptr) abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), fr.stream) != bytes.size()) abort();
    fflush(fr.stream);
    fr.size = bytes.size();
    // Tables read once per kept file are kept by its name.
    snprintf(fr.path, sizeof(fr.path), "hostile_kept_%d", serial);
  }
  ~Kept() { fclose(fr.stream); }
};

// xorshift, the same on every platform.
uint32_t next_random(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Every 32-bit field that follows one of the tags in bytes (a table's count,
// an atom's or chunk's size) set to v.
std::vector<uint8_t> fields_after(std::vector<uint8_t> bytes, const std::vector<std::string>& tags, size_t skip,
                                  uint32_t v) {
  for (const std::string& t : tags) {
    for (size_t at = 0; at + t.size() + skip + 4 <= bytes.size(); at++) {
      if (memcmp(bytes.data() + at, t.data(), t.size()) != 0) continue;
      put_be32(bytes, at + t.size() + skip, v);
    }
  }
  return bytes;
}

struct Subject {
  const char* fixture;
  header_check_fn check;
  std::vector<std::string> tags;  // where counts and sizes stand
  size_t skip;                    // bytes from a tag to the field set
};

// Test that the completion question of every kept audio and video file,
// asked at every block and a few other offsets of real files damaged in
// many ways (bytes flipped at random, counts and sizes set to zero and to
// their largest value, the file cut short), answers a proof or a claim in
// bounded time and reads nothing outside the file's copy.
TEST(MediaHoldsTest, KeptFilesAnswerOverHostileTables) {
  ScopedLogMute mute;
  const auto check_of = [&](const format_descriptor_t* d, size_t i) { return kit_check_of(d, i); };
  const Subject subjects[] = {
      {"formats/ffmpeg_mjpeg_frame_at_4096.mov.gz", check_of(&format_mov, 0),
       {"stco", "stsz", "stsc", "moov", "trak", "stbl"}, 4},
      {"formats/ffmpeg_cover_in_moov.m4a.gz", check_of(&format_mov, 0), {"udta", "meta", "ilst", "covr", "data"}, 0},
      {"formats/ffmpeg_mjpeg_frame_at_4096.avi.gz", check_of(&format_riff, 0), {"idx1", "movi", "LIST"}, 0},
      {"formats/cwebp_exif_thumb_at_4096.webp.gz", check_of(&format_riff, 0), {"EXIF", "MM"}, 2},
      {"formats/mid3v2_cover_at_4096.mp3.gz", check_of(&format_mp3, 0), {"APIC", "TIT2", "ID3"}, 0},
      {"formats/metaflac_cover_at_4096.flac.gz", check_of(&format_flac, 0), {"image/jpeg", "fLaC"}, 0},
  };
  int serial = 0;
  for (const Subject& s : subjects) {
    SCOPED_TRACE(s.fixture);
    const std::vector<uint8_t> file = kit_fixture(s.fixture);
    ASSERT_FALSE(file.empty());
    ASSERT_NE(s.check, nullptr);
    std::vector<std::vector<uint8_t>> variants;
    for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) variants.push_back(fields_after(file, s.tags, s.skip, v));
    uint32_t state = 2463534242u;
    for (int k = 0; k < 24; k++) {
      std::vector<uint8_t> b = file;
      for (int n = 0; n < 40; n++) b[next_random(&state) % b.size()] = static_cast<uint8_t>(next_random(&state));
      variants.push_back(b);
    }
    for (size_t cut : {size_t{4096}, file.size() / 2, file.size() - 1}) {
      variants.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut < file.size() ? cut : 0));
    }
    size_t asked = 0;
    for (const std::vector<uint8_t>& v : variants) {
      // The first block is kept as it was, so that the header is taken.
      std::vector<uint8_t> bytes = v;
      std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, bytes.size())),
                bytes.begin());
      Kept k(s.check, bytes, serial++);
      if (!k.accepted) continue;
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<uint64_t> offsets;
      for (uint64_t off = 512; off < bytes.size(); off += 512) offsets.push_back(off);
      for (uint64_t off : {uint64_t{1}, uint64_t{7}, uint64_t{bytes.size() / 3}, uint64_t{bytes.size() - 1}})
        offsets.push_back(off);
      for (uint64_t off : offsets) {
        const hold_t h = k.fr.holds(&k.fr, off, &format_jpg, nullptr, 0);
        EXPECT_TRUE(h == HOLD_PROOF || h == HOLD_CLAIM) << "at " << off << ": " << h;
        asked++;
      }
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      EXPECT_LT(secs, 5.0) << "hang guard";
    }
    EXPECT_GT(asked, 0u) << "no damaged variant was asked";
  }
}

}  // namespace
