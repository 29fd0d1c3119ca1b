// Archives whose own structure gives their end: tar (member headers, then
// the two zero records and the writer's zero padding), ar and Debian
// packages (member headers with sizes), gzip (members inflated to their
// end) and bzip2 (the end-of-stream marker at any bit). Real files of
// several writers (GNU tar, bsdtar, busybox, binutils ar, dpkg-deb, gzip,
// pigz, bzip2, pbzip2) come back byte-exact whatever follows them; cut ones
// keep every carved byte; boundaries between members that land on a block
// stay inside; damaged ones fall back to running until the next file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> sized_list() {
  return kit_enable_list({&format_tif, &format_a, &format_bz2, &format_gz, &format_tar, &format_xz, &format_jpg,
                          &format_png, &format_zip});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/archives/" + name + ".gz"); }

enum trailer_t { kZeros, kRandom, kNextHeader };
const char* trailer_name(trailer_t t) { return t == kZeros ? "zeros" : t == kRandom ? "random" : "next header"; }

// file at block start_block of an image of bs-byte blocks (random bytes in
// front), zeros to the next block, then the trailer and a further 24 KiB
// of its kind (enough for a tar's padding rule to show).
std::vector<uint8_t> image_of(const std::vector<uint8_t>& file, uint32_t bs, uint32_t start_block, trailer_t t) {
  std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start_block) * bs, 31 + start_block);
  image.insert(image.end(), file.begin(), file.end());
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  std::vector<uint8_t> after(24576 + bs, 0);
  if (t == kRandom) after = kit_random_bytes(after.size(), 5151);
  if (t == kNextHeader) {
    const std::vector<uint8_t> h = kit_tiff_header();
    std::copy(h.begin(), h.end(), after.begin());
  }
  image.insert(image.end(), after.begin(), after.end());
  return image;
}

struct SizedCase {
  const char* file;
  const char* ext;
};

// tar archives: the size a writer pads to is its record size (10240 by
// default); busybox and bsdtar write none to a file, GNU tar -b 1 neither.
// The V7 ones carry no magic: only their headers' own fields find them.
const SizedCase kTarCases[] = {
    {"gnutar_gnu_b20.tar", "tar"},       {"gnutar_gnu_b1.tar", "tar"},        {"gnutar_gnu_b40.tar", "tar"},
    {"gnutar_gnu_longname.tar", "tar"},  {"gnutar_pax_longname.tar", "tar"},  {"gnutar_gnu_sparse.tar", "tar"},
    {"gnutar_ustar.tar", "tar"},         {"gnutar_gnu.tar", "tar"},           {"bsdtar_ustar.tar", "tar"},
    {"bsdtar_pax_longname.tar", "tar"},  {"busybox.tar", "tar"},              {"gnutar_v7.tar", "tar"},
    {"gnutar_v7_b1.tar", "tar"},         {"bsdtar_v7.tar", "tar"},
};

const SizedCase kExactCases[] = {
    {"binutils_objects.a", "a"},
    {"binutils_odd.a", "a"},
    {"binutils_xz_member_at_512.a", "a"},
    {"ar_plain.a", "a"},
    {"dpkg_xz.deb", "deb"},
    {"dpkg_gzip.deb", "deb"},
    {"dpkg_zstd.deb", "deb"},
    {"dpkg_none.deb", "deb"},
    {"dpkg_empty.deb", "deb"},
    {"gzip_noname.gz", "gz"},
    {"gzip_name_random.gz", "gz"},
    {"gzip_n_long.gz", "gz"},
    {"pigz_long.gz", "gz"},
    {"pigz_independent.gz", "gz"},
    {"busybox_notes.gz", "gz"},
    {"gzip_two_members.gz", "gz"},
    {"gzip_member_at_4096.gz", "gz"},
    {"bzip2_text.bz2", "bz2"},
    {"bzip2_random.bz2", "bz2"},
    {"bzip2_1_blocks.bz2", "bz2"},
    {"pbzip2_streams.bz2", "bz2"},
    {"bzip2_two_streams.bz2", "bz2"},
    {"bzip2_stream_at_4096.bz2", "bz2"},
    // Streams with no block (bzip2 of nothing) first and between.
    {"bzip2_empty_first.bz2", "bz2"},
    {"bzip2_empty_between.bz2", "bz2"},
    // Ending in the last byte of a block, and one byte either side of a
    // sector or a cluster.
    {"gzip_4096.gz", "gz"},
    {"bzip2_4096.bz2", "bz2"},
    {"gzip_511.gz", "gz"},
    {"gzip_513.gz", "gz"},
    {"gzip_4095.gz", "gz"},
    {"gzip_4097.gz", "gz"},
    {"bzip2_511.bz2", "bz2"},
    {"bzip2_513.bz2", "bz2"},
    {"bzip2_4095.bz2", "bz2"},
    {"bzip2_4097.bz2", "bz2"},
};

