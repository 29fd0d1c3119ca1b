// The work folder's files: created exclusively and never through a link or
// reparse point planted at their names, a lock that one process holds at a
// time, and buffered writes that reach the file when flushed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/temp_stream.h"
#include "tests/support/carve_driver.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::wstring wide(const std::string& s) {
  std::wstring w;
  for (char c : s) w += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return w;
}
#endif

// Plants a link named `link` to `target`; false when the system refuses
// (Windows without the privilege for symbolic links).
bool plant_link(const std::string& target, const std::string& link, bool folder) {
#ifdef _WIN32
  // Some systems (Wine) answer success without making the link: it counts
  // only when something stands at the name afterwards.
  return CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) != 0 &&
         GetFileAttributesW(wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  (void)folder;
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

bool remove_folder(const std::string& path) {
#ifdef _WIN32
  return _rmdir(path.c_str()) == 0;
#else
  return rmdir(path.c_str()) == 0;
#endif
}

std::string read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!test_read_file(path, &bytes)) return "(missing)";
  return std::string(bytes.begin(), bytes.end());
}

// Test that a folder and a file are made only where nothing stood before.
TEST(TempStream, CreatedOnlyWhereNothingStood) {
  TempDir dir;
  const std::string folder = dir.file("work");
  EXPECT_EQ(temp_dir_create_exclusive(folder.c_str()), 0);
  EXPECT_NE(temp_dir_create_exclusive(folder.c_str()), 0);
  const std::string file = folder + "/f0000000.jpg";
  FILE* f = temp_stream_create(file.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(temp_stream_create(file.c_str()), nullptr);
  EXPECT_EQ(temp_stream_write_buffered(f, "abc", 3), 0);
  EXPECT_EQ(read_all(file), "");  // still in the buffer
  EXPECT_EQ(temp_stream_flush(f), 0);
  EXPECT_EQ(read_all(file), "abc");
  EXPECT_EQ(temp_stream_close(f), 0);
}

// Test that links planted at the names are never followed: neither a link
// to a folder at the work folder's name, nor a link to a file at a
// temporary file's name, nor a file inside a folder that is a link.
TEST(TempStream, PlantedLinksAreNotFollowed) {
  TempDir dir;
  const std::string victim_dir = dir.file("victim");
  ASSERT_EQ(temp_dir_create_exclusive(victim_dir.c_str()), 0);
  const std::string victim = victim_dir + "/keep.txt";
  ASSERT_TRUE(write_file(victim, "keep", 4));
  if (!plant_link(victim_dir, dir.file("work"), true)) GTEST_SKIP() << "this system does not make links here";
  EXPECT_NE(temp_dir_create_exclusive(dir.file("work").c_str()), 0);
  EXPECT_EQ(temp_stream_create((dir.file("work") + "/f0000000.jpg").c_str()), nullptr);
  const std::string own = dir.file("own");
  ASSERT_EQ(temp_dir_create_exclusive(own.c_str()), 0);
  if (!plant_link(victim, own + "/f0000001.jpg", false)) GTEST_SKIP() << "this system does not make file links here";
  EXPECT_EQ(temp_stream_create((own + "/f0000001.jpg").c_str()), nullptr);
  EXPECT_EQ(read_all(victim), "keep");
  EXPECT_EQ(count_entries(victim_dir), 1);
}

// Test that a stream shows and writes only its own file's bytes, although
// its write buffer may be one a closed stream gave back with another file's
// bytes still in it: read back through the stream and from the disk, each
// new file holds exactly what was written to it.
TEST(TempStream, ReusedBuffersCarryNoBytesOfEarlierFiles) {
  TempDir dir;
  const std::string folder = dir.file("work");
  ASSERT_EQ(temp_dir_create_exclusive(folder.c_str()), 0);
  // Two streams at once, each written past its buffer's size and read back,
  // so both buffers are full of the earlier files' bytes when given back.
  const std::string old_bytes(300 * 1024, 'A');
  FILE* earlier[2];
  for (int i = 0; i < 2; i++) {
    earlier[i] = temp_stream_create((folder + "/f000000" + std::to_string(i) + ".jpg").c_str());
    ASSERT_NE(earlier[i], nullptr);
    ASSERT_EQ(temp_stream_write_buffered(earlier[i], old_bytes.data(), old_bytes.size()), 0);
    ASSERT_EQ(temp_stream_seek(earlier[i], 1000, SEEK_SET), 0);
    std::vector<char> back(old_bytes.size());
    ASSERT_EQ(fread(back.data(), 1, back.size(), earlier[i]), old_bytes.size() - 1000);
  }
  for (FILE* f : earlier) EXPECT_EQ(temp_stream_close(f), 0);

  struct Case {
    const char* name;
    const char* bytes;
    bool read_back;  // through the stream before closing, else closed unflushed
  };
  const Case cases[] = {{"f0000002.jpg", "bb", true}, {"f0000003.jpg", "ccc", false}};
  FILE* later[2];
  for (int i = 0; i < 2; i++) {
    later[i] = temp_stream_create((folder + "/" + cases[i].name).c_str());
    ASSERT_NE(later[i], nullptr);
    ASSERT_EQ(temp_stream_write_buffered(later[i], cases[i].bytes, strlen(cases[i].bytes)), 0);
  }
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = folder + "/" + cases[i].name;
    if (cases[i].read_back) {
      ASSERT_EQ(temp_stream_flush(later[i]), 0);
      ASSERT_EQ(temp_stream_seek(later[i], 0, SEEK_SET), 0);
      char back[4096];
      const size_t got = fread(back, 1, sizeof(back), later[i]);
      EXPECT_EQ(std::string(back, got), cases[i].bytes);
      ASSERT_EQ(temp_stream_seek(later[i], 0, SEEK_END), 0);
      EXPECT_EQ(temp_stream_tell(later[i]), static_cast<int64_t>(strlen(cases[i].bytes)));
    }
    EXPECT_EQ(temp_stream_close(later[i]), 0);
    EXPECT_EQ(read_all(path), cases[i].bytes);
  }
}

