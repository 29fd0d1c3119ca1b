// Graphics and publishing files end to end: DjVu documents, TeX DVI pages,
// Debian's colour profiles, metafiles, an InDesign document and a brush file
// are copied into FAT images by mkfs.fat and mcopy with random binary files
// between them, carved as a scan does, rebuilt from the image and compared
// byte for byte with the originals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

const char* const kFiles[] = {
    "cjb2_bilevel.djvu.gz", "djvm_bundled.djvu.gz",       "initex_pages.dvi.gz",       "initex_one_page.dvi.gz",
    "debian_sRGB.icc.gz",   "debian_Gray.icc.gz",         "debian_CineonLog_M.icc.gz", "layout_bitmap.emf.gz",
    "layout_lines.emf.gz",  "layout_two_streams.indd.gz", "layout_brushes.abr.gz",
};

// Test that every file comes back whole from FAT images of 512 and 4096-byte
// clusters, and that the binary files between them are not kept.
TEST(GraphicsFatTest, FilesComeBackWhole) {
  std::vector<e2e_file_t> files;
  int n = 0;
  for (const char* fixture : kFiles) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/graphics/") + fixture, &f.bytes)) << fixture;
    f.name = "G" + std::to_string(n++) + ".DAT";
    files.push_back(f);
    e2e_file_t b;
    b.name = "B" + std::to_string(n++) + ".BIN";
    b.bytes = kit_random_bytes(900 + 53 * static_cast<size_t>(n), 140 + static_cast<uint32_t>(n));
    files.push_back(b);
  }
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_abr, &format_djv, &format_dvi, &format_emf, &format_icc, &format_indd});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    for (size_t i = 0; i < files.size(); i++) {
      if (files[i].name[0] == 'B') {
        EXPECT_TRUE(r.matched[i].empty()) << files[i].name << " (binary) was kept";
        continue;
      }
      EXPECT_FALSE(r.matched[i].empty()) << kFiles[i / 2] << " not rebuilt exactly (block size " << r.blocksize << ")";
    }
  }
}

}  // namespace
