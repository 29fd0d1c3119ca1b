// ASF, WMA and WMV files, sized from the File Properties object.
//
// Beyond the usual rule: when the Header and Data objects alone reach past
// the declared size (taggers such as mutagen grow the Header object and
// leave that size as it was), the file is followed object by object instead.
#include "formats/file_asf.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"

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

// Objects that stand at the top level of a file, after the Header object:
// the Data object, then the index objects.
const unsigned char kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kSimpleIndexGuid[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                            0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
const unsigned char kIndexGuid[16] = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                                      0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
const unsigned char kMediaObjectIndexGuid[16] = {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C,
                                                 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C};
const unsigned char kTimecodeIndexGuid[16] = {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48,
                                              0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C};
// The Data object's fixed part: GUID, size, file id, packet count, reserved.
constexpr uint64_t kDataMinSize = 50;

bool guid_at(byte_view v, uint64_t off, const unsigned char (&guid)[16]) { return v.equals(off, guid, sizeof(guid)); }

bool is_top_level_object(byte_view v, uint64_t off) {
  return guid_at(v, off, kDataGuid) || guid_at(v, off, kSimpleIndexGuid) || guid_at(v, off, kIndexGuid) ||
         guid_at(v, off, kMediaObjectIndexGuid) || guid_at(v, off, kTimecodeIndexGuid);
}

// The end of the Data object that follows the Header object, when the
// buffer shows it; 0 when it does not or its size is unknown.
uint64_t data_object_end(byte_view v, uint64_t header_size) {
  if (!v.has(header_size, kObjMinSize) || !guid_at(v, header_size, kDataGuid)) return 0;
  const uint64_t size = v.le64(header_size + kObjOffSize);
  return size < kDataMinSize ? 0 : sat_add64(header_size, size);
}

}  // namespace

int header_check_asf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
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
    // A declared size the Header and Data objects overrun is stale: the
    // objects are followed from the Data object on.
    const uint64_t data_end = data_object_end(v, header_size);
    if (data_end > file_size) {
      next->expected_size = header_size;
      next->block_check = block_check_asf;
    }
  }
  return 1;
}

int block_check_asf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kObjMinSize, &at) == WINDOW_INSIDE) {
    const uint64_t size = v.le64(at + kObjOffSize);
    if (!is_top_level_object(v, at) || size < kObjMinSize) return BLOCK_COMPLETE;
    fr->expected_size = sat_add64(fr->expected_size, size);
  }
  return BLOCK_CONTINUE;
}

void register_asf(format_tally_t* tally) {
  register_magic(0, kHeaderGuid, header_check_asf, tally);
}
