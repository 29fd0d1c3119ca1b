// Where the carving engine reports the files it names: the found-files list
// of the scan layer implements this, so the engine does not depend on that
// layer. Every call names its file by the group and number the engine gave
// it with its name, and the call that ends a file carries its final size
// and extension: nothing is read back from the file's name or path. Scan
// thread only.
#pragma once

#include <cstdint>

struct disk_dev_t;

// A named file of the run. The engine numbers the files of each group from
// 0 as it names them, so a list can keep file n of a group at index n.
struct found_file_t {
  uint32_t group;      // its group (a type_group_t), as it was named
  uint32_t number;     // its number in that group
  const char* name;    // its name without the folder ("f0000012.jpg"); borrowed for the call
  uint64_t file_time;  // seconds since 1970 from its content; 0 = unknown
};

class FoundFileSink {
 public:
  virtual ~FoundFileSink() = default;
  // One data block of the file in progress: length bytes at offset
  // (blocksize, or fewer for the short last block of a partition). The
  // file's first block makes its entry.
  virtual void AddBlock(const found_file_t& file, disk_dev_t* disk, uint32_t blocksize, uint64_t offset,
                        uint32_t length) = 0;
  // The file was kept: size is its final size (never more than its recorded
  // bytes) and ext the extension its name ends with now, with the dot ("":
  // the name has none, and the listed one stays). read_cut: it ended early
  // because its next block could not be read.
  virtual void KeepFile(const found_file_t& file, uint64_t size, const char* ext, bool read_cut) = 0;
  // The file was rejected by its own checks (final size 0). It stays listed,
  // marked as rejected, at its first size bytes: the blocks recorded past
  // them are none of it. A size of 0 takes it off the list.
  virtual void RejectFile(const found_file_t& file, uint64_t size) = 0;
};

// The sink of the current scan; null records nothing. Not owned.
void found_file_sink_set(FoundFileSink* sink);
FoundFileSink* found_file_sink_get();
