// Encrypted Apple disk images ("encrcdsa": FileVault home folders and
// encrypted sparse images). Only the header is recognised; the image runs
// until the next recognised header or its size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kEncrcdsaMagic[8] = {'e', 'n', 'c', 'r', 'c', 'd', 's', 'a'};

constexpr magic_row_t kRow = magic_row(0, kEncrcdsaMagic, "sparseimage");

}  // namespace

int header_check_filevault(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_filevault(format_tally_t* tally) { register_magic_row(kRow, header_check_filevault, tally); }
