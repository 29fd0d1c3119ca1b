// QuarkXPress documents: "XPR3" at the start (older files) or, after a
// 2-byte prefix, the byte-order mark "II" or "MM" followed by "XPR3"
// (QuarkXPress 3 and later, written "qxp"). The file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagicXpr3[4] = {'X', 'P', 'R', '3'};
const unsigned char kMagicIntel[6] = {'I', 'I', 'X', 'P', 'R', '3'};
const unsigned char kMagicMotorola[6] = {'M', 'M', 'X', 'P', 'R', '3'};
constexpr uint32_t kOffMarkedMagic = 2;
constexpr uint64_t kMinQxdSize = 4;
constexpr uint64_t kMinQxpSize = 8;

constexpr magic_row_t kQxdRow = magic_row(0, kMagicXpr3, "qxd", kMinQxdSize);
constexpr magic_row_t kQxpRows[] = {
    magic_row(kOffMarkedMagic, kMagicIntel, "qxp", kMinQxpSize),
    magic_row(kOffMarkedMagic, kMagicMotorola, "qxp", kMinQxpSize),
};

}  // namespace

int header_check_qxd(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kQxdRow, next);
}

int header_check_qxp(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // Every row gives the same file.
  return accept_magic_row(kQxpRows[0], next);
}

void register_qxd(format_tally_t* tally) {
  register_magic_row(kQxdRow, header_check_qxd, tally);
  register_magic_rows(kQxpRows, header_check_qxp, tally);
}
