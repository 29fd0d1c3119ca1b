// The one temporary folder of the tests: a fresh, empty folder under the
// system's temporary folder, made when the object is constructed and
// removed with all it holds when it goes away. Its name is unique across
// threads and processes (it is ours only because we created it). The
// removal never follows a symbolic link, junction or other reparse point: a
// link inside the folder is removed as a link, and what it points at is
// left alone. Paths use the system's separator (a backslash on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  // The same folder made in parent instead (a folder path, with or without
  // a trailing separator), for tests that need one outside the temporary
  // folder.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // A name inside the folder: path(), the separator, name.
  std::string file(const std::string& name) const;

 private:
  std::string leaf_;
  std::string path_;
};

// Writes bytes to a new file (replacing one that is there); false on failure.
bool write_file(const std::string& path, const void* data, size_t size);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Number of entries in a folder (not recursive); -1 when it cannot be listed.
int count_entries(const std::string& folder);
// Makes a folder and any missing parents; true when the folder is there.
bool make_folder(const std::string& path);

// Gives the process a temporary folder of its own for as long as the
// object lives: a fresh TempDir under the inherited temporary folder becomes
// TMPDIR (TEMP and TMP on Windows, where the system's temporary path reads
// them), so whatever the code under test puts into "the system temporary
// folder" (the scan's fixed-name work folder and its lock, the settings
// file, the preview folder) belongs to this program alone, and programs
// that start from it (a stand-in formatter, a viewer) inherit it. Test
// programs run side by side, beside other copies of the suite and beside
// real scans on the same machine; test_main makes one before any test runs.
class ProcessTempFolder {
 public:
  ProcessTempFolder();
  ~ProcessTempFolder();
  ProcessTempFolder(const ProcessTempFolder&) = delete;
  ProcessTempFolder& operator=(const ProcessTempFolder&) = delete;
  const std::string& path() const { return folder_.path(); }

 private:
  TempDir folder_;  // made under the temporary folder inherited at start
};

// A folder of this process's own for short-lived files, made at its first
// use and removed with the process's temporary folder. Helpers that make and
// drop a file thousands of times (the format kit's carves and final-size
// checks) put their files here rather than in a folder each: under Wine
// every folder made, listed and removed is a round trip to the one server
// that all test programs of a run share, and a loaded machine makes each
// trip slow.
const std::string& scratch_folder();

// A new, empty file opened "w+b" in scratch_folder(), removed
// when it is closed: what tmpfile() promises. tmpfile() itself is not used:
// the Windows runtime picks its name and then opens it without asking for a
// new file, so two test programs running side by side can be handed the same
// file (and on Windows it may write to the drive's root). Null on failure.
FILE* scratch_file();
