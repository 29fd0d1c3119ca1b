// Archives and compressed files: real archives made by their tools (7-Zip,
// xz, bzip2, gzip, lzop, gcab, chmcmd, arj, ar, dpkg-deb, rpmbuild, par2,
// bsdtar, GNU tar, mscompress, dar) and archives written from their
// published layouts (RAR 4 and 5, ACE, LHA, StuffIt, dump, InstallShield,
// ITOL/ITLS) carve as their formats allow: declared sizes, walks and
// footers to the exact end, open-ended formats up to the next header.
// Crafted headers pin what each check refuses; damaged archives pin that
// every walk ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_tar.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> archive_list() {
  return kit_enable_list({&format_tif,  &format_7z,   &format_a,    &format_ace,  &format_arj,         &format_bz2,
                          &format_cab,  &format_chm,  &format_compress, &format_dar, &format_dump,     &format_gz,
                          &format_hdr,  &format_jsonlz4, &format_lit, &format_tar,  &format_rar,        &format_xz,
                          &format_lzh,  &format_lzo,  &format_xar,  &format_rpm,  &format_par2,        &format_sit_stuffit});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/archives/" + name + ".gz"); }

// The header check of a descriptor's first signature.
header_check_fn check_of(const format_descriptor_t* d) {
  const std::vector<kit_signature_t> sigs = kit_signatures_of(d);
  return sigs.empty() ? nullptr : sigs.front().check;
}

int run_check(const format_descriptor_t* d, const std::vector<uint8_t>& bytes, file_recovery* next, uint32_t blocksize = 512) {
  *next = kit_blank_record(blocksize);
  header_check_fn check = check_of(d);
  if (check == nullptr) {
    ADD_FAILURE() << "no signature registered for " << d->ext;
    return 0;
  }
  return kit_header_check(check, bytes, blocksize, next);
}

enum trailer_t { kZeros, kRandom, kNextHeader };
const char* trailer_name(trailer_t t) { return t == kZeros ? "zeros" : t == kRandom ? "random" : "next header"; }

// How a format ends a file.
enum end_t {
  kExact,    // at its own end (declared size, walk or footer)
  kOpenEnd,  // at the next recognised header, or with the carved bytes
  kCapped,   // like kOpenEnd, but never past `cap` bytes
};

