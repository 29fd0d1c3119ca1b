// The file being carved: see carved_file.h.
#include "engine/carve/carved_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/carve/found_sink.h"
#include "engine/carve/held_headers.h"
#include "engine/carve/search_space.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

namespace {

FoundFileSink* g_sink = nullptr;  // not owned

// A file carved from FAT stays below 4 GiB - 1 bytes.
constexpr uint64_t kFatFileLimit = 0xFFFFFFFFull;

bool is_keep_broken_pass(const scan_params_t* params) {
  return params->pass_status == PASS_KEEP_BROKEN || params->pass_status == PASS_KEEP_BROKEN_EXT2;
}

const format_descriptor_t* descriptor_of(const file_recovery* fr) {
  return fr->tally != nullptr ? fr->tally->descriptor : nullptr;
}

// The smaller of the disk's two sizes: no byte at or past it exists.
uint64_t disk_end(const disk_dev_t* disk) {
  if (disk == nullptr) return UINT64_MAX;
  return disk->usable_size < disk->device_size ? disk->usable_size : disk->device_size;
}

// The file's name after the last '/' of its path, or null.
const char* name_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : nullptr;
}

// The named file as the found-files sink knows it.
found_file_t found_file_of(const file_recovery* fr) {
  const char* name = name_of(fr->path);
  return {static_cast<uint32_t>(file_recovery_group(fr)), fr->number,
          name != nullptr && name[0] != 0 ? name : fr->path, fr->file_time};
}

// The extension a kept file's name ends with, with its dot: its renamer may
// have given it another. "" when the name has none.
const char* name_extension(const found_file_t& file) {
  const char* dot = strrchr(file.name, '.');
  return dot != nullptr ? dot : "";
}

// What a file its checks reject is listed with: the bytes carved up to its
// last block that holds any data (a cut file followed by empty space would
// otherwise run on to the next header or the end of the disk), and never
// past its format's largest size.
uint64_t rejected_extent(const file_recovery* fr) {
  uint64_t extent = fr->data_end;
  const format_descriptor_t* d = descriptor_of(fr);
  if (d != nullptr && d->size_limit != 0 && extent > d->size_limit) extent = d->size_limit;
  return extent;
}

// A kept file claimed headers it does not prove: its kept blocks from the
// first of them on go back to the pass as owned ground, where the pass
// carves those headers as files of their own. The file's entry keeps them:
// its listing never depends on the search space.
void give_back_owned(const file_recovery* fr, alloc_data_t* space, held_headers_t* held, uint64_t from) {
  list_for_each(pos, &fr->location.list) {
    const alloc_data_t* r = alloc_data_of(pos);
    if (!r->has_data || r->end < from) continue;
    const uint64_t start = r->start > from ? r->start : from;
    sp_give_back(space, start, r->end);
    held_headers_own(held, start, r->end + 1);
  }
}

void log_ranges(const file_recovery* fr, const scan_params_t* params) {
  const uint64_t sector = (params->disk != nullptr && params->disk->sector_size != 0) ? params->disk->sector_size : 512;
  log_write(ENGINE_LOG_INFO, "%s\t", fr->path);
  list_for_each(pos, &fr->location.list) {
    const alloc_data_t* r = alloc_data_of(pos);
    const unsigned long long a = r->start / sector, b = r->end / sector;
    log_write(ENGINE_LOG_INFO, r->has_data ? " %llu-%llu" : " (%llu-%llu)", a, b);
  }
  log_write(ENGINE_LOG_INFO, "\n");
}

}  // namespace

void found_file_sink_set(FoundFileSink* sink) { g_sink = sink; }
FoundFileSink* found_file_sink_get() { return g_sink; }

