// Magic Lantern raw video: checks open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_mlv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Record walk over the blocks: type letters or digits, size at least 16.
int block_check_mlv(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Walks the kept file's blocks from 0; the size is where the chain stops,
// 0 (rejected) when that is not past the first block of the carving.
void final_size_mlv(file_recovery* fr);
// Names a continuation chunk "M%02u" after its file number.
int rename_mlv(file_recovery* fr);
