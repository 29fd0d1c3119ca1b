// The file being carved: adopting a recognised header, naming the file and
// opening its temporary file, growing it block by block, and finishing or
// dropping it. At most one file is in progress; everything here runs on the
// scan thread.
//
// A kept file lives on only as its found-files entry: the source offsets of
// its data blocks, its final size and extension, all handed to the
// FoundFileSink under the group and number it was named with. The temporary
// file itself is deleted once the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/scan_params.h"

// Names the file: "<group folder>/<letter><number>.<ext>" with letter 'b' in
// the keep-broken passes, else 'f', and the group's next number (7 digits),
// which the record keeps (fr->number).
void file_recovery_make_name(scan_params_t* params, file_recovery* fr);

// Creates path for reading and writing (exclusively, never through a link),
// trying three times (waiting 1 s, then 2 s); null when all three fail.
FILE* open_temp_file(const char* path);

// Pushes the buffered blocks of the file in progress to its temporary file
// before the file is judged. A failure other than the file system's size
// limit drops the file (its start published) and gives STEP_CANNOT_WRITE.
step_result_t file_recovery_flush(file_recovery* fr, scan_params_t* params, alloc_data_t* space);

// Names and opens the temporary file of a format that writes one. On
// failure logs, publishes offset in params and returns STEP_CANNOT_CREATE.
step_result_t create_temp_file(file_recovery* fr, scan_params_t* params, uint64_t offset);

// Adopts the header recognised in next at offset: finishes the file in
// progress (*finish gets its result), then makes next the file in progress
// and creates its temporary file. The header is not adopted, and the pass
// rewinds and meets it again, when finishing gave whole ranges back
// (FINISH_KEPT_TRIMMED) or gave back the block of a header the finished
// file held (a rejected file gives back all of its blocks). A header held
// in a block the finished file kept is forgotten on adoption.
step_result_t start_new_file(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                             file_recovery* next, file_recovery* current, uint64_t offset, finish_result_t* finish);

// Adds the block at *offset to the file in progress. window holds the
// previous block followed by this one (2 x fr->blocksize bytes). The block
// is written to the temporary file, reported to the found-files sink,
// appended to the block list and cut from the search space (which moves the
// position *pos / *offset to the next block); then the block check decides.
// When the file ends with this block it is finished and *finish holds the
// result; otherwise *finish is FINISH_DROPPED and the file goes on.
// A block that reaches past the partition's or the disk's end is taken only
// as far as the data goes, and the file ends there.
// Returns STEP_CANNOT_WRITE (the file dropped, its start published) when the
// temporary file cannot be written for any reason but its size limit.
step_result_t file_recovery_grow(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                                 file_recovery* fr, alloc_data_t** pos, uint64_t* offset,
                                 const unsigned char* window, finish_result_t* finish);

// file_recovery_grow for a block of which only the first `readable` bytes
// (0 < readable < the block size) could be read: those bytes are the file's
// last. The file is finished there: whole when its final-size check ends
// it before the first unread byte, else as a file cut at an unreadable
// area (file_recovery_complete_cut), which sets *cut.
step_result_t file_recovery_grow_part(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                                      file_recovery* fr, alloc_data_t** pos, uint64_t* offset,
                                      const unsigned char* window, uint32_t readable, finish_result_t* finish,
                                      bool* cut);

// Closes the temporary file and fixes the final size: the final-size check
// (when do_check > 0; a keep-broken pass skips it and cuts the file after
// its last block that holds data instead), never more than the bytes carved
// nor the disk's size, and 0 below the format's minimum. A rejected file's
// temporary file is deleted; a kept one is renamed by its renamer and
// counted in its format's files_kept.
void file_recovery_close(file_recovery* fr, scan_params_t* params, int do_check);

// Finishes the file in progress: closes it; when it was rejected, leaves
// its entry listed as rejected, cut after its last block that holds data
// and at its format's size limit, and gives every block back; otherwise
// gives its entry its final size and extension and gives back the blocks
// past its final size. Then deletes the temporary file and clears the
// record.
finish_result_t file_recovery_complete(file_recovery* fr, scan_params_t* params, int check_level,
                                       alloc_data_t* space);

// Finishes the file in progress when its next block could not be read (or
// the source was lost): as file_recovery_complete, except that a file its
// own checks (or its minimum size) would reject is kept at the bytes
// carved, since they are what the source could give. A kept file is cut
// unless its final-size check ends it inside the bytes carved (it then
// holds no byte that could not be read); a cut one's entry is marked so,
// with its final size (FoundFileSink::KeepFile). *cut, when given, says
// whether it was.
finish_result_t file_recovery_complete_cut(file_recovery* fr, scan_params_t* params, int check_level,
                                           alloc_data_t* space, bool* cut = nullptr);

// Abandons the file in progress: publishes its start, deletes its temporary
// file, gives every block back and clears the record.
void file_recovery_drop(file_recovery* fr, scan_params_t* params, alloc_data_t* space);
