// Material Exchange Format: the header check and the KLV walk of the
// footer partition, open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_mxf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Walks KLV items from expected_size; the first bytes that are not an item
// key, or a length no item can have, end the file there.
int block_check_mxf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
