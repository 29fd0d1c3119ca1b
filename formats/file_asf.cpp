// ASF, WMA and WMV files, sized from the File Properties object.
#include "formats/file_asf.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Object GUIDs as stored (the first three fields little-endian).
const unsigned char kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kAudioStreamGuid[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                            0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const unsigned char kVideoStreamGuid[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                            0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// Header object, offsets from the file's start.
constexpr uint64_t kHeaderOffSize = 16;   // u64, the whole Header object
constexpr uint64_t kHeaderOffCount = 24;  // u32, objects inside it
constexpr uint64_t kHeaderSize = 30;      // the first inner object starts here
// Every object: GUID, then u64 size counting the whole object.
constexpr uint64_t kObjOffSize = 16;
constexpr uint64_t kObjMinSize = 24;
// File Properties object: file id at 24, then these.
constexpr uint64_t kFpOffFileSize = 40;  // u64
constexpr uint64_t kFpOffCreated = 48;   // u64, 100 ns units since 1601-01-01
constexpr uint64_t kFpMinSize = 40;
// The smallest file: a Header object holding a File Properties object.
constexpr uint64_t kMinFileSize = 0x56;
// Stream Properties object: stream type GUID at 24.
constexpr uint64_t kSpOffType = 24;
constexpr uint64_t kSpMinSize = 40;

constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

bool guid_at(byte_view v, uint64_t off, const unsigned char (&guid)[16]) { return v.equals(off, guid, sizeof(guid)); }

}  // namespace

int header_check_asf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t n = v.size;
  const uint64_t header_size = v.le64(kHeaderOffSize);
  const uint32_t count = v.le32(kHeaderOffCount);
  if (header_size > 0xFFFFFFFFULL || header_size < kHeaderSize || header_size > n || count < 4) return 0;
  bool has_video = false;
  bool has_audio = false;
  uint64_t file_size = 0;
  uint64_t file_time = 0;
  uint64_t off = kHeaderSize;
  // Each object is at least kObjMinSize bytes, so the walk ends within the
  // buffer whatever the count says.
  for (uint32_t i = 0; i < count && off + 40 <= n; i++) {
    const uint64_t size = v.le64(off + kObjOffSize);
    if (size < kObjMinSize) {
      log_write(ENGINE_LOG_INFO, "header_check_asf object_size too small %llu\n", static_cast<unsigned long long>(size));
      return 0;
    }
    if (guid_at(v, off, kFilePropertiesGuid)) {
      const uint64_t declared = v.le64(off + kFpOffFileSize);
      if (size < kFpMinSize || declared < kMinFileSize) return 0;
      file_size = declared;
      const uint64_t created = v.le64(off + kFpOffCreated);
      // A date before 1970 (0 when the writer left it out) is no date.
      file_time = created > kFiletimeUnixEpoch ? (created - kFiletimeUnixEpoch) / 10000000ULL : 0;
    } else if (guid_at(v, off, kStreamPropertiesGuid)) {
      if (size < kSpMinSize) return 0;
      // A video stream makes the file a video whatever the order of its
      // streams (ffmpeg writes the video stream first); sound alone is "wma".
      if (guid_at(v, off + kSpOffType, kVideoStreamGuid)) {
        has_video = true;
      } else if (guid_at(v, off + kSpOffType, kAudioStreamGuid)) {
        has_audio = true;
      }
    }
    if (size > 0xFFFFFFFFULL || size > n) break;
    off += size;
  }
  file_recovery_clear(next);
  next->ext = has_video ? "wmv" : has_audio ? "wma" : "asf";
  next->file_time = file_time;
  if (file_size != 0) {
    next->expected_size = file_size;
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_asf(format_tally_t* tally) {
  register_magic(0, kHeaderGuid, header_check_asf, tally);
}
