// ZSoft PCX pictures: a 128-byte header (0x0A, version, encoding, bits per
// pixel, the window's u16 minima and maxima at 4 to 10, planes at 65, u16
// bytes per line at 66), then the pixel data, run-length encoded when the
// encoding is 1, and for a 256-colour picture a 0x0C byte and a 768-byte
// palette. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_pcx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Decode the run-length data from expected_size (the next data byte), with
// extra the decoded bytes still owed, then look for the palette (the _8bit
// form only); once the end is known they hand over to the shared
// expected-size checks.
int block_check_pcx(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_pcx_8bit(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
