// A lighter companion of kit_carve_everywhere for large sets of real files:
// each file is carved at block sizes 512, 4096 and 65536, starting at
// blocks 0 and 1, followed by random bytes and by another file's header on
// the next block boundary. Each test still puts a few files of each format
// through the full kit_carve_everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/carve/registry.h"

// One line per case whose result is not the original file with extension
// ext; empty when every case matched.
std::vector<std::string> kit_carve_block_sizes(const format_enable_t* list, const std::vector<uint8_t>& file,
                                               const std::string& ext, const std::vector<uint8_t>& next_header);
