// OLE2 compound documents (structured storage): office documents, thumbnail
// caches, mail messages and the CAD, finance and embroidery files that use
// the same container. The header names the FAT; the real size is the last
// used FAT sector, and the directory and summary information name the kind.
// Exposed for the tests. Scan thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_doc(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Size from the allocation table of the kept file: the header sector and
// every sector up to the last used FAT entry. 0 when the table cannot be
// read, claims more than was carved, or a directory entry is impossible.
void final_size_doc(file_recovery* fr);

// While the document is carved, claims the blocks up to the extent its
// tables name, read from its kept copy: up to its last FAT or DIFAT sector
// while one is not carved yet, then up to the size its FAT declares. Once
// it is kept (buf null), proves the sectors that the chains of its
// directory, its mini FAT and the streams its directory lists reach.
hold_t holds_doc(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf, uint32_t buf_size);

// Walks the whole directory and the summary information of the kept file
// and gives it the extension of its kind; keeps the name when nothing is
// recognised or the file cannot be read.
int rename_doc(file_recovery* fr);

// Extension named by the directory entries that lie inside a header buffer
// (a compound file starting at the view's first byte), or null.
const char* doc_scan_dir_buffer(byte_view buf);

// Reads a summary-information property set: an application name (property
// 18) sets *ext, the first 8-bit title (property 2) fills an empty *title.
void doc_parse_summary(byte_view data, const char** ext, std::string* title);

// Extension for an 8-bit application name (the view holds its stored bytes,
// terminator included); *ext is left as it is when no name matches.
void doc_match_app_name(byte_view text, const char** ext);
// Extension for a UTF-16LE application name (the view holds its characters,
// two bytes each), or null.
const char* doc_match_wide_app_name(byte_view text);
