// POSIX and GNU tar archives: 512-byte records, the "ustar" magic at 257 of
// each member header. The block check walks the member headers (each gives
// its data's size, and its checksum tells a header from data), so the
// archive ends after the two zero records that close it, and keeps the
// zero padding that writers add up to their record size (10240 bytes by
// default; GNU tar's -b writes larger records, whose further zeros are not
// kept). While the walk is in step, a header found where it puts a record
// (the next member header) or a member's data (a picture stored in it, a
// nested archive) is the archive's own; one elsewhere inside a member's
// data is only claimed by the member's size, and is carved as a file of its
// own as well. A walk that meets a record it cannot read knows nothing more
// of the archive: the next recognised header ends it.
//
// Beyond the catalogue's two "ustar" signatures: V7 archives (tar
// --format=v7, and every tar before POSIX) have no magic, and are found by
// their header's own checks behind a one-byte signature, the blank that
// ends the checksum field.
#include "formats/file_tar.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kUstarPosix[6] = {'u', 's', 't', 'a', 'r', 0x00};
const unsigned char kUstarGnu[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0x00};
constexpr uint32_t kOffMagic = 257;
// Every tar writer, from V7 on, writes the checksum as octal digits and a
// NUL, and leaves in the field's last byte the blank it summed the field
// as: the one fixed byte of a header without magic. Many blocks of text
// have a blank there too; the checks turn those away within the first
// fields, and blocks of zeros never reach them.
const unsigned char kChecksumEnd[1] = {' '};
constexpr uint32_t kOffChecksumEnd = 155;
constexpr uint64_t kTarMinSize = 512;
constexpr uint64_t kRecord = 512;
// Writers pad the archive with zeros to a multiple of their record size;
// 20 records is the default of GNU tar and bsdtar.
constexpr uint64_t kDefaultTapeRecord = 10240;

// Member header fields, offsets in the 512-byte record.
constexpr uint32_t kOffSize = 124;      // 12 bytes, octal (or base-256 with the high bit of its first byte)
constexpr uint32_t kSizeLen = 12;
constexpr uint32_t kOffChecksum = 148;  // 8 bytes, octal; taken as blanks when summed
constexpr uint32_t kChecksumLen = 8;
constexpr uint32_t kOffType = 156;
constexpr uint32_t kNameLen = 100;
// The other octal fields of a header: mode, owner, group and time.
constexpr uint32_t kOffMode = 100, kOffUid = 108, kOffGid = 116, kOffTime = 136;
constexpr uint32_t kModeLen = 8, kTimeLen = 12;
constexpr uint32_t kOffGnuExtended = 482;    // GNU sparse header: a sparse map record follows
constexpr uint32_t kOffSparseExtended = 504;  // sparse map record: another one follows

// Sizes past this are no member a writer produced; the walk gives up.
constexpr uint64_t kMaxMemberSize = 1ULL << 50;

// The walk's state lives in the record: expected_size is the file offset of
// the next record it must read (a header, an end record, a sparse map
// record or padding), verified_to the archive's end after its end records
// (0 until met), error_at where the data of the last member walked starts
// (0 when it has none), and extra its phase in the top byte with a
// member's data size in the rest (a GNU sparse member whose map goes on,
// or the size a pax header gives the next member).
enum tar_phase_t : uint64_t {
  kPhaseHeader = 0,   // a member header or the first end record is due
  kPhaseSecondZero,   // one zero record seen: the second end record is due
  kPhaseSparseMap,    // a GNU sparse map record is due; the data size waits in extra
  kPhasePadding,      // after the end records: zero records up to the record size
  kPhaseDone,         // the archive's end is known: expected_size
  kPhaseLost,         // a record the walk cannot read: open end
};
constexpr unsigned kPhaseShift = 56;
constexpr uint64_t kPaxSizeFlag = 1ULL << 55;  // extra's low bits hold a pax size for the next member
constexpr uint64_t kSizeMask = kPaxSizeFlag - 1;

uint64_t phase_of(const file_recovery* fr) { return fr->extra >> kPhaseShift; }
void set_phase(file_recovery* fr, uint64_t phase, uint64_t low = 0) { fr->extra = (phase << kPhaseShift) | low; }

bool is_checksum_lead(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || (c >= '0' && c <= '7');
}

