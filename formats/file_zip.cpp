// Zip archives (PKWARE's layout: local headers with their member data, the
// central directory, its end record, and the zip64 records) and the many
// formats that are zip archives with known member names: Office Open XML,
// OpenDocument and StarOffice documents, EPUB, Java and Android packages,
// Firefox extensions and a dozen application files. An archive is kept only
// when a walk of its records from the first byte reaches a complete
// end-of-central-directory record; that record's end is the file's end.
//
// Beyond the usual rule: the mimetype member's data is read after its extra
// field (not at a fixed byte 38), stored members' data descriptors are
// matched, zip64 records are followed, Java modules (a 4-byte marker in
// front) are walked like split archives, and an archive whose records
// cannot all be walked is kept at its end record when that record is sound
// and so is its central directory, or the walk got as far as the directory.
#include "formats/file_zip.h"

#include <cstring>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"
#include "formats/zip_directory.h"
#include "formats/zip_layout.h"

namespace {

const unsigned char kLocalHeader[4] = {'P', 'K', 0x03, 0x04};
const unsigned char kSpanned[8] = {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};
const unsigned char kDescriptorSig[4] = {'P', 'K', 0x07, 0x08};
// A Java module (JDK 9's jmod tool): "JM", version 1.0, then a zip archive
// whose directory counts its offsets from the archive, not the file.
const unsigned char kJmod[8] = {'J', 'M', 0x01, 0x00, 'P', 'K', 0x03, 0x04};

constexpr uint32_t kSigSplit = 0x30304B50;
constexpr uint32_t kSigJmod = 0x00014D4A;  // "JM" 01 00
// Bytes in front of the first local header of a split archive or a Java
// module.
constexpr uint64_t kMarkerSize = 4;

// APK Signing Block (Android's APK Signature Scheme v2 and later, "APK
// Signing Block" in the Android source documentation): apksigner puts it
// between the last member's data and the central directory. u64 size of
// what follows, ID-value pairs (each a u64 length, then a u32 ID and the
// value), the u64 size again, then the magic.
const unsigned char kApkSigMagic[16] = {'A', 'P', 'K', ' ', 'S', 'i', 'g', ' ',
                                        'B', 'l', 'o', 'c', 'k', ' ', '4', '2'};
constexpr uint64_t kApkSigTrailer = 8 + sizeof(kApkSigMagic);  // the size again and the magic
constexpr uint64_t kApkSigPairMin = 4;                          // a pair's length counts its ID
// A block holds a few certificates and signatures (kilobytes, padded to
// 4 KiB by apksigner). The cap also keeps the size's first 4 bytes below
// every record signature (the smallest, 50 4B 01 02, is 0x02014B50), so a
// block is never taken for a record or a record for a block.
constexpr uint64_t kMaxApkSigBlock = 16u << 20;
// Today's apksigner starts the block on a 4 KiB boundary of the package,
// zeros filling the gap after the last member's data; older signers start
// it right after that data.
constexpr uint64_t kApkSigAlign = 4096;

constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kMethodDeflate = 8, kMethodDeflate64 = 9;
constexpr uint16_t kExtraZip64 = 0x0001;
// The DOS date of 1 January 1980 with time 0: writers use it for "no time".
constexpr uint16_t kDosEpochDate = 0x21;

constexpr uint32_t kMaxFirstName = 255;
// Names the walk compares are at most 30 bytes; longer names are only
// kept in part (the first member name) and skipped.
constexpr uint32_t kNameKeep = 256;
// Extra fields are searched for the zip64 record among their first bytes.
constexpr uint32_t kExtraKeep = 256;
constexpr uint32_t kMimetypeRead = 128;
constexpr uint32_t kRenameTitleMax = 32;
constexpr uint32_t kSearchChunk = 65536;

// One row of the OpenDocument "mimetype" table.
struct mimetype_row_t {
  uint32_t length;
  const char* text;
  const char* ext;
};
const mimetype_row_t kMimetypes[] = {
    {16, "image/openraster", "ora"},
    {20, "application/epub+zip", "epub"},
    {28, "application/vnd.sun.xml.calc", "sxc"},
    {28, "application/vnd.sun.xml.draw", "sxd"},
    {30, "application/vnd.sun.xml.writer", "sxw"},
    {31, "application/vnd.sun.xml.impress", "sxi"},
    {39, "application/vnd.oasis.opendocument.text", "odt"},
    {43, "application/vnd.oasis.opendocument.graphics", "odg"},
    // Only the header check knows Adobe XD projects.
    {45, "application/vnd.adobe.sparkler.project+dcxucf", "xd"},
    {46, "application/vnd.oasis.opendocument.spreadsheet", "ods"},
    {47, "application/vnd.oasis.opendocument.presentation", "odp"},
};
const char kKrita[] = "application/x-krita";
constexpr uint32_t kKritaLen = sizeof(kKrita) - 1;

// The walk's state for the one file walked at a time: everything a record
// hands on to the records after it.
struct zip_walk_state_t {
  char first_name[kMaxFirstName + 1];
  uint64_t last_data_len;
  bool ooxml;
  const char* ooxml_ext;
  bool home;
  // The last local header carried a zip64 record, so its data descriptor
  // holds 8-byte sizes.
  bool zip64_member;
  // The carved bytes: nothing of the archive lies past them.
  uint64_t limit;
  // A read or a skip reached past the carved bytes (or a descriptor search
  // found none in them): the walk failed for want of bytes, and more blocks
  // may yet let it go on.
  bool ran_out;
  // Where a descriptor search that ran out stopped: no signature lies
  // between its member's data and here (see zip_resume_t).
  uint64_t searched_to;
  // A central directory header has been walked: no signing block follows.
  bool in_directory;
  // Where the first central directory header walked starts (in_directory).
  uint64_t directory_at;
  // Where the record being walked starts: after a failed walk, the first
  // record it could not get past.
  uint64_t record_at;
  // The walk ran out in zeros that may align a signing block, or where
  // such a block's size would be: nothing proves the bytes after.
  bool in_gap;
};
zip_walk_state_t g_walk;

zip_walk_stats_t g_stats;

// The walk reads the kept copy through one window of the stream, so a run of
// small records costs one read of the stream rather than a seek and a read
// each.
constexpr uint32_t kWalkWindow = 65536;
struct walk_window_t {
  FILE* stream;  // not owned
  uint64_t base;  // stream offset of buf[0]
  uint32_t have;  // bytes of buf read from the stream
  bool at_end;    // the stream ended at base + have
  unsigned char buf[kWalkWindow];
};
walk_window_t g_window;

void window_reset(FILE* stream) {
  g_window.stream = stream;
  g_window.base = 0;
  g_window.have = 0;
  g_window.at_end = false;
}

// The stream's bytes from at: at least min(want, kWalkWindow) of them, or
// all that the stream holds from there. Empty when at is past its end or a
// read fails.
byte_view window_at(uint64_t at, uint64_t want) {
  if (want > kWalkWindow) want = kWalkWindow;
  walk_window_t& w = g_window;
  if (at >= w.base && at - w.base <= w.have) {
    const uint32_t in = static_cast<uint32_t>(at - w.base);
    if (w.have - in >= want || w.at_end) return byte_view(w.buf + in, w.have - in);
  }
  const size_t got = stream_read_at(w.stream, at, w.buf, kWalkWindow);
  g_stats.bytes_read += got;
  w.base = at;
  w.have = static_cast<uint32_t>(got);
  w.at_end = got < kWalkWindow;
  return byte_view(w.buf, w.have);
}

// Copies the stream's n bytes at at into out; false when they are not all there.
bool window_copy(uint64_t at, void* out, uint32_t n) {
  const byte_view v = window_at(at, n);
  if (v.size < n) return false;
  memcpy(out, v.ptr(0, n), n);
  return true;
}

// The first 4-byte record signature sig that starts at or after from and
// lies wholly before end; npos when there is none.
uint64_t window_find(uint64_t from, uint64_t end, const unsigned char* sig) {
  constexpr uint64_t kSigSize = 4;
  uint64_t at = from;
  while (at < end && end - at >= kSigSize) {
    // Whatever the window holds from at; it is read on only for a signature's worth.
    byte_view v = window_at(at, kSigSize);
    if (v.size > end - at) v = v.sub(0, end - at);
    if (v.size < kSigSize) return byte_view::npos;
    const uint64_t i = v.find(0, sig, kSigSize);
    if (i != byte_view::npos) return at + i;
    // The last 3 bytes may begin a signature that the next bytes complete.
    at += v.size - (kSigSize - 1);
  }
  return byte_view::npos;
}

uint64_t window_find_descriptor(uint64_t from, uint64_t end) { return window_find(from, end, kDescriptorSig); }

// Bytes away from the window, read without moving it (the directory check's
// look at each member's local header).
bool stream_peek(uint64_t at, void* out, uint32_t n) {
  const size_t got = stream_read_at(g_window.stream, at, out, n);
  g_stats.bytes_read += got;
  return got == n;
}

// The directory check reads the kept copy as the walk does.
const zip_dir_reader_t kDirReader = {window_copy, window_find, stream_peek};

// Member names, as views of their bytes.
bool name_is(byte_view name, const char* text) { return name.size == strlen(text) && name.equals_text(0, text); }
bool name_is_nocase(byte_view name, const char* text) {
  const size_t n = strlen(text);
  if (name.size != n) return false;
  for (size_t i = 0; i < n; i++) {
    uint8_t a = name.u8(i), b = static_cast<uint8_t>(text[i]);
    if (is_ascii_upper(a)) a = static_cast<uint8_t>(a - 'A' + 'a');
    if (is_ascii_upper(b)) b = static_cast<uint8_t>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
bool name_starts(byte_view name, const char* text) { return name.equals_text(0, text); }

// The extension of a "mimetype" member of len bytes whose first bytes are
// in data; with_xd adds the row of Adobe XD projects.
const char* mimetype_ext(byte_view data, uint64_t len, bool with_xd) {
  for (const mimetype_row_t& row : kMimetypes) {
    if (!with_xd && strcmp(row.ext, "xd") == 0) continue;
    if (len == row.length && data.equals(0, row.text, row.length)) return row.ext;
  }
  if (data.equals(0, kKrita, kKritaLen)) return "kra";
  return "sxw";
}

// Reads n bytes at the read position and moves past them.
bool walk_read(file_recovery* fr, void* out, uint32_t n) {
  if (fr->size > g_walk.limit || g_walk.limit - fr->size < n) {
    g_walk.ran_out = true;
    return false;
  }
  if (!window_copy(fr->size, out, n)) {
    g_walk.ran_out = true;  // a short read is tried again by a later walk
    return false;
  }
  fr->size += n;
  return true;
}

// Moves the read position n bytes on; false when that passes the carved
// bytes (or would wrap).
bool walk_skip(file_recovery* fr, uint64_t n) {
  if (fr->size > g_walk.limit || g_walk.limit - fr->size < n) {
    g_walk.ran_out = true;
    return false;
  }
  fr->size += n;
  return true;
}

// The zip64 record among the first bytes of an extra field: its compressed
// size (the second 8-byte value of a local header's record) in *compressed
// when the record holds it. True when there is a zip64 record.
bool find_zip64_extra(byte_view extra, uint64_t* compressed, bool* has_compressed) {
  *has_compressed = false;
  uint64_t at = 0;
  while (extra.has(at, 4)) {
    const uint16_t id = extra.le16(at);
    const uint16_t size = extra.le16(at + 2);
    if (id == kExtraZip64) {
      if (size >= 16 && extra.has(at + 4, 16)) {
        *compressed = extra.le64(at + 4 + 8);
        *has_compressed = true;
      }
      return true;
    }
    at += 4 + static_cast<uint64_t>(size);
  }
  return false;
}

// Data-descriptor members: the data's end is the first descriptor whose
// compressed size counts the bytes in front of it. A descriptor signature
// that occurs by chance inside compressed data is passed over. The search
// starts at search_from (at or after the read position: bytes an earlier
// walk searched in vain are not searched again). Returns the bytes from the
// read position to the descriptor; -1 when the carved bytes hold none, the
// search having then looked as far as g_walk.searched_to.
int64_t find_descriptor(file_recovery* fr, uint64_t data_before, uint64_t search_from) {
  const uint32_t want = 4 + kDescriptorSize + (g_walk.zip64_member ? kDescriptor64Extra : 0);
  uint64_t from = search_from > fr->size ? search_from : fr->size;
  for (;;) {
    const uint64_t at = window_find_descriptor(from, g_walk.limit);
    if (at == byte_view::npos) {
      // A signature may yet begin in the last 3 carved bytes.
      const uint64_t tail = sizeof(kDescriptorSig) - 1;
      g_walk.searched_to = g_walk.limit > from + tail ? g_walk.limit - tail : from;
      g_walk.ran_out = true;
      return -1;
    }
    // A descriptor not yet carved whole decides nothing: the search stops
    // there and goes on from it once more bytes are carved.
    unsigned char raw[4 + kDescriptorSize + kDescriptor64Extra];
    if (g_walk.limit - at < want || !window_copy(at, raw, want)) {
      g_walk.searched_to = at;
      g_walk.ran_out = true;
      return -1;
    }
    const byte_view d(raw, want);
    const uint64_t stored = g_walk.zip64_member ? d.le64(8) : d.le32(8);
    if (stored == data_before + (at - fr->size)) return static_cast<int64_t>(at - fr->size);
    from = at + 1;
  }
}

// Where the last walk of an archive stopped for want of bytes, or the
// record that made it fail whatever follows, kept on the archive's file.
// The engine asks the file in progress about every header met inside it
// (where does its walk put that header?): without this each question walked
// every record from the first byte, and a long run of small members cost a
// time that grew with the square of its length. The carved bytes only ever
// grow, so a walk of the same file resumes at the record the last one could
// not finish.
struct zip_resume_t {
  bool walked;                       // a walk of the file has left its state here
  bool failed;                       // a record that no more bytes can mend
  uint64_t error_at;                 // failed: where the walk stopped
  // The state at the start of the record to resume at.
  zip_walk_state_t walk;
  uint64_t pos;
  uint64_t verified_to;
  uint64_t file_time;
  const char* ext;
  uint32_t index;
  // Where the archive's first record starts (after a marker), and how far
  // the search for an end record that the directory agrees with has ruled
  // candidates out for good (zip_end_by_directory).
  uint64_t first;
  uint64_t end_searched_to;
};

zip_resume_t* resume_of(const file_recovery* fr) { return fr->state.get<zip_resume_t>(); }

int zip_parse_local_header_from(file_recovery* fr, const char** ext, uint32_t index, uint64_t search_from);

// Whether a whole APK Signing Block starts at `at`: its two sizes agree,
// the magic closes it and its ID-value pairs fill what lies between them
// exactly. The read position ends past it when it does; when not all of
// the block is carved yet, g_walk.ran_out says so and its size having been
// read (*sized) tells a block still to come from bytes that are none.
bool walk_apk_signing_block(file_recovery* fr, uint64_t at, bool* sized) {
  *sized = false;
  fr->size = at;
  unsigned char raw[kApkSigTrailer];
  if (!walk_read(fr, raw, 8)) return false;
  const uint64_t size = byte_view(raw, 8).le64(0);
  if (size < kApkSigTrailer || size > kMaxApkSigBlock) return false;
  *sized = true;
  const uint64_t pairs_end = at + 8 + size - kApkSigTrailer;
  // The trailer first: the size again and the magic.
  if (!walk_skip(fr, size - kApkSigTrailer) || !walk_read(fr, raw, kApkSigTrailer)) return false;
  const byte_view trailer(raw, kApkSigTrailer);
  if (trailer.le64(0) != size || !trailer.equals(8, kApkSigMagic, sizeof(kApkSigMagic))) return false;
  uint64_t pair = at + 8;
  while (pair < pairs_end) {
    unsigned char len_raw[8];
    if (pairs_end - pair < 8 || !window_copy(pair, len_raw, 8)) return false;
    const uint64_t len = byte_view(len_raw, 8).le64(0);
    if (len < kApkSigPairMin || len > pairs_end - pair - 8) return false;
    pair += 8 + len;
  }
  return true;
}

// An APK Signing Block, or the zeros that align it, whose first 4 bytes were
// read as a record signature (the read position is just past them): moves
// past the block. False when no whole block starts there (g_walk.ran_out:
// not all of it is carved yet).
bool skip_apk_signing_block(file_recovery* fr) {
  if (g_walk.in_directory || fr->size < 4) return false;
  uint64_t start = fr->size - 4;
  // Right after the last member's data: signers other than today's
  // apksigner (and packages aligned to other than 4 KiB) start the block
  // wherever the members end.
  bool sized = false;
  if (walk_apk_signing_block(fr, start, &sized)) return true;
  if (g_walk.ran_out) {
    // Not carved far enough to tell: a block whose size was read is
    // walked again with more bytes; before that, these may be the zeros
    // that align one, which prove nothing.
    g_walk.in_gap = !sized;
    return false;
  }
  if (sized) return false;
  // Zeros up to the next 4 KiB boundary, and the block there.
  const uint64_t aligned = (start + kApkSigAlign - 1) / kApkSigAlign * kApkSigAlign;
  while (start < aligned) {
    if (start >= g_walk.limit) {
      g_walk.ran_out = true;
      g_walk.in_gap = true;
      return false;
    }
    const byte_view v = window_at(start, 1);
    if (v.size == 0) {
      g_walk.ran_out = true;
      g_walk.in_gap = true;
      return false;
    }
    const uint64_t n = v.size < aligned - start ? v.size : aligned - start;
    for (uint64_t i = 0; i < n; i++)
      if (v.u8(i) != 0) return false;
    start += n;
  }
  if (walk_apk_signing_block(fr, start, &sized)) return true;
  if (g_walk.ran_out && !sized) g_walk.in_gap = true;
  return false;
}

enum zip_walk_result_t { ZIP_WALK_FAILED, ZIP_WALK_END, ZIP_WALK_EXT };

// Walks the records from the read position. With stop_on_ext the walk
// stops after the first local header that leaves an extension found. index
// counts the local headers walked before the read position. With resume
// (the file's own) the walk leaves there where it stopped.
zip_walk_result_t zip_walk(file_recovery* fr, const char** ext, bool stop_on_ext, uint32_t index,
                           zip_resume_t* resume) {
  // A descriptor search that ran out in this record went as far as this.
  uint64_t search_from = resume != nullptr ? resume->walk.searched_to : 0;
  for (;;) {
    g_walk.record_at = fr->size;
    if (resume != nullptr) {
      // The state at this record's start, for a walk that resumes here.
      resume->walk = g_walk;
      resume->pos = fr->size;
      resume->verified_to = fr->verified_to;
      resume->file_time = fr->file_time;
      resume->ext = *ext;
      resume->index = index;
    }
    g_stats.records++;
    g_walk.ran_out = false;
    g_walk.in_gap = false;
    g_walk.searched_to = 0;
    unsigned char sig_bytes[4];
    bool ok = walk_read(fr, sig_bytes, 4);
    const uint64_t after_sig = fr->size;
    const uint32_t sig = ok ? byte_view(sig_bytes, 4).le32(0) : 0;
    // The record's fixed part; each case reads it through a view of the bytes read.
    unsigned char raw[kEnd64Fixed];
    bool end = false;
    if (ok) {
      switch (sig) {
        case kSigLocal:
          ok = zip_parse_local_header_from(fr, ext, index, search_from) == 0;
          index++;
          break;
        case kSigCentral: {
          if (!g_walk.in_directory) g_walk.directory_at = fr->size - 4;
          g_walk.in_directory = true;
          ok = walk_read(fr, raw, kCentralFixed);
          if (!ok) break;
          const byte_view rec(raw, kCentralFixed);
          const uint64_t var = static_cast<uint64_t>(rec.le16(kCenOffNameLen)) + rec.le16(kCenOffExtraLen) +
                               rec.le16(kCenOffCommentLen);
          ok = walk_skip(fr, var);
          break;
        }
        case kSigDigital:
          ok = walk_read(fr, raw, 2) && walk_skip(fr, byte_view(raw, 2).le16(0));
          break;
        case kSigEnd:
          // The file ends right after the comment, which must be all there.
          ok = walk_read(fr, raw, kEndFixed) && walk_skip(fr, byte_view(raw, kEndFixed).le16(kEndOffCommentLen));
          end = ok;
          break;
        case kSigEnd64: {
          ok = walk_read(fr, raw, kEnd64Fixed);
          if (!ok) break;
          const uint64_t record_size = byte_view(raw, kEnd64Fixed).le64(0);
          if (record_size > kEnd64CountedFixed) ok = walk_skip(fr, record_size - kEnd64CountedFixed);
          break;
        }
        case kSigLocator64:
          ok = walk_read(fr, raw, kLocator64Size);
          break;
        case kSigDescriptor: {
          const uint32_t n = kDescriptorSize + (g_walk.zip64_member ? kDescriptor64Extra : 0);
          ok = walk_read(fr, raw, n);
          if (!ok) break;
          const byte_view rec(raw, n);
          const uint64_t compressed = g_walk.zip64_member ? rec.le64(4) : rec.le32(4);
          ok = compressed == g_walk.last_data_len;
          break;
        }
        default:
          ok = skip_apk_signing_block(fr);
          break;
      }
    }
    search_from = 0;
    if (!ok) {
      if (resume != nullptr) {
        // A record wholly inside the carved bytes that cannot be read as one
        // fails the walk however far the file grows; anything else is
        // walked again, from this record, with more bytes.
        resume->failed = !g_walk.ran_out;
        resume->error_at = fr->size;
        resume->walk.searched_to = g_walk.searched_to;
      }
      return ZIP_WALK_FAILED;
    }
    if (end) {
      if (resume != nullptr) resume->walked = false;
      return ZIP_WALK_END;
    }
    fr->verified_to = after_sig;
    if (sig == kSigLocal && stop_on_ext && *ext != nullptr) return ZIP_WALK_EXT;
  }
}

// Where a failed walk whose state is w stopped, at the record at record_at.
zip_walk_stop_t walk_stop(const zip_walk_state_t& w, uint64_t record_at) {
  return {record_at, w.in_directory ? w.directory_at : byte_view::npos};
}

// Bytes in front of the first local header: a split archive's or a Java
// module's marker, else none.
uint64_t marker_size() {
  unsigned char marker[4];
  if (!window_copy(0, marker, sizeof(marker))) return 0;
  const uint32_t m = byte_view(marker, sizeof(marker)).le32(0);
  return m == kSigSplit || m == kSigJmod ? kMarkerSize : 0;
}

void walk_reset(file_recovery* fr, uint64_t limit) {
  memset(&g_walk, 0, sizeof(g_walk));
  g_walk.limit = limit;
  fr->size = 0;
  fr->verified_to = 0;
  fr->error_at = 0;
  window_reset(fr->stream);
}

}  // namespace

uint32_t zip_find_text(byte_view range, const char* text, uint32_t len) {
  const uint64_t at = range.find(0, text, len);
  return at == byte_view::npos ? 0 : static_cast<uint32_t>(at + len);
}

int header_check_zip(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 30) return 0;
  const uint32_t name_len = v.le16(26);
  const uint32_t extra_len = v.le16(28);
  // A name running past the buffer is none of the names looked for (its
  // view is empty).
  const byte_view name = v.sub(30, name_len);
  file_recovery_clear(next);
  next->min_size = 21;
  next->file_check = final_size_zip;
  next->holds = holds_zip;
  zip_keep_walk(next);
  if (name_is(name, "mimetype")) {
    // OpenDocument: the stored "mimetype" member comes first and names the
    // kind; at most its first 128 bytes are compared.
    const uint64_t len = v.le32(18);
    const byte_view data = v.from(30 + static_cast<uint64_t>(name_len) + extra_len);
    next->ext = mimetype_ext(data.sub(0, data.size < 128 ? data.size : 128), len, true);
    return 1;
  }
  if (name_is(name, "Song.xml")) {
    next->ext = "xrns";
    return 1;
  }
  if (name_is(name, "[Content_Types].xml")) {
    // Office Open XML: the part folder named first in the package tells the
    // application; "xl/" is only looked for near the start.
    struct part_t {
      const char* folder;
      uint32_t range;
      const char* ext;
    } parts[] = {{"xl/", buf_size < 2000 ? buf_size : 2000u, "xlsx"},
                 {"word/", buf_size, "docx"},
                 {"ppt/", buf_size, "pptx"},
                 {"visio/", buf_size, "vsdx"}};
    next->ext = "docx";
    uint32_t best = 0;
    for (const part_t& p : parts) {
      const uint32_t end = zip_find_text(v.sub(0, p.range), p.folder, static_cast<uint32_t>(strlen(p.folder)));
      if (end != 0 && (best == 0 || end < best)) {
        best = end;
        next->ext = p.ext;
      }
    }
    next->renamer = rename_zip;
    return 1;
  }
  if (name_is(name, "Home")) {
    next->ext = "sh3d";
    return 1;
  }
  if (name_is(name, "Index/Document.iwa")) {
    next->ext = "numbers";
    return 1;
  }
  next->ext = "zip";
  next->renamer = rename_zip;
  return 1;
}

int header_check_zip_spanned(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "zip";
  next->file_check = final_size_zip;
  next->holds = holds_zip;
  zip_keep_walk(next);
  return 1;
}

int header_check_jmod(const unsigned char*, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (buf_size < kMarkerSize + 30) return 0;
  file_recovery_clear(next);
  next->ext = "jmod";
  next->min_size = kMarkerSize + 21;
  next->file_check = final_size_zip;
  next->holds = holds_zip;
  zip_keep_walk(next);
  return 1;
}

int64_t file_get_pos(FILE* stream) {
  const int64_t start = kept_tell(stream);
  if (start < 0) {
    log_write(ENGINE_LOG_TRACE, "zip: file_get_pos 1-size failed\n");
    return -1;
  }
  window_reset(stream);
  const uint64_t at = window_find_descriptor(static_cast<uint64_t>(start), UINT64_MAX);
  if (at == byte_view::npos || kept_seek(stream, at) != 0) {
    log_write(ENGINE_LOG_TRACE, "zip: file_get_pos count-read failed\n");
    return -1;
  }
  return static_cast<int64_t>(at - static_cast<uint64_t>(start));
}

const zip_walk_stats_t& zip_walk_stats() { return g_stats; }

int zip_parse_local_header(file_recovery* fr, const char** ext, uint32_t index) {
  if (g_window.stream != fr->stream) window_reset(fr->stream);
  return zip_parse_local_header_from(fr, ext, index, 0);
}

namespace {

// zip_parse_local_header, whose descriptor search (if any) starts no
// earlier than search_from.
int zip_parse_local_header_from(file_recovery* fr, const char** ext, uint32_t index, uint64_t search_from) {
  unsigned char raw[kLocalFixed];
  if (!walk_read(fr, raw, kLocalFixed)) return -1;
  const byte_view h(raw, kLocalFixed);
  const uint16_t flags = h.le16(kLocOffFlags);
  const uint16_t method = h.le16(kLocOffMethod);
  const uint16_t time = h.le16(kLocOffTime);
  const uint16_t date = h.le16(kLocOffDate);
  const uint32_t compressed32 = h.le32(kLocOffCompressed);
  const uint32_t name_len = h.le16(kLocOffNameLen);
  const uint32_t extra_len = h.le16(kLocOffExtraLen);

  // The kept archive carries the time of its newest member.
  if (!(time == 0 && date == kDosEpochDate)) {
    const int64_t t = fat_datetime_to_time(date, time);
    if (t > 0 && static_cast<uint64_t>(t) > fr->file_time) fr->file_time = static_cast<uint64_t>(t);
  }

  unsigned char name_raw[kNameKeep];
  const uint32_t name_have = name_len < kNameKeep ? name_len : kNameKeep;
  // The name as kept: its first kNameKeep bytes, the part compared.
  const byte_view name(name_raw, name_have);
  if (name_len > 0) {
    if (!walk_read(fr, name_raw, name_have) || !walk_skip(fr, name_len - name_have)) return -1;
    if (g_walk.first_name[0] == 0) {
      const uint32_t n = name_have < kMaxFirstName ? name_have : kMaxFirstName;
      memcpy(g_walk.first_name, name.ptr(0, n), n);
      g_walk.first_name[n] = 0;
    }
  }
  const bool long_name = name_len > kNameKeep;
  bool krita = false;

  if (*ext == nullptr) {
    if (index == 0) {
      g_walk.ooxml = false;
      g_walk.ooxml_ext = nullptr;
      g_walk.home = false;
    }
    if (!long_name && name_is(name, "[Content_Types].xml")) {
      g_walk.ooxml = true;
    } else if (index == 0 && !long_name) {
      if (name_is(name, "mimetype") && extra_len == 0) {
        unsigned char data[kMimetypeRead];
        const uint32_t n = compressed32 < kMimetypeRead ? compressed32 : kMimetypeRead;
        // The data is looked at, not passed: the read position stays.
        if (n > 0 && !window_copy(fr->size, data, n)) {
          g_walk.ran_out = true;
          return -1;
        }
        *ext = mimetype_ext(byte_view(data, n), compressed32, false);
        krita = strcmp(*ext, "kra") == 0;
      } else if (name_is(name, "doc.kml")) {
        *ext = "kmz";
      } else if (name_is(name, "Home")) {
        g_walk.home = true;
      } else if (name_is(name, "local.rdf")) {
        *ext = "celtx";
      } else if (name_is(name, "document.json")) {
        *ext = "sketch";
      }
    } else if (index == 1 && g_walk.home && name_is(name, "0")) {
      *ext = "sh3d";
    }
    // Office Open XML parts.
    if (name_starts(name, "word/")) g_walk.ooxml_ext = "docx";
    else if (name_starts(name, "xl/")) g_walk.ooxml_ext = "xlsx";
    else if (name_starts(name, "ppt/")) g_walk.ooxml_ext = "pptx";
    else if (name_starts(name, "visio/")) g_walk.ooxml_ext = "vsdx";
    if (*ext == nullptr && g_walk.ooxml && g_walk.ooxml_ext != nullptr) *ext = g_walk.ooxml_ext;
    if (*ext == nullptr && !long_name) {
      if (name_is(name, "QuickLook/Thumbnail.jpg")) *ext = "pages";
      else if (name_is_nocase(name, "META-INF/MANIFEST.MF")) *ext = "jar";
      else if (name_is_nocase(name, "chrome.manifest")) *ext = "xpi";
      else if (name_is(name, "imsmanifest.xml")) *ext = "notebook";
      else if (name_is(name, "AndroidManifest.xml")) *ext = "apk";
      else if (name_is(name, "xsd/MindManagerApplication.xsd")) *ext = "mmap";
    }
  }

  uint64_t data_len = compressed32;
  g_walk.zip64_member = false;
  if (extra_len > 0) {
    unsigned char extra[kExtraKeep];
    const uint32_t have = extra_len < kExtraKeep ? extra_len : kExtraKeep;
    if (!walk_read(fr, extra, have) || !walk_skip(fr, extra_len - have)) return -1;
    uint64_t compressed64 = 0;
    bool has_compressed64 = false;
    g_walk.zip64_member = find_zip64_extra(byte_view(extra, have), &compressed64, &has_compressed64);
    if (compressed32 == 0xFFFFFFFFu && has_compressed64) data_len = compressed64;
  }
  if (krita) data_len = kKritaLen;
  if (!walk_skip(fr, data_len)) return -1;
  g_walk.last_data_len = data_len;

  // Streamed members leave their sizes to a data descriptor behind the
  // data; the data's end is found by searching for it.
  if ((flags & kFlagDescriptor) != 0 &&
      (method == kMethodDeflate || method == kMethodDeflate64 || compressed32 == 0)) {
    const int64_t n = find_descriptor(fr, data_len, search_from);
    if (n < 0) return -1;
    if (n > 0) {
      if (!walk_skip(fr, static_cast<uint64_t>(n))) return -1;
      g_walk.last_data_len = data_len + static_cast<uint64_t>(n);
    }
  }
  return 0;
}

}  // namespace

namespace {

enum zip_measure_t { ZIP_MEASURE_END, ZIP_MEASURE_FAILED, ZIP_MEASURE_RAN_OUT };

// The final-size check of an archive whose first record is at first (npos:
// at 0, or after a split archive's or Java module's marker). END with the
// size set; FAILED with size 0 when no more bytes can help; RAN_OUT with
// size 0 when the walk's last record (a member's data, a directory header)
// reaches past the carved bytes and everything before it was walked.
// resume is the archive's own (null: the walk starts at the first record
// and leaves nothing behind).
zip_measure_t zip_measure(file_recovery* fr, zip_resume_t* resume, uint64_t first_given) {
  const uint64_t limit = fr->size;
  const uint64_t time_before = fr->file_time;
  walk_reset(fr, limit);
  const char* ext = nullptr;
  uint32_t index = 0;
  bool failed = false;
  uint64_t first = 0;
  zip_resume_t scratch{};
  const bool tracked = resume != nullptr;
  if (resume == nullptr) resume = &scratch;
  if (tracked && resume->walked && resume->pos <= limit) {
    first = resume->first;
    if (resume->failed) {
      fr->verified_to = resume->verified_to;
      fr->file_time = resume->file_time > time_before ? resume->file_time : time_before;
      fr->error_at = resume->error_at;
      failed = true;
    } else {
      g_walk = resume->walk;
      g_walk.limit = limit;
      fr->size = resume->pos;
      fr->verified_to = resume->verified_to;
      if (resume->file_time > fr->file_time) fr->file_time = resume->file_time;
      ext = resume->ext;
      index = resume->index;
    }
  } else {
    *resume = zip_resume_t{};
    resume->walked = true;
    first = first_given != byte_view::npos ? first_given : marker_size();
    resume->first = first;
    fr->size = first;
  }
  if (!failed) {
    if (zip_walk(fr, &ext, false, index, tracked ? resume : nullptr) == ZIP_WALK_END) return ZIP_MEASURE_END;
    fr->error_at = fr->size;
  }
  // Zeros that may align a signing block prove nothing of what follows them.
  const bool ran_out = !failed && g_walk.ran_out && !g_walk.in_gap;
  // Searched from the archive's start: a damaged size can carry the walk
  // past the end record before it fails.
  const uint64_t from = tracked && resume->end_searched_to > first ? resume->end_searched_to : first;
  const zip_walk_stop_t stop = failed ? walk_stop(resume->walk, resume->pos) : walk_stop(g_walk, g_walk.record_at);
  uint64_t searched_to = 0;
  fr->size = zip_end_by_directory(kDirReader, first, from, limit, stop, &searched_to);
  if (tracked) resume->end_searched_to = searched_to;
  if (fr->size != 0) return ZIP_MEASURE_END;
  return ran_out ? ZIP_MEASURE_RAN_OUT : ZIP_MEASURE_FAILED;
}

}  // namespace

void final_size_zip(file_recovery* fr) { zip_measure(fr, resume_of(fr), byte_view::npos); }

void zip_keep_walk(file_recovery* fr) { fr->state.emplace<zip_resume_t>(); }

uint64_t zip_archive_end(file_recovery* fr, uint64_t first) {
  const uint64_t carved = fr->size;
  const uint64_t verified_to = fr->verified_to;
  const uint64_t error_at = fr->error_at;
  const uint64_t end = zip_measure(fr, resume_of(fr), first) == ZIP_MEASURE_END ? fr->size : 0;
  fr->size = carved;
  fr->verified_to = verified_to;
  fr->error_at = error_at;
  return end;
}

namespace {

// n bytes at file offset at of the archive in progress, whose carved bytes
// end at limit: those in front of limit from its kept copy, the rest from
// the block at limit (buf_size bytes at buf; none when buf is null).
bool hold_read(FILE* stream, uint64_t limit, const unsigned char* buf, uint32_t buf_size, uint64_t at,
               unsigned char* out, uint32_t n) {
  uint32_t done = 0;
  if (at < limit) {
    const uint64_t before = limit - at;
    done = before < n ? static_cast<uint32_t>(before) : n;
    if (stream_read_at(stream, at, out, done) != done) return false;
  }
  if (done == n) return true;
  if (buf == nullptr) return false;
  const uint64_t from = at + done - limit;
  if (from > buf_size || buf_size - from < n - done) return false;
  memcpy(out + done, buf + from, n - done);
  return true;
}

bool is_record_signature(uint32_t sig) {
  return sig == kSigLocal || sig == kSigCentral || sig == kSigDigital || sig == kSigEnd || sig == kSigEnd64 ||
         sig == kSigLocator64 || sig == kSigDescriptor;
}

// What the walk of the archive in progress says of the block at off, its
// carved bytes' end (buf: the block). The walk is taken up where the last
// one stopped: a record that reaches past the carved bytes. A record due
// right at off is the archive's when the block starts with one; a stored
// member's data start is the archive's; the rest of a record of known
// length (a member's compressed data, a header's name) is claimed by that
// length. A walk that ended, failed, or stopped in data whose length only
// a data descriptor behind it tells, says nothing of off.
hold_t walk_hold(const file_recovery* fr, uint64_t first, uint64_t off, const unsigned char* buf, uint32_t buf_size) {
  if (off != fr->size) return HOLD_NONE;
  // The walk runs on a copy of the record (fr is not changed) with the
  // archive's own resume point, which it moves on.
  file_recovery copy{};
  file_recovery_copy_fields(&copy, fr);
  if (zip_measure(&copy, resume_of(fr), first) != ZIP_MEASURE_RAN_OUT) return HOLD_NONE;
  const uint64_t rec = g_walk.record_at;
  unsigned char raw[4 + kCentralFixed];
  if (rec == off) {
    return hold_read(fr->stream, off, buf, buf_size, rec, raw, 4) && is_record_signature(byte_view(raw, 4).le32(0))
               ? HOLD_PROOF
               : HOLD_NONE;
  }
  if (!hold_read(fr->stream, off, buf, buf_size, rec, raw, 4)) return HOLD_NONE;
  const uint32_t sig = byte_view(raw, 4).le32(0);
  uint64_t length = 0;  // the record's, when it is known whole
  switch (sig) {
    case kSigLocal: {
      if (!hold_read(fr->stream, off, buf, buf_size, rec, raw, 4 + kLocalFixed)) return HOLD_NONE;
      const byte_view h = byte_view(raw, 4 + kLocalFixed).from(4);
      const uint16_t name_len = h.le16(kLocOffNameLen), extra_len = h.le16(kLocOffExtraLen);
      const uint64_t data = rec + 4 + kLocalFixed + name_len + extra_len;
      if (off < data) return HOLD_CLAIM;
      const uint16_t method = h.le16(kLocOffMethod);
      if (off == data && method == kMethodStored) return HOLD_PROOF;
      const uint32_t compressed32 = h.le32(kLocOffCompressed);
      uint64_t data_len = compressed32;
      if (compressed32 == 0xFFFFFFFFu) {
        unsigned char extra[kExtraKeep];
        const uint32_t have = extra_len < kExtraKeep ? extra_len : kExtraKeep;
        uint64_t compressed64 = 0;
        bool has_compressed64 = false;
        if (!hold_read(fr->stream, off, buf, buf_size, data - extra_len, extra, have) ||
            !find_zip64_extra(byte_view(extra, have), &compressed64, &has_compressed64) || !has_compressed64)
          return HOLD_NONE;
        data_len = compressed64;
      }
      // Past the sizes the header gives: data whose end a descriptor tells.
      return off - data < data_len ? HOLD_CLAIM : HOLD_NONE;
    }
    case kSigCentral:
      if (!hold_read(fr->stream, off, buf, buf_size, rec, raw, 4 + kCentralFixed)) return HOLD_NONE;
      length = 4 + kCentralFixed + static_cast<uint64_t>(byte_view(raw, sizeof(raw)).le16(4 + kCenOffNameLen)) +
               byte_view(raw, sizeof(raw)).le16(4 + kCenOffExtraLen) +
               byte_view(raw, sizeof(raw)).le16(4 + kCenOffCommentLen);
      break;
    case kSigEnd:
      if (!hold_read(fr->stream, off, buf, buf_size, rec, raw, 4 + kEndFixed)) return HOLD_NONE;
      length = 4 + kEndFixed + static_cast<uint64_t>(byte_view(raw, 4 + kEndFixed).le16(4 + kEndOffCommentLen));
      break;
    case kSigEnd64:
      if (!hold_read(fr->stream, off, buf, buf_size, rec, raw, 12)) return HOLD_NONE;
      length = sat_add64(12, byte_view(raw, 12).le64(4));
      break;
    case kSigDigital:
      if (!hold_read(fr->stream, off, buf, buf_size, rec, raw, 6)) return HOLD_NONE;
      length = 6 + static_cast<uint64_t>(byte_view(raw, 6).le16(4));
      break;
    default:
      // The fixed records ran out in their few bytes; anything else (a
      // signing block, or the zeros that align one) is not placed.
      length = sig == kSigLocator64 ? 4 + kLocator64Size : sig == kSigDescriptor ? 4 + kDescriptorSize + kDescriptor64Extra : 0;
      break;
  }
  return off - rec < length ? HOLD_CLAIM : HOLD_NONE;
}

// What the kept archive's central directory says of off: the local headers
// it names and the data of its stored members are the archive's.
hold_t directory_hold(const file_recovery* fr, uint64_t first, uint64_t off) {
  window_reset(fr->stream);
  if (first == byte_view::npos) first = marker_size();
  // The end record ends the archive, its comment with it.
  const uint64_t size = fr->size;
  constexpr uint64_t kEndRecord = 4 + kEndFixed;
  if (size < first || size - first < kEndRecord) return HOLD_NONE;
  const uint64_t lowest = size - first > kEndRecord + 0xFFFF ? size - (kEndRecord + 0xFFFF) : first;
  std::vector<unsigned char> tail(static_cast<size_t>(size - lowest));
  if (stream_read_at(fr->stream, lowest, tail.data(), tail.size()) != tail.size()) return HOLD_NONE;
  const byte_view t(tail.data(), tail.size());
  for (uint64_t i = t.size - kEndRecord + 1; i-- > 0;) {
    if (t.le32(i) != kSigEnd || i + kEndRecord + t.le16(i + 4 + kEndOffCommentLen) != t.size) continue;
    zip_directory_t dir;
    if (zip_directory_of(kDirReader, first, lowest + i, &dir) && dir.archive_end == size)
      return zip_directory_names(kDirReader, dir, off) ? HOLD_PROOF : HOLD_NONE;
  }
  return HOLD_NONE;
}

}  // namespace

hold_t zip_archive_hold(const file_recovery* fr, uint64_t first, uint64_t off, const unsigned char* buf,
                        uint32_t buf_size) {
  if (fr->stream == nullptr) return HOLD_NONE;
  // The file in progress may still receive blocks: its stream's position is
  // put back.
  const int64_t position = temp_stream_tell(fr->stream);
  if (position < 0) return HOLD_NONE;
  const hold_t hold = buf == nullptr ? directory_hold(fr, first, off) : walk_hold(fr, first, off, buf, buf_size);
  if (temp_stream_seek(fr->stream, position, SEEK_SET) != 0) return HOLD_NONE;
  return hold;
}

hold_t holds_zip(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t buf_size) {
  return zip_archive_hold(fr, byte_view::npos, off, buf, buf_size);
}

int rename_zip(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  uint64_t length = 0;
  if (temp_stream_seek(f, 0, SEEK_END) == 0) {
    const int64_t t = kept_tell(f);
    if (t > 0) length = static_cast<uint64_t>(t);
  }
  file_recovery walk{};
  file_recovery_clear(&walk);
  walk.stream = f;
  walk_reset(&walk, length);
  const char* ext = nullptr;
  const zip_walk_result_t r = zip_walk(&walk, &ext, true, 0, nullptr);
  fclose(f);
  if (r == ZIP_WALK_EXT) return rename_with_text(fr->path, nullptr, 0, 0, ext, 1);
  if (r != ZIP_WALK_END) return -1;
  // The first member's name up to its first '.', '/' or '\'.
  const byte_view first(g_walk.first_name, strlen(g_walk.first_name));
  unsigned char title[kRenameTitleMax + 1];
  uint32_t n = 0;
  while (n < kRenameTitleMax && first.has(n, 1) && first.u8(n) != '.' && first.u8(n) != '/' && first.u8(n) != '\\') {
    title[n] = first.u8(n);
    n++;
  }
  title[n] = 0;
  return rename_with_text(fr->path, title, n, 0, "zip", 0);
}

void register_zip(format_tally_t* tally) {
  register_magic(0, kLocalHeader, header_check_zip, tally);
  register_magic(0, kSpanned, header_check_zip_spanned, tally);
  register_magic(0, kJmod, header_check_jmod, tally);
}
