// 7-Zip archives: the header check, which the sizing of archives appended
// to self-extracting programs asks too.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_7z(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
