// File streams with 64-bit positions and UTF-8 paths on both targets: the
// temporary files of carved files and the files a rebuild writes. Files of
// 2 GiB and more are written, sought and re-read like any other.
// Callable from any thread; each stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

// fopen with a UTF-8 path (wide path on Windows); null on failure.
FILE* temp_stream_open(const char* path, const char* mode);

// Deletes a file by its UTF-8 path; 0 on success.
int temp_stream_remove(const char* path);

// Renames a file, replacing an existing target; 0 on success.
int temp_stream_rename(const char* from, const char* to);

// fseek / ftell with 64-bit offsets.
int temp_stream_seek(FILE* stream, int64_t offset, int whence);
int64_t temp_stream_tell(FILE* stream);

// Writes count bytes and pushes them to the system, so a failure shows at
// the block that caused it. Returns 0, or the error number of the failure.
int temp_stream_write(FILE* stream, const void* buffer, size_t count);

// Whether an error number from temp_stream_write means the file hit its
// file system's size limit (as opposed to a full disk or an I/O error).
bool temp_stream_error_is_too_large(int error);
