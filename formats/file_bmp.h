// Windows bitmaps: "BM", the u32 file size at 2, 4 reserved zero bytes, the
// u32 pixel data offset at 10 and the DIB header, whose u32 size at 14
// names its version. Sized from the file header. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_bmp(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
