// RED camera clips: the checks the tests drive directly.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_r3d(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_r3d_v2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int block_check_r3d(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int rename_r3d(file_recovery* fr);
