// Apple icon files: "icns", the big-endian u32 file size, then elements of
// a four-letter type and a big-endian u32 size that counts its own 8-byte
// head. Sized from the file header. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_icns(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Whether the first 4 bytes of type name an element that may come first;
// false when type is shorter.
bool icns_type_is_known(byte_view type);

// What an Apple icon file in progress says of a header at file offset off:
// the data of one of its elements, right after the element's head, is its
// own; anywhere else, nothing.
hold_t holds_icns(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size);
