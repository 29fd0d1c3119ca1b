// Archives end to end: real and layout-built archives copied one after
// another into FAT images with 512- and 4096-byte clusters are carved as a
// scan does, rebuilt from the image and compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

// Test that every archive between the others comes back byte-exact under
// its own extension, and nothing else is listed.
TEST(ArchivesFatTest, ArchivesAmongOtherFilesComeBackExact) {
  const char* fixtures[] = {
      "p7zip_lzma2.7z", "crafted_rar4_stored.rar", "gcab_mszip.cab",   "crafted_rar5_stored.rar",
      "arj_two.arj",    "chmcmd_help.chm",         "par2_index.par2",  "xz_crc32_random.xz",
      "par2_volume.par2", "crafted_ace_stored.ace", "p7zip_store.7z",
  };
  std::vector<e2e_file_t> files;
  int n = 0;
  for (const char* fx : fixtures) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/archives/") + fx + ".gz", &f.bytes)) << fx;
    const std::string base(fx);
    f.name = "A" + std::to_string(n++) + base.substr(base.rfind('.'));
    files.push_back(f);
  }
  const std::vector<format_enable_t> list =
      kit_enable_list({&format_7z, &format_ace, &format_arj, &format_cab, &format_chm, &format_rar, &format_xz,
                       &format_par2, &format_gz, &format_tar, &format_bz2});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    std::string listed;
    for (const std::string& l : r.listed) listed += l + "\n";
    SCOPED_TRACE("block size " + std::to_string(r.blocksize) + ", listed:\n" + listed);
    for (size_t i = 0; i < files.size(); i++) EXPECT_FALSE(r.matched[i].empty()) << fixtures[i] << " not rebuilt exactly";
    EXPECT_EQ(r.listed.size(), files.size());
  }
}

}  // namespace
