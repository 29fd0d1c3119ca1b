// Game Maker projects: a magic word and the version that wrote the project;
// the version picks the extension, and a version that no Game Maker wrote
// is refused. The file runs to the next recognised header.
//
// The eleven versions share one registered signature (the magic word) and
// a table, rather than one signature each: the lookup cost is the same,
// and each signature is one more entry the whole index carries.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {0x91, 0xD5, 0x12, 0x00};  // 1234321, u32 little-endian
constexpr uint64_t kOffVersion = 4;                         // u32 little-endian

int accept(file_recovery* next, const char* ext) {
  file_recovery_clear(next);
  next->ext = ext;
  return 1;
}

}  // namespace

// Game Maker 8.1.
int header_check_gmk_81(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept(next, "gm81");
}
// Game Maker 6.2 to 8.0.
int header_check_gmk(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept(next, "gmk");
}
// Game Maker 6.0.
int header_check_gmk_6(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept(next, "gm6");
}
// Game Maker 4.3 to 5.3.
int header_check_gmk_d(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept(next, "gmd");
}

namespace {

struct gmk_version_t {
  uint32_t version;
  header_check_fn check;
};
const gmk_version_t kVersions[] = {
    {810, header_check_gmk_81},
    {800, header_check_gmk},   {702, header_check_gmk},   {701, header_check_gmk},   {620, header_check_gmk},
    {600, header_check_gmk_6},
    {530, header_check_gmk_d}, {520, header_check_gmk_d}, {510, header_check_gmk_d}, {500, header_check_gmk_d},
    {430, header_check_gmk_d},
};

// The check of the magic word: hands the header to the version's check.
int header_check_gmk_version(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffVersion, 4)) return 0;
  const uint32_t version = v.le32(kOffVersion);
  for (const gmk_version_t& k : kVersions) {
    if (k.version == version) return k.check(buf, buf_size, in_discovery, next);
  }
  return 0;
}

}  // namespace

void register_gmk(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_gmk_version, tally);
}
