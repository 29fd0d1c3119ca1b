// Matroska and WebM video, sized from the Segment element.
#include "formats/file_mkv.h"

#include <cstdlib>
#include <cstring>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kEbmlId[4] = {0x1A, 0x45, 0xDF, 0xA3};
const unsigned char kSegmentId[4] = {0x18, 0x53, 0x80, 0x67};
const unsigned char kDocTypeId[2] = {0x42, 0x82};
constexpr uint32_t kEbmlIdLen = 4;

}  // namespace

int mkv_read_vint(byte_view p, uint64_t* value) {
  const uint8_t first = p.u8(0);
  if (first == 0) return -1;  // also when p is empty
  int len = 1;
  uint8_t mask = 0x80;
  while ((first & mask) == 0) {
    mask >>= 1;
    len++;
  }
  if (!p.has(0, static_cast<uint64_t>(len))) return -1;
  uint64_t v = first & (mask - 1);
  for (int i = 1; i < len; i++) v = (v << 8) | p.u8(static_cast<uint64_t>(i));
  *value = v;
  return len;
}

bool mkv_vint_is_unknown(uint64_t value, int len) {
  if (len < 1 || len > 8) return false;
  return value == (1ULL << (7 * len)) - 1;
}

int64_t mkv_read_string(byte_view p, char** text) {
  uint64_t n = 0;
  const int len = mkv_read_vint(p, &n);
  if (len < 0) return -1;
  const uint8_t* chars = p.ptr(static_cast<uint64_t>(len), n);
  if (chars == nullptr) return -1;
  char* s = static_cast<char*>(alloc_or_exit(static_cast<size_t>(n) + 1));
  memcpy(s, chars, static_cast<size_t>(n));
  s[n] = 0;
  *text = s;
  return len + static_cast<int64_t>(n);
}

int header_check_mkv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t n = v.size;
  if (n <= kEbmlIdLen) return 0;
  // The EBML header element: its size, then its content at c.
  uint64_t h = 0;
  const int h_len = mkv_read_vint(v.from(kEbmlIdLen), &h);
  if (h_len < 0) return 0;
  const uint64_t c = kEbmlIdLen + static_cast<uint64_t>(h_len);
  if (c >= n || h >= n) return 0;
  // The Segment follows the header directly; its id and the first byte of
  // its size must be in the buffer.
  const uint64_t seg = c + h;
  if (seg + kEbmlIdLen >= n || !v.equals(seg, kSegmentId, sizeof(kSegmentId))) return 0;
  uint64_t s = 0;
  const int s_len = mkv_read_vint(v.from(seg + kEbmlIdLen), &s);
  if (s_len < 0) return 0;
  // A live stream does not know its Segment's size.
  if (mkv_vint_is_unknown(s, s_len)) s = 0;
  if (h <= 1) return 0;
  // The document type says Matroska or WebM; a header without one is no
  // EBML file of ours.
  char* doc_type = nullptr;
  for (uint64_t i = c; i + 1 < seg; i++) {
    if (!v.equals(i, kDocTypeId, sizeof(kDocTypeId))) continue;
    if (mkv_read_string(v.sub(i + 2, seg - (i + 2)), &doc_type) < 0) return 0;
    break;
  }
  if (doc_type == nullptr) return 0;
  file_recovery_clear(next);
  if (strcmp(doc_type, "matroska") == 0) {
    next->ext = "mkv";
  } else if (strcmp(doc_type, "webm") == 0) {
    next->ext = "webm";
  } else {
    next->ext = "ebml";
  }
  free(doc_type);
  if (s != 0) {
    next->expected_size = sat_add64(seg + kEbmlIdLen + static_cast<uint64_t>(s_len), s);
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
    // Its frames may read as other formats' headers (motion-JPEG pictures,
    // MPEG audio): the Segment's size claims them, and they are carved as
    // well.
    next->holds = holds_expected;
  }
  return 1;
}

void register_mkv(format_tally_t* tally) { register_magic(0, kEbmlId, header_check_mkv, tally); }
