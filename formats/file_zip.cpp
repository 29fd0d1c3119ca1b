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
// matched, and zip64 records are followed.
#include "formats/file_zip.h"

#include <cstring>

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kLocalHeader[4] = {'P', 'K', 0x03, 0x04};
const unsigned char kSpanned[8] = {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};
const unsigned char kDescriptorSig[4] = {'P', 'K', 0x07, 0x08};

// Record signatures after "PK".
constexpr uint32_t kSigLocal = 0x04034B50;
constexpr uint32_t kSigCentral = 0x02014B50;
constexpr uint32_t kSigDigital = 0x05054B50;
constexpr uint32_t kSigEnd = 0x06054B50;
constexpr uint32_t kSigEnd64 = 0x06064B50;
constexpr uint32_t kSigLocator64 = 0x07064B50;
constexpr uint32_t kSigDescriptor = 0x08074B50;
constexpr uint32_t kSigSplit = 0x30304B50;

// Local file header after its signature.
constexpr uint32_t kLocalFixed = 26;
constexpr uint32_t kLocOffFlags = 2, kLocOffMethod = 4, kLocOffTime = 6, kLocOffDate = 8, kLocOffCompressed = 14,
                   kLocOffNameLen = 22, kLocOffExtraLen = 24;
// Central directory header after its signature: version made by, the
// local header's 26 bytes, then comment length, disk, attributes, offset.
constexpr uint32_t kCentralFixed = 42;
constexpr uint32_t kCenOffNameLen = 24, kCenOffExtraLen = 26, kCenOffCommentLen = 28;
constexpr uint32_t kEndFixed = 18;
constexpr uint32_t kEndOffCommentLen = 16;
constexpr uint32_t kEnd64Fixed = 52;
constexpr uint64_t kEnd64CountedFixed = 44;  // the fixed bytes that its record size counts
constexpr uint32_t kLocator64Size = 16;
constexpr uint32_t kDescriptorSize = 12;     // CRC, compressed and uncompressed sizes
constexpr uint32_t kDescriptor64Extra = 8;   // the two sizes are 8 bytes each for zip64 members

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

// The walk's state for the one file walked at a time.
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
};
zip_walk_state_t g_walk;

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
  if (fr->size > g_walk.limit || g_walk.limit - fr->size < n) return false;
  if (stream_read_at(fr->stream, fr->size, out, n) != n) return false;
  fr->size += n;
  return true;
}

