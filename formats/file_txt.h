// Text files that start with a known line or tag, and the text helpers the
// Opera preferences module shares. Scan thread only (the checks work on the
// file in progress); the three text helpers are stateless.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

// Whether a byte is text in the 8-bit Windows code page 1252 as carved text
// is judged: the usual printable characters, TAB, LF, CR, BS and the letters
// and signs of Western European languages; NUL, the other control
// characters and the rarely written capitals are not.
int is_text_byte(unsigned char c);

// How many leading bytes of buf[0, count) are text: UTF-8 or 8-bit text,
// ended by a NUL, a control character other than TAB, LF, CR, BS, SO or SI,
// DEL, or a byte that never appears in UTF-8 (C0, C1, F7, FD-FF). A
// multi-byte sequence cut by count counts as text.
uint32_t text_valid_length(const unsigned char* buf, uint32_t count);

// Converts the UTF-8 (or 8-bit) text of in[0, in_len) to the 8-bit code
// page, capitals lowered, into out (in_len + 1 bytes), always ending it with
// a NUL. Returns how many input bytes were consumed before the first
// character that is not text. A multi-byte sequence whose followers lie past
// in_len is never read past the input: it counts as text and ends the walk.
uint32_t utf8_to_8bit(unsigned char* out, const unsigned char* in, uint32_t in_len);

// Block checks.
int block_check_txt(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_txt_html(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_txt_xml_bom(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_txt_ttd(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Final-size checks: an mbox ends where its text ends; a web page after its
// closing tag, or where its text ends; the markup and data files after
// their last footer. The line ends and blank lines after a closing tag or
// footer are the file's.
void final_size_txt_mbox(file_recovery* fr);
void final_size_txt_html(file_recovery* fr);
void final_size_txt_ers(file_recovery* fr);
void final_size_txt_vbm(file_recovery* fr);
void final_size_txt_gpx(file_recovery* fr);
void final_size_txt_svg(file_recovery* fr);
void final_size_txt_smil(file_recovery* fr);
void final_size_txt_xml(file_recovery* fr);
// A script with a zip archive appended ends where the archive ends (the
// archive's first byte in verified_to), else where its text ends.
void final_size_txt_zip(file_recovery* fr);
// What a text file with a header of its kind says of a text header found
// inside it: a web page's or an XML document's inline SVG (with the comments
// before it) is its own, and so are a mail box's messages (mail headers and
// web pages); anything else starts a file of its own.
hold_t holds_text(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size);

// What such a script's archive says of a header inside it (zip_archive_hold);
// before the archive, what the text says (holds_text).
hold_t holds_txt_zip(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf, uint32_t buf_size);

// Renamers: the title of a web page or of a flat OpenDocument file.
int rename_txt_html(file_recovery* fr);
int rename_txt_fods(file_recovery* fr);

// Header checks (see the module for what each confirms).
int header_check_txt_table(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// The headers that end by their own rules (a footer, their own block check):
// the row's extension, block check and final-size check.
int header_check_txt_header(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_txt_xml(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_txt_mbox(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_txt_html(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
