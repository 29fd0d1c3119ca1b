// tcpdump capture files in the classic savefile form, written on a
// little-endian machine: the magic, then major version 2 (or the old 1).
// The file header gives no size, so the capture runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagicV1[6] = {0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00};
const unsigned char kMagicV2[6] = {0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00};
}  // namespace

int header_check_pcap(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "pcap";
  return 1;
}

void register_pcap(format_tally_t* tally) {
  header_sig_register(0, kMagicV1, sizeof(kMagicV1), header_check_pcap, tally);
  header_sig_register(0, kMagicV2, sizeof(kMagicV2), header_check_pcap, tally);
}
