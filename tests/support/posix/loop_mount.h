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
  // The ways a destination can reach the mounted file system without its
  // device's name: `inside` (a folder in the mount), `link` (a symbolic link
  // to it in dir) and `bind` (a bind mount of it in dir), and `elsewhere`, a
  // folder in dir off the source. False when one could not be made.
  bool MakeWaysIn(const TempDir& dir);

  std::string image, mnt, loop, why;
  std::string inside, link, bind, elsewhere;  // set by MakeWaysIn
  std::vector<std::string> binds;  // bind mounts to undo first
  bool mounted = false;
};
