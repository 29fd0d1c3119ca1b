/*
 * Indexes a ZIP archive held in memory and extracts single members from it. Open finds the
 * end-of-central-directory record and walks the central directory into members_. It keeps a
 * pointer to the caller's buffer only when every entry checks out, so that buffer must outlive the
 * archive. Read then finds a member's data through its local header, returns it stored or
 * inflated, and checks it against the recorded CRC-32.
 */
#include "platform/toolkit/zip_reader.h"

#include <zlib.h>

#include <algorithm>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"

namespace {

constexpr uint32_t kEndOfCentralDirSig = 0x06054B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
// The skin holds tens of members; an archive claiming more is not ours.
constexpr size_t kMaxMembers = 4096;
// No skin member comes near this; a larger claimed size is refused before
// anything is allocated for it.
constexpr uint32_t kMaxMemberSize = 64u << 20;

}  // namespace

bool ZipArchive::Open(const uint8_t* data, size_t size) {
  data_ = nullptr;
  size_ = 0;
  members_.clear();
  // The fields are reset first, so any failure leaves an empty archive.
  if (data == nullptr || size < kEndRecordSize) return false;
  const byte_view v(data, size);

  // The end record sits in the last 22 + 65535 bytes; search backwards.
  size_t end = SIZE_MAX;
  size_t lowest = size > kEndRecordSize + kMaxComment ? size - kEndRecordSize - kMaxComment : 0;
  // The search starts at size - 22 and walks down. A match must also have its comment length end
  // exactly at the buffer's end, so signature bytes inside a comment are passed over; e.g. a
  // 100-byte archive without a comment matches at 78, since 78 + 22 + 0 = 100.
  for (size_t pos = size - kEndRecordSize + 1; pos-- > lowest;) {
    if (v.le32(pos) == kEndOfCentralDirSig &&
        pos + kEndRecordSize + v.le16(pos + 20) == size) {
      end = pos;
      break;
    }
  }
  if (end == SIZE_MAX) return false;

  const uint16_t count = v.le16(end + 10);
  const uint32_t dir_size = v.le32(end + 12);
  const uint32_t dir_offset = v.le32(end + 16);
  // The directory must lie in front of the end record, and the member count is capped before
  // anything is read.
  if (count > kMaxMembers || !fits(dir_offset, dir_size, end)) return false;

  std::vector<Member> members;
  size_t pos = dir_offset;
  const size_t dir_end = static_cast<size_t>(dir_offset) + dir_size;
  for (uint16_t i = 0; i < count; i++) {
    if (!fits(pos, kCentralHeaderSize, dir_end) || v.le32(pos) != kCentralHeaderSig) return false;
    Member m;
    m.flags = v.le16(pos + 8);
    m.method = v.le16(pos + 10);
    m.crc = v.le32(pos + 16);
    m.compressed_size = v.le32(pos + 20);
    m.uncompressed_size = v.le32(pos + 24);
    const uint16_t name_len = v.le16(pos + 28);
    const uint16_t extra_len = v.le16(pos + 30);
    const uint16_t comment_len = v.le16(pos + 32);
    m.local_header_offset = v.le32(pos + 42);
    const size_t record = kCentralHeaderSize + name_len + extra_len + comment_len;
    if (!fits(pos, record, dir_end)) return false;
    m.name.assign(reinterpret_cast<const char*>(v.ptr(pos + kCentralHeaderSize, name_len)), name_len);
    // Each local header must fit in front of the central directory, so Read can take its 30 bytes
    // without another bounds test.
    if (!fits(m.local_header_offset, kLocalHeaderSize, dir_offset)) return false;
    members.push_back(std::move(m));
    pos += record;
  }
  // members_ and the buffer are set only after every entry has passed.
  data_ = data;
  size_ = size;
  members_ = std::move(members);
  return true;
}

std::vector<std::string> ZipArchive::Names() const {
  std::vector<std::string> names;
  names.reserve(members_.size());
  for (const Member& m : members_) names.push_back(m.name);
  return names;
}

bool ZipArchive::Contains(const std::string& name) const {
  return std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.name == name; });
}

bool ZipArchive::Read(const std::string& name, std::vector<uint8_t>* out) const {
  out->clear();
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.name == name; });
  if (it == members_.end()) return false;
  const Member& m = *it;
  // Bit 0 of the general-purpose flags marks encryption; of the methods, only 0 (stored) and 8
  // (deflate) are handled.
  if (m.flags & 1) return false;  // encrypted
  if (m.method != 0 && m.method != 8) return false;
  if (m.uncompressed_size > kMaxMemberSize) return false;

  const byte_view v(data_, size_);
  const size_t lh = m.local_header_offset;
  if (v.le32(lh) != kLocalHeaderSig) return false;
  // The data offset comes from the local header's own name and extra lengths, at offsets 26 and
  // 28, which may differ from the central directory's.
  const size_t data_start = lh + kLocalHeaderSize + v.le16(lh + 26) + v.le16(lh + 28);
  if (!fits(data_start, m.compressed_size, size_)) return false;
  const uint8_t* src = v.ptr(data_start, m.compressed_size);

  out->resize(m.uncompressed_size);
  if (m.method == 0) {
    if (m.compressed_size != m.uncompressed_size) return false;
    std::copy(src, src + m.compressed_size, out->begin());
  } else {
    z_stream zs{};
    // Negative window bits select raw deflate without a zlib header, which is how ZIP stores it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = m.compressed_size;
    zs.next_out = out->data();
    zs.avail_out = m.uncompressed_size;
    const int rc = inflate(&zs, Z_FINISH);
    // One Z_FINISH call into a buffer of exactly the declared size must end the stream and fill
    // that buffer; any other outcome fails.
    const bool whole = rc == Z_STREAM_END && zs.total_out == m.uncompressed_size;
    inflateEnd(&zs);
    if (!whole) {
      out->clear();
      return false;
    }
  }
  // CRC-32 starts from all ones and is inverted at the end, which is the value ZIP records.
  const uint32_t crc = crc32_update(0xFFFFFFFFu, out->data(), out->size()) ^ 0xFFFFFFFFu;
  if (crc != m.crc) {
    out->clear();
    return false;
  }
  return true;
}