bool is_zero_record(byte_view r) {
  for (uint64_t i = 0; i < kRecord; i++)
    if (r.u8(i) != 0) return false;
  return true;
}

// An octal field: leading blanks, digits, then blanks or NULs to its end.
// False when anything else stands in it.
bool parse_octal(byte_view f, uint64_t* value) {
  uint64_t i = 0, v = 0;
  while (i < f.size && f.u8(i) == ' ') i++;
  bool digits = false;
  for (; i < f.size && f.u8(i) >= '0' && f.u8(i) <= '7'; i++) {
    if (v > (UINT64_MAX >> 3)) return false;
    v = (v << 3) | static_cast<uint64_t>(f.u8(i) - '0');
    digits = true;
  }
  for (; i < f.size; i++)
    if (f.u8(i) != ' ' && f.u8(i) != 0) return false;
  *value = v;
  return digits;
}

// The size field, octal or (GNU, star) base-256 for members of 8 GiB and
// more. False when it cannot be read or names no size a writer produces.
bool member_size(byte_view h, uint64_t* size) {
  const byte_view f = h.sub(kOffSize, kSizeLen);
  if ((f.u8(0) & 0x80) != 0) {
    // Base-256: the other bits of the field, big-endian; a negative size
    // (0xFF first) is none.
    if (f.u8(0) != 0x80) return false;
    uint64_t v = 0;
    for (uint64_t i = 1; i < kSizeLen; i++) {
      if (v > (UINT64_MAX >> 8)) return false;
      v = (v << 8) | f.u8(i);
    }
    *size = v;
  } else if (!parse_octal(f, size)) {
    return false;
  }
  return *size <= kMaxMemberSize;
}

// Whether the record is a member header: its checksum (the sum of its
// bytes, the checksum field counted as blanks; old writers summed signed
// bytes) matches the one it stores.
bool is_member_header(byte_view h) {
  uint64_t stored = 0;
  if (!h.has(0, kRecord) || !parse_octal(h.sub(kOffChecksum, kChecksumLen), &stored)) return false;
  uint64_t sum = 0;
  int64_t signed_sum = 0;
  for (uint64_t i = 0; i < kRecord; i++) {
    const uint8_t c = (i >= kOffChecksum && i < kOffChecksum + kChecksumLen) ? ' ' : h.u8(i);
    sum += c;
    signed_sum += static_cast<int8_t>(c);
  }
  return stored == sum || static_cast<int64_t>(stored) == signed_sum;
}

// A GNU sparse map record: 21 entries of two octal fields (blank or empty
// when unused), then the flag that another one follows.
bool is_sparse_map(byte_view r) {
  for (uint64_t i = 0; i < 21 * 24; i++) {
    const uint8_t c = r.u8(i);
    if (c != 0 && c != ' ' && (c < '0' || c > '7')) return false;
  }
  return r.u8(kOffSparseExtended) <= 1;
}

uint64_t round_record(uint64_t n) { return sat_add64(n, kRecord - 1) / kRecord * kRecord; }

// Bytes of data that follow a member header of this type.
uint64_t data_after(uint8_t type, uint64_t size) {
  switch (type) {
    case '1':  // hard link
    case '2':  // symbolic link
    case '3':  // character device
    case '4':  // block device
    case '5':  // directory (GNU's dump directory is 'D' and has data)
    case '6':  // FIFO
      return 0;
    default:
      return size;
  }
}

// The "size" record of a pax extended header's data ("<length> size=<n>\n"
// records), or false when it holds none.
bool pax_size(byte_view data, uint64_t* size) {
  uint64_t at = 0;
  while (at < data.size) {
    uint64_t len = 0, i = at;
    while (i < data.size && data.u8(i) >= '0' && data.u8(i) <= '9' && len < data.size) len = len * 10 + (data.u8(i++) - '0');
    if (len == 0 || i == at || !data.has(at, len)) return false;
    const byte_view rec = data.sub(at, len);
    const uint64_t key = i - at + 1;  // after the blank
    if (rec.equals_text(key, "size=")) {
      uint64_t v = 0;
      uint64_t j = key + 5;
      bool digits = false;
      for (; j < rec.size && rec.u8(j) >= '0' && rec.u8(j) <= '9'; j++) {
        if (v > kMaxMemberSize) return false;
        v = v * 10 + (rec.u8(j) - '0');
        digits = true;
      }
      if (!digits) return false;
      *size = v;
      return true;
    }
    at += len;
  }
  return false;
}