// Test that files go into the folder that stands at their folder's name when
// they are made: after files were made in the work folder, a folder made
// anew at its name (a later run) receives the next ones, files are removed
// from it by name, and a link put at its name is refused.
TEST(TempStream, FilesFollowTheFolderNowAtTheirName) {
  TempDir dir;
  const std::string folder = dir.file("work");
  const std::string victim_dir = dir.file("victim");
  ASSERT_EQ(temp_dir_create_exclusive(victim_dir.c_str()), 0);
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    ASSERT_EQ(temp_dir_create_exclusive(folder.c_str()), 0);
    const std::string file = folder + "/f000000" + std::to_string(run) + ".jpg";
    FILE* f = temp_stream_create(file.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(temp_stream_write_buffered(f, "x", 1), 0);
    EXPECT_EQ(temp_stream_close(f), 0);
    EXPECT_EQ(read_all(file), "x");
    EXPECT_EQ(temp_stream_remove(file.c_str()), 0);
    EXPECT_EQ(count_entries(folder), 0);
    EXPECT_NE(temp_stream_remove(file.c_str()), 0);  // nothing left to remove
    ASSERT_TRUE(remove_folder(folder));
  }
  if (!plant_link(victim_dir, folder, true)) GTEST_SKIP() << "this system does not make links here";
  EXPECT_EQ(temp_stream_create((folder + "/f0000002.jpg").c_str()), nullptr);
  EXPECT_EQ(count_entries(victim_dir), 0);
}

#ifdef __linux__
// Number of this process's open descriptors on path (per /proc).
int handles_on(const std::string& path) {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(d)) {
    char target[4096];
    const ssize_t len = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof(target));
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) n++;
  }
  closedir(d);
  return n;
}

// Test that a folder whose files are made relative to it is let go of when
// released: no descriptor of the process keeps it busy afterwards.
TEST(TempStream, ReleasedFolderIsNoLongerHeld) {
  TempDir dir;
  const std::string folder = dir.file("work");
  ASSERT_EQ(temp_dir_create_exclusive(folder.c_str()), 0);
  FILE* f = temp_stream_create((folder + "/f0000000.jpg").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(temp_stream_close(f), 0);
  EXPECT_EQ(temp_stream_remove((folder + "/f0000000.jpg").c_str()), 0);
  temp_stream_release_folder();
  EXPECT_EQ(handles_on(folder), 0);
  // The next file takes the folder again.
  f = temp_stream_create((folder + "/f0000001.jpg").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(temp_stream_close(f), 0);
  EXPECT_EQ(read_all(folder + "/f0000001.jpg"), "");
  temp_stream_release_folder();
}
#endif

// Test that the work folder's lock is held by one taker at a time and can
// be taken again once released.
TEST(TempStream, LockIsHeldByOneAtATime) {
  TempDir dir;
  const std::string folder = dir.file("work");
  temp_work_lock_t* first = temp_work_lock(folder.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(temp_work_lock(folder.c_str()), nullptr);
  temp_work_unlock(first);
  temp_work_lock_t* again = temp_work_lock(folder.c_str());
  EXPECT_NE(again, nullptr);
  temp_work_unlock(again);
  EXPECT_EQ(count_entries(dir.path()), 0);  // the lock file goes with the lock
}

}  // namespace
