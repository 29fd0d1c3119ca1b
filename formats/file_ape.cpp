// Monkey's Audio compressed sound.
#include "formats/file_ape.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kApeMagic[4] = {'M', 'A', 'C', ' '};
constexpr uint64_t kApeOffVersion = 4;  // u16, 3990 for 3.99
// The version from which a descriptor comes before the header.
constexpr uint16_t kApeDescriptorVersion = 3980;
// Older files: one header.
constexpr uint64_t kOldOffChannels = 10;     // u16
constexpr uint64_t kOldOffSampleRate = 12;   // u32
constexpr uint64_t kOldOffTotalFrames = 24;  // u32
// Newer files: the descriptor, then the header at the descriptor's length.
constexpr uint64_t kDescOffLength = 8;        // u32, 52 as written
constexpr uint64_t kDescOffHeaderData = 20;   // u32, 0 or a WAV header's length
constexpr uint32_t kDescMinLength = 52;
constexpr uint32_t kMinHeaderData = 24;
constexpr uint64_t kHeaderOffChannels = 18;   // u16, from the header's start
constexpr uint64_t kHeaderSize = 24;

bool mono_or_stereo(uint16_t channels) { return channels == 1 || channels == 2; }

}  // namespace

int header_check_ape(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t version = v.le16(kApeOffVersion);
  if (version < kApeDescriptorVersion) {
    if (!mono_or_stereo(v.le16(kOldOffChannels)) || v.le32(kOldOffSampleRate) == 0 || v.le32(kOldOffTotalFrames) == 0)
      return 0;
  } else {
    const uint32_t d = v.le32(kDescOffLength);
    const uint32_t header_data = v.le32(kDescOffHeaderData);
    if (d < kDescMinLength || (header_data != 0 && header_data < kMinHeaderData)) return 0;
    if (!v.has(d, kHeaderSize) || !mono_or_stereo(v.le16(d + kHeaderOffChannels))) return 0;
  }
  file_recovery_clear(next);
  next->ext = "ape";
  return 1;
}

void register_ape(format_tally_t* tally) { register_magic(0, kApeMagic, header_check_ape, tally); }
