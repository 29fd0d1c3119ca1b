// Apple Core Audio files: an 8-byte file header ("caff", version 1, flags
// 0), then chunks of a 4-character type, a big-endian signed 64-bit data
// size and the data. A data chunk whose size is -1 runs to the end of the
// file. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_caf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Follows the chunks; expected_size holds the file offset of the next one.
// The file ends before the first chunk whose type is not four printable
// characters; a chunk of unknown size leaves the file an open end.
int block_check_caf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
