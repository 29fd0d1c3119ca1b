// GIF pictures: the signature and logical screen descriptor, an optional
// global colour table, then blocks (0x21 extension, 0x2C image, 0x3B
// trailer) whose data comes as length-prefixed sub-blocks ended by a zero
// length. The block checks keep the file offset of the next unread byte in
// expected_size and hand over to each other by replacing block_check.
// Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_gif(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Walks the blocks from expected_size: BLOCK_COMPLETE after the trailer,
// BLOCK_INVALID at a byte that starts no block.
int block_check_gif(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Skips data sub-blocks from expected_size, then goes back to the block walk.
int block_check_gif_data(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// The size is expected_size when the two bytes before it in the kept file
// are the last sub-block terminator and the trailer (00 3B); 0 otherwise.
void final_size_gif(file_recovery* fr);
