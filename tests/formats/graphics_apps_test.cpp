// Graphics and publishing application files: metafiles, DjVu documents,
// DVI pages, colour profiles, InDesign documents, brushes and the other
// drawing and layout formats. Files sized by their records or fields carve
// to their exact length at 512, 4096 and 65536-byte blocks; header rules by
// table; damaged and truncated files are refused or cut where their
// structure says.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/graphics/" + name, &file)) << name;
  return file;
}

// A little-endian TIFF header: another format's file starting on the next
// block boundary.
std::vector<format_enable_t> graphics_list() {
  return kit_enable_list({&format_abr, &format_acb, &format_ado, &format_afdesign, &format_apa, &format_asl,
                          &format_comicdoc, &format_csh, &format_cwk, &format_djv, &format_dvi, &format_emf,
                          &format_fh10, &format_fh5, &format_freeway, &format_gp2, &format_icc, &format_indd,
                          &format_tif});
}

void put_le32(std::vector<uint8_t>* b, size_t at, uint32_t x) {
  if (b->size() < at + 4) b->resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put_be32(std::vector<uint8_t>* b, size_t at, uint32_t x) {
  if (b->size() < at + 4) b->resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(x >> (8 * (3 - i)));
}
void put_le64(std::vector<uint8_t>* b, size_t at, uint64_t x) {
  if (b->size() < at + 8) b->resize(at + 8, 0);
  for (int i = 0; i < 8; ++i) (*b)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
std::vector<uint8_t> with(std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> bytes) {
  if (b.size() < at + bytes.size()) b.resize(at + bytes.size(), 0);
  for (uint8_t x : bytes) b[at++] = x;
  return b;
}

// Carves file at block 0 of an image where filler blocks follow it, at
// blocksize; returns the outcome.
kit_carve_t carve_followed_by(const std::vector<uint8_t>& file, const std::vector<uint8_t>& after, uint32_t bs) {
  const std::vector<format_enable_t> list = graphics_list();
  std::vector<uint8_t> image = file;
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  image.insert(image.end(), after.begin(), after.end());
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  return kit_carve(list.data(), image, 0, bs);
}

struct SizedFile {
  const char* file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one otherwise
};

const SizedFile kSizedFiles[] = {
    {"layout_lines.emf.gz", "emf", true},
    {"layout_bitmap.emf.gz", "emf", false},
    {"layout_described.emf.gz", "emf", false},
    {"cjb2_bilevel.djvu.gz", "djv", false},
    {"c44_photo.djvu.gz", "djv", false},
    {"djvm_bundled.djvu.gz", "djv", true},
    {"initex_one_page.dvi.gz", "dvi", false},
    {"initex_pages.dvi.gz", "dvi", true},
    {"layout_one_page.dvi.gz", "dvi", false},
    {"layout_pages.dvi.gz", "dvi", false},
    {"debian_Gray.icc.gz", "icc", false},
    {"debian_sRGB.icc.gz", "icc", true},
    {"debian_compatibleWithAdobeRGB1998.icc.gz", "icc", false},
    {"debian_LStar-RGB.icc.gz", "icc", false},
    {"debian_CineonLog_M.icc.gz", "icc", false},
    {"layout_two_streams.indd.gz", "indd", true},
    {"layout_one_stream.indd.gz", "indd", false},
    {"layout_brushes.abr.gz", "abr", true},
    {"layout_document.cwk.gz", "cwk", false},
    {"layout_document.gp2.gz", "gp2", false},
};

class GraphicsSizedFileTest : public ::testing::TestWithParam<SizedFile> {};

// Test that each file whose end its records or fields give carves to its
// exact length and bytes at 512, 4096 and 65536-byte blocks.
TEST_P(GraphicsSizedFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const SizedFile& r = GetParam();
  const std::vector<uint8_t> file = Fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = graphics_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, GraphicsSizedFileTest, ::testing::ValuesIn(kSizedFiles),
                         [](const ::testing::TestParamInfo<SizedFile>& info) { return kit_test_name(info.param.file); });

// One header-check case: the check, the block, and the extension taken
// (null: refused).
struct HeaderRow {
  const char* name;
  header_check_fn check;
  std::vector<uint8_t> block;
  const char* ext;
};

void run_header_rows(const std::vector<HeaderRow>& rows) {
  for (const HeaderRow& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    const int got = kit_header_check(r.check, r.block, 512, &next);
    if (r.ext == nullptr) {
      EXPECT_EQ(got, 0);
    } else {
      ASSERT_NE(got, 0);
      ASSERT_NE(next.ext, nullptr);
      EXPECT_STREQ(next.ext, r.ext);
    }
  }
}

// The header check registered for a descriptor (its first signature).
header_check_fn check_of(const format_descriptor_t* d) {
  const std::vector<kit_signature_t> sigs = kit_signatures_of(d);
  return sigs.empty() ? nullptr : sigs.front().check;
}

// ---- Enhanced metafiles ----------------------------------------------------

// Test the metafile header rules: record type 1, a declared file size of at
// least 88, a zero reserved field, a header record of at least 52 bytes in
// whole 32-bit words.
TEST(GraphicsEmfTest, HeaderRules) {
  const std::vector<uint8_t> emf = Fixture("layout_lines.emf.gz");
  ASSERT_GE(emf.size(), 108u);
  const header_check_fn check = check_of(&format_emf);
  ASSERT_NE(check, nullptr);
  std::vector<uint8_t> type2 = emf, small = emf, min88 = emf, reserved = emf, hdr48 = emf, hdr54 = emf, hdr52 = emf;
  put_le32(&type2, 0, 2);
  put_le32(&small, 48, 87);
  put_le32(&min88, 48, 88);
  reserved = with(reserved, 58, {1, 0});
  put_le32(&hdr48, 4, 48);
  put_le32(&hdr54, 4, 54);
  put_le32(&hdr52, 4, 52);
  run_header_rows({
      {"metafile", check, emf, "emf"},
      {"record type 2", check, type2, nullptr},
      {"file size 87", check, small, nullptr},
      {"file size 88", check, min88, "emf"},
      {"reserved field set", check, reserved, nullptr},
      {"header record 48 bytes", check, hdr48, nullptr},
      {"header record 54 bytes", check, hdr54, nullptr},
      {"header record 52 bytes", check, hdr52, "emf"},
  });
}

// A metafile of a header record, one record of the given type and size (its
// payload zeros), and an end-of-file record; the header declares file_bytes
// (the real total when 0).
std::vector<uint8_t> emf_with_record(uint32_t size, uint32_t file_bytes) {
  std::vector<uint8_t> f = Fixture("layout_lines.emf.gz");
  const uint32_t header_size = f[4] | f[5] << 8 | f[6] << 16 | static_cast<uint32_t>(f[7]) << 24;
  f.resize(header_size);
  const size_t at = f.size();
  put_le32(&f, at, 70);  // EMR_SETMETARGN-like filler record
  put_le32(&f, at + 4, size);
  f.resize(at + (size < 8 ? 8 : size), 0);
  const size_t eof = f.size();
  put_le32(&f, eof, 14);
  put_le32(&f, eof + 4, 20);
  put_le32(&f, eof + 8, 0);
  put_le32(&f, eof + 12, 16);
  put_le32(&f, eof + 16, 20);
  put_le32(&f, 48, file_bytes != 0 ? file_bytes : static_cast<uint32_t>(f.size()));
  return f;
}

// Test that a record size below 8 or not a multiple of 4 drops the file,
// and that one above 1 MiB is kept only when the header's file size covers
// it.
TEST(GraphicsEmfTest, RecordSizes) {
  ScopedLogMute mute;
  const std::vector<uint8_t> random = kit_random_bytes(4096, 27);
  const struct {
    const char* name;
    uint32_t size;
    uint32_t file_bytes;  // 0: the real total
    bool kept;
  } rows[] = {
      {"record of 6 bytes", 6, 0, false},
      {"record of 14 bytes", 14, 0, false},
      {"record of 1 MiB", 0x100000, 0, true},
      {"record above 1 MiB inside the declared size", 0x100000 + 64, 0, true},
      {"record above 1 MiB past the declared size", 0x100000 + 64, 4096, false},
  };
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 65536u}) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(bs));
      const std::vector<uint8_t> f = emf_with_record(r.size, r.file_bytes);
      const kit_carve_t c = carve_followed_by(f, random, bs);
      ASSERT_TRUE(c.recognised);
      if (r.kept) {
        EXPECT_EQ(c.final_size, f.size());
        EXPECT_TRUE(c.bytes == f);
      } else {
        EXPECT_EQ(c.final_size, 0u);
      }
    }
}

