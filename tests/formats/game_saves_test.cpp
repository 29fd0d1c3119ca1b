// Game saves and game projects: a Diablo II save built from its published
// layout carves to the size its header declares; Skyrim, Fallout 4, Games
// Factory and Game Maker headers are recognised by their fixed bytes (Game
// Maker's extension by its version) and run to the next header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> game_list() {
  return kit_enable_list({&format_tif, &format_d2s, &format_ess, &format_fos, &format_gam, &format_gmk});
}

// Looks the header up among the game formats only; the extension of the
// recognised file, or "" when none accepted it.
std::string recognise(const std::vector<uint8_t>& bytes, file_recovery* next) {
  const std::vector<format_enable_t> list = game_list();
  for (const format_enable_t* e = list.data(); e->descriptor != nullptr; e++) {
    for (const kit_signature_t& s : kit_signatures_of(e->descriptor)) {
      if (bytes.size() < s.offset + s.magic.size() ||
          !std::equal(s.magic.begin(), s.magic.end(), bytes.begin() + s.offset))
        continue;
      *next = kit_blank_record(512);
      if (kit_header_check(s.check, bytes, 512, next) != 0) return next->ext;
    }
  }
  return "";
}

std::vector<uint8_t> with_filler(std::vector<uint8_t> head, size_t size) {
  if (head.size() >= size) return head;
  const std::vector<uint8_t> r = kit_random_bytes(size, 17);
  head.insert(head.end(), r.begin() + static_cast<long>(head.size()), r.end());
  return head;
}

std::vector<uint8_t> text_head(const char* text) {
  return std::vector<uint8_t>(text, text + strlen(text));
}

std::vector<uint8_t> gmk_head(uint32_t version) {
  std::vector<uint8_t> b = {0x91, 0xD5, 0x12, 0x00};
  append_le32(b, version);
  return b;
}

std::vector<uint8_t> d2s_save(uint32_t declared, size_t size) {
  std::vector<uint8_t> b(size, 0);
  put_le32(b, 0, 0xAA55AA55u);
  put_le32(b, 4, 0x60);
  put_le32(b, 8, declared);
  memcpy(b.data() + 20, "Torva", 5);
  return b;
}

struct HeaderCase {
  std::string name;
  std::vector<uint8_t> bytes;
  const char* ext;  // "" = refused
  uint64_t min_size;
  uint64_t expected_size;
};

std::vector<HeaderCase> header_cases() {
  std::vector<HeaderCase> t;
  t.push_back({"Diablo II save of 1000 bytes", d2s_save(1000, 1200), "d2s", 0, 1000});
  t.push_back({"Diablo II save declaring 20 bytes", d2s_save(20, 100), "d2s", 0, 20});
  t.push_back({"Diablo II save declaring 19 bytes", d2s_save(19, 100), "", 0, 0});
  t.push_back({"Skyrim save", text_head("TESV_SAVEGAME"), "ess", 0, 0});
  t.push_back({"Fallout 4 save", text_head("FO4_SAVEGAME"), "fos", 16, 0});
  t.push_back({"Games Factory game", std::vector<uint8_t>({'G', 'A', 'P', 'P', 7, 2}), "gam", 0, 0});
  t.push_back({"Games Factory other version", std::vector<uint8_t>({'G', 'A', 'P', 'P', 7, 3}), "", 0, 0});
  const struct {
    uint32_t version;
    const char* ext;
  } gmk[] = {{810, "gm81"}, {800, "gmk"}, {702, "gmk"}, {701, "gmk"}, {620, "gmk"}, {600, "gm6"}, {530, "gmd"},
             {520, "gmd"},  {510, "gmd"}, {500, "gmd"}, {430, "gmd"}, {700, ""},   {0, ""},     {811, ""}};
  for (const auto& g : gmk) {
    t.push_back({"Game Maker version " + std::to_string(g.version), gmk_head(g.version), g.ext, 0, 0});
  }
  return t;
}

// Test every header: the fixed bytes, the Diablo II size bounds, and the
// Game Maker versions with their extensions (700 has none).
TEST(GameHeaderTest, CraftedHeaders) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    EXPECT_EQ(recognise(with_filler(c.bytes, 600), &next), c.ext);
    if (*c.ext == 0) continue;
    EXPECT_EQ(next.min_size, c.min_size);
    EXPECT_EQ(next.expected_size, c.expected_size);
  }
}

// Test that the Diablo II save built from its layout carves to its exact
// size everywhere, keeping its extension through the renamer.
TEST(GameFixtureTest, DiabloSaveCarvesExactly) {
  ScopedLogMute mute;
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/programs/layout_torva.d2s.gz", &file));
  const std::vector<format_enable_t> list = game_list();
  for (const std::string& f : kit_carve_everywhere(list.data(), file, "d2s", kit_tiff_header())) ADD_FAILURE() << f;
}

// Test that a save declaring 1000 bytes inside longer data is cut to 1000,
// and one cut short keeps what was carved.
TEST(GameFixtureTest, DiabloSaveDeclaredSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = game_list();
  std::vector<uint8_t> image = d2s_save(1000, 1000);
  image.resize(4096, 0x66);
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 1000u);
  const std::vector<uint8_t> shorter(image.begin(), image.begin() + 512);
  const kit_carve_t s = kit_carve(list.data(), shorter, 0, 512);
  ASSERT_TRUE(s.recognised);
  EXPECT_EQ(s.final_size, 512u);
}

// Test that the open-ended saves and projects run to the next header.
TEST(GameFixtureTest, OpenEndsRunToNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = game_list();
  const struct {
    std::vector<uint8_t> head;
    const char* ext;
  } files[] = {{text_head("TESV_SAVEGAME"), "ess"},
               {text_head("FO4_SAVEGAME"), "fos"},
               {std::vector<uint8_t>({'G', 'A', 'P', 'P', 7, 2}), "gam"},
               {gmk_head(810), "gm81"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.ext);
    std::vector<uint8_t> image = with_filler(f.head, 3000);
    image.resize(4096, 0);
    const std::vector<uint8_t> t = kit_tiff_header();
    image.insert(image.end(), t.begin(), t.end());
    image.resize(8192, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, f.ext);
    EXPECT_EQ(c.final_size, 4096u);
  }
}

}  // namespace
