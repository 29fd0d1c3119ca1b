// gzip streams: magic 1F 8B, method 8 (deflate), flags, the modification
// time, then the optional extra field, name, comment and header CRC. The
// deflate data carries no length, so the file runs until the next
// recognised header; a stored name names the file.
//
// gzip streams also sit inside compound documents (embedded objects): one
// met while a document is carved is its content while the document is not
// yet complete.
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kGzMagic[3] = {0x1F, 0x8B, 0x08};

constexpr uint32_t kOffFlags = 3;
constexpr uint32_t kOffTime = 4;
constexpr uint32_t kOffExtraLen = 10;  // u16, with FEXTRA
constexpr uint32_t kFixedHeader = 10;
constexpr uint8_t kFlagHcrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
// Flags 0x20 and above are reserved and never set.
constexpr uint8_t kFlagsReserved = 0xE0;
// The headers this check accepts are shorter: longer names or comments are
// not what writers store, and the header must be seen whole in one buffer.
constexpr uint64_t kMaxHeaderLen = 512;
constexpr uint64_t kGzMinSize = 22;
constexpr uint32_t kRenameRead = 512;

// Offset of the byte after the zero that ends the text starting at from,
// or npos when no zero comes before limit.
uint64_t skip_zero_terminated(byte_view v, uint64_t from, uint64_t limit) {
  for (uint64_t i = from; i < limit && v.has(i, 1); i++) {
    if (v.u8(i) == 0) return i + 1;
  }
  return byte_view::npos;
}

// The header's length (FEXTRA, FNAME, FCOMMENT, FHCRC counted), or npos
// when it does not end inside the view and below kMaxHeaderLen.
uint64_t gzip_header_length(byte_view v) {
  const uint8_t flags = v.u8(kOffFlags);
  uint64_t len = kFixedHeader;
  if ((flags & kFlagExtra) != 0) {
    if (!v.has(kOffExtraLen, 2)) return byte_view::npos;
    len = kFixedHeader + 2 + v.le16(kOffExtraLen);
  }
  // An extra field can already reach past the header bound and the
  // buffer: no name is looked for there.
  if (len >= kMaxHeaderLen || len >= v.size) return byte_view::npos;
  const uint64_t limit = kMaxHeaderLen < v.size ? kMaxHeaderLen : v.size;
  if ((flags & kFlagName) != 0) {
    len = skip_zero_terminated(v, len, limit);
    if (len == byte_view::npos) return len;
  }
  if ((flags & kFlagComment) != 0) {
    len = skip_zero_terminated(v, len, limit);
    if (len == byte_view::npos) return len;
  }
  if ((flags & kFlagHcrc) != 0) len += 2;
  if (len >= kMaxHeaderLen || len >= v.size) return byte_view::npos;
  return len;
}

// Renamers run after the file is closed: the kept file is opened by its path.
int rename_gz(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char raw[kRenameRead];
  const size_t got = stream_read_at(f, 0, raw, sizeof raw);
  fclose(f);
  const byte_view v(raw, got);
  if (got < kFixedHeader || !v.equals(0, kGzMagic, sizeof kGzMagic)) return -1;
  const uint8_t flags = v.u8(kOffFlags);
  if ((flags & kFlagsReserved) != 0 || (flags & kFlagName) == 0) return -1;
  const uint64_t name_at = (flags & kFlagExtra) != 0 ? kFixedHeader + 2 + static_cast<uint64_t>(v.le16(kOffExtraLen)) : kFixedHeader;
  if (name_at >= got) return -1;
  return rename_with_text(fr->path, raw, static_cast<uint32_t>(got), static_cast<uint32_t>(name_at), nullptr, 1);
}

}  // namespace

int header_check_gz(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                    file_recovery* next) {
  const byte_view v(buf, buf_size);
  if ((v.u8(kOffFlags) & kFlagsReserved) != 0) return 0;
  if (gzip_header_length(v) == byte_view::npos) return 0;
  if (current_is(current, &format_doc) &&
      header_ignored_adv(current, next) == 0)
    return 0;
  file_recovery_clear(next);
  next->ext = "gz";
  next->min_size = kGzMinSize;
  next->file_time = v.le32(kOffTime);
  next->renamer = rename_gz;
  return 1;
}

void register_gz(format_tally_t* tally) { register_magic(0, kGzMagic, header_check_gz, tally); }
