// Flash video: the checks the tests drive directly.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_flv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int block_check_flv(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Final size: the end of the tag chain, with the closing previous-tag size
// when the walk stopped right before it.
void final_size_flv(file_recovery* fr);
