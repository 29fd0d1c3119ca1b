// DVD-Video navigation files: the video manager (VIDEO_TS.IFO, "DVDVIDEO-VMG")
// and the title sets' information (VTS_nn_0.IFO, "DVDVIDEO-VTS"). Both give
// at byte 28 the number of the last sector of the information file,
// big-endian, in 2048-byte sectors counted from 0.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kVmg[12] = {'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'M', 'G'};
const unsigned char kVts[12] = {'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'T', 'S'};
constexpr uint32_t kOffLastSector = 28;
constexpr uint64_t kSector = 2048;

}  // namespace

int header_check_ifo(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffLastSector, 4)) return 0;
  // In 64 bits: the largest sector number times 2048 does not fit 32.
  const uint64_t sectors = uint64_t{v.be32(kOffLastSector)} + 1;
  return accept_declared_size(next, "ifo", sectors * kSector);
}

void register_ifo(format_tally_t* tally) {
  register_magic(0, kVmg, header_check_ifo, tally);
  register_magic(0, kVts, header_check_ifo, tally);
}