// Test that a metafile cut before its end-of-file record, zeros after it,
// is dropped (a zero record size is not a record).
TEST(GraphicsEmfTest, TruncatedMetafileIsDropped) {
  ScopedLogMute mute;
  std::vector<uint8_t> f = Fixture("layout_bitmap.emf.gz");
  f.resize(f.size() - 40);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const kit_carve_t c = carve_followed_by(f, std::vector<uint8_t>(8192, 0), bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

// ---- DjVu ------------------------------------------------------------------

// Test that a form length of 0, or one giving more than 0xC800000 bytes, is
// refused, and that the largest allowed length is taken.
TEST(GraphicsDjvTest, HeaderRules) {
  const std::vector<uint8_t> djv = Fixture("cjb2_bilevel.djvu.gz");
  const header_check_fn check = check_of(&format_djv);
  ASSERT_NE(check, nullptr);
  std::vector<uint8_t> zero = djv, over = djv, top = djv;
  put_be32(&zero, 8, 0);
  put_be32(&over, 8, 0xC800000 - 11);
  put_be32(&top, 8, 0xC800000 - 12);
  run_header_rows({
      {"page", check, djv, "djv"},
      {"form length 0", check, zero, nullptr},
      {"form length past the limit", check, over, nullptr},
      {"form length at the limit", check, top, "djv"},
  });
}

// Test that a DjVu file cut short keeps no byte past those carved: its
// declared size is only a ceiling.
TEST(GraphicsDjvTest, TruncatedDocumentKeepsOnlyTheCarvedBytes) {
  ScopedLogMute mute;
  std::vector<uint8_t> f = Fixture("djvm_bundled.djvu.gz");
  f.resize(f.size() / 2 / 512 * 512);
  const std::vector<format_enable_t> list = graphics_list();
  const kit_carve_t c = kit_carve(list.data(), f, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.carved, f.size());
  EXPECT_EQ(c.final_size, f.size());
}

// ---- DVI -------------------------------------------------------------------

// Test the DVI ending: a file whose postamble pointer or padding is broken
// runs on to the next header; a comment sets the minimum size; a DVI written
// in other units than TeX's (groff's) is not taken for a TeX DVI.
TEST(GraphicsDviTest, EndingAndPreamble) {
  ScopedLogMute mute;
  const std::vector<uint8_t> dvi = Fixture("layout_one_page.dvi.gz");
  ASSERT_GT(dvi.size(), 20u);
  const std::vector<uint8_t> random = kit_random_bytes(2048, 5);
  // The post_post byte: the last 249 of the file.
  size_t pp = dvi.size() - 1;
  while (pp > 0 && dvi[pp] != 0xF9) --pp;
  ASSERT_GT(pp, 15u);
  std::vector<uint8_t> bad_pointer = dvi, bad_pad = dvi, bad_id = dvi;
  put_be32(&bad_pointer, pp + 1, static_cast<uint32_t>(pp + 10));
  bad_pad[pp + 7] = 0xDE;
  bad_id[pp + 5] = 9;
  const struct {
    const char* name;
    const std::vector<uint8_t>& file;
    bool ends_after_padding;
  } rows[] = {
      {"whole file", dvi, true},
      {"pointer past post_post", bad_pointer, false},
      {"broken padding", bad_pad, false},
      {"unknown id byte", bad_id, false},
  };
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(bs));
      const kit_carve_t c = carve_followed_by(r.file, random, bs);
      ASSERT_TRUE(c.recognised);
      if (r.ends_after_padding)
        EXPECT_EQ(c.final_size, r.file.size());
      else
        EXPECT_EQ(c.final_size, c.carved);  // no ending: the carved bytes stay
    }
  const header_check_fn check = check_of(&format_dvi);
  ASSERT_NE(check, nullptr);
  file_recovery next;
  file_recovery_clear(&next);
  next.blocksize = 512;
  ASSERT_NE(kit_header_check(check, dvi, 512, &next), 0);
  EXPECT_EQ(next.min_size, 15u + dvi[14]);
  const std::vector<format_enable_t> list = graphics_list();
  std::vector<uint8_t> groff = Fixture("groff_short.dvi.gz");
  groff.resize(4096, 0);
  EXPECT_FALSE(kit_carve(list.data(), groff, 0, 512).recognised);
}

