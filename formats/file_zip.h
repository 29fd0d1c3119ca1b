// Zip archives and the formats built on them: Office Open XML, OpenDocument
// and the older office documents, e-books, Java and Android packages,
// browser extensions and a dozen application formats. The kind is guessed
// from the first local header; the archive is measured by walking its
// records from the first byte to the end of the central directory, and
// renamed by the member names found. Exposed for the tests. Scan thread
// only: a walk's scratch is the module's for the length of one call; what a
// walk leaves for the next one about the same archive is kept on its file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_zip(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// A split archive's marker "PK00" followed by a local header.
int header_check_zip_spanned(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// A Java module: "JM", version 1.0, then a zip archive.
int header_check_jmod(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Final size: the end of the end-of-central-directory record and its
// comment, reached by walking every record from the start. A walk of the
// file in progress that ran out of carved bytes is taken up again at the
// record where it stopped by the next walk of the same file (it has only
// grown since), and one that met a record no more bytes can mend is not
// walked again. When the walk cannot reach the end record (a damaged local
// header, an unknown record, a damaged directory header), the archive ends
// after the first end record in the carved bytes whose central directory
// is sound and points at this archive's local headers, or starts where the
// walk met the directory or failed; 0 when there is none.
void final_size_zip(file_recovery* fr);

// Gives fr the place where the walks of its archive leave off, so that
// each walk of it (its final size, the questions about headers inside it)
// takes up where the last one stopped. Header checks that hand over
// final_size_zip or holds_zip call it, as does a file that turns out to go
// on as an archive.
void zip_keep_walk(file_recovery* fr);

// The end of a zip archive whose first local header is at byte first of
// the file in progress (a script or another file's bytes in front of it),
// measured as final_size_zip measures an archive; 0 when the carved bytes
// (fr->size) hold no end. fr is left as it was.
uint64_t zip_archive_end(file_recovery* fr, uint64_t first);

// What the zip archive whose first local header is at byte first of the
// file fr says of a header at file offset off (first npos: at 0, or after
// a split archive's or Java module's marker). While it is carved (buf: the
// block at off, its carved bytes' end), its records walked from the start
// up to one that reaches past off: proof where the walk puts the next
// record or a stored member's data, a claim elsewhere inside a record of
// known length, nothing where the walk ended, failed, or cannot place off
// (data whose length only a data descriptor behind it tells). Once it is
// kept (buf null), proof where its central directory names a local header
// or a stored member's data. fr is not changed.
hold_t zip_archive_hold(const file_recovery* fr, uint64_t first, uint64_t off, const unsigned char* buf,
                        uint32_t buf_size);

// The holds of a zip archive (see zip_archive_hold).
hold_t holds_zip(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);


// Renames a kept plain zip or Office Open XML file by its member names.
int rename_zip(file_recovery* fr);

// Reads the local header at fr->size (the signature already consumed) and
// moves fr->size past its name, extra field and data. *ext is the
// extension found so far (null: none) and may be set; index counts the
// local headers of the walk from 0. 0, or -1 when a read fails or a size
// is impossible.
int zip_parse_local_header(file_recovery* fr, const char** ext, uint32_t index);

// Searches stream forward from its position for a data-descriptor
// signature (50 4B 07 08); returns the number of bytes before it and
// leaves the stream at it, -1 when the stream ends first or a seek fails.
int64_t file_get_pos(FILE* stream);

// What the record walks of final_size_zip and rename_zip have done since
// the process started: records handled, and bytes read from the kept
// copies (the descriptor searches included). Counts, not times: a test
// tells by them that a walk's cost grows with the file, not its square.
struct zip_walk_stats_t {
  uint64_t records;
  uint64_t bytes_read;
};
const zip_walk_stats_t& zip_walk_stats();

// Offset just past the first occurrence of text (len bytes) that lies
// wholly inside range (the first bytes of a buffer); 0 when there is none
// or the range is shorter than the text.
uint32_t zip_find_text(byte_view range, const char* text, uint32_t len);
