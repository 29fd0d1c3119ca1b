// The skin archive the build zipped, read natively (and under the
// sanitizers) through the program's zip reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "tests/resources/skin_checks.h"

namespace {

std::vector<uint8_t> ReadSkinZip() {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(TORVA_SKIN_ZIP, "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// Test that the zipped skin holds the 65 members, its layouts are
// well-formed with the sizes and control names the windows need, and every
// image they name is there and decodes.
TEST(SkinArchive, BuiltArchiveIsComplete) {
  const std::vector<uint8_t> zip = ReadSkinZip();
  ASSERT_FALSE(zip.empty()) << TORVA_SKIN_ZIP;
  skin_checks::CheckSkinArchive(zip.data(), zip.size());
}

// Test that the archive holds exactly the files of the skin folder, byte
// for byte.
TEST(SkinArchive, MembersMatchTheSkinFolder) {
  const std::vector<uint8_t> zip = ReadSkinZip();
  ZipArchive a;
  ASSERT_TRUE(a.Open(zip.data(), zip.size()));
  for (const std::string& name : a.Names()) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> member, file;
    ASSERT_TRUE(a.Read(name, &member));
    FILE* f = std::fopen((std::string(TORVA_SKIN_DIR) + "/" + name).c_str(), "rb");
    ASSERT_TRUE(f);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    EXPECT_EQ(member, file);
  }
}

// Test that a truncated skin archive is refused wherever it is cut.
TEST(SkinArchive, TruncatedArchiveIsRefused) {
  const std::vector<uint8_t> zip = ReadSkinZip();
  ASSERT_FALSE(zip.empty());
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < zip.size(); cut += 37) cuts.push_back(cut);
  for (size_t back = 1; back <= 200 && back <= zip.size(); back++) cuts.push_back(zip.size() - back);
  for (size_t cut : cuts) {
    std::vector<uint8_t> part(zip.begin(), zip.begin() + cut);
    ZipArchive a;
    EXPECT_FALSE(a.Open(part.data(), part.size())) << "cut at " << cut;
  }
}

// Test that corrupting any sampled byte either gets the archive refused or
// every member that still reads back is one of the original members, byte
// for byte (a damaged name may send a read to another intact member; the
// CRC check catches damaged data); never a crash or an overread.
TEST(SkinArchive, CorruptedArchiveIsRefusedOrReadsTrue) {
  const std::vector<uint8_t> zip = ReadSkinZip();
  ZipArchive good;
  ASSERT_TRUE(good.Open(zip.data(), zip.size()));
  std::set<std::vector<uint8_t>> originals;
  for (const std::string& name : good.Names()) {
    std::vector<uint8_t> data;
    ASSERT_TRUE(good.Read(name, &data));
    originals.insert(data);
  }

  std::mt19937 rng(129);
  // Every byte of the central directory and end record, a sample elsewhere.
  const size_t dir_start = zip.size() - 22 - 65 * 46 - 2000;
  size_t opened = 0, refused = 0;
  for (size_t i = 0; i < zip.size(); i += (i >= dir_start ? 1 : 61)) {
    std::vector<uint8_t> bad = zip;
    bad[i] ^= static_cast<uint8_t>(1 + rng() % 255);
    ZipArchive a;
    if (!a.Open(bad.data(), bad.size())) {
      refused++;
      continue;
    }
    opened++;
    for (const std::string& name : a.Names()) {
      std::vector<uint8_t> out;
      if (a.Read(name, &out)) {
        EXPECT_TRUE(originals.count(out)) << name << " read damaged data, byte " << i;
      }
    }
  }
  // Both outcomes occur: the sample reaches the structure and the data.
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
