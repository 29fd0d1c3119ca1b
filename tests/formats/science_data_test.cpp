// Science, medical and instrument data: DICOM files from dcmtk, FITS files
// from astropy (extensions, a binary table heap, units ending exactly at
// block boundaries), HDF4 files from the HDF utilities and FCS files built
// from their published layout carve to their exact sizes; the header tests
// and declared sizes of every module, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> science_list() {
  return kit_enable_list({&format_tif, &format_bim, &format_bin, &format_dbn, &format_dcm, &format_ddf, &format_fcs,
                          &format_fit, &format_fits, &format_fwd, &format_gct, &format_hdf});
}

// Looks the header up among the science formats; the extension of the
// recognised file, or "" when none accepted it.
std::string recognise(const std::vector<uint8_t>& bytes, file_recovery* next, uint32_t blocksize = 512) {
  const std::vector<format_enable_t> list = science_list();
  for (const format_enable_t* e = list.data(); e->descriptor != nullptr; e++) {
    if (e->descriptor == &format_tif) continue;
    for (const kit_signature_t& s : kit_signatures_of(e->descriptor)) {
      if (bytes.size() < s.offset + s.magic.size() ||
          !std::equal(s.magic.begin(), s.magic.end(), bytes.begin() + s.offset))
        continue;
      *next = kit_blank_record(blocksize);
      if (kit_header_check(s.check, bytes, blocksize, next) != 0) return next->ext;
    }
  }
  return "";
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An 80-byte FITS card.
std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

// A FITS header of the given cards and END, padded with spaces to whole
// 2880-byte records.
std::string fits_header(const std::vector<std::string>& cards) {
  std::string h;
  for (const std::string& c : cards) h += card(c);
  h += card("END");
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return h;
}

std::vector<uint8_t> fits_image(int bitpix, const std::vector<uint64_t>& axes, size_t extra_cards = 0) {
  std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  = " + std::to_string(bitpix),
                                    "NAXIS   = " + std::to_string(axes.size())};
  for (size_t i = 0; i < axes.size(); i++) cards.push_back("NAXIS" + std::to_string(i + 1) + "  = " + std::to_string(axes[i]));
  for (size_t i = 0; i < extra_cards; i++) cards.push_back("COMMENT filler " + std::to_string(i));
  return text_bytes(fits_header(cards));
}

std::vector<uint8_t> fcs_header(uint64_t t0, uint64_t t1, uint64_t d0, uint64_t d1, uint64_t a0, uint64_t a1) {
  char h[64];
  snprintf(h, sizeof(h), "FCS3.0    %8llu%8llu%8llu%8llu%8llu%8llu", static_cast<unsigned long long>(t0),
           static_cast<unsigned long long>(t1), static_cast<unsigned long long>(d0),
           static_cast<unsigned long long>(d1), static_cast<unsigned long long>(a0),
           static_cast<unsigned long long>(a1));
  return std::vector<uint8_t>(h, h + 58);
}

