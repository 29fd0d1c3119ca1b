// Parallels disk images: the checks the tests drive directly.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_hds(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
