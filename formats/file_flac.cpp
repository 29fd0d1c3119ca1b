// FLAC audio.
#include "formats/file_flac.h"

#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// "fLaC", then the first metadata block header: STREAMINFO (type 0), with
// the last-block flag clear or set.
const unsigned char kFlacStreamInfo[5] = {'f', 'L', 'a', 'C', 0x00};
const unsigned char kFlacStreamInfoLast[5] = {'f', 'L', 'a', 'C', 0x80};
constexpr uint64_t kFlacOffBlockLength = 5;  // u24 big-endian, the block's data

}  // namespace

int header_check_flac(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                      file_recovery* next) {
  // The block type byte in front of the length is masked off.
  const uint64_t length = rd_be32(buf, buf_size, kFlacOffBlockLength - 1) & 0xFFFFFFu;
  file_recovery_clear(next);
  next->ext = "flac";
  next->min_size = length + 4;
  return 1;
}

void register_flac(format_tally_t* tally) {
  header_sig_register(0, kFlacStreamInfo, sizeof(kFlacStreamInfo), header_check_flac, tally);
  header_sig_register(0, kFlacStreamInfoLast, sizeof(kFlacStreamInfoLast), header_check_flac, tally);
}
