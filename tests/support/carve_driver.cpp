// Test helpers for the carving core: see carve_driver.h.
#include "tests/support/carve_driver.h"

#include "engine/carve/carving_loop.h"
#include "engine/carve/scan_control.h"

#include <cstdlib>
#include <cstring>

#include "engine/carve/search_space.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "tests/support/temp_dir.h"

namespace {

struct file_disk_data {
  FILE* f;
};

struct memory_disk_data {
  std::vector<uint8_t> bytes;
};

// The buffer is zeroed first, so a short read near the end leaves zeros in the rest. An offset at
// or past device_size returns 0 without seeking. Otherwise the result is the count fread
// delivered, or -1 when the seek fails.
int32_t file_disk_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  auto* d = static_cast<file_disk_data*>(disk->backend_data);
  memset(buffer, 0, count);
  if (offset >= disk->device_size) return 0;
  if (temp_stream_seek(d->f, static_cast<int64_t>(offset), SEEK_SET) != 0) return -1;
  return static_cast<int32_t>(fread(buffer, 1, count, d->f));
}

// Copies min(count, bytes left). With 1000 bytes, offset 900 and count 512, it copies 100 bytes,
// leaves 412 zeros and returns 100.
int32_t memory_disk_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  auto* d = static_cast<memory_disk_data*>(disk->backend_data);
  memset(buffer, 0, count);
  if (offset >= d->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(count, d->bytes.size() - offset);
  memcpy(buffer, d->bytes.data() + offset, static_cast<size_t>(n));
  return static_cast<int32_t>(n);
}

// Every write fails with -1, so these disks cannot be written through.
int32_t refuse_pwrite(disk_dev_t*, const void*, uint32_t, uint64_t) { return -1; }
const char* no_text(disk_dev_t*) { return "test disk"; }
int no_flush(disk_dev_t*) { return 0; }

// free pairs with the calloc in new_disk; the backend was made with new, so it is deleted.
void file_disk_release(disk_dev_t* disk) {
  auto* d = static_cast<file_disk_data*>(disk->backend_data);
  fclose(d->f);
  delete d;
  free(disk);
}

void memory_disk_release(disk_dev_t* disk) {
  delete static_cast<memory_disk_data*>(disk->backend_data);
  free(disk);
}

// calloc zeroes every field not set here. Callers must still set pread, release and backend_data.
disk_dev_t* new_disk(uint64_t size) {
  auto* disk = static_cast<disk_dev_t*>(calloc(1, sizeof(disk_dev_t)));
  disk->device_size = size;
  disk->usable_size = size;
  disk->sector_size = 512;
  disk->describe = no_text;
  disk->describe_short = no_text;
  disk->pwrite = refuse_pwrite;
  disk->flush = no_flush;
  return disk;
}

// Copies the terminator too. carve_driver_free releases the result with free.
char* dup_text(const std::string& s) {
  char* p = static_cast<char*>(alloc_or_exit(s.size() + 1));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A read window over the source: the previous block and at least `window`
// bytes from the current one, refilled a megabyte at a time.
struct reader {
  disk_dev_t* disk;
  uint32_t bs;
  uint32_t window;
  std::vector<uint8_t> buf;
  uint64_t at = UINT64_MAX;  // source offset of buf[bs]
  uint64_t valid = 0;        // bytes from buf[bs] on

  // Refills when nothing is loaded, when offset is behind at, or when window bytes from offset
  // would run past valid. A refill also reads up to bs bytes before offset, so b - bs stays
  // readable. At offset 256 with bs 512, only 256 bytes lead and buf[0..256) stays zero. Each
  // refill adds window bytes on top of 1 MiB, so offsets up to 1 MiB past at are served without
  // rereading.
  const unsigned char* get(uint64_t offset) {
    if (at == UINT64_MAX || offset < at || offset - at + window > valid) {
      const uint64_t chunk = (1u << 20) + window;
      buf.assign(bs + chunk, 0);
      const uint64_t lead = offset < bs ? offset : bs;
      disk->pread(disk, buf.data() + bs - lead, static_cast<uint32_t>(lead + chunk), offset - lead);
      at = offset;
      valid = chunk;
    }
    return buf.data() + bs + (offset - at);
  }
};

// end is inclusive. Passing it moves to the next region's start. When sp_next returns the head,
// offset is left alone and pos == space ends the caller's loop.
void advance(alloc_data_t* space, alloc_data_t** pos, uint64_t* offset, uint32_t bs) {
  *offset += bs;
  if (*offset > (*pos)->end) {
    *pos = sp_next(*pos);
    if (*pos != space) *offset = (*pos)->start;
  }
}

}  // namespace

disk_dev_t* test_file_disk_open(const char* path) {
  FILE* f = temp_stream_open(path, "rb");
  if (f == nullptr) return nullptr;
  temp_stream_seek(f, 0, SEEK_END);
  const int64_t size = temp_stream_tell(f);
  // A negative tell gives an empty disk rather than a wrapped size.
  disk_dev_t* disk = new_disk(size > 0 ? static_cast<uint64_t>(size) : 0);
  disk->backend_data = new file_disk_data{f};
  disk->pread = file_disk_pread;
  disk->release = file_disk_release;
  return disk;
}

disk_dev_t* test_memory_disk_new(const std::vector<uint8_t>& bytes) {
  disk_dev_t* disk = new_disk(bytes.size());
  disk->backend_data = new memory_disk_data{bytes};
  disk->pread = memory_disk_pread;
  disk->release = memory_disk_release;
  return disk;
}

