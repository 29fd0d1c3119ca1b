// BPG pictures: the header check and the number reader the tests drive.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_bpg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Reads a 7-bit variable-length number at *pos (most significant group
// first, the top bit set on all but the last byte, at most 5 bytes) and
// moves *pos past it; stops at the end of v.
uint32_t bpg_read_ue7(byte_view v, uint64_t* pos);
