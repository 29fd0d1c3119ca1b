// FastTracker II extended modules: checks open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_xm(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Measures the module from its patterns, instruments and samples; 0
// (rejected) when a structure is bad or lies past the kept bytes.
void final_size_xm(file_recovery* fr);
