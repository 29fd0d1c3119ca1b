// ASF files (WMA, WMV): a Header object of objects, among them the File
// Properties object that states the whole file's size and creation date and
// the Stream Properties objects that say whether the streams are sound or
// video. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_asf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Follows the top-level objects (Data, then index objects) of a file whose
// declared size is stale; expected_size is the next object's offset.
int block_check_asf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