uint64_t round_up(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// What a tar archive of `size` bytes (its end records and any padding
// included) keeps in these images: zero records after it up to the 10240-
// byte record size, never past the first record that is not zero (which
// the image puts at the next block for random bytes or another file).
uint64_t tar_kept(uint64_t size, uint32_t bs, trailer_t t) {
  const uint64_t record_end = round_up(size, 10240);
  if (t == kZeros) return record_end;
  return std::min(record_end, round_up(size, bs));
}

// Test that each archive comes back byte-exact at block sizes 512 and
// 4096, from blocks 0 and 1, followed by zeros, random bytes or another
// file's header; a tar archive with the zeros of its record size.
TEST(ArchiveSizeTest, RealArchivesEndAtTheirOwnEnd) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  std::vector<SizedCase> cases(std::begin(kTarCases), std::end(kTarCases));
  cases.insert(cases.end(), std::begin(kExactCases), std::end(kExactCases));
  for (const SizedCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    const bool tar = std::string(c.ext) == "tar";
    for (uint32_t bs : {512u, 4096u}) {
      for (uint32_t start_block : {0u, 1u}) {
        for (trailer_t t : {kZeros, kRandom, kNextHeader}) {
          SCOPED_TRACE("block size " + std::to_string(bs) + ", start block " + std::to_string(start_block) + ", " +
                       trailer_name(t));
          const uint64_t start = static_cast<uint64_t>(start_block) * bs;
          const kit_carve_t r = kit_carve(list.data(), image_of(file, bs, start_block, t), start, bs);
          ASSERT_TRUE(r.recognised);
          EXPECT_EQ(r.ext, c.ext);
          const uint64_t want = tar ? tar_kept(file.size(), bs, t) : file.size();
          ASSERT_EQ(r.final_size, want) << "carved " << r.carved;
          ASSERT_GE(r.bytes.size(), file.size());
          EXPECT_TRUE(std::equal(file.begin(), file.end(), r.bytes.begin()));
          for (size_t i = file.size(); i < r.bytes.size(); i++) ASSERT_EQ(r.bytes[i], 0) << "at " << i;
          // Carving stops at the end (plus the block it lies in), not at the
          // next header or the image's end.
          EXPECT_LE(r.carved, round_up(want, bs) + bs);
        }
      }
    }
  }
}

// Test that an archive cut short keeps every carved byte: followed by
// zeros, none of its bytes is lost whatever its walk makes of them; and
// that a gzip or bzip2 stream cut by another file (whose bytes do not go on
// as its data) ends there, the other file starting on its own. (A tar or ar
// member claims its declared extent whatever bytes fill it, so a file
// written over a deleted archive's member stays inside it.)
TEST(ArchiveSizeTest, CutArchivesKeepTheCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  std::vector<SizedCase> cases(std::begin(kTarCases), std::end(kTarCases));
  cases.insert(cases.end(), std::begin(kExactCases), std::end(kExactCases));
  const uint32_t bs = 512;
  for (const SizedCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    // Cut inside the data, well before any end record or padding.
    const size_t cut = file.size() / 2 / bs * bs;
    if (cut < bs) continue;
    const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const kit_carve_t z = kit_carve(list.data(), image_of(part, bs, 0, kZeros), 0, bs);
    ASSERT_TRUE(z.recognised);
    EXPECT_GE(z.final_size, cut);
    ASSERT_GE(z.bytes.size(), cut);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), z.bytes.begin()));
    const std::string ext = c.ext;
    if (ext != "gz" && ext != "bz2") continue;
    const std::vector<uint8_t> image = image_of(part, bs, 0, kNextHeader);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    EXPECT_EQ(r.final_size, cut) << "carved " << r.carved;
    const kit_carve_t next = kit_carve(list.data(), image, cut, bs);
    EXPECT_EQ(next.ext, "tif");
  }
}

