// Apple icon files, sized by the file size in their header once the first
// element is seen to be a known one that fits inside the file.
#include "formats/file_icns.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kIcnsSignature[4] = {'i', 'c', 'n', 's'};

constexpr uint32_t kOffFileSize = 4;      // u32 BE, the whole file
constexpr uint32_t kOffFirstType = 8;     // the first element's type
constexpr uint32_t kOffFirstSize = 12;    // u32 BE, its size with its head
constexpr uint32_t kElementHeadSize = 8;
constexpr uint32_t kHeaderSize = 16;

// Element types seen first in icon files: the table of contents, the
// classic bitmaps and masks, the RLE and PNG/JPEG 2000 images, and the
// version element.
const char kFirstTypes[][5] = {
    "TOC ", "ICN#", "ich#", "icm#", "ics#", "ic10", "ic11", "ic12", "ih32", "il32", "is32", "it32",
    "ic13", "ic14", "ich4", "icl4", "icm4", "icp4", "ics4", "icp5", "icp6", "ic07", "ic08", "ich8",
    "icl8", "icm8", "ics8", "ic09", "ICON", "icnV", "h8mk", "l8mk", "s8mk", "t8mk",
};

}  // namespace

bool icns_type_is_known(byte_view type) {
  for (const char* known : kFirstTypes) {
    if (type.equals(0, known, 4)) return true;
  }
  return false;
}

int header_check_icns(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kHeaderSize) return 0;
  const uint32_t file_size = v.be32(kOffFileSize);
  const uint32_t first_size = v.be32(kOffFirstSize);
  if (file_size < kElementHeadSize) return 0;
  if (first_size < kElementHeadSize || first_size > file_size - kElementHeadSize) return 0;
  if (!icns_type_is_known(v.from(kOffFirstType))) return 0;
  return accept_declared_size(next, "icns", file_size);
}

void register_icns(format_tally_t* tally) {
  register_magic(0, kIcnsSignature, header_check_icns, tally);
}