// ---- ICC profiles ----------------------------------------------------------

// Test the profile header rules: a size of at least 128, zero low version
// bytes, a zero reserved tail of the header.
TEST(GraphicsIccTest, HeaderRules) {
  const std::vector<uint8_t> icc = Fixture("debian_Gray.icc.gz");
  const header_check_fn check = check_of(&format_icc);
  ASSERT_NE(check, nullptr);
  std::vector<uint8_t> s127 = icc, s128 = icc;
  put_be32(&s127, 0, 127);
  put_be32(&s128, 0, 128);
  run_header_rows({
      {"profile", check, icc, "icc"},
      {"size 127", check, s127, nullptr},
      {"size 128", check, s128, "icc"},
      {"version byte 10 set", check, with(icc, 10, {1}), nullptr},
      {"version byte 11 set", check, with(icc, 11, {0x10}), nullptr},
      {"reserved byte 100 set", check, with(icc, 100, {1}), nullptr},
      {"reserved byte 127 set", check, with(icc, 127, {1}), nullptr},
  });
}

// ---- InDesign --------------------------------------------------------------

// An InDesign document built like the fixtures: two master pages with
// sequence numbers seq0 and seq1 and page counts pages0 and pages1, database
// pages up to the larger count, object streams of the given data lengths,
// then zeros to a whole page (pad) or not.
std::vector<uint8_t> indd_doc(uint64_t seq0, uint32_t pages0, uint64_t seq1, uint32_t pages1,
                              std::initializer_list<uint32_t> streams, bool pad = true) {
  const std::vector<uint8_t> model = Fixture("layout_two_streams.indd.gz");
  std::vector<uint8_t> f(model.begin(), model.begin() + 8192);
  put_le64(&f, 0x108, seq0);
  put_le32(&f, 0x118, pages0);
  put_le64(&f, 4096 + 0x108, seq1);
  put_le32(&f, 4096 + 0x118, pages1);
  const uint32_t pages = pages0 > pages1 ? pages0 : pages1;
  f.resize(static_cast<size_t>(pages) * 4096, 0x11);
  const uint8_t marker[16] = {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C,
                              0x8E, 0x63, 0xEE, 0xF8, 0xAE, 0xE0, 0xDD, 0x38};
  for (uint32_t len : streams) {
    const size_t at = f.size();
    f.insert(f.end(), marker, marker + 16);
    f.resize(at + 32, 0);
    put_le32(&f, at + 24, len);
    f.resize(at + 64 + len, 0x5A);
  }
  if (pad) f.resize((f.size() + 4095) / 4096 * 4096, 0);
  return f;
}