void carve_driver_init(carve_driver_t* run, disk_dev_t* disk, uint64_t part_offset, uint64_t part_size,
                       const format_enable_t* list, const std::string& temp_root, uint32_t blocksize) {
  memset(&run->params, 0, sizeof(run->params));
  memset(&run->options, 0, sizeof(run->options));
  memset(&run->part, 0, sizeof(run->part));
  run->options.check_level = 1;
  run->temp_root = temp_root;
  run->headers_marked = 0;
  run->part.part_offset = part_offset;
  run->part.part_size = part_size;
  run->params.disk = disk;
  run->params.partition = &run->part;
  run->params.pass_status = PASS_DISCOVERY;
  run->params.offset = UINT64_MAX;
  for (type_group_t g : {GROUP_PICTURE, GROUP_VIDEO, GROUP_MUSIC, GROUP_OTHER}) {
    const std::string dir = temp_root + "/" + type_group_folder_name(g);
    make_folder(dir);
    group_slot_t* slot = scan_params_group_slot(&run->params, g);
    slot->temp_dir = dup_text(dir);
    slot->file_count = 0;
  }
  run->params.tallies = format_registry_build(list);
  alloc_data_head_init(&run->space);
  sp_add_partition(&run->part, disk, &run->space);

  // When a block size is given, blocks are aligned to the partition start.
  uint64_t grid = part_offset;
  if (blocksize == 0) {
    // Discovery: follow the first ten headers at sector steps, writing
    // nothing, and mark where they start.
    const uint32_t ss = disk->sector_size;
    // The window is at least one sector and at least kHeaderSigWindow, whichever is larger.
    reader rd{disk, ss, std::max<uint32_t>(ss, kHeaderSigWindow), {}};
    file_recovery cur{};
    file_recovery_clear(&cur);
    cur.blocksize = ss;
    alloc_data_t* pos = sp_first(&run->space);
    uint64_t offset = pos != &run->space ? pos->start : 0;
    while (pos != &run->space && run->headers_marked < 10) {
      const unsigned char* b = rd.get(offset);
      file_recovery next{};
      file_recovery_clear(&next);
      next.blocksize = ss;
      next.location.start = offset;
      hold_t hold = HOLD_NONE;
      format_tally_t* t = header_sig_lookup(b, rd.window, 1, &cur, &next, &hold);
      if (t != nullptr && hold == HOLD_PROOF) t = nullptr;  // the followed file's content
      if (t != nullptr && t->descriptor != nullptr) {
        // Splitting the space at each header start gives sp_guess_blocksize the offsets it infers
        // the block size and grid from.
        pos = sp_split_at_header(pos, offset, t);
        run->headers_marked++;
        file_recovery_move(&cur, &next);
        cur.followed_unread = 1;  // followed without its bytes, as the discovery pass does
      }
      if (cur.tally != nullptr) {
        // The check sees the previous sector and the current one together. The reader keeps bs =
        // ss bytes before b, so b - ss is always inside its buffer.
        int r = cur.block_check != nullptr ? cur.block_check(b - ss, 2 * ss, &cur) : BLOCK_CONTINUE;
        cur.size += ss;
        const uint64_t limit = cur.tally->descriptor->size_limit;
        // A size_limit of 0 means no limit. Clearing cur lets the next header start a new followed
        // file.
        if (r == BLOCK_COMPLETE || r == BLOCK_INVALID || (limit != 0 && cur.size >= limit)) file_recovery_clear(&cur);
      }
      advance(&run->space, &pos, &offset, ss);
    }
    // grid receives the alignment base the guess found.
    blocksize = sp_guess_blocksize(&run->space, ss, &grid);
    if (blocksize > 4096) blocksize = 4096;
  }
  run->params.blocksize = blocksize;
  // Alignment must follow the block size decision, and the pass status changes only after it.
  sp_align_blocks(&run->space, blocksize, grid);
  run->params.pass_status = PASS_CARVE;
}

step_result_t carve_driver_pass(carve_driver_t* run) {
  // The engine's own carving loop, so what tests see is what a scan does.
  scan_control_t ctl;
  ctl.params = &run->params;
  ctl.options = &run->options;
  // An empty space gives the range [0, 0). Otherwise the range runs from the first region's start
  // to one past the last region's end.
  read_map_reset(&ctl.read_map, sp_is_empty(&run->space) ? 0 : sp_first(&run->space)->start,
                 sp_is_empty(&run->space) ? 0 : sp_last(&run->space)->end + 1);
  run->params.offset = kOffsetUnset;
  return gleaner_aux(&ctl, &run->space);
}

void carve_driver_free(carve_driver_t* run) {
  // header_sig_free_all frees an index built by format_registry_build, so it must run before the
  // next init.
  location_free(&run->space);
  header_sig_free_all();
  free(run->params.tallies);
  run->params.tallies = nullptr;
  for (group_slot_t* s : {&run->params.picture, &run->params.video, &run->params.music, &run->params.other}) {
    free(s->temp_dir);
    s->temp_dir = nullptr;
  }
}

// out is cleared only once the file opens, so on failure it keeps its old contents. Reads go in 64
// KiB chunks until fread returns 0.
bool test_read_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = temp_stream_open(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out->insert(out->end(), chunk, chunk + n);
  fclose(f);
  return true;
}
