// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes away.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes bytes to a new file; false on failure.
bool write_file(const std::string& path, const void* data, size_t size);
// Number of entries in a folder (not recursive); -1 when it cannot be listed.
int count_entries(const std::string& folder);
// Creates one folder; 0 on success.
int mkdir_for_test(const std::string& path);
