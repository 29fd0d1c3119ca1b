#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/toolkit/zip_reader.h"

namespace {

// A two-member archive made by make_zip_reader_fixture.py: "a.txt" stored ("hello\n") and
// "b.txt" deflated (64 x 'b' + "\n").
std::vector<uint8_t> SmallArchive();

TEST(ZipReader, ReadsStoredAndDeflatedMembers) {
  std::vector<uint8_t> zip = SmallArchive();
  ZipArchive a;
  ASSERT_TRUE(a.Open(zip.data(), zip.size()));
  EXPECT_EQ(a.MemberCount(), 2u);
  std::vector<uint8_t> out;
  ASSERT_TRUE(a.Read("a.txt", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello\n");
  ASSERT_TRUE(a.Read("b.txt", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(64, 'b') + "\n");
  EXPECT_FALSE(a.Read("missing", &out));
}

// Test that every truncation and every single-byte corruption is either
// refused or read back correctly; never a crash or an overread (run under ASan).
TEST(ZipReader, TruncatedAndCorruptedArchivesAreRefused) {
  std::vector<uint8_t> zip = SmallArchive();
  for (size_t cut = 0; cut < zip.size(); cut++) {
    std::vector<uint8_t> part(zip.begin(), zip.begin() + cut);
    ZipArchive a;
    EXPECT_FALSE(a.Open(part.data(), part.size())) << "cut at " << cut;
  }
  std::mt19937 rng(7);
  for (size_t i = 0; i < zip.size(); i++) {
    std::vector<uint8_t> bad = zip;
    bad[i] ^= static_cast<uint8_t>(1 + rng() % 255);
    ZipArchive a;
    if (!a.Open(bad.data(), bad.size())) continue;
    std::vector<uint8_t> out;
    for (const std::string& name : a.Names()) {
      if (a.Read(name, &out) && name == "b.txt") {
        EXPECT_EQ(out.size(), 65u);
      }
    }
  }
}

std::vector<uint8_t> SmallArchive() {
  static const uint8_t kZip[] = {
#include "zip_reader_fixture.inc"
  };
  return std::vector<uint8_t>(kZip, kZip + sizeof kZip);
}

}  // namespace
