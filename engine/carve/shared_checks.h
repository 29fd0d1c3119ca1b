// Checks and helpers that the format modules share: sizing a file from the
// size its headers declare, trimming it at a footer, deciding whether a
// header met inside the file in progress starts a new file, and ending a
// file at the first header it held. Scan thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/carve/registry.h"

struct file_recovery;

// A file that held a header inside it, but does not hold where it ends (a
// cut file whose declared extent ran on over the next file: its last tables
// read as that file's bytes), ends at the first such header. Nothing
// changes when it held none inside its carved bytes. Returns whether the
// file now ends there.
bool end_at_first_held_header(file_recovery* fr);

// Block check: the file ends with the block that reaches expected_size
// (BLOCK_COMPLETE when size + buf_size / 2 >= expected_size).
int block_check_expected(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Final-size check: size := expected_size, never more than the bytes carved.
// An "exe" or "dll" file that declares more than 30 MiB keeps its carved size.
void file_check_expected(file_recovery* fr);

// Final-size check: size := min(size, expected_size).
void file_check_cap_expected(file_recovery* fr);

// What a file whose header validated the size it declares says of a header
// inside it (see holds_fn): that size claims the bytes before expected_size.
hold_t holds_expected(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf, uint32_t buf_size);

// The bytes a file search reads at a time.
constexpr uint64_t kFileSearchChunk = 256 * 1024;

// Offset of the last occurrence of needle (n bytes) that lies wholly before
// end in stream, searching backwards from end in large chunks with 64-bit
// positions: a footer near end costs one read, a search of the whole file
// about one pass over its bytes. 0 when there is none, when the stream
// cannot be read there, or when n is 0. Moves the stream's position.
uint64_t file_find_last(FILE* stream, uint64_t end, const unsigned char* needle, uint32_t n);

// Offset of the first occurrence of needle (n bytes) that lies wholly inside
// [start, end) of stream, searching forwards in large chunks; npos
// (UINT64_MAX) when there is none, when the stream cannot be read there, or
// when n is 0. Moves the stream's position.
uint64_t file_find_first(FILE* stream, uint64_t start, uint64_t end, const unsigned char* needle, uint32_t n);

// Final size at the last footer in the carved bytes: when size > extra, size
// := position of the last footer that ends at least extra bytes before size,
// plus n + extra, or 0 (reject) when there is none. The size never grows.
void file_trim_to_footer(file_recovery* fr, const unsigned char* footer, uint32_t n, uint32_t extra);

