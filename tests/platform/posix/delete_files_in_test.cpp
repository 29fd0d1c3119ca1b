// The preview-folder clean-up removes links inside the folder as links: what
// they point at, outside the folder, is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/os/os.h"
#include "tests/support/temp_dir.h"

namespace {

// lstat looks at a link itself rather than what it points at, so a link still inside the folder
// counts as present even if its target is gone.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

void Touch(const std::string& p) { std::ofstream(p) << "x"; }

TEST(DeleteFilesIn, LinksGoAsLinksAndTheirTargetsStay) {
  const TempDir base;
  const std::string folder = base.file("RecoverPreView");
  const std::string outside = base.file("outside");
  mkdir(folder.c_str(), 0700);
  mkdir(outside.c_str(), 0700);
  Touch(outside + "/photo.jpg");
  Touch(folder + "/preview.jpg");
  ASSERT_EQ(symlink((outside + "/photo.jpg").c_str(), (folder + "/file_link").c_str()), 0);
  // A link to a folder: a clean-up that followed it would empty outside and delete photo.jpg,
  // which the checks below would catch.
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/dir_link").c_str()), 0);

  os_delete_files_in(folder);

  // Since the folder held only plain files and links, the clean-up is expected to remove the
  // folder itself too.
  EXPECT_FALSE(Exists(folder)) << "plain files and links only: the folder goes";
  EXPECT_TRUE(Exists(outside + "/photo.jpg")) << "a link's target was deleted";
  EXPECT_TRUE(Exists(outside));
}

}  // namespace
