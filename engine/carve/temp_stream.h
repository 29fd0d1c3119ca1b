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

// --- The work folder ----------------------------------------------------------
// The work folder has a fixed name in a folder others can write to (the
// system temporary folder), so nothing in it is trusted: the folder and every
// file in it are created exclusively, never through a link or reparse point,
// and a run refuses a folder that it did not just make itself.

// Creates one folder level exclusively (it must not exist, not even as a
// link) and checks that what stands there now is a plain folder of this
// process's user. 0, or an error number (EEXIST when something stood there).
int temp_dir_create_exclusive(const char* path);

// Creates a new file for reading and writing, exclusively and without
// following a link at its name; null when anything stands there already.
// Its writes are collected in a large buffer: close it with
// temp_stream_close.
FILE* temp_stream_create(const char* path);

// Lets go of the folder that temp_stream_create keeps open for this thread's
// next files, so that nothing of this process keeps it busy (a destination
// drive can then be unmounted). A carving pass lets go when it ends; the
// next file made there takes the folder again. Call on the thread that
// made the files.
void temp_stream_release_folder();

// Closes a stream (any stream), freeing the buffer temp_stream_create gave
// it; fclose's result.
int temp_stream_close(FILE* stream);

// Gives the stream a large write buffer of its own (temp_stream_create does).
void temp_stream_attach_buffer(FILE* stream);

// The work folder's lock, held by one process while it uses the folder, so a
// second scan never deletes or writes into the first one's work folder. The
// lock is a file beside the folder (path + ".lock"), removed on release.
struct temp_work_lock_t;
// Takes the lock without waiting; null when another process holds it or the
// lock file cannot be made safely (a link or a foreign file at its name).
temp_work_lock_t* temp_work_lock(const char* folder);
void temp_work_unlock(temp_work_lock_t* lock);

// Writes count bytes through the stream's buffer. Returns 0, or the error
// number of the failure; a failure may also show only at the next
// temp_stream_flush.
int temp_stream_write_buffered(FILE* stream, const void* buffer, size_t count);
// Pushes the stream's buffer to the system; 0 or the error number.
int temp_stream_flush(FILE* stream);
