// QuickTime and ISO media files: MP4, MOV, 3GP and M4A files made by ffmpeg,
// an AVIF by avifenc and a HEIC by heif-enc carve to their exact lengths;
// crafted atoms pin the header walk, the brand table and the top-level atom
// walk, 64-bit sizes included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/file_mov.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> mov_list() {
  return kit_enable_list({&format_jpg, &format_mov, &format_riff, &format_tif, &format_orf, &format_rw2});
}

std::vector<uint8_t> fixture(const char* name) { return kit_fixture(std::string("formats/") + name); }

// An atom of the given total size (header included), content filled.
void atom(std::vector<uint8_t>& b, const char* type, uint32_t size, uint8_t fill = 0x33) {
  append_be32(b, size);
  b.insert(b.end(), type, type + 4);
  b.resize(b.size() + size - 8, fill);
}
// An "ftyp" atom with a major brand, total size size (a multiple of 4 of at
// least 16 for the real ones).
void ftyp(std::vector<uint8_t>& b, const char* brand, uint32_t size = 20) {
  const size_t at = b.size();
  append_be32(b, size);
  b.insert(b.end(), {'f', 't', 'y', 'p'});
  b.insert(b.end(), brand, brand + 4);
  b.resize(at + size, 0);
}

struct FixtureCase {
  const char* file;
  const char* ext;
};

// Test that every real file carves to its exact length and bytes at
// block sizes 512, 4096 and 65536, after other data, before zeros, random
// bytes or a picture.
TEST(MovFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mov_list();
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  const FixtureCase cases[] = {
      {"ffmpeg_mpeg4.mp4.gz", "mp4"},  {"ffmpeg_h264_faststart.mp4.gz", "mp4"}, {"ffmpeg_mjpeg.mov.gz", "mov"},
      {"ffmpeg_h263.3gp.gz", "3gp"},   {"ffmpeg_aac.m4a.gz", "m4a"},
      // Movie fragments after an empty "moov", and an "mfra" at the end.
      {"ffmpeg_frag_empty_moov.mp4.gz", "mp4"},
      // DASH: brand "iso5", segment indexes before the fragments.
      {"ffmpeg_dash_iso5.mp4.gz", "mp4"},
      {"avifenc_still.avif.gz", "avif"}, {"heif_enc.heic.gz", "heic"},
  };
  for (const FixtureCase& fc : cases) {
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, next)) ADD_FAILURE() << f;
  }
}