// Test the master-page rules: the newer page is judged (the second on a
// tie), its byte order must be 1 or 2 and its page count nonzero.
TEST(GraphicsInddTest, HeaderRules) {
  const header_check_fn check = check_of(&format_indd);
  ASSERT_NE(check, nullptr);
  std::vector<uint8_t> first_newer = indd_doc(9, 3, 4, 0, {100});
  std::vector<uint8_t> second_newer = indd_doc(4, 0, 9, 3, {100});
  std::vector<uint8_t> tie = indd_doc(5, 0, 5, 3, {100});
  std::vector<uint8_t> tie_zero_second = indd_doc(5, 3, 5, 0, {100});
  std::vector<uint8_t> bad_order = indd_doc(9, 3, 4, 3, {100});
  bad_order[0x18] = 3;
  std::vector<uint8_t> bad_order_old = indd_doc(4, 3, 9, 3, {100});
  bad_order_old[0x18] = 0;
  run_header_rows({
      {"first page newer", check, first_newer, "indd"},
      {"second page newer", check, second_newer, "indd"},
      {"tie judged by the second page", check, tie, "indd"},
      {"tie, second page without pages", check, tie_zero_second, nullptr},
      {"newer page with byte order 3", check, bad_order, nullptr},
      {"older page's byte order is not looked at", check, bad_order_old, "indd"},
  });
  file_recovery next;
  file_recovery_clear(&next);
  next.blocksize = 4096;
  ASSERT_NE(kit_header_check(check, second_newer, 4096, &next), 0);
  EXPECT_EQ(next.expected_size, 3u * 4096);
}

