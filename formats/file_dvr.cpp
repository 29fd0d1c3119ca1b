// RT60 recorder video files: "RT60", and "XVID" at byte 8. The index files of
// the same recorders also start with "RT60"; their check is asked first and
// gives way to this one for a block with "XVID" at 8. The video runs to the
// next recognised header.
//
// Beyond the usual rule: "XVID" at byte 8 tells a video from an index file of
// the same recorders.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {'R', 'T', '6', '0'};
const unsigned char kCodec[4] = {'X', 'V', 'I', 'D'};
constexpr uint32_t kOffCodec = 8;
constexpr uint64_t kMinSize = 16;

}  // namespace

int header_check_dvr(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(kOffCodec, kCodec, sizeof(kCodec))) return 0;
  file_recovery_clear(next);
  next->ext = "dvr";
  next->min_size = kMinSize;
  return 1;
}

void register_dvr(format_tally_t* tally) { register_magic(0, kMagic, header_check_dvr, tally); }
