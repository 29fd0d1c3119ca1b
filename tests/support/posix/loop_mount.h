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

struct LoopMount {
  explicit LoopMount(const TempDir& dir);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;
  // The image's bytes once everything written through the mount is in it.
  std::vector<uint8_t> Bytes() const;

  std::string image, mnt, loop, why;
  std::vector<std::string> binds;  // bind mounts to undo first
  bool mounted = false;
};