std::vector<uint8_t> with_text(std::vector<uint8_t> head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

std::vector<uint8_t> at(std::vector<uint8_t> b, size_t off, const std::vector<uint8_t>& bytes) {
  if (b.size() < off + bytes.size()) b.resize(off + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(off));
  return b;
}

std::vector<uint8_t> ticket(uint32_t declared) {
  std::vector<uint8_t> b(128, 0x20);
  put_le32(b, 2, declared);
  return at(b, 6, {0x07, 0x00, 0x07, 0x09, 'T', 'a', 'T', 'i', 'c', 'k', 'e', 't', 's'});
}

std::vector<uint8_t> fit_header(uint8_t header_size, uint32_t data_size) {
  std::vector<uint8_t> b(64, 0);
  b[0] = header_size;
  b[1] = 0x20;
  put_le32(b, 4, data_size);
  return at(b, 8, text_bytes(".FIT"));
}

std::vector<uint8_t> ddf(uint8_t version, uint32_t f16, uint32_t f24) {
  std::vector<uint8_t> b(128, 0);
  b = at(b, 0, {'D', 'D', 'F', version});
  put_le32(b, 16, f16);
  put_le32(b, 24, f24);
  return at(b, 63, text_bytes("2021-03-04_050607"));
}

struct HeaderCase {
  std::string name;
  std::vector<uint8_t> bytes;
  const char* ext;  // "" = refused
  uint64_t min_size;
  uint64_t expected_size;  // 0 = open end or a final-size check
  bool sized;              // the file_check is file_check_expected
};

std::vector<HeaderCase> header_cases() {
  std::vector<uint8_t> fits16 = fits_image(16, {100, 100});
  std::vector<HeaderCase> t;
  t.push_back({"broadcast module", at({}, 0, with_text({0x00, 0x1F, 0x01, 0x34}, "urn:schemas-professionalDisc:x")),
               "bim", 0, 0, false});
  t.push_back({"ticket of 65 bytes", ticket(65), "Ticket.bin", 65, 65, true});
  t.push_back({"ticket of 5000 bytes", ticket(5000), "Ticket.bin", 65, 5000, true});
  t.push_back({"ticket declaring 64 bytes", ticket(64), "", 0, 0, false});
  t.push_back({"DriftBox with its header section", text_bytes("File created on 12/12/2012\r\n\r\n[HEADER]\r\n"), "dbn",
               0, 0, false});
  std::string far(600, 'x');
  t.push_back({"DriftBox whose header section starts at 505",
               text_bytes("File created on " + far.substr(0, 505 - 16) + "[HEADER]"), "", 0, 0, false});
  t.push_back({"DriftBox whose header section starts at 504",
               text_bytes("File created on " + far.substr(0, 504 - 16) + "[HEADER]"), "dbn", 0, 0, false});
  t.push_back({"DriftBox without header section", text_bytes("File created on 12/12/2012\r\n" + far), "", 0, 0, false});
  t.push_back({"sonar v3", ddf(3, 48, 512), "ddf", 0, 0, false});
  t.push_back({"sonar v4 with 96", ddf(4, 96, 512), "ddf", 0, 0, false});
  t.push_back({"sonar v4 with 64", ddf(4, 64, 512), "", 0, 0, false});
  t.push_back({"sonar v3 with a 1024 block", ddf(3, 48, 1024), "", 0, 0, false});
  t.push_back({"sonar v5 with 128 and 4096", ddf(5, 128, 4096), "ddf", 0, 0, false});
  t.push_back({"sonar v5 with 4097", ddf(5, 64, 4097), "", 0, 0, false});
  t.push_back({"sonar v5 with 511", ddf(5, 64, 511), "", 0, 0, false});
  t.push_back({"sonar v5 with 32", ddf(5, 32, 512), "", 0, 0, false});
  t.push_back({"activity file, 14-byte header", fit_header(14, 1000), "fit", 12, 1016, true});
  t.push_back({"activity file, 12-byte header", fit_header(12, 1000), "fit", 12, 1012, true});
  t.push_back({"activity file, 11-byte header", fit_header(11, 1000), "", 0, 0, false});
  t.push_back({"sports computer", text_bytes("FRWD0120 data"), "fwd", 0, 0, false});
  t.push_back({"fuel injection", text_bytes("JLGEN2XFI data"), "gct", 0, 2416, true});
  t.push_back({"FCS offsets in the header", fcs_header(58, 1000, 1001, 5000, 0, 0), "fcs", 58, 5009, true});
  t.push_back({"FCS analysis last", fcs_header(58, 1000, 1001, 5000, 5001, 6000), "fcs", 58, 6009, true});
  t.push_back({"FCS data start past its end", fcs_header(58, 1000, 5001, 5000, 0, 0), "", 0, 0, false});
  t.push_back({"FCS text start past its end", fcs_header(900, 100, 1001, 5000, 0, 0), "", 0, 0, false});
  t.push_back({"FCS with $ENDDATA", with_text(fcs_header(58, 200, 0, 0, 0, 0), "/$PAR/2/$ENDDATA/12345/$TOT/9/"),
               "fcs", 58, 12354, true});
  t.push_back({"FCS with $ENDSTEXT last",
               with_text(fcs_header(58, 200, 0, 0, 0, 0), "|$ENDDATA|  700|$ENDSTEXT|900 |$ENDANALYSIS|800|"), "fcs",
               58, 909, true});
  t.push_back({"FCS $ENDDATA with a letter", with_text(fcs_header(58, 200, 0, 0, 0, 0), "/$ENDDATA/12a45/"), "fcs", 58,
               9, true});
  t.push_back({"FCS $ENDDATA past the text end",
               with_text(fcs_header(58, 60, 0, 0, 0, 0), "/$PAR/2/$ENDDATA/12345/"), "fcs", 58, 9, true});
  {
    std::vector<uint8_t> b = fcs_header(58, 100, 0, 0, 0, 0);
    b[30] = 'x';  // a letter in the data start field reads 0
    t.push_back({"FCS field with a letter", b, "fcs", 58, 9, true});
  }
  t.push_back({"FITS 16-bit 100 x 100", fits16, "fits", 2880, 2880 + 20160, true});
  t.push_back({"FITS whose END starts the second record", fits_image(8, {10}, 36 - 3 - 1), "fits", 2880, 5760 + 2880,
               true});
  t.push_back({"FITS float 10 x 10 (BITPIX -32)", fits_image(-32, {10, 10}), "fits", 2880, 2880 + 2880, true});
  t.push_back({"FITS with NAXIS = 0", fits_image(8, {}), "fits", 2880, 0, false});
  t.push_back({"FITS axes whose product overflows",
               fits_image(64, {4000000000ull, 4000000000ull, 4000000000ull}), "fits", 2880, 0, false});
  t.push_back({"FITS axis of 30 digits", text_bytes(fits_header({"SIMPLE  =                    T", "BITPIX  = 8",
                                                                  "NAXIS   = 1",
                                                                  "NAXIS1  = 999999999999999999999999999999"})),
               "fits", 2880, 0, false});
  {
    // Without END within the bytes handed over the size is unknown.
    std::string h;
    h += card("SIMPLE  =                    T");
    h += card("BITPIX  = 8");
    h += card("NAXIS   = 1");
    h += card("NAXIS1  = 10");
    while (h.size() < 70000) h += card("COMMENT no end");
    t.push_back({"FITS without END", text_bytes(h), "fits", 2880, 0, false});
  }
  t.push_back({"HDF4", {0x0E, 0x03, 0x13, 0x01, 0x00, 0x10, 0, 0, 0, 0}, "hdf", 0, 0, false});
  t.push_back({"HDF4 with an empty first block", {0x0E, 0x03, 0x13, 0x01, 0x00, 0x00, 0, 0, 0, 0}, "", 0, 0, false});
  return t;
}

// Test every header test of the science modules and the sizes they set.
TEST(ScienceHeaderTest, CraftedHeaders) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    EXPECT_EQ(recognise(c.bytes, &next), c.ext);
    if (*c.ext == 0) continue;
    EXPECT_EQ(next.min_size, c.min_size);
    EXPECT_EQ(next.expected_size, c.expected_size);
    EXPECT_EQ(next.file_check != nullptr && next.block_check != nullptr, c.sized);
  }
}

