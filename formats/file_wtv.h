// Windows Media Center recordings (WTV), sized from the count of 4 KiB
// sectors in the file header. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_wtv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