// Reads the record due at file offset `at` (window index i of v) and moves
// the walk on. Returns BLOCK_COMPLETE when the archive's end is known to lie
// inside the window, else BLOCK_CONTINUE.
int walk_record(file_recovery* fr, byte_view v, uint32_t i, uint64_t at) {
  const byte_view r = v.sub(i, kRecord);
  switch (phase_of(fr)) {
    case kPhaseHeader: {
      if (is_zero_record(r)) {
        set_phase(fr, kPhaseSecondZero);
        fr->expected_size = at + kRecord;
        return BLOCK_CONTINUE;
      }
      uint64_t size = 0;
      if (!is_member_header(r) || !member_size(r, &size)) {
        set_phase(fr, kPhaseLost);
        return BLOCK_CONTINUE;
      }
      const uint8_t type = r.u8(kOffType);
      // A pax header's size record overrides the size field of the member
      // it describes (the next one that is no extension header itself).
      const bool extension = type == 'x' || type == 'X' || type == 'g' || type == 'L' || type == 'K';
      if ((fr->extra & kPaxSizeFlag) != 0 && !extension) size = fr->extra & kSizeMask;
      const uint64_t data = data_after(type, size);
      const uint64_t pending = extension ? fr->extra & (kPaxSizeFlag | kSizeMask) : 0;
      set_phase(fr, kPhaseHeader, pending);
      if (type == 'x' || type == 'X') {
        uint64_t override_size = 0;
        // Its records are read when they lie in the window with the header;
        // otherwise the next member's own field stands.
        if (pax_size(v.sub(i + kRecord, data), &override_size)) set_phase(fr, kPhaseHeader, kPaxSizeFlag | override_size);
      }
      fr->error_at = 0;
      if (type == 'S' && r.u8(kOffGnuExtended) != 0) {
        set_phase(fr, kPhaseSparseMap, data);
        fr->expected_size = at + kRecord;
        return BLOCK_CONTINUE;
      }
      if (data != 0) fr->error_at = at + kRecord;
      fr->expected_size = sat_add64(at, kRecord, round_record(data));
      return BLOCK_CONTINUE;
    }
    case kPhaseSparseMap: {
      if (!is_sparse_map(r)) {
        set_phase(fr, kPhaseLost);
        return BLOCK_CONTINUE;
      }
      if (r.u8(kOffSparseExtended) != 0) {
        fr->expected_size = at + kRecord;
      } else {
        // The member's data follows its last map record.
        const uint64_t data = fr->extra & kSizeMask;
        if (data != 0) fr->error_at = at + kRecord;
        fr->expected_size = sat_add64(at, kRecord, round_record(data));
        set_phase(fr, kPhaseHeader);
      }
      return BLOCK_CONTINUE;
    }
    case kPhaseSecondZero:
      // A lone zero record ends the archive as well (GNU tar stops there).
      fr->verified_to = is_zero_record(r) ? at + kRecord : at;
      fr->expected_size = fr->verified_to;
      set_phase(fr, kPhasePadding);
      return BLOCK_CONTINUE;
    case kPhasePadding:
      if (!is_zero_record(r)) {
        set_phase(fr, kPhaseDone);
        return BLOCK_COMPLETE;
      }
      fr->expected_size = at + kRecord;
      return BLOCK_CONTINUE;
    default:
      return BLOCK_CONTINUE;
  }
}

}  // namespace

int block_check_tar(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  const uint64_t end = window_end_offset(fr, buf_size);
  for (;;) {
    const uint64_t phase = phase_of(fr);
    if (phase == kPhaseLost) return BLOCK_CONTINUE;
    if (phase == kPhaseDone) return fr->expected_size <= end ? BLOCK_COMPLETE : BLOCK_CONTINUE;
    const uint64_t at = fr->expected_size;
    // Padding stops at the record size, whether or not that record is seen.
    if (phase == kPhasePadding && at % kDefaultTapeRecord == 0) {
      set_phase(fr, kPhaseDone);
      continue;
    }
    uint32_t i = 0;
    const window_place_t place = window_locate(fr, buf_size, at, kRecord, &i);
    if (place == WINDOW_AHEAD) return BLOCK_CONTINUE;
    if (place == WINDOW_BEHIND) {
      // Records are whole blocks' parts and every one was read: only a
      // block size below a record gets here.
      set_phase(fr, kPhaseLost);
      return BLOCK_CONTINUE;
    }
    if (walk_record(fr, v, i, at) == BLOCK_COMPLETE) return BLOCK_COMPLETE;
  }
}

