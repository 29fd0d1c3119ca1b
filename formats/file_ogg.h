// Ogg streams: pages of "OggS", version 0, header type (bit 1: the first page
// of a logical stream), granule position, serial and sequence numbers, CRC,
// a segment count n at byte 26 and n lacing bytes; the page is 27 + n + the
// sum of the lacing bytes long. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_ogg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Follows the pages; expected_size holds the file offset of the next one.
// The file ends with the block where something other than a page starts.
int block_check_ogg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// What an Ogg stream in progress says of a header found inside it at file
// offset off: its own (a proof) when a page that is not a stream's first
// stands where the page walk expects the next one; claimed inside the page
// the walk is in (its lacing values declare its length); nothing otherwise.
hold_t holds_ogg(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