// Test that a FITS header read below an 80-byte block size has an open
// end, and the sonar time stamp is read from its text.
TEST(ScienceHeaderTest, FitsSmallBlocksAndSonarTime) {
  file_recovery next;
  ASSERT_EQ(recognise(fits_image(16, {100, 100}), &next, 64), "fits");
  EXPECT_EQ(next.expected_size, 0u);
  EXPECT_EQ(next.block_check, nullptr);
  ASSERT_EQ(recognise(ddf(3, 48, 512), &next), "ddf");
  EXPECT_NE(next.file_time, 0u);
  std::vector<uint8_t> undated = ddf(3, 48, 512);
  undated[63 + 4] = '/';
  ASSERT_EQ(recognise(undated, &next), "ddf");
  EXPECT_EQ(next.file_time, 0u);
}

struct FixtureCase {
  const char* name;
  const char* path;
  const char* ext;
};

const FixtureCase kExactFixtures[] = {
    {"dcm_bmp", "formats/science/dcmtk_img2dcm_bmp.dcm.gz", "dcm"},
    {"dcm_jpeg", "formats/science/dcmtk_img2dcm_jpeg.dcm.gz", "dcm"},
    {"dcm_implicit", "formats/science/dcmtk_dcmconv_implicit.dcm.gz", "dcm"},
    {"fits_image_ext_table", "formats/science/astropy_image_ext_table.fits.gz", "fits"},
    {"fits_heap_table", "formats/science/astropy_heap_table.fits.gz", "fits"},
    {"fits_unit_at_512", "formats/science/astropy_unit_at_512.fits.gz", "fits"},
    {"fits_unit_at_4096", "formats/science/astropy_unit_at_4096.fits.gz", "fits"},
    {"hdf_sds", "formats/science/ncgen_sds.hdf.gz", "hdf"},
    {"hdf_raster", "formats/science/r8tohdf_raster.hdf.gz", "hdf"},
    {"fcs_small", "formats/science/layout_fcs30_small.fcs.gz", "fcs"},
    {"fcs_enddata", "formats/science/layout_fcs30_enddata.fcs.gz", "fcs"},
};

