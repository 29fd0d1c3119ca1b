// Sony Vegas projects: a "riff." container (Sony's 64-bit RIFF, also the
// Wave64 audio format) whose head gives the whole file's length (64 bits at
// 16). A Wave64 sound file, written by Sound Forge, Vegas, sox and ffmpeg,
// is told by its form GUID and named "w64".
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[5] = {'r', 'i', 'f', 'f', '.'};
// The Wave64 form: "wave" and the rest of its GUID.
const unsigned char kWaveForm[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11,
                                     0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

constexpr uint32_t kOffSize = 16;  // u64, the whole file; recordings pass 4 GiB
constexpr uint32_t kOffForm = 24;  // the form GUID
constexpr uint32_t kMinSize = 20;  // the head itself
}  // namespace

int header_check_veg(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t size = v.le64(kOffSize);
  if (!v.has(kOffSize, 8) || size < kMinSize) return 0;
  return accept_declared_size(next, v.equals(kOffForm, kWaveForm, sizeof(kWaveForm)) ? "w64" : "veg", size);
}

void register_veg(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_veg, tally);
}
