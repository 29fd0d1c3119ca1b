// The central directory check of zip archives (see zip_directory.h): an end
// record, the zip64 end record in front of it, and the directory they
// place, each checked against the archive's local headers.
#include "formats/zip_directory.h"

#include "engine/common/byte_view.h"
#include "formats/zip_layout.h"

namespace {

const unsigned char kEndSig[4] = {'P', 'K', 0x05, 0x06};

// Where the central directory of dir_size bytes that ends at dir_end,
// recorded at dir_offset, starts, when that places it after first and the
// recorded offsets count from the file's first byte or from first (a
// writer that did not count what lies in front of the archive: a script
// that `cat` put before it, a Java module's marker); npos otherwise.
// *shift receives what the recorded offsets lack.
uint64_t directory_start(uint64_t first, uint64_t dir_end, uint64_t dir_size, uint64_t dir_offset, uint64_t* shift) {
  if (dir_end < first || dir_size > dir_end - first) return byte_view::npos;
  const uint64_t dir_start = dir_end - dir_size;
  if (dir_offset > dir_start) return byte_view::npos;
  *shift = dir_start - dir_offset;
  if (*shift != 0 && *shift != first) return byte_view::npos;
  return dir_start;
}

// Whether the central directory from dir_start to dir_end is sound and
// this archive's own: it holds exactly entries headers, and every header
// points (shift added) at a local header, one of them at first, where the
// archive's records start.
bool directory_is_sound(const zip_dir_reader_t& reader, uint64_t first, uint64_t dir_start, uint64_t dir_end,
                        uint64_t shift, uint64_t entries) {
  // Also bounds the loop: a header takes at least its fixed bytes.
  if (entries == 0 || entries > (dir_end - dir_start) / (4 + kCentralFixed)) return false;
  bool starts_at_first = false;
  uint64_t at = dir_start;
  for (uint64_t i = 0; i < entries; i++) {
    unsigned char raw[4 + kCentralFixed];
    if (dir_end - at < sizeof(raw) || !reader.copy(at, raw, sizeof(raw))) return false;
    const byte_view rec(raw, sizeof(raw));
    if (rec.le32(0) != kSigCentral) return false;
    const uint64_t var = static_cast<uint64_t>(rec.le16(4 + kCenOffNameLen)) + rec.le16(4 + kCenOffExtraLen) +
                         rec.le16(4 + kCenOffCommentLen);
    const uint32_t local32 = rec.le32(4 + kCenOffLocal);
    // A zip64 member keeps its offset in the extra field; its own walk
    // checks it, this one passes it over.
    if (local32 != 0xFFFFFFFFu) {
      const uint64_t local = local32 + shift;
      if (local < first || local >= dir_start) return false;
      unsigned char sig[4];
      if (!reader.peek(local, sig, sizeof(sig))) return false;
      if (byte_view(sig, sizeof(sig)).le32(0) != kSigLocal) return false;
      if (local == first) starts_at_first = true;
    }
    at += sizeof(raw);
    if (var > dir_end - at) return false;
    at += var;
  }
  // A digital signature record may close the directory.
  unsigned char tail[6];
  if (at < dir_end && dir_end - at >= sizeof(tail) && reader.copy(at, tail, sizeof(tail)) &&
      byte_view(tail, sizeof(tail)).le32(0) == kSigDigital) {
    at += sizeof(tail) + byte_view(tail, sizeof(tail)).le16(4);
  }
  return at == dir_end && starts_at_first;
}

// The zip64 end record that lies, with no extensible data, right before
// the locator in front of the end record at end_at: its entry count,
// directory size and offset replace the end record's, and the directory
// ends where it starts. False when there is none.
bool read_zip64_end(const zip_dir_reader_t& reader, uint64_t end_at, uint64_t* entries, uint64_t* dir_size,
                    uint64_t* dir_offset, uint64_t* dir_end) {
  if (end_at < kLocator64Record + kEnd64Record) return false;
  const uint64_t at = end_at - kLocator64Record - kEnd64Record;
  unsigned char raw[kEnd64Record + 4];
  if (!reader.copy(at, raw, sizeof(raw))) return false;
  const byte_view r(raw, sizeof(raw));
  const byte_view rec = r.from(4);
  if (r.le32(0) != kSigEnd64 || rec.le64(kEnd64OffSize) != kEnd64CountedFixed ||
      r.le32(kEnd64Record) != kSigLocator64) {
    return false;
  }
  *entries = rec.le64(kEnd64OffEntries);
  *dir_size = rec.le64(kEnd64OffDirSize);
  *dir_offset = rec.le64(kEnd64OffDirOffset);
  *dir_end = at;
  return true;
}

// The directory can fail only so many end-record candidates in one check;
// the next check goes on where this one stopped.
constexpr uint32_t kMaxEndCandidates = 64;

}  // namespace