class ScienceCarveTest : public ::testing::TestWithParam<FixtureCase> {};

// Test that the tool-made and layout-built files carve to their exact size
// at 512, 4096 and 65536-byte blocks, from any start, followed by zeros,
// random bytes or another header.
TEST_P(ScienceCarveTest, CarvesExactly) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = science_list();
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture(GetParam().path, &file));
  for (const std::string& failure : kit_carve_everywhere(list.data(), file, GetParam().ext, kit_tiff_header())) {
    ADD_FAILURE() << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScienceCarveTest, ::testing::ValuesIn(kExactFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// Test that the FITS fixtures really have their units where their names
// say, so the boundary cases are exercised.
TEST(ScienceFixtureTest, FitsUnitsAtBoundaries) {
  const struct {
    const char* path;
    size_t unit;
  } rows[] = {{"formats/science/astropy_unit_at_512.fits.gz", 23040},
              {"formats/science/astropy_unit_at_4096.fits.gz", 184320}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(r.path, &file));
    ASSERT_GT(file.size(), r.unit + 8);
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(r.unit), file.begin() + static_cast<long>(r.unit) + 8),
              "XTENSION");
  }
}

// Test damaged files: a FITS file whose extension header is cut keeps what
// was carved up to the next header; one whose extension has no data runs
// open; a truncated DICOM file keeps its carved bytes; an HDF file whose
// objects reach past the carved bytes is dropped.
TEST(ScienceFixtureTest, DamagedFiles) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = science_list();
  std::vector<uint8_t> fits;
  ASSERT_TRUE(kit_read_fixture("formats/science/astropy_image_ext_table.fits.gz", &fits));
  {
    // An extension with NAXIS = 0 after the primary unit: open end.
    std::vector<uint8_t> f = fits_image(16, {10, 10});
    f.resize(5760, 0);
    const std::vector<uint8_t> ext =
        text_bytes(fits_header({"XTENSION= 'IMAGE   '", "BITPIX  = 8", "NAXIS   = 0", "PCOUNT  = 0", "GCOUNT  = 1"}));
    f.insert(f.end(), ext.begin(), ext.end());
    f.resize(16384, 0x41);
    const std::vector<uint8_t> t = kit_tiff_header();
    f.insert(f.end(), t.begin(), t.end());
    f.resize(20480, 0);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(bs);
      const kit_carve_t c = kit_carve(list.data(), f, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, 16384u);
    }
  }
  {
    // The second unit is not an extension: the file ends after the first.
    std::vector<uint8_t> f = fits;
    memcpy(f.data() + 5760, "XTENSIOM", 8);
    f.resize(2 * 65536, 0);
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(bs);
      const kit_carve_t c = kit_carve(list.data(), f, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, 5760u);
    }
  }
  std::vector<uint8_t> dcm;
  ASSERT_TRUE(kit_read_fixture("formats/science/dcmtk_img2dcm_bmp.dcm.gz", &dcm));
  {
    std::vector<uint8_t> cut(dcm.begin(), dcm.begin() + 3072);
    cut.resize(4096, 0);
    const kit_carve_t c = kit_carve(list.data(), cut, 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, c.carved) << "a data set cut inside its pixel data keeps every carved byte";
    EXPECT_EQ(c.carved, 4096u);
  }
  std::vector<uint8_t> hdf;
  ASSERT_TRUE(kit_read_fixture("formats/science/ncgen_sds.hdf.gz", &hdf));
  {
    std::vector<uint8_t> cut(hdf.begin(), hdf.begin() + 2048);
    const kit_carve_t c = kit_carve(list.data(), cut, 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 0u);
  }
}

