// Browser history and account data files named ".dat": Internet Explorer
// URL cache indexes ("Client UrlCache MMF Ver 5.2", with the file size at
// 28), Glavna Knjiga account data (30 7E and six zero bytes), and browser
// visit stores with "NFPKDDAT" at 4 or 10 and "BrowserVisit" 44 bytes on.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kAccountMagic[8] = {0x30, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kUrlCacheMagic[28] = {'C', 'l', 'i', 'e', 'n', 't', ' ', 'U', 'r', 'l', 'C', 'a', 'c', 'h',
                                          'e', ' ', 'M', 'M', 'F', ' ', 'V', 'e', 'r', ' ', '5', '.', '2', 0x00};
const unsigned char kVisitMagic[8] = {'N', 'F', 'P', 'K', 'D', 'D', 'A', 'T'};

constexpr uint64_t kAccountMinSize = 8;
constexpr uint64_t kOffUrlCacheSize = 28;  // u32 LE, the whole file
constexpr uint64_t kUrlCacheMinSize = 32;
constexpr uint32_t kVisit4MagicOffset = 4;
constexpr uint32_t kVisit10MagicOffset = 10;
constexpr uint64_t kVisitNameAfterMagic = 44;  // "BrowserVisit" this far after the magic
constexpr uint64_t kVisitNameLength = 12;

int dat_open_end(file_recovery* next, uint64_t min_size) {
  file_recovery_clear(next);
  next->ext = "dat";
  next->min_size = min_size;
  return 1;
}

int dat_visit(byte_view v, uint64_t magic_offset, file_recovery* next) {
  const uint64_t name = magic_offset + kVisitNameAfterMagic;
  if (!v.equals_text(name, "BrowserVisit")) return 0;
  return dat_open_end(next, name + kVisitNameLength);
}

}  // namespace

int header_check_dat(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return dat_open_end(next, kAccountMinSize);
}

int header_check_dat_urlcache(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const uint64_t declared = byte_view(buf, buf_size).le32(kOffUrlCacheSize);
  if (declared < kUrlCacheMinSize) return 0;
  return accept_declared_size(next, "dat", declared, kUrlCacheMinSize);
}

int header_check_dat_visit4(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return dat_visit(byte_view(buf, buf_size), kVisit4MagicOffset, next);
}

int header_check_dat_visit10(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return dat_visit(byte_view(buf, buf_size), kVisit10MagicOffset, next);
}

void register_dat(format_tally_t* tally) {
  register_magic(0, kAccountMagic, header_check_dat, tally);
  register_magic(0, kUrlCacheMagic, header_check_dat_urlcache, tally);
  register_magic(kVisit4MagicOffset, kVisitMagic, header_check_dat_visit4, tally);
  register_magic(kVisit10MagicOffset, kVisitMagic, header_check_dat_visit10, tally);
}
