// Checks and helpers that the format modules share: sizing a file from the
// size its headers declare, trimming it at a footer, deciding whether a
// header met inside the file in progress starts a new file, and noting a
// header set aside so the carving loop can come back to it. Scan thread only.
#pragma once

#include <cstdint>
#include <cstdio>

struct file_recovery;

// Source offset of a header that a check set aside while the file in
// progress went on; 0 = none. The carving loop clears it at the start of
// every pass and rewinds to it once the covering file is finished.
extern uint64_t skipped_header_offset;

// A file whose structure vouched for a block where a header was set aside,
// but does not hold where it ends (a cut file whose declared extent ran on
// over the next file: its last tables read as that file's bytes), ends at
// the first such header, so that the carving loop comes back to it. Nothing
// changes when no header was set aside inside the file's carved bytes.
// Returns whether the file now ends there.
bool end_at_set_aside_header(file_recovery* fr);

// Block check: the file ends with the block that reaches expected_size
// (BLOCK_COMPLETE when size + buf_size / 2 >= expected_size).
int block_check_expected(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Final-size check: size := expected_size, never more than the bytes carved.
// An "exe" or "dll" file that declares more than 30 MiB keeps its carved size.
void file_check_expected(file_recovery* fr);

// Final-size check: size := min(size, expected_size).
void file_check_cap_expected(file_recovery* fr);

// Vouch (see vouch_fn) of a file whose header validated the size it
// declares: the blocks before expected_size are its own.
int vouch_expected(const file_recovery* fr, uint64_t off, const unsigned char* buf, uint32_t buf_size);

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

// Asked by a header check about a candidate header met inside the file in
// progress: 1 when the file in progress is complete by its own final-size
// check (run on a copy), so the header starts a new file; 0 when the header
// belongs to the file in progress, which then also notes it as skipped.
// A file followed without its bytes (followed_unread, in the pass that
// finds the block size) cannot be judged: 1. Must run before the check
// clears next.
int header_ignored_adv(const file_recovery* current, const file_recovery* next);

// Notes next's start as the skipped header, unless one is already noted (a
// start of 0 clears the note). Must run before the check clears next.
void note_skipped_header(const file_recovery* next);
