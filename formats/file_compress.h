// Files packed by Microsoft's COMPRESS.EXE: the check of the catalogue row.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_compress(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