void final_size_tar(file_recovery* fr) {
  const uint64_t phase = phase_of(fr);
  // The archive's end, with the padding that was read; a walk that did not
  // get there (a cut archive, or one it lost) keeps the carved bytes.
  if ((phase == kPhasePadding || phase == kPhaseDone) && fr->expected_size < fr->size) fr->size = fr->expected_size;
}

hold_t holds_tar(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t buf_size) {
  const uint64_t phase = phase_of(fr);
  if (phase != kPhaseHeader && phase != kPhaseSecondZero && phase != kPhaseSparseMap) return HOLD_NONE;
  // Inside the member's data: its first byte is where the walk put the
  // member (a file stored in the archive starts there); anywhere else only
  // its size covers the offset.
  if (off < fr->expected_size) return off == fr->error_at ? HOLD_PROOF : HOLD_CLAIM;
  if (off != fr->expected_size || buf == nullptr) return HOLD_NONE;
  // The record due here: the archive goes on when it reads as one.
  const byte_view r(buf, buf_size < kRecord ? buf_size : kRecord);
  if (r.size < kRecord) return HOLD_NONE;
  if (phase == kPhaseSparseMap) return is_sparse_map(r) ? HOLD_PROOF : HOLD_NONE;
  if (is_zero_record(r)) return HOLD_PROOF;
  if (phase != kPhaseHeader) return HOLD_NONE;
  // A member header, or one the walk will not be able to read (its magic
  // says what it is): the archive's either way, as before it was walked.
  uint64_t size = 0;
  const bool magic = r.equals(kOffMagic, kUstarPosix, sizeof kUstarPosix) || r.equals(kOffMagic, kUstarGnu, sizeof kUstarGnu);
  return magic || (is_member_header(r) && member_size(r, &size)) ? HOLD_PROOF : HOLD_NONE;
}

namespace {

// Whether the record is a V7 member header: a name of printable bytes,
// every numeric field octal, a type V7 or a later tar writes for a V7
// archive (GNU tar writes its directories as '5'), and its checksum right.
bool is_v7_header(byte_view h) {
  if (!h.has(0, kRecord)) return false;
  const uint8_t type = h.u8(kOffType);
  if (type != 0 && (type < '0' || type > '7')) return false;
  if (h.u8(0) == 0) return false;
  for (uint64_t i = 0; i < kNameLen && h.u8(i) != 0; i++)
    if (h.u8(i) < 0x20 || h.u8(i) == 0x7F) return false;
  uint64_t v = 0;
  if (!parse_octal(h.sub(kOffMode, kModeLen), &v) || !parse_octal(h.sub(kOffUid, kModeLen), &v) ||
      !parse_octal(h.sub(kOffGid, kModeLen), &v) || !parse_octal(h.sub(kOffTime, kTimeLen), &v) ||
      !member_size(h, &v))
    return false;
  return is_member_header(h);
}

}  // namespace

int header_check_tar_v7(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // A header with the magic is the "ustar" signatures' to take.
  if (v.equals(kOffMagic, kUstarPosix, sizeof kUstarPosix) || v.equals(kOffMagic, kUstarGnu, sizeof kUstarGnu))
    return 0;
  if (!is_v7_header(v)) return 0;
  return header_check_tar(buf, buf_size, in_discovery, next);
}

int header_check_tar(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffChecksum, 1) || !is_checksum_lead(v.u8(kOffChecksum))) return 0;
  file_recovery_clear(next);
  next->ext = "tar";
  next->min_size = kTarMinSize;
  // Records lie whole in blocks of a multiple of their size; the walk needs that.
  if (next->blocksize >= kRecord && next->blocksize % kRecord == 0) {
    next->block_check = block_check_tar;
    next->file_check = final_size_tar;
    next->holds = holds_tar;
  }
  return 1;
}

void register_tar(format_tally_t* tally) {
  register_magic(kOffMagic, kUstarPosix, header_check_tar, tally);
  register_magic(kOffMagic, kUstarGnu, header_check_tar, tally);
  register_magic(kOffChecksumEnd, kChecksumEnd, header_check_tar_v7, tally);
}
