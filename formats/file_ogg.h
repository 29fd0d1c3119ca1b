// Ogg streams: pages of "OggS", version 0, header type (bit 1: the first page
// of a logical stream), granule position, serial and sequence numbers, CRC,
// a segment count n at byte 26 and n lacing bytes; the page is 27 + n + the
// sum of the lacing bytes long. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_ogg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next);

// Follows the pages; expected_size holds the file offset of the next one.
// The file ends with the block where something other than a page starts.
int block_check_ogg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
