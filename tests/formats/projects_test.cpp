// Music and video project files: FastTracker modules, Magic Lantern video
// (main files and continuation chunks), Yamaha YSFC files and the files cut
// at their end marks carve to their exact length; the files whose end no
// field gives run to the next header; header rules by table; an XM module
// whose samples run past the kept bytes is rejected.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/log.h"
#include "formats/file_mlv.h"
#include "formats/file_xm.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> file;
  EXPECT_TRUE(kit_read_fixture("formats/projects/" + name, &file)) << name;
  return file;
}

std::vector<format_enable_t> project_list() {
  return kit_enable_list({&format_lso, &format_mlv, &format_mpl, &format_msa, &format_mus, &format_ptb, &format_ptf,
                          &format_ses, &format_sib, &format_tg, &format_tivo, &format_vdj, &format_veg,
                          &format_wee, &format_x4a, &format_xm, &format_tif});
}

struct SizedFile {
  const char* file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one otherwise
};

const SizedFile kSizedFiles[] = {
    {"xm_two_instruments.xm.gz", "xm", true},   {"xm_no_samples.xm.gz", "xm", false},
    {"mlv_main.mlv.gz", "mlv", true},           {"mlv_chunk3.M03.gz", "M03", false},
    {"ysfc_all.x4a.gz", "x4a", true},           {"ysfc_song.x4s.gz", "x4s", false},
    {"tivo_recording.TiVo.gz", "TiVo", false},  {"finale_score.mus.gz", "mus", false},
    {"weecast.wee.gz", "wee", false},           {"logic_song.lso.gz", "lso", false},
    {"vegas_project.veg.gz", "veg", true},      {"mensura.msa.gz", "msa", false},
    {"ffmpeg_pcm.w64.gz", "w64", true},
};

class ProjectSizedFileTest : public ::testing::TestWithParam<SizedFile> {};

// Test that each file whose end its fields or its end mark give carves to
// its exact length and bytes at 512, 4096 and 65536-byte blocks.
TEST_P(ProjectSizedFileTest, CarvesToItsExactLength) {
  ScopedLogMute mute;
  const SizedFile& r = GetParam();
  const std::vector<uint8_t> file = Fixture(r.file);
  ASSERT_FALSE(file.empty());
  const std::vector<format_enable_t> list = project_list();
  const std::vector<std::string> failures = r.everywhere
                                                ? kit_carve_everywhere(list.data(), file, r.ext, kit_tiff_header())
                                                : kit_carve_block_sizes(list.data(), file, r.ext, kit_tiff_header());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Files, ProjectSizedFileTest, ::testing::ValuesIn(kSizedFiles),
                         [](const ::testing::TestParamInfo<SizedFile>& info) { return kit_test_name(info.param.file); });

// Test that files whose end no field gives are recognised under their
// extension and kept up to the next header.
TEST(ProjectsTest, HeaderOnlyFilesRunToTheNextHeader) {
  ScopedLogMute mute;
  const struct {
    const char* file;
    const char* ext;
  } rows[] = {
      {"ptf_session.ptf.gz", "ptf"}, {"ptx_session.ptx.gz", "ptx"}, {"powertab.ptb.gz", "ptb"},
      {"tuxguitar.tg.gz", "tg"},     {"virtualdj.vdj.gz", "vdj"},   {"sibelius.sib.gz", "sib"},
      {"cooledit.ses.gz", "ses"},    {"avchd_playlist.mpl.gz", "mpl"},
  };
  const std::vector<format_enable_t> list = project_list();
  for (const auto& r : rows)
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.file) + " " + std::to_string(bs));
      std::vector<uint8_t> image = Fixture(r.file);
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

// One header-check case: the block, and the extension taken (null:
// refused).
struct HeaderRow {
  const char* name;
  std::vector<uint8_t> block;
  const char* ext;
};

std::vector<uint8_t> with(std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> bytes) {
  if (b.size() < at + bytes.size()) b.resize(at + bytes.size(), 0);
  for (uint8_t x : bytes) b[at++] = x;
  return b;
}

std::vector<uint8_t> text_at(std::vector<uint8_t> b, size_t at, const char* text) {
  if (b.size() < at + strlen(text)) b.resize(at + strlen(text), 0);
  memcpy(&b[at], text, strlen(text));
  return b;
}

