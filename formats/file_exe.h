// MS-DOS, NE and PE executables: the pieces of the PE renamer that tests
// drive directly. Scan thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_exe(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Block check of a PE file: it goes on to the end its headers declare
// (reading the string table's length on the way), then past payloads of a
// known kind; zeros after that end it, anything else is appended data that
// runs to the first block of zeros.
int block_check_exe(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Final-size check of a PE file: the declared end, or the end of the data
// appended to it; the carved size when that end lies beyond the carved
// bytes or the headers declare more than 30 MiB; 0 when they declare nothing.
void final_size_exe(file_recovery* fr);
// Renames a kept PE file after the original file name (or internal name)
// of its version resource; leaves it alone when it has none.
int rename_exe(file_recovery* fr);
// Looks for the string entry whose UTF-16 key (key_len bytes) is key in the
// StringFileInfo of the version data and renames the file at fr->path after
// its value. True when it renamed the file.
bool exe_find_version_string(file_recovery* fr, byte_view data, const char16_t* key, uint32_t key_len, int keep_ext);
// The position after the zero-terminated UTF-16 string at pos (or at end),
// rounded up to a multiple of 4.
uint64_t exe_skip_wstr(byte_view data, uint64_t pos, uint64_t end);
