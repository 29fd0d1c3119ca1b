// Browser cache entries stored with their HTTP response head: "HTTP/1.1
// 200 OK", a line end and a Date header. No length is trusted: the entry
// runs to the next recognised header. Off by default, since such heads
// also start pages of captured traffic and logs.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[22] = {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0',
                                  '0', ' ', 'O', 'K', 0x0D, 0x0A, 'D', 'a', 't', 'e', ':'};
}  // namespace

int header_check_http(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "http";
  return 1;
}

void register_http(format_tally_t* tally) { register_magic(0, kMagic, header_check_http, tally); }
