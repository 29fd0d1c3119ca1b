// The parsers of device-query answers, fed crafted answers directly.
#include "engine/disk/device_answers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/byte_writer.h"

namespace {

// Builds a zero-filled answer of len bytes with little-endian fields: the 64-bit cylinder count at
// 0, the media value at 8, then heads, sectors per track and bytes per sector at 12, 16 and 20.
// Bytes from 24 on stay zero unless a test writes them, so len 24 ends just after these fields and
// len 40 leaves room for the 64-bit size at 24.
std::vector<uint8_t> geometry_answer(uint64_t cyl, uint32_t heads, uint32_t sectors, uint32_t bps, size_t len = 40) {
  std::vector<uint8_t> b(len, 0);
  put_le64(b, 0, cyl);
  put_le32(b, 8, 12);  // fixed media
  put_le32(b, 12, heads);
  put_le32(b, 16, sectors);
  put_le32(b, 20, bps);
  return b;
}

// Test the plausible sector-size range at its edges.
TEST(DeviceAnswers, SectorSizeRange) {
  // The rows pin both edges of the accepted range: 0 is refused and 1 accepted, and 0x1000000
  // (16777216) is accepted while 0x1000001 is the first value refused.
  struct Row { uint32_t v; bool ok; } rows[] = {{0, false}, {1, true}, {512, true}, {0x1000000, true}, {0x1000001, false}};
  for (const Row& r : rows) EXPECT_EQ(sector_size_plausible(r.v), r.ok) << r.v;
}

// Test that the geometry answers are parsed field by field, and refused when
// shorter than their structure.
TEST(DeviceAnswers, Geometry) {
  auto b = geometry_answer(0x200000005ULL, 255, 63, 4096, 24);
  device_geometry_answer_t g{};
  ASSERT_TRUE(parse_disk_geometry(b.data(), b.size(), &g));
  EXPECT_EQ(g.cylinders, 0x200000005ULL);
  EXPECT_EQ(g.heads, 255u);
  EXPECT_EQ(g.sectors, 63u);
  EXPECT_EQ(g.bytes_per_sector, 4096u);
  // The basic answer has no size field, so disk_size is expected to stay 0.
  EXPECT_EQ(g.disk_size, 0u);
  disk_geometry_t dg{};
  ASSERT_TRUE(geometry_from_answer(g, &dg));
  // Truncation keeps the low 32 bits of 0x200000005, which are 0x00000005, so the cylinder count
  // is 5.
  EXPECT_EQ(dg.cylinders, 5u) << "low 32 bits of the cylinder count";
  EXPECT_FALSE(parse_disk_geometry(b.data(), 23, &g));
  // A null buffer is refused even when the stated length would be enough.
  EXPECT_FALSE(parse_disk_geometry(nullptr, 24, &g));

  auto ex = geometry_answer(1000, 16, 32, 512, 40);
  put_le64(ex, 24, 8388608);
  ASSERT_TRUE(parse_disk_geometry_ex(ex.data(), ex.size(), &g));
  EXPECT_EQ(g.disk_size, 8388608u);
  EXPECT_FALSE(parse_disk_geometry_ex(ex.data(), 31, &g));
  // The 64-bit pattern of -5 is still parsed successfully, but the size is cleared to 0.
  // parse_length_info behaves differently: it refuses a negative value.
  put_le64(ex, 24, static_cast<uint64_t>(-5));
  ASSERT_TRUE(parse_disk_geometry_ex(ex.data(), ex.size(), &g));
  EXPECT_EQ(g.disk_size, 0u) << "a negative size is no size";

  // Only sectors is zeroed, so the failure below is caused by that field alone. The 7s then show
  // that the output is not written when the conversion fails.
  g.sectors = 0;
  disk_geometry_t untouched = {7, 7, 7, 7};
  EXPECT_FALSE(geometry_from_answer(g, &untouched)) << "0 sectors per track is no geometry";
  EXPECT_EQ(untouched.cylinders, 7u);
}

// Test the length answer: 8 bytes, never negative.
TEST(DeviceAnswers, LengthInfo) {
  std::vector<uint8_t> b(8, 0);
  put_le64(b, 0, 0x123456789AULL);
  uint64_t v = 0;
  ASSERT_TRUE(parse_length_info(b.data(), 8, &v));
  EXPECT_EQ(v, 0x123456789AULL);
  EXPECT_FALSE(parse_length_info(b.data(), 7, &v));
  // All bits set is -1 when read as signed, and it is refused rather than clamped.
  put_le64(b, 0, static_cast<uint64_t>(-1));
  EXPECT_FALSE(parse_length_info(b.data(), 8, &v));
}

// Holds the identity filled by the parser and frees its three texts with free when it goes out of
// scope. The accessors turn a null pointer into "(none)", so an absent field can be compared as
// text.
struct Identity {
  device_identity_t id{};
  ~Identity() {
    free(id.model);
    free(id.serial);
    free(id.firmware);
  }
  std::string model() const { return id.model ? id.model : "(none)"; }
  std::string serial() const { return id.serial ? id.serial : "(none)"; }
  std::string firmware() const { return id.firmware ? id.firmware : "(none)"; }
};

// A storage descriptor with texts placed after the 40-byte header.
std::vector<uint8_t> descriptor(const char* vendor, const char* product, const char* revision, const char* serial) {
  // The 40-byte header starts at zero, so a null text leaves its slot at 0. Each present text gets
  // its offset, which is the vector's current size, in the 32-bit slot at 12, 16, 20 or 24
  // (vendor, product, revision, serial). The text is then appended with its zero byte, so "VEND"
  // lands at 40 and the next text at 45.
  std::vector<uint8_t> b(40, 0);
  const char* texts[] = {vendor, product, revision, serial};
  for (int i = 0; i < 4; i++) {
    if (texts[i] == nullptr) continue;
    put_le32(b, 12 + 4 * i, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), texts[i], texts[i] + strlen(texts[i]) + 1);
  }
  return b;
}