// Moves the read position n bytes on; false when that passes the carved
// bytes (or would wrap).
bool walk_skip(file_recovery* fr, uint64_t n) {
  if (fr->size > g_walk.limit || g_walk.limit - fr->size < n) return false;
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

// The data descriptor at fr's stream position (its signature) matches a
// member of data_len compressed bytes.
bool descriptor_matches(FILE* stream, uint64_t at, uint64_t data_len, bool zip64) {
  unsigned char raw[4 + kDescriptorSize + kDescriptor64Extra];
  const size_t want = 4 + kDescriptorSize + (zip64 ? kDescriptor64Extra : 0);
  if (stream_read_at(stream, at, raw, want) != want) return false;
  const byte_view d(raw, want);
  const uint64_t stored = zip64 ? d.le64(8) : d.le32(8);
  return stored == data_len;
}

// Data-descriptor members: the data's end is the first descriptor whose
// compressed size counts the bytes in front of it. A descriptor signature
// that occurs by chance inside compressed data is passed over. Returns the
// bytes from the read position to the descriptor, -1 when there is none.
int64_t find_descriptor(file_recovery* fr, uint64_t data_before) {
  uint64_t from = fr->size;
  for (;;) {
    if (kept_seek(fr->stream, from) != 0) return -1;
    const int64_t n = file_get_pos(fr->stream);
    if (n < 0) return -1;
    const uint64_t at = from + static_cast<uint64_t>(n);
    if (descriptor_matches(fr->stream, at, data_before + (at - fr->size), g_walk.zip64_member))
      return static_cast<int64_t>(at - fr->size);
    from = at + 1;
  }
}

enum zip_walk_result_t { ZIP_WALK_FAILED, ZIP_WALK_END, ZIP_WALK_EXT };

// Walks the records from the read position. With stop_on_ext the walk
// stops after the first local header that leaves an extension found.
zip_walk_result_t zip_walk(file_recovery* fr, const char** ext, bool stop_on_ext) {
  uint32_t index = 0;
  for (;;) {
    unsigned char sig_bytes[4];
    if (!walk_read(fr, sig_bytes, 4)) return ZIP_WALK_FAILED;
    const uint64_t after_sig = fr->size;
    const uint32_t sig = byte_view(sig_bytes, 4).le32(0);
    // The record's fixed part; each case reads it through a view of the bytes read.
    unsigned char raw[kEnd64Fixed];
    switch (sig) {
      case kSigLocal:
        if (zip_parse_local_header(fr, ext, index) != 0) return ZIP_WALK_FAILED;
        index++;
        if (stop_on_ext && *ext != nullptr) return ZIP_WALK_EXT;
        break;
      case kSigCentral: {
        if (!walk_read(fr, raw, kCentralFixed)) return ZIP_WALK_FAILED;
        const byte_view rec(raw, kCentralFixed);
        const uint64_t var = static_cast<uint64_t>(rec.le16(kCenOffNameLen)) + rec.le16(kCenOffExtraLen) +
                             rec.le16(kCenOffCommentLen);
        if (!walk_skip(fr, var)) return ZIP_WALK_FAILED;
        break;
      }
      case kSigDigital:
        if (!walk_read(fr, raw, 2) || !walk_skip(fr, byte_view(raw, 2).le16(0))) return ZIP_WALK_FAILED;
        break;
      case kSigEnd:
        if (!walk_read(fr, raw, kEndFixed)) return ZIP_WALK_FAILED;
        // The file ends right after the comment, which must be all there.
        if (!walk_skip(fr, byte_view(raw, kEndFixed).le16(kEndOffCommentLen))) return ZIP_WALK_FAILED;
        return ZIP_WALK_END;
      case kSigEnd64: {
        if (!walk_read(fr, raw, kEnd64Fixed)) return ZIP_WALK_FAILED;
        const uint64_t record_size = byte_view(raw, kEnd64Fixed).le64(0);
        if (record_size > kEnd64CountedFixed && !walk_skip(fr, record_size - kEnd64CountedFixed))
          return ZIP_WALK_FAILED;
        break;
      }
      case kSigLocator64:
        if (!walk_read(fr, raw, kLocator64Size)) return ZIP_WALK_FAILED;
        break;
      case kSigDescriptor: {
        const uint32_t n = kDescriptorSize + (g_walk.zip64_member ? kDescriptor64Extra : 0);
        if (!walk_read(fr, raw, n)) return ZIP_WALK_FAILED;
        const byte_view rec(raw, n);
        const uint64_t compressed = g_walk.zip64_member ? rec.le64(4) : rec.le32(4);
        if (compressed != g_walk.last_data_len) return ZIP_WALK_FAILED;
        break;
      }
      default:
        return ZIP_WALK_FAILED;
    }
    fr->verified_to = after_sig;
  }
}

void walk_reset(file_recovery* fr, uint64_t limit) {
  memset(&g_walk, 0, sizeof(g_walk));
  g_walk.limit = limit;
  fr->size = 0;
  fr->verified_to = 0;
  fr->error_at = 0;
}

}  // namespace

uint32_t zip_find_text(byte_view range, const char* text, uint32_t len) {
  const uint64_t at = range.find(0, text, len);
  return at == byte_view::npos ? 0 : static_cast<uint32_t>(at + len);
}