// Carves file at block sizes 512, 4096 and 65536, from blocks 0 and 1,
// followed by the given trailers; an open-ended file is expected to take
// every block up to the next header (or to the image's end). Returns one
// line per case that came out otherwise.
std::vector<std::string> carve_cases(const std::vector<uint8_t>& file, const std::string& ext, end_t end,
                                     std::initializer_list<trailer_t> trailers, uint64_t cap = 0) {
  std::vector<std::string> failures;
  const std::vector<format_enable_t> list = archive_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    for (uint32_t start_block : {0u, 1u}) {
      for (trailer_t trailer : trailers) {
        const uint64_t start = static_cast<uint64_t>(start_block) * bs;
        std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start), 313 + start_block);
        image.insert(image.end(), file.begin(), file.end());
        const size_t pad = (bs - image.size() % bs) % bs;
        if (trailer == kRandom) {
          const std::vector<uint8_t> r = kit_random_bytes(pad + 2 * static_cast<size_t>(bs), 4243);
          image.insert(image.end(), r.begin(), r.end());
        } else {
          image.insert(image.end(), pad, 0);
        }
        const uint64_t file_blocks_end = image.size() - (trailer == kRandom ? 2 * static_cast<uint64_t>(bs) : 0);
        if (trailer == kNextHeader) {
          const std::vector<uint8_t> t = kit_tiff_header();
          image.insert(image.end(), t.begin(), t.end());
        }
        image.resize((image.size() + bs - 1) / bs * bs + (trailer == kRandom ? 0 : 2 * static_cast<size_t>(bs)), 0);
        uint64_t want = file.size();
        if (end != kExact) {
          want = (trailer == kNextHeader ? file_blocks_end : image.size()) - start;
          if (end == kCapped && want > cap) want = cap;
        }
        const kit_carve_t c = kit_carve(list.data(), image, start, bs);
        const std::string where = "block size " + std::to_string(bs) + ", start block " + std::to_string(start_block) +
                                  ", " + trailer_name(trailer) + ": ";
        if (!c.recognised) {
          failures.push_back(where + "not recognised");
        } else if (c.ext != ext) {
          failures.push_back(where + "extension " + c.ext + ", expected " + ext);
        } else if (c.final_size != want) {
          failures.push_back(where + "size " + std::to_string(c.final_size) + ", expected " + std::to_string(want) +
                             " (carved " + std::to_string(c.carved) + ")");
        } else if (c.bytes.size() < file.size() && !std::equal(c.bytes.begin(), c.bytes.end(), file.begin())) {
          failures.push_back(where + "bytes differ");
        } else if (c.bytes.size() >= file.size() && !std::equal(file.begin(), file.end(), c.bytes.begin())) {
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
  bool everywhere;  // through kit_carve_everywhere as well (all starts, trailers, misaligned windows)
};

// ---- Archives that end at their own end ----

// Archives whose size is declared (7z, cab, chm, hdr), walked (RAR 4, PAR2)
// or marked by a footer that random bytes do not fake (RAR 5, ARJ).
const FixtureCase kExactFixtures[] = {
    {"p7zip_lzma2.7z", "7z", false},
    {"p7zip_store.7z", "7z", false},
    {"crafted_rar4_stored.rar", "rar", true},
    {"crafted_rar5_stored.rar", "rar", false},
    {"gcab_mszip.cab", "cab", false},
    // A cabinet signed by osslsigncode runs on past its declared size: the
    // signature the header's reserved area places after it. The control is
    // the same cabinet unsigned.
    {"osslsigncode_signed.cab", "cab", true},
    {"gcab_plain.cab", "cab", false},
    {"chmcmd_help.chm", "chm", false},
    {"arj_two.arj", "arj", false},
    {"par2_index.par2", "par2", true},
    {"par2_volume.par2", "par2", false},
    {"crafted_installshield.hdr", "hdr", false},
    // lzop streams walked block by block to their end block, member after
    // member.
    {"lzop_text.lzo", "lzo", true},
    {"lzop_random.lzo", "lzo", false},
    {"lzop_two_members.lzo", "lzo", true},
    {"lzop_crc32_three_blocks.lzo", "lzo", false},
    {"lzop_stdin_noname.lzo", "lzo", false},
    // A StuffIt 5 archive declares its size.
    {"crafted_stuffit5.sit", "sit", true},
    // RPM packages: their signature section gives the size of the rest.
    {"rpmbuild_empty_noarch.rpm", "rpm", true},
    {"rpmbuild_files_xz.rpm", "rpm", false},
    {"rpmbuild_files_gzip.rpm", "rpm", false},
    {"rpmbuild_files_stored.rpm", "rpm", true},
    {"rpmbuild_source.src.rpm", "rpm", false},
    // xar archives: the furthest heap piece their table of contents names.
    {"bsdtar.xar", "xar", true},
    {"bsdtar_stored.xar", "xar", false},
    {"bsdtar_bzip2.xar", "xar", false},
    {"bsdtar_xz_md5.xar", "xar", true},
    {"bsdtar_no_toc_checksum.xar", "xar", false},
    {"bsdtar_tree.xar", "xar", false},
    // LHA archives: member after member to the zero byte after the last.
    {"jlha_level0_lh5.lzh", "lzh", true},
    {"jlha_level1_lh5.lzh", "lzh", false},
    {"jlha_level2_lh5.lzh", "lzh", true},
    {"jlha_level2_lh7.lzh", "lzh", false},
    {"jlha_level2_stored.lzh", "lzh", false},
    {"crafted_lha_level0.lzh", "lzh", false},
    {"crafted_lha_level1.lzh", "lzh", false},
    {"crafted_lha_level2.lzh", "lzh", false},
    // COMPRESS.EXE files: walked until their data unpacks to the declared size.
    {"mscompress_text.cp_", "cp_", true},
    {"mscompress_long.tx_", "cp_", false},
    {"mscompress_random.bi_", "cp_", true},
    {"mscompress_one.tx_", "cp_", false},
};

// Test that real and layout-built archives with their own end carve to
// their exact size at every block size, start and trailer, with aligned
// and misaligned windows.
TEST(ArchiveFixtureTest, OwnEndsAreExactEverywhere) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = archive_list();
  for (const FixtureCase& fc : kExactFixtures) {
    if (!fc.everywhere) continue;
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Test that the other archives with their own end carve to their exact
// size at every block size.
TEST(ArchiveFixtureTest, OwnEndsAreExactAtEveryBlockSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = archive_list();
  for (const FixtureCase& fc : kExactFixtures) {
    if (fc.everywhere) continue;
    SCOPED_TRACE(fc.file);
    const std::vector<uint8_t> file = fixture(fc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : kit_carve_block_sizes(list.data(), file, fc.ext, kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Test that xz files (one stream, GNU tar -cJ, two streams of xz and of
// multi-threaded xz) end right after their last stream's footer whatever
// follows: zeros, random bytes, another file, or a text whose rows hold the
// footer's "YZ" (a table written after a tar -cJ), which the file must not
// swallow.
TEST(ArchiveFixtureTest, XzEndsAfterItsFooter) {
  ScopedLogMute mute;
  std::string table = "id,code,name\n";
  for (int i = 0; i < 600; i++) table += std::to_string(i) + ",XYZ" + std::to_string(i % 97) + ",row YZ\n";
  const std::vector<format_enable_t> list = archive_list();
  for (const char* name : {"xz_text.xz", "xz_crc32_random.xz", "gnutar_cj.tar.xz", "xz_two_streams.xz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : carve_cases(file, "xz", kExact, {kZeros, kRandom, kNextHeader})) ADD_FAILURE() << f;
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("text after it, block size " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      image.insert(image.end(), table.begin(), table.end());
      image.resize(image.size() + 2 * bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, file.size()) << "carved " << c.carved;
      EXPECT_TRUE(c.bytes == file);
    }
  }
}

// Test that an ACE archive walks to its last member's end when zeros or
// another file follow, and that bytes which do not form a header drop it.
TEST(ArchiveFixtureTest, AceWalksToItsLastMember) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("crafted_ace_stored.ace");
  for (const std::string& f : carve_cases(file, "ace", kExact, {kZeros, kNextHeader})) ADD_FAILURE() << f;
  file_recovery next;
  ASSERT_EQ(run_check(&format_ace, file, &next), 1);
  std::vector<uint8_t> damaged = file;
  const std::vector<uint8_t> junk = kit_random_bytes(64, 9);
  damaged.insert(damaged.end(), junk.begin(), junk.end());
  EXPECT_EQ(kit_final_size(next, damaged), 0u) << "junk after the last member";
  EXPECT_EQ(kit_final_size(next, file), file.size());
}

// Test that an lzop stream the walk cannot follow to its end block, cut or
// with a damaged block length, keeps every carved byte, and that one
// followed by zeros ends after its end block.
TEST(ArchiveFixtureTest, LzopCutOrDamagedKeepsCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("lzop_crc32_three_blocks.lzo");
  ASSERT_GT(file.size(), 100u);
  file_recovery next;
  ASSERT_EQ(run_check(&format_lzo, file, &next), 1);
  std::vector<uint8_t> padded = file;
  padded.resize(file.size() + 3000, 0);
  EXPECT_EQ(kit_final_size(next, padded), file.size());
  std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
  // The first block's uncompressed length (after the header of 44 bytes and
  // the 9-byte name "long.txt" plus its length byte) made larger than lzop
  // reads.
  std::vector<uint8_t> damaged = padded;
  const size_t block = 9 + 2 + 2 + 2 + 1 + 1 + 4 + 4 + 4 + 4 + 1 + 8 + 4;
  ASSERT_EQ(damaged[block + 1], 0x04);  // 0x00040000: 256 KiB
  damaged[block] = 0x10;
  EXPECT_EQ(kit_final_size(next, damaged), damaged.size());
}

// Test that a StuffIt archive whose header is no StuffIt 5 header (another
// version, or a first entry beyond the declared size) runs on to the next
// header, and that a StuffIt 5 archive cut short keeps its carved bytes.
TEST(ArchiveFixtureTest, StuffItWithoutItsSizeRunsOn) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("crafted_stuffit5.sit");
  ASSERT_GT(file.size(), 100u);
  std::vector<uint8_t> other = file;
  other[82] = 4;
  for (const std::string& f : carve_cases(other, "sit", kOpenEnd, {kZeros, kNextHeader})) ADD_FAILURE() << f;
  std::vector<uint8_t> beyond = file;
  beyond[88] = 0x7F;
  for (const std::string& f : carve_cases(beyond, "sit", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  file_recovery next;
  ASSERT_EQ(run_check(&format_sit_stuffit, file, &next), 1);
  EXPECT_EQ(next.expected_size, file.size());
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
}

// Test that an RPM package whose signature section does not give its size
// (no size tag, or no header section's magic after the padding) runs on to
// the next header, and that a package cut short keeps its carved bytes.
TEST(ArchiveFixtureTest, RpmWithoutItsSizeRunsOn) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("rpmbuild_files_xz.rpm");
  const byte_view v(file.data(), file.size());
  ASSERT_EQ(v.be32(96), 0x8EADE801u);
  const uint32_t entries = v.be32(96 + 8);
  const uint64_t header_at = 96 + (16 + uint64_t{entries} * 16 + v.be32(96 + 12) + 7) / 8 * 8;
  std::vector<uint8_t> no_size = file;
  bool found = false;
  for (uint32_t i = 0; i < entries; i++) {
    const size_t tag = 96 + 16 + size_t{i} * 16;
    if (v.be32(tag) == 1000 || v.be32(tag) == 270) {
      put_be32(no_size, tag, 999);  // a tag the check does not read
      found = true;
    }
  }
  ASSERT_TRUE(found);
  for (const std::string& f : carve_cases(no_size, "rpm", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  std::vector<uint8_t> no_header = file;
  no_header[header_at] = 0;
  for (const std::string& f : carve_cases(no_header, "rpm", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  file_recovery next;
  ASSERT_EQ(run_check(&format_rpm, file, &next), 1);
  EXPECT_EQ(next.expected_size, file.size());
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
}

// Test that a xar archive without bsdtar's copy of its table's first bytes
// after the heap (as other writers leave it) ends at its heap's end, that
// one whose table of contents does not inflate runs on to the next header,
// and that one cut inside its heap keeps its carved bytes.
TEST(ArchiveFixtureTest, XarWithoutItsTableRunsOn) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("bsdtar_stored.xar");
  const byte_view v(file.data(), file.size());
  const uint64_t header_size = v.be16(4);
  ASSERT_TRUE(v.equals(file.size() - 20, file.data() + header_size, 20)) << "bsdtar's copy after the heap";
  const std::vector<uint8_t> no_copy(file.begin(), file.end() - 20);
  for (const std::string& f : carve_cases(no_copy, "xar", kExact, {kZeros, kNextHeader})) ADD_FAILURE() << f;
  ASSERT_EQ(v.u8(header_size), 0x78u) << "a zlib stream";
  std::vector<uint8_t> damaged = file;
  damaged[header_size + 5] ^= 0xFF;
  for (const std::string& f : carve_cases(damaged, "xar", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  file_recovery next;
  ASSERT_EQ(run_check(&format_xar, file, &next), 1);
  EXPECT_EQ(kit_final_size(next, file), file.size());
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  ASSERT_GT(cut.size(), header_size + v.be64(8));
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
}

// Test that an LHA archive the walk cannot follow to its end byte (another
// byte where the end byte belongs, a level 1 header whose sum does not
// match, a member past the cut) keeps its carved bytes, up to the next
// header.
TEST(ArchiveFixtureTest, LhaWithoutItsEndByteRunsOn) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("jlha_level1_lh5.lzh");
  ASSERT_EQ(file.back(), 0u);
  std::vector<uint8_t> no_end = file;
  no_end.back() = 0x55;
  for (const std::string& f : carve_cases(no_end, "lzh", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  // The second member's header: after the first header and its packed data.
  const byte_view v(file.data(), file.size());
  const size_t second = 2 + v.u8(0) + v.le32(7);
  ASSERT_LT(second + 7, file.size());
  ASSERT_TRUE(v.equals(second + 2, "-lh", 3));
  std::vector<uint8_t> bad_sum = file;
  bad_sum[second + 1] ^= 0x5A;
  for (const std::string& f : carve_cases(bad_sum, "lzh", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  file_recovery next;
  ASSERT_EQ(run_check(&format_lzh, file, &next), 1);
  EXPECT_EQ(kit_final_size(next, file), file.size());
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
}

// Test that a COMPRESS.EXE file whose data does not unpack to the size its
// header gives (a header that says more, or a match that unpacks past it)
// keeps its carved bytes, up to the next header, and so does one cut short.
TEST(ArchiveFixtureTest, CompressWithoutItsSizeRunsOn) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("mscompress_long.tx_");
  const byte_view v(file.data(), file.size());
  std::vector<uint8_t> more = file;
  put_le32(more, 10, v.le32(10) + 100000);
  for (const std::string& f : carve_cases(more, "cp_", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  std::vector<uint8_t> past = file;
  put_le32(past, 10, v.le32(10) - 1);  // the last piece unpacks past it
  for (const std::string& f : carve_cases(past, "cp_", kOpenEnd, {kNextHeader})) ADD_FAILURE() << f;
  file_recovery next;
  ASSERT_EQ(run_check(&format_compress, file, &next), 1);
  EXPECT_EQ(kit_final_size(next, file), file.size());
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
}

// Test that a RAR 5 archive whose byte 10 has bit 7 set gets no final-size
// check and keeps every carved byte.
TEST(ArchiveFixtureTest, RarByteTenHighKeepsCarvedSize) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("crafted_rar5_byte10_high.rar");
  ASSERT_NE(file[10] & 0x80, 0);
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_rar);
  ASSERT_EQ(sigs.size(), 2u);
  file_recovery next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(sigs[1].check, file, 512, &next), 1);
  EXPECT_EQ(next.file_check, nullptr);
  for (const std::string& f : carve_cases(file, "rar", kOpenEnd, {kZeros, kNextHeader})) ADD_FAILURE() << f;
}

// Test that a RAR 4 archive without its end block ends where the walk
// stops: at the first block after the last member, or at the last member's
// header when that member reaches the end of the carved bytes.
TEST(ArchiveFixtureTest, RarWithoutEndBlock) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("crafted_rar4_no_end.rar");
  file_recovery next;
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_rar);
  next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(sigs[0].check, file, 512, &next), 1);
  ASSERT_NE(next.file_check, nullptr);
  // Followed by zeros: the walk meets a block that is no file header.
  std::vector<uint8_t> padded = file;
  padded.resize(file.size() + 100, 0);
  EXPECT_EQ(kit_final_size(next, padded), file.size());
  // Ending with the carved bytes: the last member is cut off.
  const uint64_t last_header = 20 + 7 + 25 + 9 + 3000;  // marker, main header, first member
  EXPECT_EQ(kit_final_size(next, file), last_header);
}

// ---- Open-ended formats ----

struct OpenCase {
  const char* file;
  const char* ext;
};

// Formats whose headers give no end: the file takes every block up to the
// next recognised header.
const OpenCase kOpenFixtures[] = {
    {"crafted_dump_level0.dump", "dump"},
    {"crafted_itols.lit", "lit"},
    {"crafted_installshield_data.cab", "cab"},
};

// Test that each open-ended archive is recognised and carved whole, up to
// the next header or with every carved block when zeros follow.
TEST(ArchiveFixtureTest, OpenEndedFormatsRunToTheNextHeader) {
  ScopedLogMute mute;
  for (const OpenCase& oc : kOpenFixtures) {
    SCOPED_TRACE(oc.file);
    const std::vector<uint8_t> file = fixture(oc.file);
    ASSERT_FALSE(file.empty());
    for (const std::string& f : carve_cases(file, oc.ext, kOpenEnd, {kZeros, kNextHeader})) ADD_FAILURE() << f;
  }
}

// Test that a bookmark backup is carved up to the next header, but never
// past the decompressed size its header declares.
TEST(ArchiveFixtureTest, JsonLz4IsCappedByItsDecompressedSize) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("lz4_bookmarks.jsonlz4");
  ASSERT_GE(file.size(), 12u);
  const uint64_t declared = static_cast<uint64_t>(file[8]) | static_cast<uint64_t>(file[9]) << 8 |
                            static_cast<uint64_t>(file[10]) << 16 | static_cast<uint64_t>(file[11]) << 24;
  ASSERT_GT(declared, file.size());
  for (const std::string& f : carve_cases(file, "jsonlz4", kCapped, {kZeros, kNextHeader}, declared))
    ADD_FAILURE() << f;
}

// ---- Header checks on crafted buffers ----

std::vector<uint8_t> bytes_of(const char* text, size_t total) {
  std::vector<uint8_t> b(text, text + strlen(text));
  b.resize(total, 0);
  return b;
}

std::vector<uint8_t> seven_zip(uint8_t major, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> b = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, major, 4};
  b.resize(64, 0);
  put_le64(b, 12, offset);
  put_le64(b, 20, size);
  return b;
}

std::vector<uint8_t> arj_main(uint8_t version, uint8_t min_version, uint8_t flags, uint8_t type, uint32_t at20) {
  std::vector<uint8_t> b = {0x60, 0xEA, 0x22, 0x00, 0x22, version, min_version, 2, flags, 0, type, 0};
  b.resize(64, 0);
  put_le32(b, 12, 0x50C40000);  // 2020-06-04 00:00
  put_le32(b, 16, 0x51210000);  // 2020-09-01 00:00, the later one
  put_le32(b, 20, at20);
  return b;
}

std::vector<uint8_t> gzip_head(uint8_t flags) {
  std::vector<uint8_t> b = {0x1F, 0x8B, 0x08, flags, 0x00, 0xE1, 0xF5, 0x05, 0, 3};
  return b;
}

std::vector<uint8_t> tar_head(uint8_t checksum_lead, bool gnu) {
  std::vector<uint8_t> b(512, 0);
  memcpy(b.data(), "notes.txt", 9);
  b[148] = checksum_lead;
  memcpy(b.data() + 257, gnu ? "ustar  " : "ustar", gnu ? 8 : 6);
  return b;
}

std::vector<uint8_t> lzh_head(uint8_t size, uint8_t attribute, uint8_t level, uint8_t name_len) {
  std::vector<uint8_t> b = {size, 0, '-', 'l', 'h', '5', '-'};
  b.resize(64, 0);
  b[19] = attribute;
  b[20] = level;
  b[21] = name_len;
  return b;
}

std::vector<uint8_t> xar_head(uint16_t header_size, uint16_t version, uint16_t checksum_high) {
  std::vector<uint8_t> b = {'x', 'a', 'r', '!'};
  b.resize(64, 0);
  put_be16(b, 4, header_size);
  put_be16(b, 6, version);
  put_be64(b, 8, 1000);
  put_be16(b, 24, checksum_high);
  return b;
}

std::vector<uint8_t> rpm_lead(uint16_t type, uint16_t signature_type, const char* name) {
  std::vector<uint8_t> b = {0xED, 0xAB, 0xEE, 0xDB, 0x03, 0x00};
  b.resize(128, 0);
  put_be16(b, 6, type);
  memcpy(b.data() + 10, name, strlen(name));
  put_be16(b, 78, signature_type);
  return b;
}

std::vector<uint8_t> par2_packet(uint64_t length) {
  std::vector<uint8_t> b = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
  b.resize(64, 0);
  put_le64(b, 8, length);
  return b;
}

std::vector<uint8_t> with_byte(std::vector<uint8_t> b, size_t at, uint8_t v) {
  b.at(at) = v;
  return b;
}

struct HeaderCase {
  const char* name;
  const format_descriptor_t* format;
  std::vector<uint8_t> bytes;
  int want;              // 1 accepted, 0 refused
  const char* ext;       // on acceptance
  uint64_t expected;     // expected_size on acceptance (0: none)
  uint64_t min_size;     // on acceptance
};

// Test the header checks on crafted headers: what each accepts, what it
// sets, and what it refuses.
TEST(ArchiveHeaderTest, AcceptsAndRefuses) {
  std::vector<uint8_t> gz_extra = gzip_head(0x04);
  put_le16(gz_extra, 10, 4);
  gz_extra.insert(gz_extra.end(), {'A', 'B', 0, 0});
  std::vector<uint8_t> gz_name = gzip_head(0x08 | 0x10 | 0x02);
  for (const char* s : {"notes.txt", "a comment"}) gz_name.insert(gz_name.end(), s, s + strlen(s) + 1);
  gz_name.resize(gz_name.size() + 2 + 64, 0);
  std::vector<uint8_t> gz_long_name = gzip_head(0x08);
  gz_long_name.resize(600, 'n');
  gz_long_name.push_back(0);
  std::vector<uint8_t> gz_huge_extra = gzip_head(0x04 | 0x08);
  put_le16(gz_huge_extra, 10, 0xFFFF);
  std::vector<uint8_t> dar_old = {0, 0, 0, 0x7B, 'l', 'a', 'b', 'e', 'l', '0', '1', '2', '3', '4', 'T', 'N'};
  dar_old.resize(64, 0);
  std::vector<uint8_t> hdr = {'I', 'S', 'c', '(', 0x04, 0x00, 0x00, 0x01};
  hdr.resize(64, 0);
  put_le32(hdr, 0x10, 0x200);
  put_le32(hdr, 0x14, 0x1800);
  std::vector<uint8_t> hdr_data = hdr;
  put_le32(hdr_data, 0x10, 0);
  put_le32(hdr_data, 0x14, 0x200);
  std::vector<uint8_t> jsonlz4 = {'m', 'o', 'z', 'L', 'z', '4', '0', 0};
  jsonlz4.resize(64, 0);
  std::vector<uint8_t> jsonlz4_sized = jsonlz4;
  put_le32(jsonlz4_sized, 8, 5000);
  std::vector<uint8_t> cab = {'M', 'S', 'C', 'F'};
  cab.resize(64, 0);
  put_le16(cab, 0x18, 0x0103);
  std::vector<uint8_t> cab35 = cab;
  put_le32(cab35, 8, 35);
  std::vector<uint8_t> cab36 = cab;
  put_le32(cab36, 8, 36);
  std::vector<uint8_t> cab_v2 = cab36;
  put_le16(cab_v2, 0x18, 0x0203);
  // A signed cabinet of 5000 bytes: the reserve flag, a 20-byte reserved
  // area (00 00, 16, the signature's offset and size) and the signature
  // after the cabinet.
  std::vector<uint8_t> cab_signed = cab;
  put_le32(cab_signed, 8, 5000);
  put_le16(cab_signed, 0x1E, 0x0004);
  put_le16(cab_signed, 36, 20);
  put_le16(cab_signed, 42, 16);
  put_le32(cab_signed, 44, 5000);
  put_le32(cab_signed, 48, 1480);
  std::vector<uint8_t> cab_signed_inside = cab_signed;
  put_le32(cab_signed_inside, 44, 3000);
  std::vector<uint8_t> cab_signed_huge = cab_signed;
  put_le32(cab_signed_huge, 48, 0x7FFFFFFF);
  std::vector<uint8_t> cab_reserve_other = cab_signed;
  put_le16(cab_reserve_other, 36, 24);
  std::vector<uint8_t> chm = {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0};
  chm.resize(0x80, 0);
  std::vector<uint8_t> chm107 = chm;
  put_le32(chm107, 0x68, 107);
  std::vector<uint8_t> chm108 = chm;
  put_le32(chm108, 0x68, 108);
  put_le32(chm108, 0x6C, 1);  // the high half is not read
  std::vector<uint8_t> ace = {0, 0, 30, 0, 0, 0, 0, '*', '*', 'A', 'C', 'E', '*', '*'};
  ace.resize(64, 0);
  std::vector<uint8_t> dump = {1, 0, 0, 0, 0x00, 0x10, 0x5E, 0x5F};
  dump.resize(1024, 0);
  put_le32(dump, 24, 60012);

  const std::vector<HeaderCase> cases = {
      {"7z next header 1000+200", &format_7z, seven_zip(0, 1000, 200), 1, "7z", 1232, 31},
      {"7z next header size 0", &format_7z, seven_zip(0, 1000, 0), 0, nullptr, 0, 0},
      {"7z major version 1", &format_7z, seven_zip(1, 1000, 200), 0, nullptr, 0, 0},
      {"7z sum wraps", &format_7z, seven_zip(0, UINT64_MAX - 100, 200), 0, nullptr, 0, 0},
      {"7z sum wraps with the header", &format_7z, seven_zip(0, UINT64_MAX - 230, 200), 0, nullptr, 0, 0},
      {"ar archive", &format_a, with_byte(with_byte(bytes_of("!<arch>\nnotes.txt/", 0x50), 0x42, 0x60), 0x43, 0x0A), 1, "a", 8, 0},
      {"Debian package", &format_a, with_byte(with_byte(bytes_of("!<arch>\ndebian-binary", 0x50), 0x42, 0x60), 0x43, 0x0A), 1, "deb", 8, 0},
      {"ar without the header terminator", &format_a, bytes_of("!<arch>\nnotes.txt/", 0x50), 0, nullptr, 0, 0},
      {"ACE main header", &format_ace, ace, 1, "ace", 0, 30},
      {"ACE header size 2", &format_ace, with_byte(ace, 2, 2), 0, nullptr, 0, 0},
      {"ACE header type 1", &format_ace, with_byte(ace, 4, 1), 0, nullptr, 0, 0},
      {"ARJ main header", &format_arj, arj_main(11, 1, 0x10, 2, 0), 1, "arj", 0, 0},
      {"ARJ version 13", &format_arj, arj_main(13, 1, 0x10, 2, 0), 0, nullptr, 0, 0},
      {"ARJ needed version above version", &format_arj, arj_main(6, 7, 0x10, 2, 0), 0, nullptr, 0, 0},
      {"ARJ file type 1", &format_arj, arj_main(11, 1, 0x10, 1, 0), 0, nullptr, 0, 0},
      {"ARJ garbled flag", &format_arj, arj_main(11, 1, 0x11, 2, 0), 0, nullptr, 0, 0},
      {"ARJ archive size 34", &format_arj, arj_main(11, 1, 0x40, 2, 34), 0, nullptr, 0, 0},
      {"ARJ archive size 35", &format_arj, arj_main(11, 1, 0x40, 2, 35), 1, "arj", 35, 0},
      {"ARJ basic header size 0", &format_arj, with_byte(arj_main(11, 1, 0x10, 2, 0), 2, 0), 0, nullptr, 0, 0},
      {"bzip2 level 9", &format_bz2, bytes_of("BZh91AY&SY", 64), 1, "bz2", 0, 0},
      {"bzip2 level byte below '0'", &format_bz2, bytes_of("BZh/1AY&SY", 64), 0, nullptr, 0, 0},
      {"bzip2 without block magic", &format_bz2, bytes_of("BZh91AY&SX", 64), 0, nullptr, 0, 0},
      {"cabinet size 35", &format_cab, cab35, 0, nullptr, 0, 0},
      {"cabinet size 36", &format_cab, cab36, 1, "cab", 36, 0},
      {"cabinet version 2.3", &format_cab, cab_v2, 0, nullptr, 0, 0},
      {"signed cabinet", &format_cab, cab_signed, 1, "cab", 6480, 0},
      {"signature inside the cabinet", &format_cab, cab_signed_inside, 1, "cab", 5000, 0},
      {"signature of 2 GiB", &format_cab, cab_signed_huge, 1, "cab", 5000, 0},
      {"reserved area of another size", &format_cab, cab_reserve_other, 1, "cab", 5000, 0},
      {"CHM size 107", &format_chm, chm107, 0, nullptr, 0, 0},
      {"CHM size 108, high half set", &format_chm, chm108, 1, "chm", 108, 0},
      {"SZDD", &format_compress, bytes_of("SZDD\x88\xF0\x27\x33\x41", 64), 1, "cp_", 0, 0},
      {"dar last slice, no extension", &format_dar, dar_old, 1, "dar", 0, 0},
      {"dar flag X", &format_dar, with_byte(dar_old, 14, 'X'), 0, nullptr, 0, 0},
      {"dar extension T", &format_dar, with_byte(dar_old, 15, 'T'), 0, nullptr, 0, 0},
      {"dump tape label", &format_dump, dump, 1, "dump", 0, 0},
      {"dump record type 2", &format_dump, with_byte(dump, 0, 2), 0, nullptr, 0, 0},
      {"gzip plain", &format_gz, [] { auto b = gzip_head(0); b.resize(64, 0); return b; }(), 1, "gz", 0, 22},
      {"gzip extra field", &format_gz, [&] { auto b = gz_extra; b.resize(64, 0); return b; }(), 1, "gz", 0, 22},
      {"gzip name, comment, header CRC", &format_gz, gz_name, 1, "gz", 0, 22},
      {"gzip flags 0x20", &format_gz, [] { auto b = gzip_head(0x20); b.resize(64, 0); return b; }(), 0, nullptr, 0, 0},
      {"gzip name past 512 bytes", &format_gz, gz_long_name, 0, nullptr, 0, 0},
      {"gzip extra field of 65535", &format_gz, gz_huge_extra, 0, nullptr, 0, 0},
      {"InstallShield header file", &format_hdr, hdr, 1, "hdr", 0x1800, 0},
      {"InstallShield data cabinet", &format_hdr, hdr_data, 1, "cab", 0, 0},
      {"InstallShield other version", &format_hdr, with_byte(hdr, 7, 2), 0, nullptr, 0, 0},
      {"mozLz40 size 0", &format_jsonlz4, jsonlz4, 0, nullptr, 0, 0},
      {"mozLz40 size 5000", &format_jsonlz4, jsonlz4_sized, 1, "jsonlz4", 5000, 0},
      {"ITOLITLS", &format_lit, bytes_of("ITOLITLS\x01", 64), 1, "lit", 0, 0},
      {"tar checksum blank", &format_tar, tar_head(' ', false), 1, "tar", 0, 512},
      {"tar checksum 0", &format_tar, tar_head('0', true), 1, "tar", 0, 512},
      {"tar checksum 8", &format_tar, tar_head('8', false), 0, nullptr, 0, 0},
      {"tar checksum letter", &format_tar, tar_head('a', false), 0, nullptr, 0, 0},
      {"RAR 4", &format_rar, bytes_of("Rar!\x1A\x07", 64), 1, "rar", 0, 70},
      {"xz", &format_xz, bytes_of("\xFD" "7zXZ", 64), 1, "xz", 0, 9},
      {"LHA level 0", &format_lzh, lzh_head(31, 0x20, 0, 9), 1, "lzh", 0, 0},
      {"LHA level 0 size mismatch", &format_lzh, lzh_head(30, 0x20, 0, 9), 0, nullptr, 0, 0},
      {"LHA level 1", &format_lzh, lzh_head(40, 0x20, 1, 9), 1, "lzh", 0, 0},
      {"LHA level 1 attribute 0", &format_lzh, lzh_head(40, 0x00, 1, 9), 0, nullptr, 0, 0},
      {"LHA level 2", &format_lzh, lzh_head(40, 0x00, 2, 9), 1, "lzh", 0, 0},
      {"LHA level 3", &format_lzh, lzh_head(40, 0x20, 3, 9), 0, nullptr, 0, 0},
      {"lzop", &format_lzo, bytes_of("\x89LZO", 64), 1, "lzo", 0, 0},
      {"xar version 1", &format_xar, xar_head(28, 1, 0), 1, "xar", 0, 1028},
      {"xar version 2", &format_xar, xar_head(28, 2, 0), 0, nullptr, 0, 0},
      {"xar header size 27", &format_xar, xar_head(27, 1, 0), 0, nullptr, 0, 0},
      {"xar other checksum, size 32", &format_xar, xar_head(32, 1, 3), 1, "xar", 0, 1032},
      {"xar other checksum, size 30", &format_xar, xar_head(30, 1, 3), 0, nullptr, 0, 0},
      {"xar other checksum, size 28", &format_xar, xar_head(28, 1, 3), 0, nullptr, 0, 0},
      {"xar checksum high 4", &format_xar, xar_head(36, 1, 4), 0, nullptr, 0, 0},
      {"RPM binary", &format_rpm, rpm_lead(0, 5, "torva-1.0"), 1, "rpm", 0, 128},
      {"RPM signature type 2", &format_rpm, rpm_lead(0, 2, "torva-1.0"), 0, nullptr, 0, 0},
      {"RPM type 2", &format_rpm, rpm_lead(2, 5, "torva-1.0"), 0, nullptr, 0, 0},
      {"RPM empty name", &format_rpm, rpm_lead(1, 5, ""), 0, nullptr, 0, 0},
      {"PAR2 length 64", &format_par2, par2_packet(64), 1, "par2", 0, 128},
      {"PAR2 length 20", &format_par2, par2_packet(20), 1, "par2", 0, 84},
      {"PAR2 length 8", &format_par2, par2_packet(8), 0, nullptr, 0, 0},
      {"PAR2 length 18", &format_par2, par2_packet(18), 0, nullptr, 0, 0},
      {"PAR2 length that wraps", &format_par2, par2_packet(0xFFFFFFFFFFFFFFFCULL), 0, nullptr, 0, 0},
      {"StuffIt", &format_sit_stuffit, bytes_of("StuffIt (c)1997", 64), 1, "sit", 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    ASSERT_EQ(run_check(c.format, c.bytes, &next), c.want);
    if (c.want == 0) {
      EXPECT_EQ(next.ext, nullptr) << "a refusing check leaves the record alone";
      continue;
    }
    ASSERT_NE(next.ext, nullptr);
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.min_size, c.min_size);
  }
}

// Test the time stamps the headers carry: ARJ takes the later of its two
// DOS date-times, dump its signed date, gzip its modification time.
TEST(ArchiveHeaderTest, TimeStamps) {
  file_recovery next;
  ASSERT_EQ(run_check(&format_arj, arj_main(11, 1, 0x10, 2, 0), &next), 1);
  EXPECT_EQ(next.file_time, 1598918400u);  // 2020-09-01 00:00 UTC
  std::vector<uint8_t> dump(1024, 0);
  dump[0] = 1;
  put_le32(dump, 4, 1600000000);
  put_le32(dump, 24, 60011);
  ASSERT_EQ(run_check(&format_dump, dump, &next), 1);
  EXPECT_EQ(next.file_time, 1600000000u);
  put_le32(dump, 4, 0x80000000u);
  ASSERT_EQ(run_check(&format_dump, dump, &next), 1);
  EXPECT_EQ(next.file_time, 0u) << "a date before 1970 stays unknown";
  std::vector<uint8_t> gz = gzip_head(0);
  gz.resize(64, 0);
  ASSERT_EQ(run_check(&format_gz, gz, &next), 1);
  EXPECT_EQ(next.file_time, 0x05F5E100u);
}

// Test what a tar archive in progress says of a header inside it: where its
// walk is in step, the next member header and the first byte of a member's
// data are proved its own, the rest of a member's data is only claimed by
// its size; an archive whose walk lost its way says nothing. The check
// itself accepts the header either way: the archive's answer decides.
TEST(ArchiveHeaderTest, TarHeaderInsideTar) {
  ScopedLogMute mute;
  format_tally_t tar_tally{0, 0, &format_tar};
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "walk lost" : "walk in step");
    std::vector<uint8_t> tar = fixture("gnutar_gnu_b1.tar");
    if (damaged) tar[0] ^= 0x01;
    file_recovery current = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(header_check_tar, tar, 512, &current), 1);
    current.tally = &tar_tally;
    // The first block through the block check, as the carving loop does.
    std::vector<uint8_t> window(1024, 0);
    std::copy(tar.begin(), tar.begin() + 512, window.begin() + 512);
    EXPECT_EQ(block_check_tar(window.data(), 1024, &current), BLOCK_CONTINUE);
    current.size = 512;
    // The second member's header (the first member holds 7000 bytes).
    const std::vector<uint8_t> second(tar.begin() + 7680, tar.begin() + 8192);
    file_recovery next = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(header_check_tar, second, 512, &next), 1);
    EXPECT_EQ(holds_tar(&current, 512, nullptr, tar.data() + 512, 512), damaged ? HOLD_NONE : HOLD_PROOF)
        << "the first member's data start";
    EXPECT_EQ(holds_tar(&current, 1024, nullptr, tar.data() + 1024, 512), damaged ? HOLD_NONE : HOLD_CLAIM)
        << "inside the first member's data";
    EXPECT_EQ(holds_tar(&current, 7680, nullptr, second.data(), 512), damaged ? HOLD_NONE : HOLD_PROOF)
        << "the second member's header";
  }
}

// Test that a gzip header inside a compound document and a PAR2 packet
// inside the recovery file in progress are headers of their kind as the
// checks see them, whatever the file in progress is: what that file says
// of them (its holds) decides, not the inner check.
TEST(ArchiveHeaderTest, HeadersInsideTheFileInProgress) {
  ScopedLogMute mute;
  format_tally_t doc_tally{0, 0, &format_doc};
  format_tally_t par2_tally{0, 0, &format_par2};
  std::vector<uint8_t> gz = gzip_head(0);
  gz.resize(64, 0);
  const struct {
    const char* name;
    format_tally_t* tally;
    const format_descriptor_t* format;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"gzip in a document", &doc_tally, &format_gz, gz},
      {"PAR2 packet in a PAR2 file", &par2_tally, &format_par2, par2_packet(64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery current = kit_blank_record(512);
    current.tally = c.tally;
    current.size = 4096;
    current.expected_size = 8192;
    current.file_check = file_check_expected;
    file_recovery next;
    EXPECT_EQ(run_check(c.format, c.bytes, &next), 1);
  }
}

// Test what a PAR2 file in progress says of packet headers inside it: one
// where its chain of packets puts the next packet is its own; one inside a
// packet's data is only claimed by the packet's length, and carved as well.
TEST(ArchiveHeaderTest, Par2FileProvesItsNextPacket) {
  ScopedLogMute mute;
  // A 1024-byte packet whose data holds, on the second block, what reads as
  // a packet head, then a 512-byte packet on the third block.
  std::vector<uint8_t> file = par2_packet(1024);
  file.resize(1024, 0x5A);
  const std::vector<uint8_t> inside = par2_packet(64);
  std::copy(inside.begin(), inside.end(), file.begin() + 512);
  std::vector<uint8_t> second = par2_packet(512);
  second.resize(512, 0x33);
  file.insert(file.end(), second.begin(), second.end());
  std::vector<uint8_t> image = file;
  image.resize(image.size() + 4096, 0);
  const std::vector<format_enable_t> list = kit_enable_list({&format_par2});
  const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, file.size());
  const std::vector<std::pair<uint64_t, hold_t>> want = {{512, HOLD_CLAIM}, {1024, HOLD_PROOF}};
  EXPECT_EQ(r.held, want);
}

// Test that a real dar 2.7 slice (its extension byte is 'T', for its TLV
// header) is not taken for a dar header: only the 'N' and 'S' extension
// bytes are known.
TEST(ArchiveHeaderTest, RealDarSliceHasAnUnknownExtensionByte) {
  const std::vector<uint8_t> file = fixture("dar_gzip.dar");
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(file[15], 'T');
  file_recovery next;
  EXPECT_EQ(run_check(&format_dar, file, &next), 0);
}

// ---- Damaged archives: every walk ends ----

std::vector<uint8_t> rar4_file_header(uint16_t head_size, uint32_t packed) {
  std::vector<uint8_t> b = {0x00, 0x00, 0x74, 0x00, 0x80};
  append_le16(b, head_size);
  append_le32(b, packed);
  b.resize(b.size() + 4, 0);
  return b;
}

std::vector<uint8_t> rar4_start() {
  std::vector<uint8_t> b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0x00, 0x00, 0x73, 0x00, 0x00, 0x0D, 0x00};
  b.resize(20, 0);
  return b;
}

// Test the RAR 4 walk on damaged file headers: a header of size 0 and
// packed size 0 (which would never move on), a header shorter than its
// fields and a header cut short by the end of the file each end the walk
// at that header.
TEST(ArchiveDamageTest, RarWalkEnds) {
  ScopedLogMute mute;
  file_recovery next;
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_rar);
  std::vector<uint8_t> start = rar4_start();
  next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(sigs[0].check, start, 512, &next), 1);
  const struct {
    const char* name;
    std::vector<uint8_t> tail;
    uint64_t want;
  } cases[] = {
      {"size 0 record", [] { auto b = rar4_file_header(0, 0); b.resize(200, 0); return b; }(), 20},
      {"header size 6", [] { auto b = rar4_file_header(6, 0); b.resize(200, 0); return b; }(), 20},
      {"good member then size 0 record",
       [] {
         auto b = rar4_file_header(40, 10);
         b.resize(50, 0x11);
         auto z = rar4_file_header(0, 0);
         b.insert(b.end(), z.begin(), z.end());
         b.resize(300, 0);
         return b;
       }(),
       70},
      {"header cut after 5 bytes", [] { auto b = rar4_file_header(40, 10); b.resize(5); return b; }(), 20},
      {"packed size past the end", [] { auto b = rar4_file_header(40, 0xFFFFFFF0u); b.resize(200, 0); return b; }(), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = start;
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(kit_final_size(next, file), c.want);
  }
}

// Test that a PAR2 packet whose length would wrap the file offset, or
// whose magic is damaged, ends the file at that packet in the block walk,
// and that the renamer stops there too.
TEST(ArchiveDamageTest, Par2WalkEnds) {
  ScopedLogMute mute;
  const std::vector<uint8_t> good = fixture("par2_index.par2");
  ASSERT_GT(good.size(), 64u);
  const struct {
    const char* name;
    std::vector<uint8_t> bad;
  } cases[] = {
      {"wrapping length", par2_packet(0xFFFFFFFFFFFFFFFCULL - 8)},
      {"length 2^64 - 4", par2_packet(0xFFFFFFFFFFFFFFFCULL)},
      {"length 0", par2_packet(0)},
      {"damaged magic", with_byte(par2_packet(64), 3, 'X')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = good;
    file.insert(file.end(), c.bad.begin(), c.bad.end());
    file.resize(file.size() + 1500, 0x5A);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      const std::vector<format_enable_t> list = archive_list();
      std::vector<uint8_t> image = file;
      image.resize((image.size() + bs - 1) / bs * bs + 4 * bs, 0x5A);
      const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, "par2");
      EXPECT_EQ(r.final_size, good.size());
      EXPECT_EQ(r.last_block_result, BLOCK_COMPLETE);
    }
  }
}

// Test that ACE headers whose packed size runs past the carved bytes cut
// the archive where the carving stopped, and that a damaged CRC drops it.
TEST(ArchiveDamageTest, AceSizesStayInsideTheCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("crafted_ace_stored.ace");
  file_recovery next;
  ASSERT_EQ(run_check(&format_ace, file, &next), 1);
  // The last member's data cut off 100 bytes before its end.
  const std::vector<uint8_t> cut(file.begin(), file.end() - 100);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
  std::vector<uint8_t> bad_crc = file;
  bad_crc[0] ^= 0x01;
  EXPECT_EQ(kit_final_size(next, bad_crc), 0u);
  // A header whose size reaches past the file: its CRC cannot be read.
  std::vector<uint8_t> long_head = file;
  long_head[2] = 0xFF;
  long_head[3] = 0xFF;
  EXPECT_EQ(kit_final_size(next, long_head), 0u);
}

// Test that truncated archives with a declared size keep only the carved
// bytes, and that those with a footer but no footer in the carved bytes
// are dropped.
TEST(ArchiveDamageTest, TruncatedArchives) {
  ScopedLogMute mute;
  const struct {
    const char* file;
    const format_descriptor_t* format;
    bool dropped;  // else kept with every carved byte
  } cases[] = {
      {"p7zip_lzma2.7z", &format_7z, false},
      {"gcab_mszip.cab", &format_cab, false},
      {"chmcmd_help.chm", &format_chm, false},
      {"crafted_rar5_stored.rar", &format_rar, true},
      {"xz_crc32_random.xz", &format_xz, true},
      {"arj_two.arj", &format_arj, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
    file_recovery next;
    if (c.format == &format_rar) {
      const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_rar);
      next = kit_blank_record(512);
      ASSERT_EQ(kit_header_check(sigs[1].check, file, 512, &next), 1);
    } else {
      ASSERT_EQ(run_check(c.format, file, &next), 1);
    }
    EXPECT_EQ(kit_final_size(next, cut), c.dropped ? 0u : cut.size());
  }
}

// Test the renamers: a gzip stream with a stored name, an LHA level 0
// archive, an RPM package and a PAR2 file keep or get their extension.
TEST(ArchiveRenameTest, RenamedFilesKeepTheirExtension) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = archive_list();
  const struct {
    const char* file;
    const char* ext;
  } cases[] = {
      {"gzip_name_random.gz", "gz"},
      {"crafted_lha_level0.lzh", "lzh"},
      {"rpmbuild_empty_noarch.rpm", "rpm"},
      {"par2_index.par2", "par2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> image = fixture(c.file);
    image.resize((image.size() + 511) / 512 * 512 + 1024, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.ext, c.ext);
    EXPECT_GT(r.final_size, 0u);
  }
}

// Test that the LHA, RPM, PAR2 and gzip renamers read the kept file itself: they
// run after the file is closed, with no stream in the record, and each
// renames the file under its base name (the name up to its first dot)
// with its own extension; a kept file too short for its header stays.
TEST(ArchiveRenameTest, RenamersOpenTheKeptFile) {
  ScopedLogMute mute;
  const std::vector<uint8_t> lzh = fixture("crafted_lha_level0.lzh");
  const struct {
    const char* name;
    const format_descriptor_t* d;
    std::vector<uint8_t> header;  // the bytes the header check sees
    std::vector<uint8_t> kept;    // the kept file
    const char* kept_name;
    const char* renamed;  // null: the renamer leaves the file as it is
  } rows[] = {
      {"LHA level 0", &format_lzh, lzh, lzh, "f0000001.part.lzh", "f0000001.lzh"},
      {"RPM package", &format_rpm, fixture("rpmbuild_empty_noarch.rpm"), fixture("rpmbuild_empty_noarch.rpm"),
       "f0000002.bin", "f0000002.rpm"},
      {"PAR2 index", &format_par2, fixture("par2_index.par2"), fixture("par2_index.par2"), "f0000003.part.par2",
       "f0000003.par2"},
      {"LHA level 0 cut inside its name", &format_lzh, lzh, std::vector<uint8_t>(lzh.begin(), lzh.begin() + 23),
       "f0000004.part.lzh", nullptr},
      {"gzip -N with its stored name", &format_gz, fixture("gzip_name_random.gz"), fixture("gzip_name_random.gz"),
       "f0000005.part.gz", "f0000005.gz"},
  };
  TempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    ASSERT_EQ(run_check(r.d, r.header, &next), 1);
    ASSERT_NE(next.renamer, nullptr);
    const std::string kept = dir.file(r.kept_name);
    ASSERT_TRUE(write_file(kept, r.kept));
    ASSERT_EQ(next.stream, nullptr);
    snprintf(next.path, sizeof(next.path), "%s", kept.c_str());
    const std::string want = r.renamed != nullptr ? dir.file(r.renamed) : kept;
    EXPECT_EQ(next.renamer(&next), r.renamed != nullptr ? 0 : -1);
    EXPECT_EQ(std::string(next.path), want);
    FILE* f = fopen(want.c_str(), "rb");
    EXPECT_NE(f, nullptr) << want << " is not there";
    if (f != nullptr) fclose(f);
  }
}

}  // namespace
