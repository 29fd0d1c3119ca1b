// Header, block and final-size checks of the music modules sized by their
// headers (AIFF, Sun audio, MIDI, RealAudio, RealMedia, Reason, REX2), open
// to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_aif(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_au(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mid(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int block_check_mid(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
void final_size_mid(file_recovery* fr);
int header_check_ra(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_rm(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_rx2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
