// Game Maker projects: a magic word and the version that wrote the project;
// each known version is its own signature, and the version picks the
// extension. The file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

namespace {

// 91 D5 12 00 (1234321) and the version, both u32 little-endian.
#define GMK_SIGNATURE(version) \
  { 0x91, 0xD5, 0x12, 0x00, (version) & 0xFF, ((version) >> 8) & 0xFF, 0x00, 0x00 }
const unsigned char kVersions[11][8] = {
    GMK_SIGNATURE(810), GMK_SIGNATURE(800), GMK_SIGNATURE(702), GMK_SIGNATURE(701),
    GMK_SIGNATURE(620), GMK_SIGNATURE(600), GMK_SIGNATURE(530), GMK_SIGNATURE(520),
    GMK_SIGNATURE(510), GMK_SIGNATURE(500), GMK_SIGNATURE(430),
};
#undef GMK_SIGNATURE

int accept(file_recovery* next, const char* ext) {
  file_recovery_clear(next);
  next->ext = ext;
  return 1;
}

}  // namespace

// Game Maker 8.1.
int header_check_gmk_81(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept(next, "gm81");
}
// Game Maker 6.2 to 8.0.
int header_check_gmk(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept(next, "gmk");
}
// Game Maker 6.0.
int header_check_gmk_6(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept(next, "gm6");
}
// Game Maker 4.3 to 5.3.
int header_check_gmk_d(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept(next, "gmd");
}

void register_gmk(format_tally_t* tally) {
  // One row per signature of kVersions, in its order.
  const header_check_fn checks[11] = {
      header_check_gmk_81,                                                         // 810
      header_check_gmk,    header_check_gmk,   header_check_gmk, header_check_gmk,  // 800, 702, 701, 620
      header_check_gmk_6,                                                          // 600
      header_check_gmk_d,  header_check_gmk_d, header_check_gmk_d, header_check_gmk_d,
      header_check_gmk_d,  // 530, 520, 510, 500, 430
  };
  for (int i = 0; i < 11; i++) header_sig_register(0, kVersions[i], sizeof(kVersions[i]), checks[i], tally);
}
