// FLAC audio, recognised by its first metadata block header (STREAMINFO);
// followed through its metadata and frames to its last frame, or bounded by
// STREAMINFO's figures. Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_flac(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// What a FLAC stream in progress says of a header found inside it at file
// offset off: its own (a proof) at the next metadata block header or the
// next frame where its walk expects them; claimed inside a metadata block's
// declared length; nothing otherwise. Once the file is kept (buf null, its
// copy readable), a proof at a metadata block header the walk reaches, at
// the picture of a PICTURE block, and at what the ID3v2 tag in front of the
// stream places (id3v2_places).
hold_t holds_flac(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size);

// A FLAC stream met behind an ID3v2 tag while the tag is carved: at views
// the window from "fLaC", which lies at the file's offset fr->expected_size.
// When STREAMINFO is there, fr becomes a FLAC file (its walk, its checks,
// its extension), the tag kept as part of it; false otherwise.
bool flac_take_over_behind_tag(byte_view at, file_recovery* fr);
