// Where the bytes of a Linux device, file or folder really lie, read from
// the kernel's own tables (/sys/dev/block, /proc/self/mountinfo): what a
// scan of a device or image reads, and what files written into a folder can
// land on. A partition lies on its whole disk at its start, a loop device on
// its backing file at its offset (and so, when written, on the device that
// holds that file), a mapped device (LVM, dm-crypt, md) on what it is built
// from. Two such answers that share bytes mean a folder lies on a source.
//
// The same tables answer on Linux itself and, read through Wine's view of
// the Unix root, under Wine; a view says how they are read.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a view knows of a Unix path (symbolic links followed).
struct storage_node_t {
  bool regular = false;
  bool block = false;
  // The device of the file system that holds it, (major << 32) | minor;
  // unknown when dev_known is false.
  bool dev_known = false;
  uint64_t dev = 0;
  // Without it: the devices it may lie on, every one of them possible (a
  // view that can only narrow it down); empty when nothing is known.
  std::vector<uint64_t> dev_candidates;
  uint64_t ino = 0;
  uint64_t rdev = 0;  // a block device's own number, same encoding
  uint64_t size = 0;  // a regular file's length
};

// How the tables are read.
class storage_view_t {
 public:
  virtual ~storage_view_t() = default;
  virtual bool read_text(const std::string& path, std::string* text) = 0;
  // The path with every link resolved (as realpath); false when it does not
  // resolve.
  virtual bool real_path(const std::string& path, std::string* resolved) = 0;
  // False when the path names nothing.
  virtual bool identify(const std::string& path, storage_node_t* node) = 0;
  virtual bool list_dir(const std::string& path, std::vector<std::string>* names) = 0;
};

// A stretch of bytes: of a disk (a block device that rests on nothing
// further) or of a file.
struct storage_extent_t {
  bool file = false;
  uint64_t dev = 0;   // the disk, or the device of the file's file system
  bool dev_known = true;
  uint64_t ino = 0;   // a file's inode
  std::string path;   // a file's resolved path (under Wine: its identity)
  uint64_t offset = 0;
  uint64_t length = UINT64_MAX;  // to the end
};

// Whether files written into a folder can reach a source's bytes.
enum storage_proof_t : uint32_t {
  STORAGE_OFF_SOURCE = 0,  // proven apart
  STORAGE_ON_SOURCE = 1,   // they share bytes
  STORAGE_NOT_PROVEN = 2,  // the tables do not tell
};

// The bytes a scan of source (a block device or an image file) reads at
// [offset, offset + length). False when the source names nothing on this
// system (no storage of it holds those bytes); *known false when it names
// something the tables do not explain.
bool storage_read_reach(storage_view_t& view, const std::string& source, uint64_t offset, uint64_t length,
                        std::vector<storage_extent_t>* out, bool* known);

// The bytes that a file written into folder may land on. False when the
// tables do not tell.
bool storage_write_reach(storage_view_t& view, const std::string& folder, std::vector<storage_extent_t>* out);

// Whether two stretches share bytes. File identity: the same inode on the
// same device, or under Wine (where the device of a file is not always
// known) the same resolved path or the same inode and length.
bool storage_extents_overlap(const storage_extent_t& a, const storage_extent_t& b);

// The whole question for a folder and the source a scan reads.
storage_proof_t storage_folder_off_source(storage_view_t& view, const std::string& folder, const std::string& source,
                                          uint64_t offset, uint64_t length);

// The device of the file system mounted innermost over a resolved path, as
// the mount table gives it (for a view that cannot ask the path itself).
bool storage_mount_dev(storage_view_t& view, const std::string& resolved, uint64_t* dev);

// The mount table's rows as far as a view needs them: the device and the
// place of each mounted file system, and whether it keeps its files in
// memory (writes there reach no disk).
struct storage_mount_t {
  uint64_t dev;
  std::string point;
  bool memory;
};
std::vector<storage_mount_t> storage_mounts(storage_view_t& view);

// Device numbers as the tables write them ("MAJ:MIN") in the encoding
// above.
uint64_t storage_dev(uint32_t major, uint32_t minor);
bool storage_parse_dev(const std::string& text, uint64_t* dev);
