// iTunes library databases (iTunesDB): an "mhbd" record of 0x68 bytes
// whose second field is the size of the whole file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[8] = {'m', 'h', 'b', 'd', 0x68, 0x00, 0x00, 0x00};
constexpr uint64_t kOffFileSize = 8;  // u32 LE
constexpr uint64_t kMinDeclared = 12;
constexpr uint64_t kMinFileSize = 104;  // the mhbd record itself
}  // namespace

int header_check_itu(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const uint64_t declared = byte_view(buf, buf_size).le32(kOffFileSize);
  if (declared < kMinDeclared) return 0;
  return accept_declared_size(next, "itu", declared, kMinFileSize);
}

void register_itu(format_tally_t* tally) { register_magic(0, kMagic, header_check_itu, tally); }