// Test the header rules of each format against the first block the
// signature nominates.
TEST(ProjectsTest, HeaderRules) {
  const std::vector<uint8_t> mlv = Fixture("mlv_main.mlv.gz");
  const std::vector<uint8_t> xm = Fixture("xm_two_instruments.xm.gz");
  const std::vector<uint8_t> x4a = Fixture("ysfc_all.x4a.gz");
  const std::vector<uint8_t> ptx = Fixture("ptx_session.ptx.gz");
  const std::vector<uint8_t> ptb = Fixture("powertab.ptb.gz");
  const std::vector<uint8_t> veg = Fixture("vegas_project.veg.gz");
  const std::vector<uint8_t> msa = Fixture("mensura.msa.gz");
  const std::vector<uint8_t> wee = Fixture("weecast.wee.gz");
  const std::vector<uint8_t> tivo = Fixture("tivo_recording.TiVo.gz");
  const std::vector<HeaderRow> rows = {
      {"mlv main file", mlv, "mlv"},
      {"mlv header size 51", with(mlv, 4, {51, 0, 0, 0}), nullptr},
      {"mlv number above count", with(mlv, 24, {3, 0, 2, 0}), nullptr},
      {"mlv number equal to count", with(mlv, 24, {2, 0, 2, 0}), nullptr},
      {"mlv continuation", with(mlv, 24, {3, 0, 0, 0}), "mlv"},
      {"mlv first of none", with(mlv, 24, {0, 0, 0, 0}), "mlv"},
      {"xm", xm, "xm"},
      {"xm without 0x1A", with(xm, 37, {0x20}), nullptr},
      {"x4a ALL", x4a, "x4a"},
      {"x4a SONG", text_at(x4a, 6, "SONG"), "x4s"},
      {"x4a PATTERN", text_at(x4a, 6, "PATTERN"), "x4p"},
      {"x4a ARPEGGIO", text_at(x4a, 6, "ARPEGGIO"), "x4g"},
      {"x4a other kind", text_at(x4a, 6, "VOICE"), "x4a"},
      {"x4a other version", text_at(x4a, 16, "Ver 02.0"), nullptr},
      {"ptx", ptx, "ptx"},
      {"ptx without Pro Tools", text_at(ptx, 45, "Pro Tool5"), nullptr},
      {"ptf kind 2", with(ptx, 18, {2}), nullptr},
      {"ptb version 4", ptb, "ptb"},
      {"ptb version 0", with(ptb, 4, {0, 0}), nullptr},
      {"ptb version 5", with(ptb, 4, {5, 0}), nullptr},
      {"veg", veg, "veg"},
      {"veg size 19", with(veg, 16, {19, 0, 0, 0}), nullptr},
      {"msa", msa, "msa"},
      {"msa without at sign", with(msa, 19, {0x41}), nullptr},
      {"wee", wee, "wee"},
      {"wee without line feed", with(wee, 26, {' '}), nullptr},
      {"TiVo", tivo, "TiVo"},
      {"TiVo without XML", text_at(tivo, 28, "<?XML "), nullptr},
  };
  const std::vector<format_enable_t> list = project_list();
  for (const HeaderRow& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> image = r.block;
    image.resize((image.size() + 511) / 512 * 512 + 512, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    if (r.ext == nullptr) {
      EXPECT_FALSE(c.recognised);
    } else {
      ASSERT_TRUE(c.recognised);
      // A continuation takes its number as extension (its own test).
      if (strcmp(r.name, "mlv continuation") != 0) {
        EXPECT_EQ(c.ext, r.ext);
      }
    }
  }
}

// Test that the size of a "riff." file is read whole, 64 bits: a Wave64
// recording past 4 GiB, carved only in part here, keeps every carved byte
// instead of being cut where the size's low 32 bits point.
TEST(ProjectsTest, SonyRiffSizeIs64Bits) {
  ScopedLogMute mute;
  std::vector<uint8_t> file = Fixture("ffmpeg_pcm.w64.gz");
  ASSERT_GT(file.size(), 40u);
  const uint64_t declared = (uint64_t{1} << 32) + file.size();
  for (int i = 0; i < 8; i++) file[16 + i] = static_cast<uint8_t>(declared >> (8 * i));
  std::vector<uint8_t> image = file;
  const std::vector<uint8_t> more = kit_random_bytes(16 * 512, 5);
  image.insert(image.end(), more.begin(), more.end());
  image.resize((image.size() + 511) / 512 * 512, 0);
  const std::vector<format_enable_t> list = project_list();
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.ext, "w64");
  EXPECT_EQ(c.final_size, image.size());
}

// Test that a continuation chunk with file number 3 and count 0 is walked
// to its last block like a main file, and named M03.
TEST(ProjectsTest, MlvContinuationIsWalkedAndRenamed) {
  ScopedLogMute mute;
  const std::vector<uint8_t> chunk = Fixture("mlv_chunk3.M03.gz");
  const std::vector<format_enable_t> list = project_list();
  std::vector<uint8_t> image = chunk;
  const std::vector<uint8_t> r = kit_random_bytes(8192, 99);
  image.insert(image.end(), r.begin(), r.end());
  const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.ext, "M03");
  EXPECT_EQ(c.final_size, chunk.size());
}