void file_recovery_make_name(scan_params_t* params, file_recovery* fr) {
  const char letter = is_keep_broken_pass(params) ? 'b' : 'f';
  group_slot_t* slot = scan_params_group_slot(params, file_recovery_group(fr));
  const unsigned number = static_cast<unsigned>(slot->file_count & 0xFFFFFFFFull);
  slot->file_count++;
  fr->number = number;
  const char* dir = slot->temp_dir != nullptr ? slot->temp_dir : ".";
  // engine_snprintf cuts a path that does not fit; the record holds 2047
  // characters and the terminator.
  if (fr->ext != nullptr && fr->ext[0] != 0)
    engine_snprintf(fr->path, sizeof(fr->path), "%s/%c%07u.%s", dir, letter, number, fr->ext);
  else
    engine_snprintf(fr->path, sizeof(fr->path), "%s/%c%07u", dir, letter, number);
}

FILE* open_temp_file(const char* path) {
  // Created exclusively, never through a link at its name: the work folder
  // lies in a folder that others can write to.
  FILE* f = temp_stream_create(path);
  if (f != nullptr) return f;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  f = temp_stream_create(path);
  if (f != nullptr) return f;
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  return temp_stream_create(path);
}

step_result_t create_temp_file(file_recovery* fr, scan_params_t* params, uint64_t offset) {
  const format_descriptor_t* d = descriptor_of(fr);
  // A format that writes no file is followed without a name or a stream;
  // its blocks only stay out of the search space.
  if (d == nullptr || d->produces_file != 1) return STEP_OK;
  file_recovery_make_name(params, fr);
  fr->stream = open_temp_file(fr->path);
  if (fr->stream == nullptr) {
    log_write(ENGINE_LOG_CRITICAL, "Cannot create file %s: %s\n", fr->path, strerror(errno));
    params->offset = offset;
    return STEP_CANNOT_CREATE;
  }
  return STEP_OK;
}

step_result_t file_recovery_flush(file_recovery* fr, scan_params_t* params, alloc_data_t* space) {
  if (fr->tally == nullptr || fr->stream == nullptr) return STEP_OK;
  const int error = temp_stream_flush(fr->stream);
  if (error == 0) return STEP_OK;
  log_write(ENGINE_LOG_CRITICAL, "Cannot write to file %s: %s\n", fr->path, strerror(error));
  // The file system's size limit only ends the file; its copy holds what fit.
  if (temp_stream_error_is_too_large(error)) return STEP_OK;
  file_recovery_drop(fr, params, space);
  return STEP_CANNOT_WRITE;
}

step_result_t start_new_file(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                             file_recovery* next, file_recovery* current, uint64_t offset, finish_result_t* finish) {
  *finish = FINISH_DROPPED;
  if (next->tally == nullptr || next->tally->descriptor == nullptr) return STEP_OK;
  next->location.start = offset;
  if (current->tally != nullptr) {
    if (file_recovery_flush(current, params, space) != STEP_OK) return STEP_CANNOT_WRITE;
    *finish = file_recovery_complete(current, params, options->check_level, space);
    // Whole ranges went back behind this header: the pass rewinds over them
    // and meets the header again with no file in progress.
    if (*finish == FINISH_KEPT_TRIMMED) return STEP_OK;
    // A header the finished file held, in a block it gave back (every block
    // of a rejected file, the blocks past a kept file's end), or a header it
    // claimed, to be carved on its own: the pass goes back to it first and
    // meets this header later.
    if (params->held != nullptr && params->held->revisit != 0 && params->held->revisit < offset) return STEP_OK;
  }
  if (params->held != nullptr) held_headers_forget_file(params->held);
  // Any ranges left in the old record were given back or freed above.
  memcpy(current, next, sizeof(*current));
  alloc_data_head_init(&current->location);
  current->location.start = offset;
  return create_temp_file(current, params, offset);
}