// Builds an HDF4 file: magic, descriptor blocks at the given offsets (each
// {offset, next, entries}), objects as the entries say.
struct HdfBlock {
  uint32_t offset;
  uint32_t next;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // object offset, length
};

std::vector<uint8_t> hdf_file(const std::vector<HdfBlock>& blocks, size_t size) {
  std::vector<uint8_t> b(size, 0x55);
  b = at(b, 0, {0x0E, 0x03, 0x13, 0x01});
  for (const HdfBlock& k : blocks) {
    put_be16(b, k.offset, static_cast<uint16_t>(k.entries.size()));
    put_be32(b, k.offset + 2, k.next);
    for (size_t i = 0; i < k.entries.size(); i++) {
      const size_t e = k.offset + 6 + 12 * i;
      put_be16(b, e, 720);
      put_be16(b, e + 2, static_cast<uint16_t>(i + 1));
      put_be32(b, e + 4, k.entries[i].first);
      put_be32(b, e + 8, k.entries[i].second);
    }
  }
  return b;
}

// Test the HDF4 chain walk on built chains: forward links are followed, a
// backward link ends the chain, empty slots are skipped, an empty block
// drops the file, a block past the carved bytes drops the file. Files end
// one byte past their furthest object, as the HDF library writes them.
TEST(ScienceHdfTest, DescriptorChains) {
  const struct {
    const char* name;
    std::vector<HdfBlock> blocks;
    size_t size;
    uint64_t expected;
  } rows[] = {
      {"one block", {{4, 0, {{200, 100}, {300, 50}}}}, 1000, 351},
      {"block reaching furthest", {{4, 0, {{0, 8}}}}, 1000, 4 + 6 + 12 + 1},
      {"forward chain", {{4, 400, {{100, 10}}}, {400, 0, {{500, 120}}}}, 1000, 621},
      {"chain pointing backwards", {{4, 400, {{100, 10}}}, {400, 4, {{500, 120}}}}, 1000, 621},
      {"empty slot skipped", {{4, 0, {{200, 100}, {0xFFFFFFFFu, 0xFFFFFFFFu}}}}, 1000, 301},
      {"empty second block", {{4, 400, {{100, 10}}}, {400, 0, {}}}, 1000, 0},
      {"object ending at the carved end", {{4, 0, {{900, 100}}}}, 1000, 0},
      {"object past the carved bytes", {{4, 0, {{900, 200}}}}, 1000, 0},
      {"next block past the carved bytes", {{4, 5000, {{100, 10}}}}, 1000, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> f = hdf_file(r.blocks, r.size);
    file_recovery next;
    ASSERT_EQ(recognise(f, &next), "hdf");
    EXPECT_EQ(kit_final_size(next, f), r.expected);
  }
}

// Test the FITS block check on hand-made files: extensions are followed
// whatever the block size, also when a unit starts within the last 8 bytes
// of a window or exactly at its end.
TEST(ScienceFitsTest, ExtensionsAtEveryBoundary) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = science_list();
  for (size_t primary_records : {2u, 8u}) {
    // Primary header 2880 + data (primary_records - 1) * 2880.
    std::vector<uint8_t> f = fits_image(8, {2880 * (primary_records - 1)});
    f.resize(2880 * primary_records, 0x11);
    for (int e = 0; e < 3; e++) {
      const std::vector<uint8_t> ext = text_bytes(fits_header(
          {"XTENSION= 'IMAGE   '", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 30", "NAXIS2  = 48", "PCOUNT  = 0",
           "GCOUNT  = 1"}));
      f.insert(f.end(), ext.begin(), ext.end());
      f.resize(f.size() + 2880, static_cast<uint8_t>(0x20 + e));
    }
    SCOPED_TRACE(primary_records);
    for (const std::string& failure : kit_carve_everywhere(list.data(), f, "fits", kit_tiff_header())) {
      ADD_FAILURE() << failure;
    }
  }
}

}  // namespace
