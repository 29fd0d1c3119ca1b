// Paint Shop Pro, GIMP XCF and JPEG XR pictures: a JPEG XR file from
// jxrlib's encoder and files built from the published layouts carve to
// their exact lengths (or, without a length, to the next header); crafted
// headers pin the field tests and the Paint Shop Pro block walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> picture_list() {
  return kit_enable_list({&format_psp, &format_xcf, &format_wdp, &format_png});
}

header_check_fn first_check(const format_descriptor_t* d) {
  const std::vector<kit_signature_t> sigs = kit_signatures_of(d);
  return sigs.empty() ? nullptr : sigs[0].check;
}

std::vector<uint8_t> fixture(const char* name) { return kit_fixture(std::string("formats/pictures/") + name); }

// Carves file followed, on the next block boundary, by a PNG header: a
// file without a length runs to it.
kit_carve_t carve_to_next_header(const std::vector<uint8_t>& file, uint32_t bs) {
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> image = file;
  image.resize((file.size() + bs - 1) / bs * bs, 0);
  const std::vector<uint8_t> png = kit_png_header();
  image.insert(image.end(), png.begin(), png.end());
  image.resize(image.size() + bs, 0);
  return kit_carve(list.data(), image, 0, bs);
}

// Test that Paint Shop Pro images of version 5 carve to their exact length
// by their block chain, and that the JPEG XR picture carves to its exact
// length.
TEST(PspXcfWdpFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  struct Row {
    const char* name;
    const char* ext;
    bool everywhere;
  } rows[] = {
      {"py_v5.psp.gz", "psp", true},
      {"py_v5_small.psp.gz", "psp", false},
      {"jxrenc.wdp.gz", "wdp", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = fixture(row.name);
    const std::vector<std::string> fails = row.everywhere ? kit_carve_everywhere(list.data(), file, row.ext, kit_png_header())
                                                          : kit_carve_block_sizes(list.data(), file, row.ext, kit_png_header());
    for (const std::string& f : fails) ADD_FAILURE() << f;
  }
}

// Test the Paint Shop Pro header: the first block head is required; a
// version above 3 walks the blocks from byte 36, version 3 and older are
// recognised without a size; blocks too small for a head leave it open.
TEST(PspHeaderTest, Versions) {
  std::vector<uint8_t> v5 = fixture("py_v5_small.psp.gz");
  std::vector<uint8_t> v3 = fixture("py_v3.psp.gz");
  const header_check_fn check = first_check(&format_psp);
  ASSERT_NE(check, nullptr);
  file_recovery next = kit_blank_record();
  ASSERT_NE(kit_header_check(check, v5, 512, &next), 0);
  EXPECT_STREQ(next.ext, "psp");
  EXPECT_EQ(next.expected_size, 36u);
  EXPECT_NE(next.block_check, nullptr);
  EXPECT_EQ(next.file_check, file_check_expected);
  next = kit_blank_record();
  ASSERT_NE(kit_header_check(check, v3, 512, &next), 0);
  EXPECT_STREQ(next.ext, "psp");
  EXPECT_EQ(next.block_check, nullptr);
  EXPECT_EQ(next.expected_size, 0u);
  next = kit_blank_record();
  ASSERT_NE(kit_header_check(check, v5, 8, &next), 0);
  EXPECT_EQ(next.block_check, nullptr);
  std::vector<uint8_t> bad = v5;
  bad[38] = 'X';  // the first block head broken
  next = kit_blank_record();
  EXPECT_EQ(kit_header_check(check, bad, 512, &next), 0);
}

// Test that the block walk ends the file at the first block without the
// "~BK" head, whatever its length claims, and that a version 3 image runs
// to the next header.
TEST(PspCarveTest, WalkEnds) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = picture_list();
  const std::vector<uint8_t> v5 = fixture("py_v5.psp.gz");
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    // Cut inside the last block: the disk's data after it is not a head,
    // so the file ends where the chain says the block ends; never beyond
    // what was carved.
    std::vector<uint8_t> cut(v5.begin(), v5.begin() + 3 * bs);
    cut.resize(8 * bs, 0x11);
    kit_carve_t r = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_LE(r.final_size, r.carved);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.begin() + 3 * bs, v5.begin()));
    // Version 3: no walk, the file runs to the next header.
    const std::vector<uint8_t> v3 = fixture("py_v3.psp.gz");
    r = carve_to_next_header(v3, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, (v3.size() + bs - 1) / bs * bs);
    EXPECT_TRUE(std::equal(v3.begin(), v3.end(), r.bytes.begin()));
  }
  // Two blocks then a head with a broken magic: the file ends before it.
  std::vector<uint8_t> small = fixture("py_v5_small.psp.gz");
  const size_t end = small.size();
  small.insert(small.end(), {'~', 'B', 'X', 0, 1, 0, 16, 0, 0, 0});
  small.resize(4096, 0x5A);
  const kit_carve_t r = kit_carve(list.data(), small, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, end);
}

