// The found-files list: one entry per carved file that had a block written,
// with its name, size, time stamp and the source offsets of its data
// blocks. No carved data is kept; a ticked entry is rebuilt by reading its
// blocks from the source disk again.
//
// Threads: the scan thread adds blocks and ends files; the user-interface
// thread counts entries meanwhile (the vectors are guarded by
// the list's lock). After the scan the user interface, its thumbnail and
// preview workers and the recovery read entries; entries are shared
// (std::shared_ptr), so one that a worker holds outlives Clear, and each
// entry keeps its source disk alive. Each rebuild uses its own buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/carve/found_sink.h"

struct disk_dev_t;
class ScanHost;

// Bytes written between two progress reports of a rebuild.
constexpr uint64_t kRebuildProgressStep = 0xA00000;

constexpr size_t kFoundFileNameSize = 260;

class CFoundFile {
 public:
  CFoundFile(std::shared_ptr<disk_dev_t> disk, uint32_t chunk, const char* name, uint32_t group);
  ~CFoundFile();
  CFoundFile(const CFoundFile&) = delete;
  CFoundFile& operator=(const CFoundFile&) = delete;

  // How a rebuild ended: the file in place, cancelled, or failed on the
  // source (a read) or on the destination (creating, writing, closing or
  // naming the file).
  enum class RebuildEnd { kDone, kCancelled, kSourceFailed, kDestinationFailed };

  // Writes the file into folder (UTF-8 path) under `name` (CopyTo), `size`
  // bytes in all. done counts the bytes of the whole recovery (shared by its
  // files), total is the recovery's total for progress reports. Returns true
  // only when the complete file is in place; on a failed read or write, or a
  // cancel, the partial file is deleted and the result is false. The file is
  // written under a ".part" name and renamed when complete, so a partial
  // file never carries the final name. *end, when given, says how it ended.
  bool Rebuild(const char* folder, uint64_t& done, uint64_t total, RebuildEnd* end = nullptr);

  // Writes the file's `size` bytes, as ReadPieces reads them, into a new
  // file at path (UTF-8); piece_written hears of each piece written and
  // returns false to stop (kCancelled). A copy that did not end kDone is
  // deleted. The recovery and the preview both write a found file this way.
  RebuildEnd CopyTo(const std::string& path, const std::function<bool(uint32_t n)>& piece_written) const;

  // How ReadPieces ended.
  enum class ReadEnd { kComplete, kStopped, kReadFailed };
  // The one reader of a found file's bytes: reads its first min(limit, size)
  // bytes from the source (the recorded blocks in order, then on from the
  // last one; a file that reaches the disk's end ends there) and hands them
  // to sink, which returns false to stop. Blocks that follow each other on
  // the source are read together, up to a megabyte per read, so each piece
  // holds one read. A recovery, a thumbnail and a preview read this way;
  // the caller keeps other readers of the same disk out meanwhile.
  ReadEnd ReadPieces(uint64_t limit, const std::function<bool(const uint8_t* data, uint32_t n)>& sink) const;

  std::shared_ptr<disk_dev_t> disk;  // source; an entry without one is skipped by every user
  uint32_t chunk;                    // bytes of the file each recorded block holds: the run's block size
  char name[kFoundFileNameSize];     // "f0000012.jpg"; a kept file's extension may change
  uint64_t size;                     // recorded bytes, then a kept file's final size
  std::vector<uint64_t> blocks;      // source offsets of the data blocks, in carving order
  std::shared_ptr<void> thumb;       // thumbnail data, filled by the thumbnail worker
  uint8_t selected;                  // ticked in the list (user interface)
  uint64_t file_time;                // seconds since 1970 from the content; 0 = unknown
  std::atomic<uint32_t> cancel;      // set by the user interface to stop a rebuild
  uint32_t has_thumb;                // thumbnail present (user interface)
  uint32_t type_group;               // group of the vector it is in
  // 1 when the scan ended the file early because its next block could not
  // be read: it holds what could be read, and is not a whole file.
  uint32_t read_cut;
  // 1 when its own checks rejected it: listed as carved, without the empty
  // blocks that followed its data, and not a whole file as its format
  // defines one (damaged, cut, or no file of its format at all).
  uint32_t rejected;
  // Not owned: the host of the recovery that rebuilds the file, shown the
  // recovery's percentage as the rebuild goes on; null = none.
  ScanHost* progress_host;
};

class CFoundFileList : public FoundFileSink {
 public:
  CFoundFileList() = default;
  ~CFoundFileList() override;

  // The disk that the coming scan reads, shared with every entry made from
  // it. Blocks reported for another disk make entries that do not own it.
  void SetSourceDisk(std::shared_ptr<disk_dev_t> disk);

  // Records one data block of the named file in progress: entry n of its
  // group's vector for the file numbered n, made with its first block.
  void AddBlock(const found_file_t& file, disk_dev_t* disk, uint32_t blocksize, uint64_t offset,
                uint32_t length) override;
  // Gives a kept file's entry its final size (the block offsets past it
  // dropped) and extension, and marks it when it was cut at an unreadable
  // area; a file without an entry is left.
  void KeepFile(const found_file_t& file, uint64_t size, const char* ext, bool read_cut) override;
  // Marks a rejected file's entry and cuts it to size bytes (its block
  // offsets past them dropped). Size 0 takes it off the list: its slot
  // becomes an entry without a disk (which every user skips), so later
  // files keep the index of their number.
  void RejectFile(const found_file_t& file, uint64_t size) override;

  // Entries with a source disk in the mask's groups (GROUP_ALL: all).
  uint32_t Count(uint32_t mask);
  // Drops every entry (entries still held elsewhere live on).
  void Clear();

  // Copies of a group's vector and one entry, taken under the lock.
  std::vector<std::shared_ptr<CFoundFile>> Snapshot(uint32_t group);
  std::shared_ptr<CFoundFile> Entry(uint32_t group, size_t index);

  std::vector<std::shared_ptr<CFoundFile>> picture_files;
  std::vector<std::shared_ptr<CFoundFile>> music_files;
  std::vector<std::shared_ptr<CFoundFile>> video_files;
  std::vector<std::shared_ptr<CFoundFile>> other_files;

 private:
  std::vector<std::shared_ptr<CFoundFile>>& Group(uint32_t group);
  // The slot of the file's listed entry; null when it has none, or its
  // entry has no disk (a gap or a dropped file). lock_ held.
  std::shared_ptr<CFoundFile>* ListedSlot(const found_file_t& file);

  std::mutex lock_;
  std::shared_ptr<disk_dev_t> source_;
  std::shared_ptr<CFoundFile> empty_slot_;  // the slot of every file taken off
};

// The process-wide list, created when missing; it becomes the engine's
// found-file sink.
CFoundFileList* GetFoundFileList();
// Destroys it (the scan context's destructor); the engine's sink is reset.
void DestroyFoundFileList();

// A shared disk record that calls the record's release when the last owner
// lets go.
std::shared_ptr<disk_dev_t> share_disk(disk_dev_t* disk);
