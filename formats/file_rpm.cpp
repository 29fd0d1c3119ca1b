// RPM packages: the 96-byte lead (magic, package type, name, signature
// type) before the signature and header sections and the payload. The
// lead gives no length, but the signature section (a header structure,
// padded to 8 bytes) holds the size of what follows it: the header section
// and the payload (tag 1000, or tag 270 as 64 bits), as rpmbuild writes
// it. Where the signature section holds it and the header section's magic
// follows the padding, the package ends there; otherwise it runs until
// the next recognised header. That size only claims what lies inside it:
// a header in the payload (a picture stored uncompressed, another package)
// keeps the package going and is carved as a file of its own as well,
// since on a reused card it is as likely a newer file over a deleted
// package's blocks.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kRpmLead[5] = {0xED, 0xAB, 0xEE, 0xDB, 0x03};

// Lead, big-endian.
constexpr uint32_t kOffType = 6;            // u16: 0 binary, 1 source
constexpr uint32_t kOffName = 10;           // 66 bytes, NUL-padded
constexpr uint32_t kNameSize = 66;
constexpr uint32_t kOffSignatureType = 78;  // u16: 0, 1 (old) or 5 (header-style)
constexpr uint32_t kLeadSize = 96;
constexpr uint16_t kMaxType = 1;
constexpr uint64_t kRpmMinSize = 128;

bool is_signature_type(uint16_t t) { return t == 0 || t == 1 || t == 5; }

// A header structure: magic, 4 reserved bytes, then (big-endian u32) the
// count of 16-byte index entries and the bytes of data after them. Each
// entry: tag, type, offset in the data, count.
const unsigned char kHeaderMagic[4] = {0x8E, 0xAD, 0xE8, 0x01};
constexpr uint64_t kOffIndexCount = 8;
constexpr uint64_t kOffDataSize = 12;
constexpr uint64_t kHeaderHead = 16;
constexpr uint64_t kIndexEntry = 16;
constexpr uint32_t kTagSize = 1000;      // INT32: header section and payload
constexpr uint32_t kTagLongSize = 270;   // INT64: the same, for 4 GiB and more
constexpr uint32_t kTypeInt32 = 4;
constexpr uint32_t kTypeInt64 = 5;
// Signature sections hold a dozen entries; more is no package.
constexpr uint32_t kMaxSignatureEntries = 256;

// The package's size from its signature section in v (the whole lead and
// section must lie in it), or 0 when it does not say.
uint64_t declared_size(byte_view v) {
  const byte_view sig = v.from(kLeadSize);
  if (!sig.equals(0, kHeaderMagic, sizeof kHeaderMagic)) return 0;
  const uint32_t entries = sig.be32(kOffIndexCount);
  const uint64_t data_size = sig.be32(kOffDataSize);
  if (entries == 0 || entries > kMaxSignatureEntries) return 0;
  const uint64_t data_at = kHeaderHead + uint64_t{entries} * kIndexEntry;
  const byte_view data = sig.sub(data_at, data_size);
  // The header section starts after the signature section's padding.
  const uint64_t header_at = kLeadSize + (data_at + data_size + 7) / 8 * 8;
  if (data.size != data_size || !v.equals(header_at, kHeaderMagic, sizeof kHeaderMagic)) return 0;
  uint64_t rest = 0;
  for (uint32_t i = 0; i < entries; i++) {
    const byte_view e = sig.sub(kHeaderHead + uint64_t{i} * kIndexEntry, kIndexEntry);
    const uint32_t tag = e.be32(0), type = e.be32(4), off = e.be32(8), count = e.be32(12);
    if (tag == kTagLongSize && type == kTypeInt64 && count == 1 && data.has(off, 8)) rest = data.be64(off);
    if (tag == kTagSize && type == kTypeInt32 && count == 1 && data.has(off, 4) && rest == 0) rest = data.be32(off);
  }
  // The header section alone is at least its head.
  if (rest < kHeaderHead) return 0;
  return sat_add64(header_at, rest);
}

// Renamers run after the file is closed: the kept file is opened by its path.
int rename_rpm(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char lead[kLeadSize];
  const size_t got = stream_read_at(f, 0, lead, sizeof lead);
  fclose(f);
  if (got != sizeof lead) return -1;
  return rename_with_text(fr->path, byte_view(lead, sizeof lead).ptr(kOffName, kNameSize), kNameSize, 0, "rpm", 0);
}

}  // namespace

int header_check_rpm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kLeadSize)) return 0;
  if (v.be16(kOffType) > kMaxType) return 0;
  if (!is_signature_type(v.be16(kOffSignatureType))) return 0;
  if (v.u8(kOffName) == 0) return 0;
  const uint64_t size = declared_size(v);
  if (size != 0) {
    accept_declared_size(next, "rpm", size, kRpmMinSize);
    next->holds = holds_expected;
  } else {
    file_recovery_clear(next);
    next->ext = "rpm";
    next->min_size = kRpmMinSize;
  }
  next->renamer = rename_rpm;
  return 1;
}

void register_rpm(format_tally_t* tally) {
  register_magic(0, kRpmLead, header_check_rpm, tally);
}
