// FAT subdirectory clusters. A subdirectory's first cluster starts with its
// "." and ".." entries; such a block is followed as a one-block file that is
// never written, so directory entries never end up inside a carved file
// and the block ends the file in progress.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/fs/fat/fat_dir.h"
#include "formats/format_kit.h"

namespace {

// The "." entry's name: a dot and ten spaces.
const unsigned char kDotEntryName[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The directory cluster takes the one block that holds it.
int block_check_one_block(const unsigned char*, uint32_t buf_size, file_recovery* fr) {
  fr->expected_size = buf_size / 2;
  return BLOCK_COMPLETE;
}

}  // namespace

int header_check_disksubdir(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (fat_dir_starts_with_dots(buf, buf_size) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "fat";
  next->block_check = block_check_one_block;
  return 1;
}

void register_disksubdir(format_tally_t* tally) {
  register_magic(0, kDotEntryName, header_check_disksubdir, tally);
}