// Test the header walk on crafted blocks: the brand table, the sizes each
// proving atom must have, and atoms that are walked over.
TEST(MovHeaderTest, AtomWalk) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    const char* ext;  // null: refused
    uint64_t expected_size;
    bool checked;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::vector<uint8_t> b, const char* ext, uint64_t expected, bool checked) {
    cases.push_back({name, std::move(b), ext, expected, checked});
  };
  std::vector<uint8_t> b;
  ftyp(b, "isom");
  add("ftyp isom of 20", b, "mp4", 20, true);
  for (const char* brand : {"mp41", "mp42", "mmp4", "M4B ", "M4P ", "iso2", "iso5", "iso6", "iso9", "avc1", "dash", "M4V ",
                            "M4VH", "XAVC", "MSNV"}) {
    b.clear();
    ftyp(b, brand, 24);
    add(brand, b, "mp4", 24, true);
  }
  const struct {
    const char* brand;
    const char* ext;
    bool checked;
  } brands[] = {{"M4A ", "m4a", true}, {"3gp5", "3gp", true}, {"3g2a", "3g2", true}, {"heic", "heic", true},
                {"jp2 ", "jp2", false}, {"qt  ", "mov", true},  {"crx ", "cr3", true},
                {"avif", "avif", true}, {"avis", "avif", true}};
  for (const auto& br : brands) {
    b.clear();
    ftyp(b, br.brand, 32);
    add(br.brand, b, br.ext, 32, br.checked);
  }
  b.clear();
  ftyp(b, "isom", 256);
  add("ftyp isom of 256", b, "mp4", 256, true);
  for (uint32_t bad : {18u, 260u, 22u, 16u}) {
    b.clear();
    ftyp(b, "isom", bad);
    add("ftyp of a bad size", b, nullptr, 0, false);
  }
  b.clear();
  ftyp(b, "abcd", 24);
  atom(b, "moov", 1000);
  add("unknown brand, then moov", b, "mov", 1024, true);
  b.clear();
  atom(b, "moov", 0x1000001);
  add("moov above 16 MiB", std::vector<uint8_t>(b.begin(), b.begin() + 64), nullptr, 0, false);
  b.clear();
  atom(b, "moov", 0x1000000);
  add("moov of 16 MiB", std::vector<uint8_t>(b.begin(), b.begin() + 64), "mov", 0x1000000, true);
  b.clear();
  atom(b, "pnot", 20);
  add("pnot of 20", b, "mov", 20, true);
  b.clear();
  atom(b, "pnot", 24);
  add("pnot of 24", b, nullptr, 0, false);
  b.clear();
  atom(b, "free", 100);
  atom(b, "wide", 8);
  add("free, then wide", b, "mov", 108, true);
  b.clear();
  atom(b, "wide", 16);
  add("wide of 16", b, nullptr, 0, false);
  b.clear();
  atom(b, "free", 4);
  add("atom size below 8", b, nullptr, 0, false);
  b.clear();
  append_be32(b, 1);
  b.insert(b.end(), {'f', 'r', 'e', 'e'});
  append_be64(b, 12);
  add("64-bit size below 16", b, nullptr, 0, false);
  b.clear();
  append_be32(b, 1);
  b.insert(b.end(), {'s', 'k', 'i', 'p'});
  append_be64(b, 0x100000000ULL);
  add("64-bit skip with an upper half", b, nullptr, 0, false);
  b.clear();
  ftyp(b, "isom");
  append_be32(b, 1);
  b.insert(b.end(), {'m', 'd', 'a', 't'});
  append_be64(b, 5ULL << 30);
  b.resize(64, 0);
  add("ftyp decides before a 64-bit mdat", b, "mp4", 20, true);
  b.clear();
  ftyp(b, "abcd", 24);
  append_be32(b, 1);
  b.insert(b.end(), {'m', 'd', 'a', 't'});
  append_be64(b, 5ULL << 30);
  b.resize(64, 0);
  add("64-bit mdat taken whole", b, "mov", 24 + (5ULL << 30), true);
  b.clear();
  const char xml[] = "der.mdat\" anim=\"";
  b.assign(xml, xml + 16);
  b.resize(64, 0);
  add("a file name in XML", b, nullptr, 0, false);
  b.clear();
  atom(b, "free", 64);
  add("zeros after an atom", b, nullptr, 0, false);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record(512);
    std::vector<uint8_t> block = c.block;
    // Fill the rest of the buffer with atoms that never end the walk early.
    const int r = kit_header_check(header_check_mov_atoms, block, 512, &next);
    if (c.ext == nullptr) {
      EXPECT_EQ(r, 0);
      continue;
    }
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(next.ext, c.ext);
    if (c.checked) {
      EXPECT_EQ(next.expected_size, c.expected_size);
      EXPECT_EQ(next.block_check, block_check_mov);
      EXPECT_EQ(next.file_check, file_check_expected);
    } else {
      EXPECT_EQ(next.block_check, nullptr);
      EXPECT_EQ(next.file_check, nullptr);
    }
  }
}

// Test that below a 16-byte block size the header is still accepted, with
// an open end, except for the brands checked at any block size.
TEST(MovHeaderTest, SmallBlockSize) {
  for (const char* brand : {"isom", "3g2a"}) {
    SCOPED_TRACE(brand);
    std::vector<uint8_t> b;
    ftyp(b, brand);
    file_recovery next = kit_blank_record(8);
    ASSERT_EQ(kit_header_check(header_check_mov_atoms, b, 8, &next), 1);
    const bool any = strcmp(brand, "3g2a") == 0;
    EXPECT_EQ(next.block_check != nullptr, any);
  }
}