// An XCF header of the given version text, width, height and base type.
std::vector<uint8_t> xcf_header(const char* version, uint32_t w, uint32_t h, uint32_t base) {
  std::vector<uint8_t> b(26, 0);
  memcpy(b.data(), "gimp xcf ", 9);
  memcpy(b.data() + 9, version, 4);
  put_be32(b, 14, w);
  put_be32(b, 18, h);
  put_be32(b, 22, base);
  return b;
}

// Test the XCF fields: the NUL after the version, a canvas of non-zero
// width and height, and a base type of at most 2.
TEST(XcfHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool accepted;
  };
  std::vector<Case> cases = {
      {"file", xcf_header("file", 10, 10, 0), true},   {"v001 grey", xcf_header("v001", 1, 1, 1), true},
      {"v002 indexed", xcf_header("v002", 5, 9, 2), true}, {"base type 3", xcf_header("file", 10, 10, 3), false},
      {"no width", xcf_header("file", 0, 10, 0), false},  {"no height", xcf_header("file", 10, 0, 0), false},
  };
  std::vector<uint8_t> b = xcf_header("file", 10, 10, 0);
  b[13] = ' ';
  cases.push_back({"no NUL after the version", b, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    header_check_fn check = nullptr;
    for (const kit_signature_t& s : kit_signatures_of(&format_xcf)) {
      if (std::equal(s.magic.begin(), s.magic.end(), c.header.begin())) check = s.check;
    }
    ASSERT_NE(check, nullptr);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(check, c.header, 512, &next);
    EXPECT_EQ(r != 0, c.accepted);
    if (r != 0) {
      EXPECT_STREQ(next.ext, "xcf");
    }
  }
  // Only the three oldest version texts are nominated.
  EXPECT_EQ(kit_signatures_of(&format_xcf).size(), 3u);
}

// Test that the built XCF files, which hold no length, run to the next
// header at every block size.
TEST(XcfCarveTest, RunsToNextHeader) {
  ScopedLogMute mute;
  for (const char* name : {"py_rgb.xcf.gz", "py_v002.xcf.gz"}) {
    const std::vector<uint8_t> file = fixture(name);
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(bs));
      const kit_carve_t r = carve_to_next_header(file, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, "xcf");
      EXPECT_EQ(r.final_size, (file.size() + bs - 1) / bs * bs);
      EXPECT_TRUE(std::equal(file.begin(), file.end(), r.bytes.begin()));
    }
  }
}

// Test the JPEG XR header: a first directory before byte 8 is refused, and
// a picture cut short by the disk is rejected by the directory walk.
TEST(WdpHeaderTest, FirstDirectoryAndTruncation) {
  ScopedLogMute mute;
  std::vector<uint8_t> file = fixture("jxrenc.wdp.gz");
  const header_check_fn check = first_check(&format_wdp);
  file_recovery next = kit_blank_record();
  ASSERT_NE(kit_header_check(check, file, 512, &next), 0);
  EXPECT_STREQ(next.ext, "wdp");
  for (uint32_t off : {0u, 7u}) {
    std::vector<uint8_t> bad = file;
    put_le32(bad, 4, off);
    next = kit_blank_record();
    EXPECT_EQ(kit_header_check(check, bad, 512, &next), 0) << off;
  }
  const std::vector<format_enable_t> list = picture_list();
  std::vector<uint8_t> cut(file.begin(), file.begin() + 4096);
  const kit_carve_t r = kit_carve(list.data(), cut, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, 0u);
}

}  // namespace