// Test the stream walk of the final size: streams ending at 10000 bytes cut
// the file to 12288; a page count past the carved bytes rejects it; a file
// whose streams run past the carved bytes is rejected.
TEST(GraphicsInddTest, FinalSize) {
  const header_check_fn check = check_of(&format_indd);
  ASSERT_NE(check, nullptr);
  // 8192 + 64 + 1744 = 10000.
  const std::vector<uint8_t> doc = indd_doc(1, 2, 2, 2, {1744}, false);
  ASSERT_EQ(doc.size(), 10000u);
  const struct {
    const char* name;
    std::vector<uint8_t> carved;
    uint64_t size;
  } rows[] = {
      {"streams end at 10000, 16384 carved",
       [&] {
         auto c = doc;
         c.resize(16384, 0);
         return c;
       }(),
       12288},
      {"streams end at 10000, 12288 carved",
       [&] {
         auto c = doc;
         c.resize(12288, 0xEE);
         return c;
       }(),
       12288},
      {"streams end at 10000, 10000 carved", doc, 0},
      {"page count past the carved bytes",
       [&] {
         auto c = indd_doc(1, 9, 2, 9, {});
         c.resize(8192);
         return c;
       }(),
       0},
      {"no streams", indd_doc(1, 3, 2, 3, {}), 12288},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 4096;
    std::vector<uint8_t> head = r.carved;
    head.resize(65536, 0);
    ASSERT_NE(kit_header_check(check, head, 4096, &next), 0);
    EXPECT_EQ(kit_final_size(next, r.carved), r.size);
  }
}

