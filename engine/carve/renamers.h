// Renamers shared by the format modules: give a kept temporary file a new
// extension, and optionally a title taken from its content. Scan thread only.
//
// Text from the disk only ever reaches the file's own name, never its folder:
// a title contributes ASCII letters, digits and '_' only, and an extension
// made of anything but [A-Za-z0-9_-] (or longer than kMaxRenameExtLen) is
// refused, so no renamer can move a file out of its folder.
#pragma once

#include <cstdint>

constexpr uint32_t kRenamePathSize = 2048;  // size of file_recovery::path
constexpr uint32_t kMaxRenameExtLen = 16;

// Renames the file at path (a buffer of kRenamePathSize bytes) to its base
// name (up to the first '.' of the file name) plus "." new_ext, or, when
// new_ext is null or empty, plus its old last extension when keep_ext > 0.
// The 8-bit title (buffer, buffer_size, title_offset) is accepted but not put
// into the name. On success path holds the new name and the result is 0;
// otherwise path is unchanged and the result is -1.
int rename_with_text(char* path, const unsigned char* buffer, uint32_t buffer_size, uint32_t title_offset,
                     const char* new_ext, int keep_ext);

// The same, with a title read from a UTF-16LE buffer at title_offset and put
// after the base as "_Title" (letters and digits kept, runs of anything else
// as one '_'; dropped when it holds no more kept than replaced characters).
// When the rename with the title fails, it is tried once more without it.
int rename_with_utf16_text(char* path, const unsigned char* buffer, uint32_t buffer_size, uint32_t title_offset,
                           const char* new_ext, int keep_ext);

// True when ext is 1..kMaxRenameExtLen characters of [A-Za-z0-9_-].
bool is_safe_extension(const char* ext);
