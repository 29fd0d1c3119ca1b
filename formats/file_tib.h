// Acronis backup images: the checks the tests drive directly.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_tib2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int block_check_tib(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Final size: the end of the sector with the end marker, or, in a cut
// image, the end of the last sector holding a nonzero byte.
void final_size_tib(file_recovery* fr);