// Test that an InDesign header met inside a file in progress, an InDesign
// file whatever its own check says or a file of another format, is a header
// of its kind as the check sees it: the file in progress's structure says
// whether it is its own.
TEST(GraphicsInddTest, HeaderInsideAnInddFileInProgress) {
  ScopedLogMute mute;
  const std::vector<uint8_t> doc = Fixture("layout_two_streams.indd.gz");
  const header_check_fn check = check_of(&format_indd);
  ASSERT_NE(check, nullptr);
  format_tally_t indd_tally = {0, 0, &format_indd};
  format_tally_t tif_tally = {0, 0, &format_tif};
  const struct {
    const char* name;
    format_tally_t* tally;
    bool has_check;
    bool accepted;
  } rows[] = {
      {"inside an InDesign file with its check", &indd_tally, true, true},
      {"inside an InDesign file without a check", &indd_tally, false, true},
      {"inside a TIFF file", &tif_tally, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery current;
    file_recovery_clear(&current);
    current.tally = r.tally;
    current.blocksize = 4096;
    current.size = 8192;
    current.expected_size = 0x7FFFF000;
    current.file_check = r.has_check ? file_check_expected : nullptr;
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 4096;
    EXPECT_EQ(kit_header_check(check, doc, 4096, &next) != 0, r.accepted);
  }
}

// Test what an InDesign document in progress says of pictures inside it: one
// in its database pages is only claimed by the page count (and carved as
// well); one where a stream's data starts, as the stream walk places it, is
// the document's own. The document comes back whole either way.
TEST(GraphicsInddTest, StreamDataStartIsTheDocuments) {
  ScopedLogMute mute;
  const std::vector<uint8_t> jpeg = kit_fixture("formats/held/im_photo.jpg.gz");
  ASSERT_GT(jpeg.size(), 0u);
  ASSERT_LE(jpeg.size(), 4096u) << "the picture must fit in one database page";
  // Three pages, then a stream of 416 bytes: the second stream's data
  // starts at 12288 + 64 + 416 + 32 = 12800, on a 512-byte block.
  std::vector<uint8_t> doc = indd_doc(1, 3, 2, 3, {416, static_cast<uint32_t>(jpeg.size())});
  const size_t data = 12800;
  std::copy(jpeg.begin(), jpeg.end(), doc.begin() + data);
  std::copy(jpeg.begin(), jpeg.end(), doc.begin() + 8192);
  std::vector<uint8_t> image = doc;
  image.resize(image.size() + 8192, 0);
  const std::vector<format_enable_t> list = kit_enable_list({&format_indd, &format_jpg});
  const kit_carve_t r = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.ext, "indd");
  EXPECT_TRUE(r.bytes == doc) << r.final_size << " bytes of " << doc.size();
  const std::vector<std::pair<uint64_t, hold_t>> want = {{8192, HOLD_CLAIM}, {data, HOLD_PROOF}};
  EXPECT_EQ(r.held, want);
}

// ---- Brushes ---------------------------------------------------------------

// Test the brush header walk: every section starting in the first 500 bytes
// must be an "8BIM" section; the minimum and expected size end the first.
TEST(GraphicsAbrTest, HeaderRules) {
  const std::vector<uint8_t> abr = Fixture("layout_brushes.abr.gz");
  const header_check_fn check = check_of(&format_abr);
  ASSERT_NE(check, nullptr);
  const uint32_t first = static_cast<uint32_t>(abr[12]) << 24 | abr[13] << 16 | abr[14] << 8 | abr[15];
  // A first section of 100 bytes puts the second one at 116, inside the
  // walk (a second of 400 bytes takes the third past 500); one of 600
  // bytes puts the second past 500, where the walk stops.
  std::vector<uint8_t> short_first = abr;
  put_be32(&short_first, 12, 100);
  const std::vector<uint8_t> second_good = with(short_first, 116, {'8', 'B', 'I', 'M', 'p', 'a', 't', 't', 0, 0, 1, 0x90});
  const std::vector<uint8_t> second_bad = with(short_first, 116, {'8', 'B', 'I', 'X'});
  std::vector<uint8_t> long_first = abr;
  put_be32(&long_first, 12, 600);
  long_first = with(long_first, 616, {'X'});
  // A length that takes the next start past 32 bits ends the walk.
  std::vector<uint8_t> huge = abr;
  put_be32(&huge, 12, 0xFFFFFFF8);
  run_header_rows({
      {"brushes", check, abr, "abr"},
      {"second section 8BIM", check, second_good, "abr"},
      {"second section not 8BIM", check, second_bad, nullptr},
      {"second section past 500 bytes", check, long_first, "abr"},
      {"next start past 32 bits", check, huge, "abr"},
  });
  file_recovery next;
  file_recovery_clear(&next);
  next.blocksize = 512;
  ASSERT_NE(kit_header_check(check, abr, 512, &next), 0);
  EXPECT_EQ(next.min_size, first + 16u);
  EXPECT_EQ(next.expected_size, first + 16u);
}

