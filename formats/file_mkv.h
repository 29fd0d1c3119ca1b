// Matroska and WebM files (EBML): the EBML header element names the document
// type, and the Segment element that follows it holds the rest of the file,
// so the Segment's end is the file's end. Exposed for the tests. Scan
// thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

// Reads the EBML variable-length number at the start of p: the count of
// leading zero bits of the first byte plus one gives its length (1 to 8),
// the value is the rest of the first byte and the following bytes,
// big-endian. Returns the length, or -1 when p is empty, its first byte is 0
// or the number does not fit in p.
int mkv_read_vint(byte_view p, uint64_t* value);

// Whether a number of len bytes has all its value bits set: a size that the
// writer did not know (a live stream).
bool mkv_vint_is_unknown(uint64_t value, int len);

// Reads an EBML size at the start of p followed by that many bytes of text,
// all within p. On success *text is a new NUL-terminated copy (alloc_or_exit;
// the caller frees it) and the result is the bytes used; -1 otherwise.
int64_t mkv_read_string(byte_view p, char** text);

int header_check_mkv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
