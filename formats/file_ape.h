// Monkey's Audio files, recognised by their header: before version 3.98 one
// header (channels at 10, sample rate at 12, total frames at 24); from 3.98
// a descriptor whose length is at 8, followed by a header with the channel
// count at 18. The file grows until another header starts. Exposed for the
// tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_ape(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
