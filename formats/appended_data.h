// Data appended to a program after its last structure: installers carry
// their payload there, self-extracting archives their archive, other tools
// whatever they like, and no header of the program says how much. The
// carved bytes after such a file's known end are therefore the file's
// unless they are free space: zeros to the end of the next whole block, or
// (for appended data) a whole block of zeros where the appended data ends.
// Payloads of a known kind (an NSIS installer's data, a 7-Zip archive) are
// sized from their own header. Scan thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/common/byte_view.h"

// A payload may itself be followed by another (an uninstaller's data after
// an installer's, say); a few are enough for any real program.
constexpr int kMaxAppendedPayloads = 4;

// Length of a payload of a known kind whose first bytes are in head: an
// NSIS installer's data block, from its first header, or a 7-Zip archive,
// from its signature header. 0 for anything else or a length that cannot
// be right.
uint64_t appended_payload_size(byte_view head);

// The end of a file whose own structures end at end, when carved bytes of
// the kept file (stream) run on to carved, blocks of blocksize bytes:
// - end itself (followed by payloads of a known kind, sized from their
//   headers) when the bytes after it are zero up to the end of the block
//   after its own, or up to the carved end;
// - otherwise the data after it is appended data, which runs to the first
//   whole block of zeros or to the carved end.
// carved when end lies beyond it (the file was cut short) or when the kept
// file cannot be read.
uint64_t appended_data_end(FILE* stream, uint64_t end, uint64_t carved, uint32_t blocksize);
