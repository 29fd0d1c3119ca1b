// Windows icons: a 6-byte directory header (u16 reserved 0, u16 type 1,
// u16 count) and count 16-byte entries (width, height, colour count,
// reserved, u16 planes, u16 bit count, u32 data size, u32 data offset),
// little-endian. Sized from the entry that ends last. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_ico(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// What an icon in progress says of a header at file offset off: a picture
// that an entry of its directory places there is its own; anywhere else,
// nothing.
hold_t holds_ico(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
