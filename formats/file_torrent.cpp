// BitTorrent metainfo files: a bencoded dictionary whose first key is
// "announce", so the file starts "d8:announce" and the tracker URL's length
// follows. The dictionary is not walked: the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[11] = {'d', '8', ':', 'a', 'n', 'n', 'o', 'u', 'n', 'c', 'e'};
constexpr uint64_t kOffUrlLength = 11;  // first digit of the URL string's length
}  // namespace

int header_check_torrent(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                         file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!is_ascii_digit(v.u8(kOffUrlLength))) return 0;
  file_recovery_clear(next);
  next->ext = "torrent";
  return 1;
}

void register_torrent(format_tally_t* tally) {
  header_sig_register(0, kMagic, sizeof(kMagic), header_check_torrent, tally);
}