// Test that a carved brush file ends after its last "8BIM" section
// whatever follows it, and that a broken section head ends it there.
TEST(GraphicsAbrTest, EndsAfterTheLastSection) {
  ScopedLogMute mute;
  const std::vector<uint8_t> abr = Fixture("layout_brushes.abr.gz");
  const auto be32_at = [&](size_t at) {
    return static_cast<uint32_t>(abr[at]) << 24 | abr[at + 1] << 16 | abr[at + 2] << 8 | abr[at + 3];
  };
  const size_t second = 4 + 12 + be32_at(12);
  const size_t third = second + 12 + be32_at(second + 8);
  std::vector<uint8_t> broken = abr;
  broken[third] = 'X';
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    kit_carve_t c = carve_followed_by(abr, std::vector<uint8_t>(4096, 0x8B), bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, abr.size());
    c = carve_followed_by(broken, kit_random_bytes(4096, 8), bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, third);
  }
}

// ---- Files cut at an end mark ------------------------------------------------

// Test the AppleWorks header rules: zeros at 12 to 19, a big-endian 1 at 20.
TEST(GraphicsCwkTest, HeaderRules) {
  const std::vector<uint8_t> cwk = Fixture("layout_document.cwk.gz");
  const header_check_fn check = check_of(&format_cwk);
  ASSERT_NE(check, nullptr);
  run_header_rows({
      {"document", check, cwk, "cwk"},
      {"byte 12 set", check, with(cwk, 12, {1}), nullptr},
      {"byte 19 set", check, with(cwk, 19, {0x80}), nullptr},
      {"u16 at 20 is 2", check, with(cwk, 20, {0, 2}), nullptr},
      {"u16 at 20 little-endian 1", check, with(cwk, 20, {1, 0}), nullptr},
  });
}

// Test that AppleWorks and Gobe documents without their end marks are
// dropped, and that the last mark is the one that counts.
TEST(GraphicsFooterTest, EndMarks) {
  ScopedLogMute mute;
  const std::vector<uint8_t> cwk = Fixture("layout_document.cwk.gz");
  const std::vector<uint8_t> gp2 = Fixture("layout_document.gp2.gz");
  std::vector<uint8_t> cwk_twice = cwk;
  cwk_twice.insert(cwk_twice.end(), cwk.begin() + 22, cwk.end());
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  } rows[] = {
      {"cwk without its mark", std::vector<uint8_t>(cwk.begin(), cwk.end() - 8), 0},
      {"cwk with two marks", cwk_twice, cwk_twice.size()},
      {"gp2 without its mark", std::vector<uint8_t>(gp2.begin(), gp2.end() - 8), 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const kit_carve_t c = carve_followed_by(r.file, kit_random_bytes(1024, 3), 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, r.size);
  }
}

// ---- FreeHand 5 ------------------------------------------------------------

// Test the FreeHand 5 size rules: a declared size of at least 12; a file
// carved short of it is dropped; one carved far past it is cut to the size
// plus 4096; a minimum size of 4096.
TEST(GraphicsFh5Test, DeclaredSize) {
  ScopedLogMute mute;
  const std::vector<uint8_t> fh5 = Fixture("layout_document.fh5.gz");
  const header_check_fn check = check_of(&format_fh5);
  ASSERT_NE(check, nullptr);
  std::vector<uint8_t> s11 = fh5, s12 = fh5;
  put_be32(&s11, 8, 11);
  put_be32(&s12, 8, 12);
  run_header_rows({
      {"document", check, fh5, "fh5"},
      {"size 11", check, s11, nullptr},
      {"size 12", check, s12, "fh5"},
  });
  const uint64_t declared = fh5.size();
  const struct {
    const char* name;
    uint64_t carved;
    uint64_t size;
  } rows[] = {
      {"carved short", declared - 1, 0},
      {"carved exactly", declared, declared},
      {"carved 4096 past", declared + 4096, declared + 4096},
      {"carved 10000 past", declared + 10000, declared + 4096},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next;
    file_recovery_clear(&next);
    next.blocksize = 512;
    ASSERT_NE(kit_header_check(check, fh5, 512, &next), 0);
    EXPECT_EQ(next.min_size, 4096u);
    std::vector<uint8_t> carved = fh5;
    carved.resize(r.carved, 0x3C);
    EXPECT_EQ(kit_final_size(next, carved), r.size);
  }
  // Carved in a scan: followed by random bytes, the file keeps one page past
  // its size.
  const kit_carve_t c = carve_followed_by(fh5, kit_random_bytes(16384, 9), 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, declared + 4096);
}

