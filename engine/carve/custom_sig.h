// The user's own signature file: extra header signatures read from a plain
// text file at the start of every run and registered under the "custom"
// format. A block whose bytes match starts a file of the signature's
// extension in the Other group, running until the next recognised header.
//
// File syntax, one signature per line; a line starting with '#' is a comment:
//   EXT OFFSET ITEM...
// EXT is 1..16 characters of [A-Za-z0-9_-]; OFFSET is decimal or 0x-hex; an
// ITEM is 'c', "text" (with \b \n \t \r \0 and \<char> escapes), or 0x
// followed by pairs of hex digits; blanks and commas separate items. OFFSET
// plus the byte count must not exceed 65536. A line that breaks any rule is
// skipped with a log line; the lines around it still count. Blank lines are
// skipped silently. Scan thread only (during the index build).
#pragma once

#include <cstdint>
#include <cstdio>

struct format_tally_t;
struct file_recovery;

// One user signature; newest first in custom_sigs.
struct custom_sig_t {
  char* ext;             // owned, [A-Za-z0-9_-]{1,16}
  unsigned char* magic;  // owned
  uint32_t magic_len;    // 1 .. 65536 - magic_offset
  uint32_t magic_offset;
  custom_sig_t* next;
};

extern custom_sig_t* custom_sigs;
// Why the last refused line of the latest parse was refused; null when every
// line was taken. For tests and diagnostics.
extern const char* custom_sig_last_refusal;

constexpr uint64_t kCustomSigMaxFileSize = 0x6400000;  // 100 MiB
constexpr uint32_t kCustomSigWindow = 65536;            // offset + length limit
constexpr uint32_t kCustomSigMaxExtLen = 16;

// register_fn of the "custom" format: frees the signatures of the previous
// run, reads the file (custom_sig_open) and registers its signatures.
void custom_sig_register(format_tally_t* tally);

// Opens the first signature file that exists: $USERPROFILE (or $HOMEPATH)
// "\gleaner.sig", then $HOME "/.gleaner.sig", then "gleaner.sig" in the
// working folder. Null when none opens.
FILE* custom_sig_open();

// Parses a NUL-terminated text and registers each valid line's signature.
// Returns the position where parsing stopped: the text's end.
const char* custom_sig_parse(format_tally_t* tally, const char* text);

// Reads a decimal or 0x-hex number at text (no digits: 0) and returns the
// position after it. *ok becomes false when the value exceeds max.
const char* custom_sig_number(const char* text, uint64_t max, uint64_t* value, bool* ok);

// header_check_fn of every user signature: the newest signature whose bytes
// equal buf at its offset names the new file's extension.
int custom_sig_header_check(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Frees every user signature (the index must no longer refer to them).
void custom_sig_free_all();
