#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/renamers.h"
#include "tests/support/temp_dir.h"

namespace {

bool exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  fclose(f);
  return true;
}

std::vector<unsigned char> utf16(const char* text) {
  std::vector<unsigned char> out;
  for (const char* p = text; *p; p++) {
    out.push_back(static_cast<unsigned char>(*p));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

struct RenameRow {
  const char* name;
  const char* file;     // temporary file name, in the test folder
  const char* title;    // UTF-16 title text, or null for none
  const char* ext;      // new extension, or null
  int keep;
  int want_result;
  const char* want;     // expected file name afterwards
};

const RenameRow kRenameRows[] = {
    {"new extension", "f0000001.jpg", nullptr, "mpo", 0, 0, "f0000001.mpo"},
    {"keep old extension", "f0000002.tar.gz", nullptr, nullptr, 1, 0, "f0000002.gz"},
    {"drop extension", "f0000003.dat", nullptr, nullptr, 0, 0, "f0000003"},
    {"title and extension", "f0000004.mp3", "My Song!", "mp3", 0, 0, "f0000004_My_Song.mp3"},
    {"mostly punctuation title dropped", "f0000005.mp3", "a!!!?", "mp3", 0, 0, "f0000005.mp3"},
    {"path characters in a title", "f0000006.wma", "..evil/x:y", "wma", 0, 0, "f0000006_evil_x_y.wma"},
    {"extension with a slash refused", "f0000007.doc", nullptr, "../../x", 0, -1, "f0000007.doc"},
    {"extension with a dot refused", "f0000008.doc", nullptr, "a.b", 0, -1, "f0000008.doc"},
    {"extension too long refused", "f0000009.doc", nullptr, "abcdefghijklmnopq", 0, -1, "f0000009.doc"},
    {"extension of 16 taken", "f0000010.doc", nullptr, "abcdefghijklmnop", 0, 0, "f0000010.abcdefghijklmnop"},
};

// Test the base, title and extension rules, and that text from a file never
// moves the file out of its folder.
TEST(Renamers, Table) {
  for (const RenameRow& r : kRenameRows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    const std::string original = dir.file(r.file);
    ASSERT_TRUE(write_file(original, "x", 1));
    char path[kRenamePathSize];
    snprintf(path, sizeof(path), "%s", original.c_str());
    int result;
    if (r.title != nullptr) {
      const std::vector<unsigned char> title = utf16(r.title);
      result = rename_with_utf16_text(path, title.data(), static_cast<uint32_t>(title.size()), 0, r.ext, r.keep);
    } else {
      result = rename_with_text(path, nullptr, 0, 0, r.ext, r.keep);
    }
    EXPECT_EQ(result, r.want_result);
    EXPECT_EQ(std::string(path), dir.file(r.want));
    EXPECT_TRUE(exists(dir.file(r.want)));
    EXPECT_EQ(count_entries(dir.path()), 1);
  }
}

// Test that the title starts at its offset and stops at the buffer's end.
TEST(Renamers, TitleOffsetAndBounds) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("f0000001.ogg"), "x", 1));
  char path[kRenamePathSize];
  snprintf(path, sizeof(path), "%s", dir.file("f0000001.ogg").c_str());
  // "xxAbcdef" without a terminator; the title starts at unit 2 and the
  // buffer ends after "Abc".
  const std::vector<unsigned char> units = utf16("xxAbcdef");
  EXPECT_EQ(rename_with_utf16_text(path, units.data(), 10, 4, "ogg", 0), 0);
  EXPECT_EQ(std::string(path), dir.file("f0000001_Abc.ogg"));
  // An offset at or past the buffer's end gives no further title; the base
  // (up to the first dot) keeps the one given before.
  EXPECT_EQ(rename_with_utf16_text(path, units.data(), 10, 10, "oga", 0), 0);
  EXPECT_EQ(std::string(path), dir.file("f0000001_Abc.oga"));
}

// Test that a failed rename leaves path alone and answers -1.
TEST(Renamers, MissingFileFails) {
  TempDir dir;
  char path[kRenamePathSize];
  snprintf(path, sizeof(path), "%s", dir.file("f0000001.jpg").c_str());
  const std::string before = path;
  const std::vector<unsigned char> title = utf16("Title");
  EXPECT_EQ(rename_with_utf16_text(path, title.data(), static_cast<uint32_t>(title.size()), 0, "mpo", 0), -1);
  EXPECT_EQ(rename_with_text(path, nullptr, 0, 0, "mpo", 0), -1);
  EXPECT_EQ(std::string(path), before);
}

// Test that a dot in a folder name is not taken for the file's extension.
TEST(Renamers, DotInFolderName) {
  TempDir dir;
  const std::string folder = dir.file("a.b");
  ASSERT_TRUE(make_folder(folder));
  ASSERT_TRUE(write_file(folder + "/f0000001", "x", 1));
  char path[kRenamePathSize];
  snprintf(path, sizeof(path), "%s/f0000001", folder.c_str());
  EXPECT_EQ(rename_with_text(path, nullptr, 0, 0, "txt", 0), 0);
  EXPECT_EQ(std::string(path), folder + "/f0000001.txt");
  EXPECT_TRUE(exists(folder + "/f0000001.txt"));
}

TEST(Renamers, SafeExtension) {
  EXPECT_TRUE(is_safe_extension("jpg"));
  EXPECT_TRUE(is_safe_extension("tar-gz_2"));
  EXPECT_FALSE(is_safe_extension(""));
  EXPECT_FALSE(is_safe_extension(nullptr));
  EXPECT_FALSE(is_safe_extension("a b"));
  EXPECT_FALSE(is_safe_extension("a\\b"));
  EXPECT_FALSE(is_safe_extension("c:"));
}

}  // namespace
