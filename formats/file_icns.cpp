// Apple icon files, sized by the file size in their header once the first
// element is seen to be a known one that fits inside the file.
// A header inside one in progress (holds_icns) is its own at an element's
// data; anywhere else it ends the file.
#include "formats/file_icns.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/kept_peek.h"

namespace {

const unsigned char kIcnsSignature[4] = {'i', 'c', 'n', 's'};

constexpr uint32_t kOffFileSize = 4;      // u32 BE, the whole file
constexpr uint32_t kOffFirstType = 8;     // the first element's type
constexpr uint32_t kOffFirstSize = 12;    // u32 BE, its size with its head
constexpr uint32_t kElementHeadSize = 8;
constexpr uint32_t kHeaderSize = 16;
// Icon files hold a few dozen elements; a walk stops after this many.
constexpr uint32_t kMaxElements = 256;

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

int header_check_icns(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kHeaderSize) return 0;
  const uint32_t file_size = v.be32(kOffFileSize);
  const uint32_t first_size = v.be32(kOffFirstSize);
  if (file_size < kElementHeadSize) return 0;
  if (first_size < kElementHeadSize || first_size > file_size - kElementHeadSize) return 0;
  if (!icns_type_is_known(v.from(kOffFirstType))) return 0;
  accept_declared_size(next, "icns", file_size);
  next->holds = holds_icns;
  return 1;
}

hold_t holds_icns(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*,
                  uint32_t) {
  // Its images (PNG and JPEG 2000 files among them) are the data of its
  // elements, each after an 8-byte head: walk the heads up to off.
  bool placed = false;
  if (fr->stream != nullptr && !kept_peek(fr->stream, [&] {
        uint64_t pos = kOffFirstType;
        for (uint32_t n = 0; n < kMaxElements && pos + kElementHeadSize <= off && !placed; n++) {
          unsigned char head[kElementHeadSize];
          if (stream_read_at(fr->stream, pos, head, sizeof(head)) != sizeof(head)) break;
          const uint32_t size = byte_view(head, sizeof(head)).be32(4);
          placed = pos + kElementHeadSize == off;
          if (size < kElementHeadSize) break;
          pos += size;
        }
        return true;
      }))
    return HOLD_NONE;
  // Anywhere else, nothing: no check of the file looks at its elements'
  // data, so a file cut short would be kept over whatever follows it.
  return placed ? HOLD_PROOF : HOLD_NONE;
}

void register_icns(format_tally_t* tally) {
  register_magic(0, kIcnsSignature, header_check_icns, tally);
}
