// Digital Speech Standard version 2 dictation files (03 "ds2"): the header of
// the first version with a new start; the recording runs to the next
// recognised header.
#include "formats/file_speech_std.h"

#include "engine/carve/registry.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {0x03, 'd', 's', '2'};
// The header block of a version 2 file.
constexpr uint64_t kMinSize = 512;

}  // namespace

int header_check_ds2(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return speech_std_header(buf, buf_size, "ds2", kMinSize, next);
}

void register_ds2(format_tally_t* tally) { register_magic(0, kMagic, header_check_ds2, tally); }
