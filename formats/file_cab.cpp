// Microsoft cabinet files: "MSCF", the cabinet's total size at 8 and the
// format version 1.3 at 0x18. The file ends at its declared size, or, for a
// signed cabinet, at the end of the Authenticode signature that signing
// tools append after it and place in the header's reserved area. A header
// found inside the cabinet is its own where a file stored uncompressed in it
// starts (the folders and data blocks place it); anywhere else the declared
// size only claims it.
#include <algorithm>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kCabMagic[4] = {'M', 'S', 'C', 'F'};
constexpr uint32_t kOffCabinetSize = 8;  // u32, the whole cabinet
constexpr uint32_t kOffVersion = 0x18;   // u16: minor 3, major 1
constexpr uint16_t kVersion = 0x0103;
// The fixed cabinet header alone is 36 bytes.
constexpr uint32_t kMinCabinetSize = 36;
constexpr uint32_t kOffFlags = 0x1E;            // u16
constexpr uint16_t kFlagReservePresent = 0x0004;
// With the reserve flag, the fixed header is followed by cbCFHeader (u16),
// cbCFFolder and cbCFData (a byte each), then cbCFHeader reserved bytes.
constexpr uint32_t kOffReserveSize = 36;
constexpr uint32_t kOffReserve = 40;
// A signed cabinet's reserved area, 20 bytes: 00 00, the u16 16 (the bytes
// that follow), the signature's offset and size (u32 each), 8 zero bytes.
constexpr uint16_t kSignedReserveSize = 20;
constexpr uint16_t kSignedReserveFollows = 16;
constexpr uint32_t kOffSignatureAt = kOffReserve + 4;
constexpr uint32_t kOffSignatureSize = kOffReserve + 8;
// A certificate chain is a few KiB; a size past this is no signature.
constexpr uint64_t kMaxSignatureSize = 16u << 20;

// The end of a signed cabinet's signature when the header's reserved area
// places one after the cabinet, else the cabinet's own size.
uint64_t cabinet_end(byte_view v, uint32_t size) {
  if ((v.le16(kOffFlags) & kFlagReservePresent) == 0 || !v.has(kOffReserve, kSignedReserveSize)) return size;
  if (v.le16(kOffReserveSize) != kSignedReserveSize || v.le16(kOffReserve) != 0 ||
      v.le16(kOffReserve + 2) != kSignedReserveFollows)
    return size;
  const uint64_t at = v.le32(kOffSignatureAt);
  const uint64_t length = v.le32(kOffSignatureSize);
  if (at < size || length == 0 || length > kMaxSignatureSize) return size;
  return at + length;
}

// The rest of the header, the folder entries, the file entries and the data
// blocks, as far as the offsets of stored files need them.
constexpr uint32_t kOffFilesAt = 16;   // u32, the first file entry
constexpr uint32_t kOffFolders = 0x1A;  // u16
constexpr uint32_t kOffFiles = 0x1C;    // u16
constexpr uint32_t kFixedHeader = 36;
constexpr uint16_t kFlagPrevCabinet = 0x0001, kFlagNextCabinet = 0x0002;
constexpr uint32_t kFolderEntry = 8;  // coffCabStart u32, cCFData u16, typeCompress u16
constexpr uint32_t kFileEntry = 16;   // cbFile, uoffFolderStart, iFolder, date, time, attribs
constexpr uint32_t kDataHead = 8;     // csum u32, cbData u16, cbUncomp u16
constexpr uint16_t kCompressMask = 0x000F;  // 0: the data is stored as it is
// Folder indexes at and above this continue a file from or into another
// cabinet of a set: its bytes here do not start it.
constexpr uint16_t kFolderContinued = 0xFFFD;
// A name of a file or a cabinet is at most this long (CB_MAX_FILENAME and
// CB_MAX_CABINET_NAME).
constexpr uint32_t kMaxName = 256;

// Skips a zero-terminated text at *at; false when none ends within kMaxName.
bool skip_name(FILE* stream, uint64_t* at) {
  unsigned char raw[kMaxName];
  const size_t got = stream_read_at(stream, *at, raw, sizeof raw);
  const uint64_t end = byte_view(raw, got).find(0, "", 1);
  if (end == byte_view::npos) return false;
  *at += end + 1;
  return true;
}

