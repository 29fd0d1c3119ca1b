// FLAC audio, recognised by its first metadata block header (STREAMINFO);
// followed through its metadata and frames to its last frame, or bounded by
// STREAMINFO's figures. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_flac(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                      file_recovery* next);
