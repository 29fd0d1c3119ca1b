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

constexpr magic_row_t kRow = magic_row(0, kMagic, "http");

}  // namespace

int header_check_http(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_http(format_tally_t* tally) { register_magic_row(kRow, header_check_http, tally); }