// Test that a thin archive (binutils ar T: the members stay outside) is not
// taken for an ar archive.
TEST(ArchiveSizeTest, ThinArchiveIsNotAnArchive) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  const std::vector<uint8_t> file = fixture("binutils_thin.a");
  ASSERT_TRUE(byte_view(file.data(), file.size()).equals_text(0, "!<thin>\n"));
  EXPECT_FALSE(kit_carve(list.data(), image_of(file, 512, 0, kZeros), 0, 512).recognised);
}

// Test the boundaries on a block: a second gzip member and a second bzip2
// stream that start at 4096, and an ar member's xz stream at 512, are
// headers of their own on a block (carved alone, each is a file) that stay
// inside the archive (the whole-file carve above brings it back whole).
TEST(ArchiveSizeTest, BoundariesOnABlockAreHeadersOfTheirOwn) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  const struct {
    const char* file;
    uint64_t at;
    const char* ext;
  } rows[] = {
      {"gzip_member_at_4096.gz", 4096, "gz"},
      {"bzip2_stream_at_4096.bz2", 4096, "bz2"},
      {"binutils_xz_member_at_512.a", 512, "xz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<uint8_t> file = fixture(row.file);
    const std::vector<uint8_t> image = image_of(file, 512, 0, kZeros);
    const kit_carve_t inner = kit_carve(list.data(), image, row.at, 512);
    ASSERT_TRUE(inner.recognised);
    EXPECT_EQ(inner.ext, row.ext);
    const kit_carve_t whole = kit_carve(list.data(), image, 0, 512);
    EXPECT_EQ(whole.final_size, file.size());
  }
}

// Test that a V7 archive followed on the next block by another one (the
// control of its walk, which no magic guides) ends at its own end, and
// that the second comes back on its own, byte-exact.
TEST(ArchiveSizeTest, V7ArchiveFollowedByAnotherComesBackApart) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  const std::vector<uint8_t> second = fixture("gnutar_v7_b1.tar");
  for (const char* name : {"gnutar_v7_b1.tar", "bsdtar_v7.tar"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> first = fixture(name);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      std::vector<uint8_t> image = first;
      image.resize(round_up(image.size(), bs), 0);
      const uint64_t at = image.size();
      image.insert(image.end(), second.begin(), second.end());
      image.resize(image.size() + 24576, 0);
      const kit_carve_t a = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(a.recognised);
      EXPECT_EQ(a.final_size, at);
      EXPECT_TRUE(std::equal(first.begin(), first.end(), a.bytes.begin()));
      const kit_carve_t b = kit_carve(list.data(), image, at, bs);
      ASSERT_TRUE(b.recognised);
      EXPECT_EQ(b.ext, "tar");
      ASSERT_EQ(b.final_size, round_up(second.size(), 10240));
      EXPECT_TRUE(std::equal(second.begin(), second.end(), b.bytes.begin()));
    }
  }
}

// Test that what only looks like a V7 header is not taken for one: a real
// header with one byte of its name, type or checksum changed, and a block
// of text with a blank where the checksum field ends.
TEST(ArchiveSizeTest, V7HeaderIsKnownByItsOwnFields) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  const std::vector<uint8_t> tar = fixture("gnutar_v7_b1.tar");
  ASSERT_EQ(tar[155], ' ');
  std::vector<uint8_t> text;
  while (text.size() < 1024) {
    const char* line = "a line of text in which blanks come often, as they do in any text. ";
    text.insert(text.end(), line, line + strlen(line));
  }
  text[155] = ' ';
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool found;
  } rows[] = {
      {"real header", tar, true},
      {"name byte changed", [&] { auto b = tar; b[1] ^= 0x20; return b; }(), false},
      {"type changed to 'g'", [&] { auto b = tar; b[156] = 'g'; return b; }(), false},
      {"checksum digit changed", [&] { auto b = tar; b[152] ^= 0x01; return b; }(), false},
      {"name starts with a control byte", [&] { auto b = tar; b[0] = 0x01; return b; }(), false},
      {"text", text, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> image = row.bytes;
    image.resize(round_up(image.size(), 512) + 4096, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    EXPECT_EQ(r.recognised, row.found);
  }
}

// A real tar archive with one byte of its second member header changed:
// its checksum no longer holds.
std::vector<uint8_t> tar_with_damaged_second_header(uint64_t* second) {
  std::vector<uint8_t> tar = fixture("gnutar_pax_longname.tar");
  // Members: a directory, a pax header, a directory, a pax header, the
  // text; the pax header's data follows its header.
  *second = 512;
  tar[*second + 1] ^= 0x01;
  return tar;
}

// Test that a tar archive whose walk meets a header it cannot read knows
// nothing more of where its members lie: it runs on to the next recognised
// header, one of its own "ustar" headers after the damage included, and the
// members from there come back as an archive of their own. Nothing is lost.
TEST(ArchiveSizeTest, DamagedTarRunsToTheNextFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  uint64_t second = 0;
  const std::vector<uint8_t> tar = tar_with_damaged_second_header(&second);
  // The first member header after the damaged one.
  uint64_t next_header = second + 512;
  while (next_header < tar.size() && !byte_view(tar.data(), tar.size()).equals_text(next_header + 257, "ustar"))
    next_header += 512;
  ASSERT_LT(next_header, tar.size());
  for (trailer_t t : {kZeros, kNextHeader}) {
    SCOPED_TRACE(trailer_name(t));
    const std::vector<uint8_t> image = image_of(tar, 512, 0, t);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.ext, "tar");
    EXPECT_EQ(r.final_size, next_header) << "the archive did not run to its next member header";
    const kit_carve_t rest = kit_carve(list.data(), image, next_header, 512);
    ASSERT_TRUE(rest.recognised);
    EXPECT_EQ(rest.ext, "tar");
    EXPECT_GE(next_header + rest.final_size, tar.size()) << "the members after the damage are lost";
    EXPECT_TRUE(std::equal(rest.bytes.begin(), rest.bytes.end(), image.begin() + next_header));
  }
}