int header_check_zip(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 30) return 0;
  // An OLE2 document or a zip archive may hold whole zip files: a header
  // inside starts a new file only when the file in progress is complete.
  if (current_is(current, &format_doc) && header_ignored_adv(current, next) == 0) return 0;
  if (current_is(current, &format_zip) && in_discovery == 0 && header_ignored_adv(current, next) == 0) return 0;
  const uint32_t name_len = v.le16(26);
  const uint32_t extra_len = v.le16(28);
  // A name running past the buffer is none of the names looked for (its
  // view is empty).
  const byte_view name = v.sub(30, name_len);
  file_recovery_clear(next);
  next->min_size = 21;
  next->file_check = final_size_zip;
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

int header_check_zip_spanned(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                             const file_recovery* current, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "zip";
  next->file_check = final_size_zip;
  return 1;
}

int64_t file_get_pos(FILE* stream) {
  const int64_t start = kept_tell(stream);
  if (start < 0) {
    log_write(ENGINE_LOG_TRACE, "zip: file_get_pos 1-size failed\n");
    return -1;
  }
  static unsigned char chunk[kSearchChunk + 3];
  uint64_t base = static_cast<uint64_t>(start);  // file offset of chunk[0]
  uint32_t kept = 0;                             // bytes carried over from the previous chunk
  for (;;) {
    if (kept_seek(stream, base + kept) != 0) {
      log_write(ENGINE_LOG_TRACE, "zip: file_get_pos 1-size failed\n");
      return -1;
    }
    const size_t got = fread(chunk + kept, 1, kSearchChunk, stream);
    const uint32_t have = kept + static_cast<uint32_t>(got);
    const byte_view seen(chunk, have);
    const uint64_t i = seen.find(0, kDescriptorSig, sizeof(kDescriptorSig));
    if (i != byte_view::npos) {
      if (kept_seek(stream, base + i) != 0) {
        log_write(ENGINE_LOG_TRACE, "zip: file_get_pos count-read failed\n");
        return -1;
      }
      return static_cast<int64_t>(base + i - static_cast<uint64_t>(start));
    }
    if (got == 0) {
      log_write(ENGINE_LOG_TRACE, "zip: file_get_pos count-read failed\n");
      return -1;
    }
    // Keep the last 3 bytes: a signature may straddle two chunks.
    kept = have < 3 ? have : 3;
    memmove(chunk, seen.ptr(have - kept, kept), kept);
    base += have - kept;
  }
}

int zip_parse_local_header(file_recovery* fr, const char** ext, uint32_t index) {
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
        if (n > 0 && stream_read_at(fr->stream, fr->size, data, n) != n) return -1;
        if (kept_seek(fr->stream, fr->size) != 0) {
          log_write(ENGINE_LOG_INFO, "fseek failed\n");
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
    const int64_t n = find_descriptor(fr, data_len);
    if (n < 0) return -1;
    if (n > 0) {
      if (!walk_skip(fr, static_cast<uint64_t>(n))) return -1;
      g_walk.last_data_len = data_len + static_cast<uint64_t>(n);
    }
  }
  return 0;
}

void final_size_zip(file_recovery* fr) {
  walk_reset(fr, fr->size);
  const char* ext = nullptr;
  unsigned char marker[4];
  if (stream_read_at(fr->stream, 0, marker, 4) == 4 && byte_view(marker, 4).le32(0) == kSigSplit) fr->size = 4;
  if (zip_walk(fr, &ext, false) == ZIP_WALK_END) return;
  fr->error_at = fr->size;
  fr->size = 0;
}

int rename_zip(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  uint64_t length = 0;
  if (temp_stream_seek(f, 0, SEEK_END) == 0) {
    const int64_t t = kept_tell(f);
    if (t > 0) length = static_cast<uint64_t>(t);
  }
  file_recovery walk;
  memset(&walk, 0, sizeof(walk));
  file_recovery_clear(&walk);
  walk.stream = f;
  walk_reset(&walk, length);
  const char* ext = nullptr;
  const zip_walk_result_t r = zip_walk(&walk, &ext, true);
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
}