namespace {
finish_result_t complete_file(file_recovery* fr, scan_params_t* params, int check_level, alloc_data_t* space,
                              bool read_cut, bool* cut);

// file_recovery_grow, and file_recovery_grow_part when the block reads only
// for its first `readable` bytes (cut is then set as that says).
step_result_t grow_block(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                         file_recovery* fr, alloc_data_t** pos, uint64_t* offset, const unsigned char* window,
                         uint32_t readable, finish_result_t* finish, bool* cut) {
  *finish = FINISH_DROPPED;
  const uint32_t bs = fr->blocksize;
  const uint64_t at = *offset;
  const format_descriptor_t* d = descriptor_of(fr);

  // The block reaches no further than its search-space element (whose last
  // one ends at the partition's end) and the disk.
  uint64_t len = bs;
  const alloc_data_t* holder = (*pos != nullptr && *pos != space && (*pos)->start <= at && at <= (*pos)->end)
                                   ? *pos
                                   : sp_find_element(space, at);
  if (holder != space && holder->start <= at && at <= holder->end && holder->end - at + 1 < len)
    len = holder->end - at + 1;
  const uint64_t end_of_disk = disk_end(params->disk);
  if (at >= end_of_disk) len = 0;
  else if (end_of_disk - at < len) len = end_of_disk - at;
  bool ends = len < bs;
  // Read only in part: the file ends with the bytes before the first one
  // the source refused.
  const bool partial = readable < len;
  if (partial) {
    len = readable;
    ends = true;
  }

  if (len > 0) {
    if (fr->stream != nullptr) {
      // Buffered: a failure may show only at a later block or when the file
      // ends (file_recovery_flush), and is handled the same way there.
      const int error = temp_stream_write_buffered(fr->stream, window + bs, static_cast<size_t>(len));
      if (error != 0) {
        log_write(ENGINE_LOG_CRITICAL, "Cannot write to file %s: %s\n", fr->path, strerror(error));
        if (!temp_stream_error_is_too_large(error)) {
          params->offset = fr->location.start;
          file_recovery_drop(fr, params, space);
          return STEP_CANNOT_WRITE;
        }
        // The temporary file hit its file system's limit: the file ends
        // with this block. The block is still the file's data on the
        // source, so it is recorded like the others.
        ends = true;
      }
      if (g_sink != nullptr) g_sink->AddBlock(found_file_of(fr), params->disk, bs, at, static_cast<uint32_t>(len));
    }
    location_append(&fr->location, at, len, 1);
    // Where the file's data ends so far: a file its checks reject is listed
    // up to here, without the empty blocks it ran on over. A block of data
    // answers at its first word, so the scan pays for this only on zeros.
    if (!is_all_zero(byte_view(window + bs, len))) fr->data_end = fr->size + len;
  }
  file_block_remove_from_sp(space, pos, offset, bs);

  int result = BLOCK_CONTINUE;
  if (fr->block_check != nullptr) result = fr->block_check(window, 2 * bs, fr);
  // The zeros that stand for a block's unread bytes are no data a check
  // could reject: only an end found in what was read counts.
  if (partial && result == BLOCK_INVALID) result = BLOCK_CONTINUE;
  fr->size += len;
  if (result == BLOCK_COMPLETE) {
    ends = true;
  } else if (result == BLOCK_INVALID) {
    fr->size = 0;
    ends = true;
  } else if (d != nullptr && d->size_limit != 0 && fr->size >= d->size_limit) {
    log_write(ENGINE_LOG_VERBOSE, "File should not be bigger than %llu, stop adding data\n",
              static_cast<unsigned long long>(d->size_limit));
    ends = true;
  } else if (fr->size + bs >= kFatFileLimit && params->partition != nullptr && partition_is_fat(params->partition)) {
    log_write(ENGINE_LOG_VERBOSE, "File should not be bigger than %llu, stop adding data\n",
              static_cast<unsigned long long>(d != nullptr ? d->size_limit : 0));
    ends = true;
  }
  if (ends) {
    if (file_recovery_flush(fr, params, space) != STEP_OK) return STEP_CANNOT_WRITE;
    // A file that ended in a block read only in part is whole when its
    // final-size check ends it inside the bytes read, before the first
    // unread one; otherwise it was cut by the unreadable bytes.
    *finish = complete_file(fr, params, options->check_level, space, partial, cut);
  }
  return STEP_OK;
}

}  // namespace

step_result_t file_recovery_grow(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                                 file_recovery* fr, alloc_data_t** pos, uint64_t* offset,
                                 const unsigned char* window, finish_result_t* finish) {
  return grow_block(params, options, space, fr, pos, offset, window, UINT32_MAX, finish, nullptr);
}

