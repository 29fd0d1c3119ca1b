// DriftBox logger files: a text file that opens "File created on " and
// holds a "[HEADER]" section near its start. No length field: the file runs
// to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[16] = {'F', 'i', 'l', 'e', ' ', 'c', 'r', 'e', 'a', 't', 'e', 'd', ' ', 'o', 'n', ' '};
// The section marker starts within this many bytes of the file's start.
constexpr uint64_t kHeaderSectionWithin = 505;
constexpr uint64_t kSectionLength = 8;  // "[HEADER]"

}  // namespace

int header_check_dbn(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const byte_view start = v.has(0, kHeaderSectionWithin + kSectionLength - 1)
                              ? v.sub(0, kHeaderSectionWithin + kSectionLength - 1)
                              : v;
  if (start.find_text(0, "[HEADER]") == byte_view::npos) return 0;
  file_recovery_clear(next);
  next->ext = "dbn";
  return 1;
}

void register_dbn(format_tally_t* tally) { register_magic(0, kMagic, header_check_dbn, tally); }
