// Flash movies: the checks and the rectangle reader the tests drive directly.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_swf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_swf_zlib(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_swf_lzma(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Reads one signed field of the frame rectangle: n bits (a sign bit, then
// n - 1 magnitude bits) from bit bit_pos (0 = most significant) of byte
// byte_pos, advancing both.
int32_t swf_read_bits(byte_view v, uint32_t n, uint64_t* byte_pos, uint32_t* bit_pos);