// Test the identity texts: trimming, joining, and texts that are absent,
// outside the answer or not ended inside it.
TEST(DeviceAnswers, StorageDescriptor) {
  // The rows expect vendor and product to be trimmed and joined by one space. A vendor given
  // without a product is kept untrimmed ("Generic "). An empty serial, or all-blank vendor and
  // product, yield nothing.
  struct Row {
    const char* what;
    const char* vendor;
    const char* product;
    const char* revision;
    const char* serial;
    const char* model;
    const char* want_serial;
    const char* want_firmware;
  } rows[] = {
      {"all four", "ATA     ", "Samsung SSD 860 ", " RVT04B6Q ", "  S3Z9NB0K  ", "ATA Samsung SSD 860", "S3Z9NB0K",
       "RVT04B6Q"},
      {"no vendor", nullptr, "USB Flash Disk  ", "1100", "", "USB Flash Disk", "(none)", "1100"},
      {"vendor only", "Generic ", nullptr, nullptr, nullptr, "Generic ", "(none)", "(none)"},
      {"blank model", "   ", "  ", "x", "ab", "(none)", "ab", "(none)"},
      {"nothing", nullptr, nullptr, nullptr, nullptr, "(none)", "(none)", "(none)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto b = descriptor(r.vendor, r.product, r.revision, r.serial);
    Identity out;
    parse_storage_descriptor(b.data(), b.size(), &out.id);
    EXPECT_EQ(out.model(), r.model);
    EXPECT_EQ(out.serial(), r.want_serial);
    EXPECT_EQ(out.firmware(), r.want_firmware);
  }
}

// Each block passes an answer that is cut short or has bad offsets. Only the text that is affected
// is dropped; the others still parse.
TEST(DeviceAnswers, StorageDescriptorRefusesTextsOutsideTheAnswer) {
  auto b = descriptor("VEND", "PROD", "REV1", "SERIAL");
  {
    // The serial runs to the end of the answer without its zero byte.
    Identity out;
    // Shortening by one byte drops the serial's zero byte, so the serial runs to the end of the
    // answer without ending and is refused. Vendor and product still parse.
    parse_storage_descriptor(b.data(), b.size() - 1, &out.id);
    EXPECT_EQ(out.serial(), "(none)");
    EXPECT_EQ(out.model(), "VEND PROD");
  }
  {
    // The product is refused, leaving "VEND " (the vendor plus the joining space). A revision that
    // starts exactly at the end of the answer is also refused.
    put_le32(b, 16, 100000);  // product offset far outside
    put_le32(b, 20, static_cast<uint32_t>(b.size()));  // revision offset exactly at the end
    Identity out;
    parse_storage_descriptor(b.data(), b.size(), &out.id);
    EXPECT_EQ(out.model(), "VEND ");
    EXPECT_EQ(out.firmware(), "(none)");
  }
  {
    Identity out;
    // At 20 bytes the vendor and product slots still fit, but every text they point to lies at
    // byte 40 or later, outside the answer.
    parse_storage_descriptor(b.data(), 20, &out.id);  // shorter than the offsets
    EXPECT_EQ(out.model(), "(none)");
  }
}

// Test the POSIX size choice for block devices and files.
TEST(DeviceAnswers, PosixSizes) {
  // The rows expect 512 whenever the sector answer is missing, negative or 0x2000000, which is
  // above the 0x1000000 bound tested earlier. The regular-file row takes its size from the last
  // answer field.
  struct Row {
    const char* what;
    posix_size_answers_t a;
    uint64_t size;
    uint32_t sector;
  } rows[] = {
      {"block device", {true, true, 16ULL << 30, true, 4096, 0}, 16ULL << 30, 4096},
      {"block device without answers", {true, false, 0, false, 0, 0}, 0, 512},
      {"negative sector size", {true, true, 1 << 20, true, -512, 0}, 1 << 20, 512},
      {"huge sector size", {true, true, 1 << 20, true, 0x2000000, 0}, 1 << 20, 512},
      {"regular file", {false, false, 0, false, 0, 123456}, 123456, 512},
  };
  for (const Row& r : rows) {
    // Both outputs start at 1, so a row that left them unwritten would fail.
    uint64_t size = 1;
    uint32_t sector = 1;
    posix_sizes_from_answers(r.a, &size, &sector);
    EXPECT_EQ(size, r.size) << r.what;
    EXPECT_EQ(sector, r.sector) << r.what;
  }
}

}  // namespace
