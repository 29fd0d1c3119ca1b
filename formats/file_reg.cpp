// Windows registry hives: NT hives ("regf", with the last write time) and
// Windows 9x registries ("CREG", whose data section "RGDB" the header
// points to). Both are at least one 4 KiB header long; their ends are not
// known, so they run to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const char kRegf[] = "regf";
const char kCreg[] = "CREG";

constexpr uint32_t kOffTimestamp = 12;  // FILETIME
constexpr uint32_t kOffFormat = 28;     // 0 or 1: direct memory load
constexpr uint32_t kOffRgdb = 8;
constexpr uint64_t kMinSize = 4096;
// 100-nanosecond intervals from 1601 to 1970.
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;
constexpr uint64_t kFiletimePerSecond = 10000000ULL;

// Seconds since 1970; 0 (unknown) for a time before 1970, which the
// unsigned subtraction would turn into a time far in the future.
uint64_t filetime_to_time(uint64_t filetime) {
  return filetime > kFiletimeUnixEpoch ? (filetime - kFiletimeUnixEpoch) / kFiletimePerSecond : 0;
}
}  // namespace

int header_check_reg(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t format = v.le32(kOffFormat);
  if (format != 0 && format != 1) return 0;
  file_recovery_clear(next);
  next->ext = "reg";
  next->min_size = kMinSize;
  next->file_time = filetime_to_time(v.le64(kOffTimestamp));
  return 1;
}

int header_check_reg_creg(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t at = v.le32(kOffRgdb);
  if (at + 4 > v.size || !v.equals_text(at, "RGDB")) return 0;
  file_recovery_clear(next);
  next->ext = "reg";
  next->min_size = kMinSize;
  return 1;
}

void register_reg(format_tally_t* tally) {
  register_magic(0, kRegf, header_check_reg, tally);
  register_magic(0, kCreg, header_check_reg_creg, tally);
}
