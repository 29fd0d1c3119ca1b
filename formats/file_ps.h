// PostScript and Encapsulated PostScript documents. A PostScript file ends
// with its %%EOF comment and the line end behind it; an EPS file (whose
// first line names the EPSF version) runs to the next recognised header,
// less the zeros after its last %%EOF line.
// Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_ps(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Looks for the first %%EOF line from a few bytes before the new block on.
// Once it and its line end are in sight, expected_size becomes the offset
// past them and the file is complete; otherwise expected_size is the end of
// the new block.
int block_check_ps(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Final-size check of an EPS file: the end of its last %%EOF line when only
// zeros follow it in the carved bytes; otherwise (a preview, data of its
// writer, no %%EOF at all) the carved size stays.
void final_size_eps(file_recovery* fr);
