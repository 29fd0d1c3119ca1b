// PDF files and Illustrator files stored as PDF. A linearized file declares
// its length in the dictionary at its start; any other ends after its last
// %EOF marker and the line end behind it. Files are dated by their XMP
// creation date. Exposed for the tests. Scan thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_pdf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Last %EOF and its line end, then the XMP date.
void final_size_pdf(file_recovery* fr);
// The length of the linearization dictionary, when %EOF ends within its
// last 20 bytes; 0 when fewer bytes were carved or the marker is missing.
// Longer when incremental updates follow that length: up to the last %EOF
// whose startxref points past the declared length, and its line end.
void final_size_pdf_linearized(file_recovery* fr);

// Sets fr->file_time from the first xap:CreateDate in the kept file's first
// fr->size bytes, when there is one.
void pdf_read_xmp_date(file_recovery* fr);

// What a document in progress says of a header at file offset off: the
// start of a stream's data whose dictionary stores it as it is (no filter),
// or as a JPEG picture (DCTDecode) where a JPEG header begins, is its own;
// a header further inside a stream whose dictionary gives its length is
// claimed by that length, and once the document is complete its own when
// "endstream" follows that length. Anywhere else, nothing: a PDF declares no
// size of its own. Reads back its kept copy and puts the position back.
hold_t holds_pdf(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);

// File offset of the /Title key of the document information dictionary in
// the first length bytes of stream, or byte_view::npos. The dictionary is
// found through the cross-reference data that the file's last lines name
// (classic tables, xref streams, hybrid files, incremental updates through
// /Prev), never by reading the whole file; a title elsewhere (a bookmark's,
// an annotation's) is not the document's. npos when that data does not
// lead to it, or when the dictionary lies compressed in an object stream.
uint64_t pdf_info_title_at(FILE* stream, uint64_t length);
// Renames a kept PDF by its document title (pdf_info_title_at).
int rename_pdf(file_recovery* fr);

// Value of a hexadecimal digit character (either case), -1 for any other.
int pdf_hex_digit(unsigned char c);

// The document title from the bytes that follow a /Title key (at most 512):
// a literal or hexadecimal string, UTF-16 with a byte-order mark reduced to
// its low bytes, a trailing ".doc", ".xls", ".docx" or ".xlsx" dropped. ""
// when the bytes hold no string.
std::string pdf_title_from(byte_view bytes);
