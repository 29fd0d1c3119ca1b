// Where the carving engine reports the blocks of numbered files: the
// found-files list of the scan layer implements this, so the engine does not
// depend on that layer. Scan thread only.
#pragma once

#include <cstdint>

struct disk_dev_t;
struct file_recovery;
struct scan_params_t;

class FoundFileSink {
 public:
  virtual ~FoundFileSink() = default;
  // One data block of the named file in progress: length bytes at offset
  // (blocksize, or fewer for the short last block of a partition).
  virtual void AddBlock(disk_dev_t* disk, uint32_t blocksize, uint64_t offset, uint32_t length,
                        const file_recovery* fr) = 0;
  // Applies the pending last-file record of params, if any.
  virtual void ApplyLastFile(scan_params_t* params) = 0;
  // The named file in progress was rejected by its own checks (final size
  // 0). It stays listed, marked as rejected, at its first size bytes: the
  // blocks recorded past them are none of it. A size of 0 takes it off the
  // list.
  virtual void RejectFile(const file_recovery* fr, uint64_t size) = 0;
  // The file in progress ends early: its next block could not be read. Its
  // entry is marked as cut at an unreadable area.
  virtual void MarkReadCut(const file_recovery* fr) = 0;
};

// The sink of the current scan; null records nothing. Not owned.
void found_file_sink_set(FoundFileSink* sink);
FoundFileSink* found_file_sink_get();
