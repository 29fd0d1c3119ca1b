// The byte writers that build the tests' buffers: each writes the bytes its
// name promises, grows a vector only as far as the field reaches, and is
// read back by the byte view's reader of the same order.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/common/byte_view.h"
#include "tests/support/byte_writer.h"

namespace {

using bytes_t = std::vector<uint8_t>;

struct WriterRow {
  const char* name;
  std::function<void(bytes_t&, size_t)> put;      // writes the row's value at an offset
  std::function<void(bytes_t&)> append;           // adds it at the end
  std::function<void(uint8_t*)> store;            // writes it through a pointer
  std::function<uint64_t(const byte_view&, uint64_t)> read;  // the view's reader
  uint64_t value;
  bytes_t expect;
};

const uint64_t k64 = 0x0102030405060708ull;

const WriterRow kRows[] = {
    {"le16", [](bytes_t& b, size_t o) { put_le16(b, o, 0xA1B2); }, [](bytes_t& b) { append_le16(b, 0xA1B2); },
     [](uint8_t* p) { put_le16(p, 0xA1B2); }, [](const byte_view& v, uint64_t o) { return uint64_t{v.le16(o)}; },
     0xA1B2, {0xB2, 0xA1}},
    {"be16", [](bytes_t& b, size_t o) { put_be16(b, o, 0xA1B2); }, [](bytes_t& b) { append_be16(b, 0xA1B2); },
     [](uint8_t* p) { put_be16(p, 0xA1B2); }, [](const byte_view& v, uint64_t o) { return uint64_t{v.be16(o)}; },
     0xA1B2, {0xA1, 0xB2}},
    {"le32", [](bytes_t& b, size_t o) { put_le32(b, o, 0xA1B2C3D4); },
     [](bytes_t& b) { append_le32(b, 0xA1B2C3D4); }, [](uint8_t* p) { put_le32(p, 0xA1B2C3D4); },
     [](const byte_view& v, uint64_t o) { return uint64_t{v.le32(o)}; }, 0xA1B2C3D4, {0xD4, 0xC3, 0xB2, 0xA1}},
    {"be32", [](bytes_t& b, size_t o) { put_be32(b, o, 0xA1B2C3D4); },
     [](bytes_t& b) { append_be32(b, 0xA1B2C3D4); }, [](uint8_t* p) { put_be32(p, 0xA1B2C3D4); },
     [](const byte_view& v, uint64_t o) { return uint64_t{v.be32(o)}; }, 0xA1B2C3D4, {0xA1, 0xB2, 0xC3, 0xD4}},
    {"le64", [](bytes_t& b, size_t o) { put_le64(b, o, k64); }, [](bytes_t& b) { append_le64(b, k64); },
     [](uint8_t* p) { put_le64(p, k64); }, [](const byte_view& v, uint64_t o) { return v.le64(o); }, k64,
     {8, 7, 6, 5, 4, 3, 2, 1}},
    {"be64", [](bytes_t& b, size_t o) { put_be64(b, o, k64); }, [](bytes_t& b) { append_be64(b, k64); },
     [](uint8_t* p) { put_be64(p, k64); }, [](const byte_view& v, uint64_t o) { return v.be64(o); }, k64,
     {1, 2, 3, 4, 5, 6, 7, 8}},
    {"le24", [](bytes_t& b, size_t o) { put_le(b, o, 0xA1B2C3, 3); }, [](bytes_t& b) { append_le(b, 0xA1B2C3, 3); },
     [](uint8_t* p) { put_le(p, 0xA1B2C3, 3); }, [](const byte_view& v, uint64_t o) { return v.le(o, 3); },
     0xA1B2C3, {0xC3, 0xB2, 0xA1}},
    {"be24", [](bytes_t& b, size_t o) { put_be(b, o, 0xA1B2C3, 3); }, [](bytes_t& b) { append_be(b, 0xA1B2C3, 3); },
     [](uint8_t* p) { put_be(p, 0xA1B2C3, 3); }, [](const byte_view& v, uint64_t o) { return v.be(o, 3); },
     0xA1B2C3, {0xA1, 0xB2, 0xC3}},
};

// Test that each writer puts its bytes, in its order, at the offset, and
// leaves the bytes around them alone.
TEST(ByteWriter, PutWritesItsOrderAtTheOffset) {
  for (const WriterRow& r : kRows) {
    SCOPED_TRACE(r.name);
    bytes_t b(16, 0xEE);
    r.put(b, 5);
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(bytes_t(b.begin() + 5, b.begin() + 5 + r.expect.size()), r.expect);
    EXPECT_EQ(b[4], 0xEE);
    EXPECT_EQ(b[5 + r.expect.size()], 0xEE);
    EXPECT_EQ(r.read(byte_view(b.data(), b.size()), 5), r.value);
  }
}

// Test that a field reaching past the end grows the vector to just hold
// it, with zeros in any gap.
TEST(ByteWriter, PutGrowsTheVector) {
  for (const WriterRow& r : kRows) {
    SCOPED_TRACE(r.name);
    bytes_t b(2, 0xEE);
    r.put(b, 6);
    ASSERT_EQ(b.size(), 6 + r.expect.size());
    EXPECT_EQ(bytes_t(b.begin(), b.begin() + 6), (bytes_t{0xEE, 0xEE, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_t(b.begin() + 6, b.end()), r.expect);
  }
}

// Test that the append and pointer forms write the same bytes.
TEST(ByteWriter, AppendAndPointerFormsAgree) {
  for (const WriterRow& r : kRows) {
    SCOPED_TRACE(r.name);
    bytes_t b = {0x55};
    r.append(b);
    EXPECT_EQ(bytes_t(b.begin() + 1, b.end()), r.expect);
    EXPECT_EQ(b[0], 0x55);
    uint8_t raw[10];
    for (uint8_t& x : raw) x = 0xEE;
    r.store(raw + 1);
    EXPECT_EQ(bytes_t(raw + 1, raw + 1 + r.expect.size()), r.expect);
    EXPECT_EQ(raw[0], 0xEE);
    EXPECT_EQ(raw[1 + r.expect.size()], 0xEE);
  }
}

}  // namespace