// ---- Files that run to the next header --------------------------------------

// Test that each format whose end no field gives is recognised under its
// extension and kept up to the next header.
TEST(GraphicsOpenEndTest, RunToTheNextHeader) {
  ScopedLogMute mute;
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {
      {"layout_header_only.acb.gz", "acb"},           {"layout_header_only.ado.gz", "ado"},
      {"layout_header_only.apa.gz", "apa"},           {"layout_header_only.asl.gz", "asl"},
      {"layout_header_only.comicdoc.gz", "comicdoc"}, {"layout_header_only.csh.gz", "csh"},
      {"layout_header_only.fh10.gz", "fh10"},         {"layout_header_only.freeway.gz", "freeway"},
      {"layout_document.afdesign.gz", "afdesign"},
  };
  const std::vector<format_enable_t> list = graphics_list();
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.file) + " " + std::to_string(bs));
      std::vector<uint8_t> image = Fixture(r.file);
      // FreeHand 10 files are at least 4096 bytes.
      if (image.size() < 4096) image.resize(4096, 0x20);
      const size_t length = image.size();
      image.resize((length + bs - 1) / bs * bs, 0);
      const size_t kept = image.size();
      std::vector<uint8_t> next = kit_tiff_header();
      next.resize(bs, 0);
      image.insert(image.end(), next.begin(), next.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, r.ext);
      EXPECT_EQ(c.final_size, kept);
      ASSERT_GE(c.bytes.size(), length);
      EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.begin() + static_cast<long>(length), image.begin()));
    }
}

// Test the extra header facts of the open-ended formats: the duotone
// version, the Affinity tag and its size field taken as the minimum size,
// FreeHand 10's minimum size.
TEST(GraphicsOpenEndTest, HeaderRules) {
  ScopedLogMute mute;
  const std::vector<uint8_t> ado = Fixture("layout_header_only.ado.gz");
  const std::vector<uint8_t> afd = Fixture("layout_document.afdesign.gz");
  const header_check_fn ado_check = check_of(&format_ado);
  const header_check_fn afd_check = check_of(&format_afdesign);
  ASSERT_NE(ado_check, nullptr);
  ASSERT_NE(afd_check, nullptr);
  run_header_rows({
      {"duotone", ado_check, ado, "ado"},
      {"duotone version 2", ado_check, with(ado, 0, {0, 2}), nullptr},
      {"duotone byte 0 set", ado_check, with(ado, 0, {1, 1}), nullptr},
      {"affinity", afd_check, afd, "afdesign"},
      {"affinity without nsrP", afd_check, with(afd, 8, {'n', 's', 'r', 'Q'}), nullptr},
  });
  file_recovery next;
  file_recovery_clear(&next);
  next.blocksize = 512;
  ASSERT_NE(kit_header_check(afd_check, afd, 512, &next), 0);
  EXPECT_EQ(next.min_size, afd.size());
  // An Affinity file carved shorter than its size field is dropped.
  std::vector<uint8_t> short_afd = afd;
  put_le64(&short_afd, 32, afd.size() + 5000);
  const kit_carve_t c = carve_followed_by(short_afd, kit_tiff_header(), 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 0u);
  file_recovery fh10;
  file_recovery_clear(&fh10);
  fh10.blocksize = 512;
  ASSERT_NE(kit_header_check(check_of(&format_fh10), Fixture("layout_header_only.fh10.gz"), 512, &fh10), 0);
  EXPECT_EQ(fh10.min_size, 4096u);
}

}  // namespace
