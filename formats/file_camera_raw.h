// Camera raw pictures whose container is not a TIFF header: Fuji RAF,
// Canon CRW, Minolta MRW, Sigma X3F/X3I, Contax and Rollei raw files. The
// checks are open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_raf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// What a Fuji raw file in progress says of a header at file offset off: the
// JPEG preview, sensor header and sensor data start where its directory
// places them; anywhere else, nothing.
hold_t holds_raf(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
int header_check_crw(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
void final_size_crw(file_recovery* fr);
int header_check_mrw(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_x3f(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