// Test that an ar archive whose second member header is damaged (one byte
// of its size field changed, as a flipped bit on a card does) keeps running
// until the next recognised file: the damaged header shows nothing of where
// the archive ends, so neither its bytes nor the members after it are cut
// off. A control ends at the same place when zeros stand there instead.
TEST(ArchiveSizeTest, DamagedArRunsToTheNextFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  const std::vector<uint8_t> good = fixture("binutils_objects.a");
  ASSERT_GT(good.size(), 200u);
  // The first member's header is at 8; its size field at 8 + 48.
  const uint64_t first_size = std::stoull(std::string(good.begin() + 56, good.begin() + 66));
  const uint64_t second = 8 + 60 + first_size + (first_size & 1);
  ASSERT_LT(second + 60, good.size());
  std::vector<uint8_t> damaged = good;
  damaged[second + 49] = 0xDF;
  for (trailer_t t : {kZeros, kNextHeader}) {
    SCOPED_TRACE(trailer_name(t));
    const std::vector<uint8_t> image = image_of(damaged, 512, 0, t);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.ext, "a");
    const uint64_t next = t == kNextHeader ? round_up(damaged.size(), 512) : image.size();
    EXPECT_EQ(r.final_size, next) << "the archive did not run to the next file";
  }
  // The control: the archive cut where the second header was, zeros after.
  std::vector<uint8_t> ended(good.begin(), good.begin() + second);
  const kit_carve_t c = kit_carve(list.data(), image_of(ended, 512, 0, kZeros), 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, second);
}

// Test that a gzip stream whose deflate data is damaged keeps running
// until the next recognised file (its carved extent), as before it was
// sized.
TEST(ArchiveSizeTest, DamagedGzipRunsToTheNextFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  std::vector<uint8_t> gz = fixture("gzip_n_long.gz");
  for (size_t i = gz.size() / 2; i < gz.size() / 2 + 64; i++) gz[i] ^= 0x5A;
  const std::vector<uint8_t> image = image_of(gz, 512, 0, kNextHeader);
  const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, round_up(gz.size(), 512));
}

// Test the bound on sizing by inflating: zeros that inflate to 8 MiB (a
// ratio near deflate's largest) are still sized exactly, below the bound;
// 24 MiB of them pass it, and the stream keeps its carved extent up to the
// next recognised file, as a stream that does not inflate does, instead of
// being inflated to its end (a compression bomb costs seconds per GiB).
TEST(ArchiveSizeTest, InflatingStopsAtTheBound) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  struct Case {
    const char* file;
    bool sized;
  } cases[] = {{"gzip_zeros_8m.gz", true}, {"gzip_zeros_24m.gz", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> gz = fixture(c.file);
    const std::vector<uint8_t> image = image_of(gz, 512, 0, kNextHeader);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, c.sized ? gz.size() : round_up(gz.size(), 512));
  }
}

}  // namespace
