// A file system in an image file (mke2fs), served by a loop device and
// mounted without access times, so that only a write changes its bytes:
// the source that tests of "nothing is ever written to the source" scan.
// Needs root and a free loop device; `why` says what was refused, and
// `mounted` is false then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// `losetup -f --show OPTIONS IMAGE`: the loop device, or empty.
std::string loop_attach(const std::string& image, const std::string& options);
void loop_detach(const std::string& dev);
// The device node of partition n of a loop device attached with -P, made
// when nobody made it; empty when the kernel lists no such partition.
std::string loop_partition_node(const std::string& loop, int n);
// Mounts the ext2 file system on dev at mnt without access times, so that
// only a write changes its bytes.
bool loop_mount_ext2(const std::string& dev, const std::string& mnt);

struct LoopMount {
  explicit LoopMount(const TempDir& dir);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;
  // The image's bytes once everything written through the mount is in it.
  std::vector<uint8_t> Bytes() const;
  // The ways a destination can reach the mounted file system without its
  // device's name: `inside` (a folder in the mount), `link` (a symbolic link
  // to it in dir) and `bind` (a bind mount of it in dir), and `elsewhere`, a
  // folder in dir off the source. False when one could not be made.
  bool MakeWaysIn(const TempDir& dir);

  // A second loop device over the same image, as `losetup -f` makes one
  // beside the first; empty when none could be had.
  std::string SecondLoop();

  std::string image, mnt, loop, why, second;
  std::string inside, link, bind, elsewhere;  // set by MakeWaysIn
  std::vector<std::string> binds;  // bind mounts to undo first
  bool mounted = false;
};

// A disk image with a partition table (sfdisk) whose one partition holds a
// file system (mke2fs), served whole by a loop device that lists the
// partition as a device of its own (losetup -P), the partition mounted
// without access times: a whole disk whose volume the destination may be
// on. Needs root, a free loop device and partition devices.
struct PartitionedLoop {
  explicit PartitionedLoop(const TempDir& dir);
  ~PartitionedLoop();
  PartitionedLoop(const PartitionedLoop&) = delete;
  PartitionedLoop& operator=(const PartitionedLoop&) = delete;
  std::vector<uint8_t> Bytes() const;

  std::string image, mnt, loop, partition, why;
  bool mounted = false;
};
