// The Digital Speech Standard recorders' files (".dss" and version 2 ".ds2")
// share their header: the recording time as digits at byte 38.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

// Accepts a header whose 24 bytes at 38 are all digits; sets ext, the
// minimum size and the time stamp from the first 12 digits. 0 otherwise.
int speech_std_header(const unsigned char* buf, uint32_t buf_size, const char* ext, uint64_t min_size,
                      file_recovery* next);
