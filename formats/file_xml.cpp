// Symantec encrypted XML files: UTF-16LE text without a byte-order mark,
// an XML declaration and a comment that gives the header's size. The body
// is encrypted, so the file runs to the next recognised header. The
// plain-text part names the original file; the renamer takes that name.
//
// Byte-order-marked UTF-16 XML is the text module's; this signature starts
// with '<' directly, so the two never claim the same block.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// UTF-16LE of <?xml version="1.0" encoding="UTF-16"?><!--GETRSFileHeaderSize=0x000008
constexpr char kHeaderText[] = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!--GETRSFileHeaderSize=0x000008";
constexpr uint32_t kHeaderChars = sizeof(kHeaderText) - 1;  // 71

struct Utf16Magic {
  unsigned char bytes[kHeaderChars * 2];
  constexpr Utf16Magic() : bytes() {
    for (uint32_t i = 0; i < kHeaderChars; i++) {
      bytes[2 * i] = static_cast<unsigned char>(kHeaderText[i]);
      bytes[2 * i + 1] = 0;
    }
  }
};
constexpr Utf16Magic kMagic;
static_assert(sizeof(kMagic.bytes) == 142, "the declaration and comment head are 142 bytes");

constexpr uint64_t kMinFileSize = 512;

// The original file name follows a <filename> tag in the plain-text head.
const unsigned char kFilenameTag[20] = {'<', 0, 'f', 0, 'i', 0, 'l', 0, 'e', 0,
                                        'n', 0, 'a', 0, 'm', 0, 'e', 0, '>', 0};
constexpr size_t kRenameHead = 4095;

// End (exclusive) of the UTF-16LE title starting at off: the first NUL pair
// or '<' at an even distance, else the end of the view.
uint64_t title_end(const byte_view& v, uint64_t off) {
  uint64_t i = off;
  while (v.has(i, 2)) {
    const uint8_t lo = v.u8(i);
    const uint8_t hi = v.u8(i + 1);
    if ((lo == 0 && hi == 0) || (lo == '<' && hi == 0)) break;
    i += 2;
  }
  return i;
}

}  // namespace

int rename_xml(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kRenameHead];
  const size_t got = fread(head, 1, sizeof(head), f);
  fclose(f);
  const byte_view v(head, got);
  // Even offsets only; the plain-text head ends at its first NUL pair.
  for (uint64_t i = 0; v.has(i, sizeof(kFilenameTag)); i += 2) {
    if (v.u8(i) == 0 && v.u8(i + 1) == 0) break;
    if (!v.equals(i, kFilenameTag, sizeof(kFilenameTag))) continue;
    const uint64_t title = i + sizeof(kFilenameTag);
    const uint64_t end = title_end(v, title);
    // The view's bytes up to the title's end, so the title stops there.
    return rename_with_utf16_text(fr->path, head, static_cast<uint32_t>(end), static_cast<uint32_t>(title), nullptr,
                                  1);
  }
  return -1;
}

int header_check_xml(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "xml";
  next->min_size = kMinFileSize;
  next->renamer = rename_xml;
  return 1;
}

void register_xml(format_tally_t* tally) {
  register_magic(0, kMagic.bytes, header_check_xml, tally);
}
