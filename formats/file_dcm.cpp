// DICOM files (Part 10 media files): a 128-byte preamble, "DICM" and the
// file meta group, whose first element is its group length. The file has
// no length field and no end marker, so it runs to the next recognised
// header; the final-size check then walks the data elements of the kept
// file and cuts it after the last element that reads as DICOM (tags rise
// at every nesting level, the VR is a known one, the value fits in the
// carved bytes). Whatever lies behind, the zeros or foreign data a scan
// carves along, is given back.
//
// Beyond the usual rule: the final-size walk of the data elements ends the
// file instead of an open end.
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// "DICM", then the tag (0002,0000) and the explicit VR "UL" of the meta
// group length element.
const unsigned char kMagic[10] = {'D', 'I', 'C', 'M', 0x02, 0x00, 0x00, 0x00, 'U', 'L'};
constexpr uint32_t kMagicOffset = 128;
constexpr uint64_t kFirstElement = 132;

// Value representations whose explicit-VR length field is 32 bits (with
// two reserved bytes in front); every other VR has a 16-bit length.
const char* const kLongVrs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
const char* const kShortVrs[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
                                 "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};

constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint32_t kItem = 0xFFFEE000u;
constexpr uint32_t kItemEnd = 0xFFFEE00Du;
constexpr uint32_t kSequenceEnd = 0xFFFEE0DDu;
constexpr uint32_t kTransferSyntaxTag = 0x00020010u;
constexpr uint32_t kPixelDataTag = 0x7FE00010u;

// Sequences nest a few levels in real files; deeper means damage.
constexpr uint32_t kMaxDepth = 32;
// A large study file holds tens of thousands of elements; the walk gives
// up (and keeps what was carved) after this many.
constexpr uint32_t kMaxElements = 4u << 20;

enum class Syntax { kExplicitLe, kImplicitLe, kUnwalkable };

bool vr_in(const uint8_t* vr, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (vr[0] == static_cast<uint8_t>(list[i][0]) && vr[1] == static_cast<uint8_t>(list[i][1])) return true;
  }
  return false;
}

// The data set's encoding from the transfer syntax UID (the meta group is
// always explicit VR little endian). Big-endian and deflated data sets are
// not walked.
Syntax syntax_of(byte_view uid) {
  char text[65] = {0};
  const uint64_t n = uid.size < 64 ? uid.size : 64;
  for (uint64_t i = 0; i < n; i++) text[i] = static_cast<char>(uid.u8(i));
  for (uint64_t i = n; i > 0 && (text[i - 1] == 0 || text[i - 1] == ' '); i--) text[i - 1] = 0;
  if (strcmp(text, "1.2.840.10008.1.2") == 0) return Syntax::kImplicitLe;
  if (strcmp(text, "1.2.840.10008.1.2.2") == 0 || strcmp(text, "1.2.840.10008.1.2.1.99") == 0) {
    return Syntax::kUnwalkable;
  }
  return Syntax::kExplicitLe;
}

// Offset just past the last whole element of the data set in the kept
// file, or 0 when the walk cannot decide (the file is cut inside an
// element or a sequence, or its encoding is not walked).
uint64_t dicom_walk_end(FILE* stream, uint64_t carved) {
  uint32_t last_tag[kMaxDepth + 1];
  last_tag[0] = 0;
  uint32_t depth = 0;
  Syntax syntax = Syntax::kExplicitLe;
  bool pixel_data_seen = false;
  uint64_t pos = kFirstElement;
  for (uint32_t n = 0; n < kMaxElements; n++) {
    unsigned char head[12];
    const size_t got = stream_read_at(stream, pos, head, sizeof(head));
    const byte_view h(head, got);
    if (got < 8) return depth == 0 ? pos : 0;
    const uint32_t tag = (static_cast<uint32_t>(h.le16(0)) << 16) | h.le16(2);
    const bool meta = (tag >> 16) == 0x0002;
    uint64_t head_len = 8;
    uint64_t value_len = 0;
    bool undefined = false;
    if ((tag >> 16) == kItemGroup) {
      if (depth == 0) return pos;
      value_len = h.le32(4);
      if (tag == kItemEnd || tag == kSequenceEnd) {
        if (value_len != 0) return 0;
        depth--;
        pos += 8;
        continue;
      }
      if (tag != kItem) return 0;
      if (value_len == kUndefinedLength) {
        if (depth >= kMaxDepth) return 0;
        last_tag[++depth] = 0;
        pos += 8;
        continue;
      }
    } else {
      // Tags rise strictly inside one data set or item; anything else is
      // not part of this file (or is damage).
      if (tag <= last_tag[depth]) return depth == 0 ? pos : 0;
      if (meta || syntax == Syntax::kExplicitLe) {
        const uint8_t* vr = h.ptr(4, 2);
        if (vr == nullptr) return depth == 0 ? pos : 0;
        if (vr_in(vr, kLongVrs, sizeof(kLongVrs) / sizeof(kLongVrs[0]))) {
          if (got < 12 || h.le16(6) != 0) return depth == 0 ? pos : 0;
          head_len = 12;
          value_len = h.le32(8);
          // Encapsulated pixel data: items of fragments up to a delimiter.
          undefined = value_len == kUndefinedLength;
        } else if (vr_in(vr, kShortVrs, sizeof(kShortVrs) / sizeof(kShortVrs[0]))) {
          value_len = h.le16(6);
        } else {
          return depth == 0 ? pos : 0;
        }
      } else {
        value_len = h.le32(4);
        undefined = value_len == kUndefinedLength;
      }
      last_tag[depth] = tag;
      if (depth == 0 && tag == kPixelDataTag) pixel_data_seen = true;
      if (undefined) {
        if (depth >= kMaxDepth) return 0;
        last_tag[++depth] = 0;
        pos += head_len;
        continue;
      }
    }
    const uint64_t end = pos + head_len + value_len;
    if (end > carved) {
      // Past the pixel data the file is complete: what does not fit is
      // foreign bytes. Before it, the file was cut inside this element.
      return depth == 0 && pixel_data_seen && tag != kPixelDataTag ? pos : 0;
    }
    if (tag == kTransferSyntaxTag) {
      unsigned char uid[64];
      const uint64_t want = value_len < sizeof(uid) ? value_len : sizeof(uid);
      const size_t read = stream_read_at(stream, pos + head_len, uid, static_cast<size_t>(want));
      syntax = syntax_of(byte_view(uid, read));
      if (syntax == Syntax::kUnwalkable) return 0;
    }
    // The meta group is followed by the data set proper; the same rising
    // order carries on across the boundary (0002 < 0008).
    pos = end;
  }
  return 0;
}

}  // namespace

// Cuts the kept file after its last DICOM element; keeps the carved size
// when the walk cannot tell where the data set ends.
void file_check_dcm(file_recovery* fr) {
  if (fr->stream == nullptr) return;
  const uint64_t end = dicom_walk_end(fr->stream, fr->size);
  if (end > kFirstElement && end <= fr->size) fr->size = end;
}

int header_check_dcm(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "dcm";
  next->file_check = file_check_dcm;
  return 1;
}

void register_dcm(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_dcm, tally);
}
