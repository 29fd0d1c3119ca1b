// The database modules end to end: real SQLite databases (several page
// sizes, one left in WAL mode), binary property lists and dBase tables in
// FAT images with 512- and 4096-byte clusters are found by a real scan,
// rebuilt from the image and compared byte for byte with the originals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

// Test that every database comes back byte-exact under its own extension,
// and nothing else is listed.
TEST(DatabasesFatTest, RealFilesComeBackExact) {
  const char* fixtures[] = {
      "sqlite3_page512.sqlite.gz", "sqlite3_page1024.sqlite.gz", "sqlite3_page4096.sqlite.gz",
      "sqlite3_page65536.sqlite.gz", "sqlite3_wal.sqlite.gz",    "plistlib_small.plist.gz",
      "plistlib_nested.plist.gz",  "plistlib_big.plist.gz",      "shapelib_2rec.dbf.gz",
      "shapelib_400rec.dbf.gz",    "shapelib_1500rec.dbf.gz",
  };
  std::vector<e2e_file_t> files;
  int n = 0;
  for (const char* fx : fixtures) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/databases/") + fx, &f.bytes)) << fx;
    std::string base(fx);
    base = base.substr(0, base.size() - 3);  // without ".gz"
    std::string ext = base.substr(base.rfind('.'));
    if (ext.size() > 4) ext = ext.substr(0, 4);  // 8.3 names
    f.name = "D" + std::to_string(n++) + ext;
    files.push_back(f);
  }
  const std::vector<format_enable_t> list = kit_enable_list({&format_sqlite, &format_plist, &format_dbf});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    std::string listed;
    for (const std::string& l : r.listed) listed += l + "\n";
    SCOPED_TRACE("block size " + std::to_string(r.blocksize) + ", listed:\n" + listed);
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_FALSE(r.matched[i].empty()) << fixtures[i] << " not rebuilt exactly";
    }
    EXPECT_EQ(r.listed.size(), files.size());
  }
}

}  // namespace