step_result_t file_recovery_grow_part(scan_params_t* params, const scan_options_t* options, alloc_data_t* space,
                                      file_recovery* fr, alloc_data_t** pos, uint64_t* offset,
                                      const unsigned char* window, uint32_t readable, finish_result_t* finish,
                                      bool* cut) {
  *cut = false;
  return grow_block(params, options, space, fr, pos, offset, window, readable, finish, cut);
}

namespace {

// file_recovery_close, for a file that ended with its last block (read_cut
// false) or at a block the source could not give (read_cut true). A cut
// file whose checks end it inside the bytes carved (every one of which was
// read) did not need what could not be read: it is whole. Returns whether
// the file stays cut. *own_from (when given) receives where the kept file's
// claimed headers ask to be carved from (held_headers_kept); *reject_bound
// (when given) where a rejected file's listing ends (held_headers_rejected).
bool close_file(file_recovery* fr, scan_params_t* params, int do_check, bool read_cut,
                uint64_t* own_from = nullptr, uint64_t* reject_bound = nullptr) {
  const uint64_t carved = fr->size;
  // The final-size check reads the copy back: it must hold every block.
  if (fr->stream != nullptr) temp_stream_flush(fr->stream);
  bool checked = false;  // the file's own final-size check sized it
  if (fr->tally != nullptr && fr->file_check != nullptr && do_check > 0) {
    if (!is_keep_broken_pass(params)) {
      fr->file_check(fr);
      checked = true;
      // The rebuild reads only the carved blocks: a final size past them
      // would take foreign bytes from the source.
      if (fr->size > carved) fr->size = carved;
    } else if (fr->size > fr->data_end) {
      // A keep-broken pass keeps the file its final-size check would judge
      // without asking it: nothing sized it, so it is bounded as a rejected
      // file is listed, without the empty blocks it ran on over.
      fr->size = fr->data_end;
    }
  }
  if (params->disk != nullptr) {
    if (fr->size > params->disk->usable_size) fr->size = params->disk->usable_size;
    if (fr->size > params->disk->device_size) fr->size = params->disk->device_size;
  }
  if (fr->tally != nullptr && fr->size > 0 && fr->size < fr->min_size) {
    log_write(ENGINE_LOG_INFO, "%s File too small ( %llu < %llu), reject it\n", fr->path,
              static_cast<unsigned long long>(fr->size), static_cast<unsigned long long>(fr->min_size));
    fr->size = 0;
  }
  // A cut file that its checks end inside the bytes carved, and keep,
  // holds no byte that could not be read: it is whole.
  if (read_cut && checked && fr->size > 0 && fr->size < carved) read_cut = false;
  // A file cut where the source could not be read holds every byte of it
  // that could be read. Its checks judge it as if it ended there, and a
  // rejection says no more than that it does not: it is kept at the bytes
  // that were read, and listed as cut, never dropped as a damaged file is.
  // A size its checks found inside those bytes stands. (The carved bytes
  // lie on the disk: growth takes no byte past its end.)
  if (read_cut && fr->size == 0 && fr->tally != nullptr) {
    log_write(ENGINE_LOG_INFO, "%s cut by a read failure: kept at the %llu bytes read\n", fr->path,
              static_cast<unsigned long long>(carved));
    fr->size = carved;
  }
  // The complete file is asked once more about the headers it claimed,
  // while its copy can still be read.
  if (fr->size > 0 && own_from != nullptr && params->held != nullptr) *own_from = held_headers_kept(params->held, fr);
  // A rejected one is asked about the headers it held as it was carved:
  // what its structure places is its content and does not end its listing.
  if (fr->size == 0 && reject_bound != nullptr && params->held != nullptr) {
    fr->size = carved;
    *reject_bound = held_headers_rejected(params->held, fr);
    fr->size = 0;
  }
  if (fr->stream != nullptr) {
    temp_stream_close(fr->stream);  // a failed close is ignored: the file is only a work copy
    fr->stream = nullptr;
  }
  if (fr->size == 0) {
    if (file_recovery_is_named(fr)) temp_stream_remove(fr->path);
    return read_cut;
  }
  if (fr->renamer != nullptr) fr->renamer(fr);
  if (!is_keep_broken_pass(params) && fr->tally != nullptr) fr->tally->files_kept++;
  return read_cut;
}

// file_recovery_complete and file_recovery_complete_cut. The order is the
// rule: the checks and the cut rule fix the size first (close_file); a size
// of 0 then takes the file off the list; a kept file gets its final size,
// and a cut one its mark, on the entry it already has.
finish_result_t complete_file(file_recovery* fr, scan_params_t* params, int check_level, alloc_data_t* space,
                              bool read_cut, bool* cut) {
  if (fr->tally == nullptr) return FINISH_DROPPED;
  held_headers_t* held = params->held;
  if (held != nullptr) held->revisit = 0;
  uint64_t own_from = UINT64_MAX;
  uint64_t reject_bound = UINT64_MAX;
  if (fr->stream != nullptr) {
    read_cut = close_file(fr, params, check_level != 0, read_cut, &own_from, &reject_bound);
  } else if (fr->size > 0 && held != nullptr) {
    own_from = held_headers_kept(held, fr);
  } else if (held != nullptr) {
    reject_bound = held_headers_rejected(held, fr);
  }
  if (cut != nullptr) *cut = read_cut;
  if (fr->size == 0) {
    // Rejected by its own checks: a damaged or cut file in part is worth
    // more to its owner than nothing, so it stays listed, marked, at the
    // bytes it was carved from, but bounded (rejected_extent), and never
    // past its data in front of the first header it held that its own
    // structure does not place: that is the evidence of where the next
    // file starts. Its blocks still go back to the search space, and the
    // pass comes back to the first header it held. A file started at a
    // header another file held is listed as it would be alone: the next
    // held header it did not place already ended it.
    uint64_t extent = rejected_extent(fr);
    if (reject_bound < extent) extent = reject_bound;
    if (g_sink != nullptr && file_recovery_is_named(fr)) g_sink->RejectFile(found_file_of(fr), extent);
    location_give_back(fr, space);
    file_recovery_clear(fr);
    return FINISH_REJECTED;
  }
  // A format that writes no file has no name: it is kept (its blocks stay
  // out of the search space) but never listed.
  const bool named = file_recovery_is_named(fr);
  // Every data block of the file was recorded as it was written, so the
  // entry exists and takes its final size and extension now.
  if (named && g_sink != nullptr) {
    const found_file_t file = found_file_of(fr);
    g_sink->KeepFile(file, fr->size, name_extension(file), read_cut);
  }
  const int trimmed = location_trim_to_size(fr, space, params->blocksize);
  if (own_from != UINT64_MAX) give_back_owned(fr, space, held, own_from);
  log_ranges(fr, params);
  if (named) temp_stream_remove(fr->path);
  location_free(&fr->location);
  file_recovery_clear(fr);
  return trimmed ? FINISH_KEPT_TRIMMED : FINISH_KEPT;
}

}  // namespace

void file_recovery_close(file_recovery* fr, scan_params_t* params, int do_check) {
  close_file(fr, params, do_check, false);
}

finish_result_t file_recovery_complete(file_recovery* fr, scan_params_t* params, int check_level,
                                       alloc_data_t* space) {
  return complete_file(fr, params, check_level, space, false, nullptr);
}

finish_result_t file_recovery_complete_cut(file_recovery* fr, scan_params_t* params, int check_level,
                                           alloc_data_t* space, bool* cut) {
  return complete_file(fr, params, check_level, space, true, cut);
}

void file_recovery_drop(file_recovery* fr, scan_params_t* params, alloc_data_t* space) {
  if (fr->tally == nullptr) return;
  if (params->held != nullptr) held_headers_forget_file(params->held);
  params->offset = fr->location.start;
  if (fr->stream != nullptr) {
    temp_stream_close(fr->stream);
    fr->stream = nullptr;
    temp_stream_remove(fr->path);
    // A dropped file ends its pass: keep nothing of the folder busy.
    temp_stream_release_folder();
  }
  location_give_back(fr, space);
  file_recovery_clear(fr);
}
