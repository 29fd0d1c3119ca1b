// Opera preferences files. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

// Block check: the file goes on while the new block converts to the 8-bit
// code page; it ends at the first character that does not.
int block_check_win(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

int header_check_win(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