// Test that the last MLV block cut short by the end of the kept bytes is
// not counted, and that a walk that stops within the first block rejects
// the file.
TEST(ProjectsTest, MlvFinalSize) {
  ScopedLogMute mute;
  const std::vector<uint8_t> mlv = Fixture("mlv_main.mlv.gz");
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.blocksize = 512;
  fr.file_check = final_size_mlv;
  // Header, RAWI and two of three frames, then half of the third.
  size_t third = 52;
  for (int block = 0; block < 3; block++)
    third += static_cast<size_t>(mlv[third + 4]) | static_cast<size_t>(mlv[third + 5]) << 8 |
             static_cast<size_t>(mlv[third + 6]) << 16;
  std::vector<uint8_t> cut(mlv.begin(), mlv.begin() + static_cast<long>(third + 20000));
  EXPECT_EQ(kit_final_size(fr, cut), third);
  fr.blocksize = 65536;
  std::vector<uint8_t> small(mlv.begin(), mlv.begin() + 52 + 196 + 1000);
  EXPECT_EQ(kit_final_size(fr, small), 0u) << "the walk stops inside the first block";
}

// An XM module built from its published layout: one instrument with the
// given sample lengths, and their data unless with_data is false.
std::vector<uint8_t> xm_module(std::initializer_list<uint32_t> samples, bool with_data = true) {
  std::vector<uint8_t> b(336, 0);
  memcpy(b.data(), "Extended Module: ", 17);
  b[37] = 0x1A;
  b[58] = 0x04;
  b[59] = 0x01;
  b[60] = 0x14;  // header size 276
  b[61] = 0x01;
  b[70] = 1;  // one pattern
  b[72] = 1;  // one instrument
  for (uint8_t x : {9, 0, 0, 0, 0, 64, 0, 4, 0, 0x80, 0x80, 0x80, 0x80}) b.push_back(x);
  std::vector<uint8_t> instrument(263, 0);
  instrument[0] = 0x07;  // 263
  instrument[1] = 0x01;
  instrument[27] = static_cast<uint8_t>(samples.size());
  b.insert(b.end(), instrument.begin(), instrument.end());
  for (uint32_t length : samples) {
    std::vector<uint8_t> head(40, 0);
    for (int k = 0; k < 4; k++) head[k] = static_cast<uint8_t>(length >> (8 * k));
    b.insert(b.end(), head.begin(), head.end());
  }
  if (with_data)
    for (uint32_t length : samples) b.resize(b.size() + length, 0x11);
  return b;
}

// Test the XM measure: an instrument of three samples counts its head,
// three sample heads and the three lengths; a module whose sample data
// runs past the kept bytes, or whose pattern head is not 9 bytes, is
// rejected.
TEST(ProjectsTest, XmFinalSize) {
  ScopedLogMute mute;
  file_recovery fr;
  file_recovery_clear(&fr);
  fr.blocksize = 512;
  fr.file_check = final_size_xm;
  const std::vector<uint8_t> three = xm_module({100, 2000, 33});
  ASSERT_EQ(three.size(), 336u + 13 + 263 + 3 * 40 + 100 + 2000 + 33);
  std::vector<uint8_t> kept = three;
  kept.resize(kept.size() + 700, 0x5A);
  EXPECT_EQ(kit_final_size(fr, kept), three.size());
  std::vector<uint8_t> cut(three.begin(), three.end() - 1);
  EXPECT_EQ(kit_final_size(fr, cut), 0u) << "the last sample's data lies past the kept bytes";
  std::vector<uint8_t> bad_pattern = three;
  bad_pattern[336] = 8;
  EXPECT_EQ(kit_final_size(fr, bad_pattern), 0u);
  std::vector<uint8_t> bad_instrument = three;
  bad_instrument[336 + 13] = 0x08;  // 264 with samples
  EXPECT_EQ(kit_final_size(fr, bad_instrument), 0u);
  std::vector<uint8_t> huge = xm_module({0xFFFFFFF0u}, false);
  huge.resize(4096, 0);
  EXPECT_EQ(kit_final_size(fr, huge), 0u) << "a sample length past the end is a failed seek";
}

// Test that files cut at an end mark are rejected without it, and that the
// x4a size never passes the kept bytes.
TEST(ProjectsTest, DamagedFiles) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = project_list();
  struct Row {
    const char* file;
    size_t keep;  // bytes of the file kept before zeros
    uint64_t size;
  };
  const std::vector<uint8_t> mus = Fixture("finale_score.mus.gz");
  const std::vector<uint8_t> lso = Fixture("logic_song.lso.gz");
  const std::vector<uint8_t> x4a = Fixture("ysfc_all.x4a.gz");
  const Row rows[] = {
      {"finale_score.mus.gz", mus.size() - 2, 0},
      {"logic_song.lso.gz", lso.size() - 71, 0},
      {"ysfc_all.x4a.gz", 8192, 8192},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::vector<uint8_t> image = Fixture(r.file);
    image.resize(r.keep);
    image.resize((image.size() + 511) / 512 * 512, 0);
    std::vector<uint8_t> next = kit_tiff_header();
    next.resize(512, 0);
    image.insert(image.end(), next.begin(), next.end());
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, r.size);
  }
}

}  // namespace
