// Shorten audio files ("ajkg", version 2), recognised by their magic only;
// the file grows until another header starts. Exposed for the tests. Scan
// thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_shn(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next);
