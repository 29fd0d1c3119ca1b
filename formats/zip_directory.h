// A zip archive's central directory, found from its end record: how an
// archive whose records cannot all be walked is still measured. Asked by
// the zip module's final-size check. Scan thread only.
#pragma once

#include <cstdint>

// How the check reads the kept copy: through the walk's window (copy, find)
// and, for a few bytes elsewhere, without moving that window (peek).
struct zip_dir_reader_t {
  // Copies the n bytes at at into out; false when they are not all there.
  bool (*copy)(uint64_t at, void* out, uint32_t n);
  // The first 4-byte signature sig that starts at or after from and lies
  // wholly before end; byte_view::npos when there is none.
  uint64_t (*find)(uint64_t from, uint64_t end, const unsigned char* sig);
  // As copy, for bytes away from the window.
  bool (*peek)(uint64_t at, void* out, uint32_t n);
};

// Where a failed walk stopped: the record it could not get past, and where
// it met the central directory (npos: it did not).
struct zip_walk_stop_t {
  uint64_t record_at;
  uint64_t directory_at;
};

// An archive whose records cannot all be walked is still whole when its end
// record is, and either its central directory is sound (a flipped byte in a
// local header's sizes, an unknown record between members: that is what
// every unzip reads, and damaged member data costs only that member) or the
// walk proves everything in front of the damage (it walked every local
// header up to where the end record puts the directory, and failed there or
// inside the directory it entered there). Searches the carved bytes from
// `from` to limit for such an end record; returns the end of its comment, 0
// when there is none in the carved bytes. *searched_to receives how far
// candidates were ruled out for good: a later check with more bytes need
// not look before it (an end record whose directory is placed right stays
// a candidate, since the walk may yet get further).
uint64_t zip_end_by_directory(const zip_dir_reader_t& reader, uint64_t first, uint64_t from, uint64_t limit,
                              const zip_walk_stop_t& stop, uint64_t* searched_to);

// The central directory that the end record at `at` places: where it
// starts and ends, what the recorded offsets lack (shift: 0, or first when
// the writer did not count what lies in front of the archive), how many
// headers it holds, and where the archive ends (the end record's comment
// with it). False when at holds no end record, or it places no directory
// after first.
struct zip_directory_t {
  uint64_t start;
  uint64_t end;
  uint64_t shift;
  uint64_t entries;
  uint64_t archive_end;
};
bool zip_directory_of(const zip_dir_reader_t& reader, uint64_t first, uint64_t at, zip_directory_t* dir);

// Whether a header of the directory names a local header at off, or a
// stored member whose data starts at off (read from its local header).
bool zip_directory_names(const zip_dir_reader_t& reader, const zip_directory_t& dir, uint64_t off);
