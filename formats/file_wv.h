// WavPack: the header check and the walk over its blocks and tags, open to
// tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_wv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Walks "wvpk" blocks, an APEv2 tag and an ID3v1 tag from expected_size;
// anything else ends the file there.
int block_check_wv(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
