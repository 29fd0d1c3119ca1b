// xar archives: a big-endian header (size, version, the compressed table
// of contents' lengths, the checksum algorithm), then the zlib-compressed
// XML table of contents and the heap. The header gives no total length; the
// table of contents is the least the file holds. The final-size check
// inflates the table of contents: every piece of the heap (a member's data,
// an extended attribute, the table's checksum, a signature) is named there
// by its offset and its length (or size), so the archive ends after the
// furthest of them. A table that does not inflate, or a piece past the
// carved bytes, leaves the archive as carved.
//
// Beyond the usual rule: bsdtar (libarchive) writes, after the heap, as
// many bytes as the table's checksum takes, the first bytes of the
// compressed table again; where they follow the heap they are kept.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kXarMagic[4] = {'x', 'a', 'r', '!'};

// Header, big-endian, offsets from the magic.
constexpr uint32_t kOffHeaderSize = 4;  // u16, at least 28
constexpr uint32_t kOffVersion = 6;     // u16, 1
constexpr uint32_t kOffTocLength = 8;   // u64, compressed table of contents
constexpr uint32_t kOffChecksumHigh = 24;  // high half of the u32 checksum algorithm
constexpr uint16_t kMaxVersion = 1;
constexpr uint16_t kMinHeaderSize = 28;
// Algorithm 3 ("other") names its algorithm after the fixed header, which
// then grows to a multiple of 4.
constexpr uint16_t kChecksumOther = 3;
constexpr uint16_t kMinHeaderSizeOther = 32;
constexpr uint32_t kOffTocLengthRaw = 16;  // u64, the table of contents inflated
// Tables of contents of archives of thousands of members stay well below
// this; it bounds the two buffers of the check.
constexpr uint64_t kMaxToc = 64ULL << 20;

// The decimal number of the element that starts at at ("<name>digits<"),
// or false when there is none.
bool element_number(const std::string& toc, size_t at, size_t name_len, uint64_t* value) {
  size_t i = at + name_len;
  uint64_t v = 0;
  bool digits = false;
  while (i < toc.size() && toc[i] >= '0' && toc[i] <= '9') {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(toc[i++] - '0');
    digits = true;
  }
  if (!digits || i >= toc.size() || toc[i] != '<') return false;
  *value = v;
  return true;
}

// The end of the furthest heap piece the table names: each "<offset>"
// with the "<length>" of the element holding it, or its "<size>" where it
// has no length (a checksum, a signature; a member's data has both, its
// size being the data inflated). *checksum gets the size of the table's
// checksum (0 when it has none). False when a piece cannot be read.
bool heap_end(const std::string& toc, uint64_t* end, uint64_t* checksum) {
  static const char* const kOpen[] = {"<data>", "<data ", "<ea>", "<ea ", "<checksum", "<signature", "<x-signature"};
  static const char* const kClose[] = {"</data>", "</ea>", "</checksum>", "</signature>", "</x-signature>"};
  *end = 0;
  *checksum = 0;
  for (size_t at = toc.find("<offset>"); at != std::string::npos; at = toc.find("<offset>", at + 1)) {
    uint64_t offset = 0;
    if (!element_number(toc, at, 8, &offset)) return false;
    // The element holding it: the nearest opening before, closing after.
    size_t from = 0, to = toc.size();
    bool is_checksum = false;
    for (const char* o : kOpen) {
      const size_t p = toc.rfind(o, at);
      if (p != std::string::npos && p + 1 > from) {
        from = p + 1;
        is_checksum = strcmp(o, "<checksum") == 0;
      }
    }
    for (const char* c : kClose) {
      const size_t p = toc.find(c, at);
      if (p != std::string::npos && p < to) to = p;
    }
    if (from == 0 || to == toc.size()) return false;
    const size_t length_at = toc.find("<length>", from);
    const size_t size_at = toc.find("<size>", from);
    uint64_t length = 0;
    if (length_at < to) {
      if (!element_number(toc, length_at, 8, &length)) return false;
    } else if (size_at < to) {
      if (!element_number(toc, size_at, 6, &length)) return false;
    } else {
      return false;
    }
    const uint64_t e = sat_add64(offset, length);
    if (e > *end) *end = e;
    if (is_checksum) *checksum = length;
  }
  return true;
}

void file_check_xar(file_recovery* fr) {
  unsigned char head[kMinHeaderSize];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  const byte_view h(head, sizeof head);
  const uint64_t header_size = h.be16(kOffHeaderSize);
  const uint64_t toc_length = h.be64(kOffTocLength);
  const uint64_t toc_raw = h.be64(kOffTocLengthRaw);
  if (toc_length == 0 || toc_length > kMaxToc || toc_raw == 0 || toc_raw > kMaxToc ||
      header_size + toc_length > fr->size)
    return;
  std::vector<unsigned char> packed(static_cast<size_t>(toc_length));
  if (stream_read_at(fr->stream, header_size, packed.data(), packed.size()) != packed.size()) return;
  std::string toc(static_cast<size_t>(toc_raw), '\0');
  uLongf got = static_cast<uLongf>(toc.size());
  if (uncompress(reinterpret_cast<Bytef*>(&toc[0]), &got, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      got != toc.size())
    return;
  uint64_t heap = 0, checksum = 0;
  if (!heap_end(toc, &heap, &checksum)) return;
  uint64_t end = sat_add64(header_size, toc_length, heap);
  if (end > fr->size) return;
  // bsdtar's copy of the table's first bytes after the heap.
  if (checksum != 0 && checksum <= packed.size() && checksum <= fr->size - end) {
    std::vector<unsigned char> tail(static_cast<size_t>(checksum));
    if (stream_read_at(fr->stream, end, tail.data(), tail.size()) == tail.size() &&
        memcmp(tail.data(), packed.data(), tail.size()) == 0)
      end += checksum;
  }
  fr->size = end;
}

}  // namespace

int header_check_xar(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffChecksumHigh + 2)) return 0;
  const uint16_t header_size = v.be16(kOffHeaderSize);
  const uint16_t version = v.be16(kOffVersion);
  const uint64_t toc_length = v.be64(kOffTocLength);
  const uint16_t checksum_high = v.be16(kOffChecksumHigh);
  if (version > kMaxVersion || header_size < kMinHeaderSize) return 0;
  if (checksum_high == kChecksumOther && (header_size < kMinHeaderSizeOther || header_size % 4 != 0)) return 0;
  if (checksum_high > kChecksumOther) return 0;
  file_recovery_clear(next);
  next->ext = "xar";
  next->min_size = sat_add64(toc_length, header_size);
  next->file_check = file_check_xar;
  return 1;
}

void register_xar(format_tally_t* tally) {
  register_magic(0, kXarMagic, header_check_xar, tally);
}