// Where each file stored uncompressed in the kept cabinet (size bytes in
// stream) starts in it, sorted.
void stored_file_starts(FILE* stream, uint64_t size, std::vector<uint64_t>* out) {
  out->clear();
  unsigned char raw[kOffReserve];
  if (stream_read_at(stream, 0, raw, sizeof raw) != sizeof raw) return;
  const byte_view h(raw, sizeof raw);
  const uint16_t flags = h.le16(kOffFlags);
  uint64_t at = kFixedHeader;
  uint32_t folder_reserve = 0, data_reserve = 0;
  if ((flags & kFlagReservePresent) != 0) {
    at = kOffReserve + h.le16(kOffReserveSize);
    folder_reserve = h.u8(kOffReserveSize + 2);
    data_reserve = h.u8(kOffReserveSize + 3);
  }
  if ((flags & kFlagPrevCabinet) != 0 && !(skip_name(stream, &at) && skip_name(stream, &at))) return;
  if ((flags & kFlagNextCabinet) != 0 && !(skip_name(stream, &at) && skip_name(stream, &at))) return;
  // Each stored folder: the file offset of each data block's data, and the
  // folder offset it holds.
  struct block_t {
    uint64_t data_at;
    uint64_t folder_off;
    uint16_t length;
  };
  const uint16_t folders = h.le16(kOffFolders);
  std::vector<std::vector<block_t>> stored(folders);
  for (uint16_t f = 0; f < folders; f++, at += kFolderEntry + folder_reserve) {
    unsigned char e[kFolderEntry];
    if (stream_read_at(stream, at, e, sizeof e) != sizeof e) return;
    const byte_view fe(e, sizeof e);
    if ((fe.le16(6) & kCompressMask) != 0) continue;
    uint64_t block = fe.le32(0);
    uint64_t folder_off = 0;
    for (uint16_t b = 0; b < fe.le16(4); b++) {
      unsigned char d[kDataHead];
      if (!fits(block, kDataHead, size) || stream_read_at(stream, block, d, sizeof d) != sizeof d) break;
      const uint16_t length = byte_view(d, sizeof d).le16(4);
      const uint64_t data_at = block + kDataHead + data_reserve;
      if (!fits(data_at, length, size)) break;
      stored[f].push_back({data_at, folder_off, length});
      folder_off += length;
      block = data_at + length;
    }
  }
  at = h.le32(kOffFilesAt);
  for (uint16_t n = h.le16(kOffFiles); n > 0; n--) {
    unsigned char e[kFileEntry];
    if (!fits(at, kFileEntry, size) || stream_read_at(stream, at, e, sizeof e) != sizeof e) break;
    const byte_view fe(e, sizeof e);
    at += kFileEntry;
    if (!skip_name(stream, &at)) break;
    const uint16_t folder = fe.le16(8);
    if (folder >= kFolderContinued || folder >= stored.size() || fe.le32(0) == 0) continue;
    const uint64_t start = fe.le32(4);
    for (const block_t& b : stored[folder]) {
      if (start >= b.folder_off && start < b.folder_off + b.length) {
        out->push_back(b.data_at + (start - b.folder_off));
        break;
      }
    }
  }
  std::sort(out->begin(), out->end());
}

// Where the files stored in a kept cabinet start, read once from its copy.
struct stored_starts_t {
  bool read = false;
  uint64_t size = 0;  // the carved bytes they were read from
  std::vector<uint64_t> starts;
};

// Inside the declared size a header is claimed; once the cabinet is kept,
// the start of a file stored in it is proved.
hold_t holds_cab(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t) {
  if (off >= fr->expected_size) return HOLD_NONE;
  if (buf != nullptr || fr->stream == nullptr) return HOLD_CLAIM;
  // A kept cabinet is asked once per header it held: its data blocks are
  // walked once for all of them (a cabinet of many thousand blocks held as
  // many headers), and what the walk found is kept on it. A record the
  // header check did not give the place walks for this question alone.
  stored_starts_t own;
  stored_starts_t* walked = fr->state.get<stored_starts_t>();
  if (walked == nullptr) walked = &own;
  if (!walked->read || walked->size != fr->size) {
    stored_file_starts(fr->stream, fr->size, &walked->starts);
    walked->read = true;
    walked->size = fr->size;
  }
  return std::binary_search(walked->starts.begin(), walked->starts.end(), off) ? HOLD_PROOF : HOLD_CLAIM;
}

}  // namespace

int header_check_cab(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinCabinetSize)) return 0;
  if (v.le16(kOffVersion) != kVersion) return 0;
  const uint32_t size = v.le32(kOffCabinetSize);
  if (size < kMinCabinetSize) return 0;
  file_recovery_clear(next);
  next->ext = "cab";
  next->expected_size = cabinet_end(v, size);
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  next->holds = holds_cab;
  next->state.emplace<stored_starts_t>();
  return 1;
}

void register_cab(format_tally_t* tally) {
  register_magic(0, kCabMagic, header_check_cab, tally);
}
