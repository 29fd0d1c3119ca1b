// Java key stores. The header gives the store's version and entry count;
// the final-size check walks the entries in the kept file (aliases, dates,
// protected keys, certificate chains) and ends the store after the SHA-1
// digest that follows them. A store that cannot be followed keeps its
// carved size (an open end).
//
// Beyond the usual rule: the final-size walk of the entries ends the store
// instead of an open end.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kMagic[8] = {0xFE, 0xED, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x02};

constexpr uint64_t kOffCount = 8;  // u32 BE, entries
constexpr uint64_t kMinSize = 26;
constexpr uint64_t kDigestSize = 20;  // SHA-1 over the password and the store
constexpr uint32_t kEntryPrivateKey = 1;
constexpr uint32_t kEntryTrustedCert = 2;

// A certificate as version 2 stores write it: type name, length, bytes.
void skip_certificate(kept_reader* r) {
  r->skip(r->be(2));
  r->skip(r->be(4));
}

}  // namespace

void final_size_jks(file_recovery* fr) {
  kept_reader r(fr->stream, fr->size);
  r.skip(kOffCount);
  const uint64_t count = r.be(4);
  for (uint64_t i = 0; i < count && r.ok(); i++) {
    const uint64_t tag = r.be(4);
    r.skip(r.be(2));  // alias
    r.skip(8);        // creation date
    if (tag == kEntryPrivateKey) {
      r.skip(r.be(4));  // the protected key
      const uint64_t chain = r.be(4);
      for (uint64_t c = 0; c < chain && r.ok(); c++) skip_certificate(&r);
    } else if (tag == kEntryTrustedCert) {
      skip_certificate(&r);
    } else {
      return;
    }
  }
  r.skip(kDigestSize);
  if (r.ok()) fr->size = r.pos();
}

int header_check_jks(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.be32(kOffCount) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "jks";
  next->min_size = kMinSize;
  next->file_check = final_size_jks;
  return 1;
}

void register_jks(format_tally_t* tally) { register_magic(0, kMagic, header_check_jks, tally); }
