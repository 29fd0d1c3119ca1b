// QEMU copy-on-write disk images. The header names where the image's
// tables lie; the image is at least as long as the furthest of them. No
// size is declared: the image grows until another header or the size
// limit.
#include "formats/file_cow.h"

#include <initializer_list>

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kQcow1[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 1};
const unsigned char kQcow2[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 2};
const unsigned char kQcow3[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 3};

// Big-endian fields of the headers.
constexpr uint32_t kOffBackingFile = 8;   // u64, both versions
constexpr uint32_t kOffMtime = 20;        // u32, version 1
constexpr uint32_t kOffL1Table = 40;      // u64, both versions
constexpr uint32_t kOffRefcountTable = 48;  // u64, versions 2 and 3
constexpr uint32_t kOffSnapshots = 64;      // u64, versions 2 and 3
constexpr uint32_t kV1HeaderSize = 48;
constexpr uint32_t kV2HeaderSize = 72;

}  // namespace

int header_check_cow(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kV1HeaderSize)) return 0;
  const uint64_t backing = v.be64(kOffBackingFile);
  const uint64_t l1 = v.be64(kOffL1Table);
  file_recovery_clear(next);
  next->ext = "cow";
  next->min_size = backing > l1 ? backing : l1;
  next->file_time = v.be32(kOffMtime);
  return 1;
}

int header_check_cow2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kV2HeaderSize)) return 0;
  const uint64_t backing = v.be64(kOffBackingFile);
  // The first table placed after the backing file's name bounds the image.
  uint64_t min_size = backing;
  for (uint32_t off : {kOffL1Table, kOffRefcountTable, kOffSnapshots}) {
    const uint64_t table = v.be64(off);
    if (table > backing) {
      min_size = table;
      break;
    }
  }
  file_recovery_clear(next);
  next->ext = "cow";
  next->min_size = min_size;
  return 1;
}

void register_cow(format_tally_t* tally) {
  register_magic(0, kQcow1, header_check_cow, tally);
  register_magic(0, kQcow2, header_check_cow2, tally);
  register_magic(0, kQcow3, header_check_cow2, tally);
}
