// Outlook nickname caches (nk2): a 16-byte header with the row count, rows
// of properties, and a 12-byte trailer. The final size walks the rows in the
// kept file; the file is kept only when every property parses.
#include <algorithm>
#include <memory>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kOffRowCount = 12;
constexpr uint32_t kPropertyHeadSize = 16;
constexpr uint64_t kTrailerSize = 12;
constexpr uint16_t kTypeNull = 0x0001;
constexpr uint16_t kTypeInt32 = 0x0003;
constexpr uint16_t kTypeError = 0x000A;
constexpr uint16_t kTypeBoolean = 0x000B;
constexpr uint16_t kTypeUnicode = 0x001F;
constexpr uint16_t kTypeBinary = 0x0102;
constexpr size_t kChunk = 65536;

// Reads the kept file front to back through one buffer. Nothing past the
// carved bytes is read or skipped: a length that points beyond them is a
// failed read, never a size beyond the kept data.
class KeptReader {
 public:
  KeptReader(FILE* stream, uint64_t kept) : stream_(stream), kept_(kept) {}
  uint64_t pos() const { return pos_; }
  bool read(void* out, uint32_t n) {
    if (n > kept_ - pos_) return false;
    auto* dst = static_cast<unsigned char*>(out);
    for (uint32_t done = 0; done < n;) {
      if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) {
        buf_start_ = pos_;
        buf_len_ = stream_read_at(stream_, pos_, buf_, sizeof buf_);
        if (buf_len_ == 0) return false;
      }
      const byte_view b(buf_, buf_len_);
      const uint64_t at = pos_ - buf_start_;
      uint64_t take = buf_len_ - at;
      if (take > n - done) take = n - done;
      const uint8_t* p = b.ptr(at, take);
      if (p == nullptr) return false;
      std::copy(p, p + take, dst + done);
      done += static_cast<uint32_t>(take);
      pos_ += take;
    }
    return true;
  }
  bool skip(uint64_t n) {
    if (n > kept_ - pos_) return false;
    pos_ += n;
    return true;
  }

 private:
  FILE* stream_;
  uint64_t kept_;
  uint64_t pos_ = 0;
  unsigned char buf_[kChunk];
  uint64_t buf_start_ = 0;
  size_t buf_len_ = 0;
};

// The offset just past the last row, or 0 when the rows do not parse. Every
// row consumes at least 4 bytes and every property 16, and nothing is read
// past the kept bytes, so the walk ends within kept / 4 steps.
uint64_t walk_rows(KeptReader* r) {
  unsigned char head[kHeaderSize];
  if (!r->read(head, sizeof head)) return 0;
  const uint32_t rows = byte_view(head, sizeof head).le32(kOffRowCount);
  for (uint32_t row = 0; row < rows; row++) {
    unsigned char count_bytes[4];
    if (!r->read(count_bytes, sizeof count_bytes)) return 0;
    const uint32_t properties = byte_view(count_bytes, 4).le32(0);
    for (uint32_t p = 0; p < properties; p++) {
      unsigned char prop[kPropertyHeadSize];
      if (!r->read(prop, sizeof prop)) return 0;
      const uint16_t type = byte_view(prop, sizeof prop).le16(0);
      switch (type) {
        case kTypeNull:
        case kTypeInt32:
        case kTypeError:
        case kTypeBoolean:
          break;
        case kTypeUnicode:
        case kTypeBinary: {
          unsigned char len_bytes[4];
          if (!r->read(len_bytes, sizeof len_bytes) || !r->skip(byte_view(len_bytes, 4).le32(0))) return 0;
          break;
        }
        default:
          log_write(ENGINE_LOG_INFO, "nk2   entry %04x size=? at 0x%llx\n", type,
                    static_cast<unsigned long long>(r->pos()));
          return 0;
      }
    }
  }
  return r->pos();
}
}  // namespace

int header_check_nk2(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "nk2";
  next->file_check = final_size_nk2;
  return 1;
}

void final_size_nk2(file_recovery* fr) {
  const uint64_t kept = fr->size;
  fr->verified_to = 0;
  fr->error_at = 0;
  auto reader = std::make_unique<KeptReader>(fr->stream, kept);
  const uint64_t end = walk_rows(reader.get());
  if (end == 0 || kTrailerSize > kept - end) {
    // The rows do not parse, or the trailer was not carved.
    fr->error_at = reader->pos();
    fr->size = 0;
    return;
  }
  fr->size = end + kTrailerSize;
}

void register_nk2(format_tally_t* tally) {
  static const unsigned char kMagic[8] = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00};
  header_sig_register(0, kMagic, sizeof kMagic, header_check_nk2, tally);
}