// Test what a movie in progress says of a header met on a block inside it
// (the atom check accepts an "mdat" alone whatever is in progress): the
// next top-level atom where the atom walk put it is its own, and only an
// atom the walk takes; inside the atom the walk is in, that atom's declared
// size claims any header; past it, nothing.
TEST(MovHeaderTest, AtomOfTheMovieInProgress) {
  std::vector<uint8_t> mdat;
  atom(mdat, "mdat", 4000);
  mdat.resize(512, 0);
  std::vector<uint8_t> unknown;
  atom(unknown, "abcd", 64);
  unknown.resize(512, 0);
  const std::vector<uint8_t> jpeg = fixture("cjpeg_baseline.jpg.gz");
  const struct {
    const char* name;
    const std::vector<uint8_t>* block;
    uint64_t expected_size;
    hold_t hold;
  } rows[] = {
      {"the next atom where it is due", &mdat, 8192, HOLD_PROOF},
      {"an unknown atom where the next is due", &unknown, 8192, HOLD_NONE},
      {"a picture where the next atom is due", &jpeg, 8192, HOLD_NONE},
      {"an atom inside the atom in progress", &mdat, 100000, HOLD_CLAIM},
      {"a picture inside the atom in progress", &jpeg, 100000, HOLD_CLAIM},
      {"a picture past the movie's last atom", &jpeg, 8000, HOLD_NONE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    format_tally_t tally{0, 0, &format_mov};
    file_recovery cur = kit_blank_record(512);
    cur.tally = &tally;
    cur.size = 8192;
    cur.expected_size = r.expected_size;
    cur.block_check = block_check_mov;
    file_recovery next = kit_blank_record(512);
    if (r.block == &mdat) {
      EXPECT_EQ(kit_header_check(header_check_mov, mdat, 512, &next), 1);
    }
    EXPECT_EQ(holds_mov(&cur, 8192, &format_mov, r.block->data(), static_cast<uint32_t>(r.block->size())), r.hold);
  }
}

// A kept movie as the engine asks it once it is complete: its bytes in a
// readable copy, its final size.
struct KeptMovie {
  file_recovery fr;
  explicit KeptMovie(const std::vector<uint8_t>& bytes) {
    fr = kit_blank_record(4096);
    fr.block_check = block_check_mov;
    fr.holds = holds_mov;
    fr.stream = scratch_file();
    if (fr.stream == nullptr || fwrite(bytes.data(), 1, bytes.size(), fr.stream) != bytes.size()) abort();
    fflush(fr.stream);
    fr.size = bytes.size();
    static int count = 0;
    // The tables of the movie last asked about are kept by its name.
    snprintf(fr.path, sizeof(fr.path), "kept_movie_%d.mov", count++);
  }
  ~KeptMovie() { fclose(fr.stream); }
  hold_t at(uint64_t off) const { return holds_mov(&fr, off, &format_jpg, nullptr, 0); }
};

// The file offsets where a JPEG picture starts in v.
std::vector<uint64_t> jpeg_starts(const std::vector<uint8_t>& v) {
  std::vector<uint64_t> at;
  for (size_t i = 0; i + 3 <= v.size(); i++)
    if (v[i] == 0xFF && v[i + 1] == 0xD8 && v[i + 2] == 0xFF) at.push_back(i);
  return at;
}

// Test what a kept movie proves of the headers it claimed: ffmpeg's
// motion-JPEG movie ("moov" after "mdat", as ffmpeg writes by default)
// proves every frame by its sample tables, and each top-level atom by its
// walk; the same movie with its sample sizes or chunk offsets off by one
// proves no frame but the chunk starts its table still names; an M4A proves
// the cover in its "moov"; offsets beside these stay claimed.
TEST(MovHoldsTest, KeptMovieProvesItsSamplesAndCover) {
  const std::vector<uint8_t> mov = fixture("ffmpeg_mjpeg.mov.gz");
  const std::vector<uint64_t> frames = jpeg_starts(mov);
  ASSERT_EQ(frames.size(), 10u);
  {
    KeptMovie k(mov);
    for (uint64_t f : frames) {
      EXPECT_EQ(k.at(f), HOLD_PROOF) << "frame at " << f;
      EXPECT_EQ(k.at(f + 1), HOLD_CLAIM) << "beside the frame at " << f;
    }
    EXPECT_EQ(k.at(28), HOLD_PROOF) << "the mdat atom";
    EXPECT_EQ(k.at(29933), HOLD_PROOF) << "the moov atom";
    EXPECT_EQ(k.at(30049), HOLD_PROOF) << "the first track, inside moov";
    EXPECT_EQ(k.at(30050), HOLD_CLAIM);
  }
  // Video sample sizes one larger: only each chunk's first sample keeps its
  // place.
  std::vector<uint8_t> sizes = mov;
  const size_t stsz = 30590;
  ASSERT_EQ(std::string(sizes.begin() + stsz + 4, sizes.begin() + stsz + 8), "stsz");
  const uint32_t count = (uint32_t(sizes[stsz + 16]) << 24) | (uint32_t(sizes[stsz + 17]) << 16) |
                         (uint32_t(sizes[stsz + 18]) << 8) | sizes[stsz + 19];
  ASSERT_EQ(count, 10u);
  for (uint32_t i = 0; i < count; i++) sizes[stsz + 20 + 4 * i + 3] += 1;
  const size_t stco = 30650;
  ASSERT_EQ(std::string(sizes.begin() + stco + 4, sizes.begin() + stco + 8), "stco");
  const auto be32_at = [](const std::vector<uint8_t>& v, size_t at) {
    return (uint32_t(v[at]) << 24) | (uint32_t(v[at + 1]) << 16) | (uint32_t(v[at + 2]) << 8) | v[at + 3];
  };
  std::vector<uint64_t> chunks;
  for (uint32_t i = 0; i < be32_at(mov, stco + 12); i++) chunks.push_back(be32_at(mov, stco + 16 + 4 * i));
  ASSERT_GE(chunks.size(), 2u);
  ASSERT_LT(chunks.size(), frames.size()) << "a chunk holds more than one frame";
  {
    KeptMovie k(sizes);
    for (uint64_t f : frames) {
      const bool first = std::find(chunks.begin(), chunks.end(), f) != chunks.end();
      EXPECT_EQ(k.at(f), first ? HOLD_PROOF : HOLD_CLAIM) << "frame at " << f;
    }
  }
  std::vector<uint8_t> offsets = mov;
  for (uint32_t i = 0; i < count; i++) offsets[stco + 16 + 4 * i + 3] += 1;
  {
    KeptMovie k(offsets);
    for (uint64_t f : frames) {
      EXPECT_EQ(k.at(f), HOLD_CLAIM) << "frame at " << f;
    }
  }
  const std::vector<uint8_t> m4a = fixture("ffmpeg_cover_in_moov.m4a.gz");
  ASSERT_EQ(jpeg_starts(m4a).front(), 8192u);
  KeptMovie k(m4a);
  EXPECT_EQ(k.at(8192), HOLD_PROOF) << "the cover";
  EXPECT_EQ(k.at(8176), HOLD_PROOF) << "the cover's data atom";
  EXPECT_EQ(k.at(8184), HOLD_CLAIM) << "the data atom's type and locale";
}

// Runs block_check_mov over file (zero-padded to whole blocks) the way the
// engine does, from expected_size first; returns the final expected_size
// and the block at which the check completed (-1: never).
uint64_t walk_blocks(const std::vector<uint8_t>& file, uint32_t bs, uint64_t first, int* completed_at) {
  std::vector<uint8_t> img = file;
  img.resize(((img.size() + bs - 1) / bs + 1) * bs, 0);
  file_recovery fr = kit_blank_record(bs);
  fr.expected_size = first;
  *completed_at = -1;
  std::vector<uint8_t> window(2 * bs, 0);
  for (uint64_t off = 0; off < img.size(); off += bs) {
    if (off >= bs) memcpy(window.data(), img.data() + off - bs, bs);
    memcpy(window.data() + bs, img.data() + off, bs);
    fr.size = off;
    if (block_check_mov(window.data(), 2 * bs, &fr) == BLOCK_COMPLETE) {
      *completed_at = static_cast<int>(off / bs);
      break;
    }
  }
  return fr.expected_size;
}

// Test the top-level atom walk: an unknown type ends the file before it; a
// 64-bit size is followed whole; a 64-bit size near 2^64 saturates instead
// of wrapping to a small end; a 16-byte header split by a block boundary is
// read with the next block.
TEST(MovBlockTest, TopLevelWalk) {
  std::vector<uint8_t> f;
  ftyp(f, "isom");
  atom(f, "moov", 300);
  atom(f, "abcd", 64);
  int at = 0;
  EXPECT_EQ(walk_blocks(f, 512, 20, &at), 320u);
  EXPECT_EQ(at, 0);

  // ftyp, then a 64-bit mdat of 5 GiB: its header lies in the first block.
  std::vector<uint8_t> big;
  ftyp(big, "isom");
  append_be32(big, 1);
  big.insert(big.end(), {'m', 'd', 'a', 't'});
  append_be64(big, 5ULL << 30);
  big.resize(600, 0x44);
  EXPECT_EQ(walk_blocks(big, 512, 20, &at), 20 + (5ULL << 30));
  EXPECT_EQ(at, -1);

  // A size near 2^64 saturates.
  std::vector<uint8_t> huge;
  ftyp(huge, "isom");
  append_be32(huge, 1);
  huge.insert(huge.end(), {'m', 'd', 'a', 't'});
  append_be64(huge, 0xFFFFFFFFFFFFFFF0ULL);
  huge.resize(600, 0x44);
  EXPECT_EQ(walk_blocks(huge, 512, 20, &at), UINT64_MAX);
  EXPECT_EQ(at, -1);

  // A 64-bit header that straddles the first block's end.
  std::vector<uint8_t> split;
  ftyp(split, "isom");
  atom(split, "free", 512 - 20 - 8);
  append_be32(split, 1);
  split.insert(split.end(), {'m', 'd', 'a', 't'});
  append_be64(split, 40);
  split.resize(split.size() + 24, 0x55);
  atom(split, "moov", 100);
  EXPECT_EQ(walk_blocks(split, 512, 20, &at), split.size());
  EXPECT_EQ(at, 1);
}

// Test that the carved movie ends at the last good atom and the "jp2 "
// brand runs to the next header.
TEST(MovCarveTest, Ends) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = mov_list();
  std::vector<uint8_t> f;
  ftyp(f, "isom");
  atom(f, "mdat", 3000);
  atom(f, "moov", 500);
  const size_t end = f.size();
  atom(f, "abcd", 1000);
  kit_carve_t c = kit_carve(list.data(), f, 0, 512);
  EXPECT_EQ(c.ext, "mp4");
  EXPECT_EQ(c.final_size, end);

  std::vector<uint8_t> jp2;
  ftyp(jp2, "jp2 ");
  atom(jp2, "jp2h", 45);
  jp2.resize(4096, 0x12);
  const std::vector<uint8_t> next = fixture("cjpeg_baseline.jpg.gz");
  jp2.insert(jp2.end(), next.begin(), next.end());
  c = kit_carve(list.data(), jp2, 0, 512);
  EXPECT_EQ(c.ext, "jp2");
  EXPECT_EQ(c.final_size, 4096u);
}

}  // namespace
