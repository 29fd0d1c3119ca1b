// The callback packets of the system formatter (fmifs.dll FormatEx) turned
// into FormatListener calls: percent packets become progress, the finished
// packet the one result, the packets that name a reason for giving up
// become failures; the rest is information and is dropped.
#pragma once

#include <cstdint>

#include "platform/os/volume_formatter.h"

// done_sent starts false for a format and keeps a repeated finished packet
// from reporting a second result.
void fmifs_packet_to_listener(int packet, uint32_t length, const void* info, FormatListener* listener,
                              bool* done_sent);
