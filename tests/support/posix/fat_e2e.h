// End to end through the carving core for format modules: real files are
// copied into a FAT image by mkfs.fat and mcopy, the image is carved block
// by block with the given formats, every listed file is rebuilt from the
// image, and each original is looked for among the rebuilt files.
// Native only: needs dosfstools and mtools (scripts/setup installs them); a
// missing tool is a failure of the run, never a skip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/carve/registry.h"

struct e2e_file_t {
  std::string name;  // 8.3 name inside the image
  std::vector<uint8_t> bytes;
};

struct e2e_result_t {
  bool ran = false;     // false: a tool is missing, or setting up failed (see error)
  std::string error;
  uint32_t blocksize = 0;              // the block size the carving used
  std::vector<std::string> matched;    // per original: the rebuilt file equal to it, "" when none
  std::vector<std::string> listed;     // every listed file's name and size
};

// cluster_bytes: 512 or more, a power of two. blocksize 0 lets the
// discovery pass choose the block size, as a scan does.
e2e_result_t e2e_carve_fat(const std::vector<e2e_file_t>& files, uint32_t cluster_bytes, const format_enable_t* list,
                           uint32_t blocksize);