bool zip_directory_of(const zip_dir_reader_t& reader, uint64_t first, uint64_t at, zip_directory_t* dir) {
  unsigned char raw[4 + kEndFixed];
  if (!reader.copy(at, raw, sizeof(raw))) return false;
  const byte_view e = byte_view(raw, sizeof(raw)).from(4);
  if (byte_view(raw, sizeof(raw)).le32(0) != kSigEnd) return false;
  dir->archive_end = at + sizeof(raw) + e.le16(kEndOffCommentLen);
  dir->entries = e.le16(kEndOffEntries);
  uint64_t dir_size = e.le32(kEndOffDirSize);
  uint64_t dir_offset = e.le32(kEndOffDirOffset);
  dir->end = at;
  if (e.le16(kEndOffDisk) != 0 || e.le16(kEndOffDirDisk) != 0 || e.le16(kEndOffDiskEntries) != e.le16(kEndOffEntries))
    return false;
  if (dir->entries == 0xFFFF || dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu) {
    if (!read_zip64_end(reader, at, &dir->entries, &dir_size, &dir_offset, &dir->end)) return false;
  }
  dir->start = directory_start(first, dir->end, dir_size, dir_offset, &dir->shift);
  return dir->start != byte_view::npos;
}

uint64_t zip_end_by_directory(const zip_dir_reader_t& reader, uint64_t first, uint64_t from, uint64_t limit,
                              const zip_walk_stop_t& stop, uint64_t* searched_to) {
  *searched_to = from;
  bool pinned = false;
  for (uint32_t n = 0; n < kMaxEndCandidates; n++) {
    const uint64_t at = reader.find(from, limit, kEndSig);
    if (at == byte_view::npos) {
      // A signature may yet start in the last 3 bytes.
      if (!pinned && limit >= sizeof(kEndSig) - 1 && limit - (sizeof(kEndSig) - 1) > from) *searched_to = limit - 3;
      return 0;
    }
    unsigned char raw[4 + kEndFixed];
    if (limit - at < sizeof(raw) || !reader.copy(at, raw, sizeof(raw))) return 0;
    zip_directory_t dir;
    if (zip_directory_of(reader, first, at, &dir)) {
      const bool walked = stop.record_at > first &&
                          (stop.record_at == dir.start ||
                           (stop.directory_at == dir.start && stop.record_at < dir.end));
      if (walked || directory_is_sound(reader, first, dir.start, dir.end, dir.shift, dir.entries)) {
        // The comment must be all there.
        return dir.archive_end <= limit ? dir.archive_end : 0;
      }
      pinned = true;
    }
    from = at + 1;
    if (!pinned) *searched_to = from;
  }
  return 0;
}

bool zip_directory_names(const zip_dir_reader_t& reader, const zip_directory_t& dir, uint64_t off) {
  // Also bounds the loop: a header takes at least its fixed bytes.
  if (dir.entries > (dir.end - dir.start) / (4 + kCentralFixed)) return false;
  uint64_t at = dir.start;
  for (uint64_t i = 0; i < dir.entries; i++) {
    unsigned char raw[4 + kCentralFixed];
    if (dir.end - at < sizeof(raw) || !reader.copy(at, raw, sizeof(raw))) return false;
    const byte_view rec(raw, sizeof(raw));
    if (rec.le32(0) != kSigCentral) return false;
    const uint16_t name_len = rec.le16(4 + kCenOffNameLen);
    const uint16_t extra_len = rec.le16(4 + kCenOffExtraLen);
    const uint64_t var = static_cast<uint64_t>(name_len) + extra_len + rec.le16(4 + kCenOffCommentLen);
    uint64_t local = rec.le32(4 + kCenOffLocal);
    if (local == 0xFFFFFFFFu) {
      // A zip64 member's offset follows, in its extra field's zip64 record,
      // the sizes that its fixed part leaves to it.
      unsigned char extra[256];
      const uint32_t have = extra_len < sizeof(extra) ? extra_len : static_cast<uint32_t>(sizeof(extra));
      if (!reader.copy(at + sizeof(raw) + name_len, extra, have)) return false;
      const byte_view x(extra, have);
      uint64_t p = 0;
      local = byte_view::npos;
      while (x.has(p, 4)) {
        const uint16_t id = x.le16(p), size = x.le16(p + 2);
        if (id == 0x0001) {
          uint64_t field = p + 4;
          if (rec.le32(4 + kCenOffUncompressed) == 0xFFFFFFFFu) field += 8;
          if (rec.le32(4 + kCenOffCompressed) == 0xFFFFFFFFu) field += 8;
          if (field + 8 <= p + 4 + size && x.has(field, 8)) local = x.le64(field);
          break;
        }
        p += 4 + static_cast<uint64_t>(size);
      }
    }
    if (local != byte_view::npos && local <= UINT64_MAX - dir.shift) {
      local += dir.shift;
      if (local == off) return true;
      // The member's data follows its local header's name and extra field.
      unsigned char head[4 + kLocalFixed];
      if (local < off && reader.peek(local, head, sizeof(head))) {
        const byte_view h(head, sizeof(head));
        const uint64_t data = local + sizeof(head) + h.le16(4 + kLocOffNameLen) + h.le16(4 + kLocOffExtraLen);
        if (h.le32(0) == kSigLocal && h.le16(4 + kLocOffMethod) == kMethodStored && data == off) return true;
      }
    }
    at += sizeof(raw);
    if (var > dir.end - at) return false;
    at += var;
  }
  return false;
}
