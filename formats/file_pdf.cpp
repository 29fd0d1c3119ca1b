// PDF files, and Illustrator files stored as PDF. Linearized files are sized
// by the length their first dictionary declares; all others end after the
// last %EOF (several follow each other in a file with incremental updates)
// and its line end. A linearized file may run past its declared length: an
// update appended later (a signature, a filled form) leaves the dictionary
// as it was, and is kept when its startxref points into it.
//
// A header found inside a document in progress (holds_pdf) is its own at the
// start of a stream's data stored as it is or as a JPEG picture, and claimed
// further inside a stream whose dictionary gives its length.
#include "formats/file_pdf.h"

#include <cstring>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"
#include "formats/formats.h"
#include "formats/kept_peek.h"

namespace {

// The bytes before a stream's data that hold its dictionary and keyword;
// image dictionaries are a few hundred bytes.
constexpr uint64_t kStreamHeadBytes = 2048;
// The keyword of the stream whose data holds a header is looked for this
// far back: metadata and pictures stored as they are fill a few KiB to a few
// dozen. A header deeper inside a longer stream is not held.
constexpr uint64_t kStreamLookBack = 64 * 1024;

const unsigned char kPdfMagic[6] = {'%', 'P', 'D', 'F', '-', '1'};
const unsigned char kIllustrator[15] = {'<', '<', '/', 'I', 'l', 'l', 'u', 's', 't', 'r', 'a', 't', 'o', 'r', ' '};
const unsigned char kLinearized[10] = {'L', 'i', 'n', 'e', 'a', 'r', 'i', 'z', 'e', 'd'};
const unsigned char kEof[4] = {'%', 'E', 'O', 'F'};
const unsigned char kCreateDate[14] = {'x', 'a', 'p', ':', 'C', 'r', 'e', 'a', 't', 'e', 'D', 'a', 't', 'e'};
const unsigned char kTitle[6] = {'/', 'T', 'i', 't', 'l', 'e'};

// The linearization dictionary is the first object of the file; only the
// first 512 bytes are searched for it and its length.
constexpr uint32_t kLinearizedArea = 512;
// A linearized file ends with %EOF and its line end within this many bytes.
constexpr uint32_t kLinearizedTail = 20;
// The startxref line and its offset stand just before an update's %EOF.
constexpr size_t kStartxrefProbe = 64;
// Updates are looked for from the last %EOF backwards; each %EOF that is not
// an update's own end (one inside a stream, junk after the file) costs a
// try. Signed or edited files carry a handful of updates at most.
constexpr int kMaxUpdateTries = 32;
constexpr size_t kDateChunk = 4096;
constexpr size_t kDateProbe = 22;  // ="YYYY-MM-DDThh:mm:ss and a little more
constexpr size_t kTitleProbe = 512;

bool is_pdf_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when the %EOF at eof_at ends an update appended at or after from: the
// startxref before it names an offset in [from, eof_at) where a
// cross-reference section ("xref") or stream ("N G obj") starts.
bool is_update_end(FILE* stream, uint64_t from, uint64_t eof_at) {
  unsigned char raw[kStartxrefProbe];
  const uint64_t start = eof_at > kStartxrefProbe ? eof_at - kStartxrefProbe : 0;
  const byte_view before(raw, stream_read_at(stream, start, raw, static_cast<size_t>(eof_at - start)));
  const uint64_t key = before.rfind("startxref", 9);
  if (key == byte_view::npos) return false;
  uint64_t at = key + 9;
  while (at < before.size && is_pdf_blank(before.u8(at))) at++;
  if (at == before.size || !is_ascii_digit(before.u8(at))) return false;
  uint64_t xref = 0;
  for (; at < before.size && is_ascii_digit(before.u8(at)); at++) {
    xref = xref > (UINT64_MAX - 9) / 10 ? UINT64_MAX : xref * 10 + (before.u8(at) - '0');
  }
  if (xref < from || xref >= eof_at) return false;
  unsigned char head[32];
  const byte_view h(head, stream_read_at(stream, xref, head, sizeof(head)));
  if (h.equals_text(0, "xref")) return true;
  // An object: digits, blanks, digits, blanks, "obj".
  uint64_t pos = 0;
  for (int part = 0; part < 2; part++) {
    const uint64_t digits = pos;
    while (pos < h.size && is_ascii_digit(h.u8(pos))) pos++;
    const uint64_t blanks = pos;
    while (pos < h.size && is_pdf_blank(h.u8(pos))) pos++;
    if (blanks == digits || pos == blanks) return false;
  }
  return h.equals_text(pos, "obj");
}

}  // namespace

int pdf_hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int header_check_pdf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The digit after "%PDF-1." (or whatever follows "%PDF-1") is text.
  if (v.size <= kLinearizedArea + 1 || !is_ascii_print(v.u8(6))) return 0;
  file_recovery_clear(next);
  if (mem_search(v, kIllustrator, sizeof(kIllustrator)) != byte_view::npos) {
    next->ext = "ai";
  } else {
    next->ext = "pdf";
    next->renamer = rename_pdf;
  }
  const uint64_t lin = mem_search(v.sub(0, kLinearizedArea), kLinearized, sizeof(kLinearized));
  if (lin != byte_view::npos) {
    // The dictionary's /L key holds the file's length.
    for (uint64_t i = lin + sizeof(kLinearized); i <= kLinearizedArea; i++) {
      if (v.u8(i) == '>') break;
      if (v.u8(i) != '/' || v.u8(i + 1) != 'L') continue;
      uint64_t j = i + 2;
      while (j < kLinearizedArea && is_pdf_blank(v.u8(j))) j++;
      uint64_t length = 0;
      for (; j < kLinearizedArea && is_ascii_digit(v.u8(j)); j++) {
        // A length beyond any disk is kept as the largest value: the file
        // then never reaches it and is rejected.
        length = length > (UINT64_MAX - 9) / 10 ? UINT64_MAX : length * 10 + (v.u8(j) - '0');
      }
      // No block check stops the carve at that length: an update appended
      // after it is part of the file.
      next->expected_size = length;
      next->file_check = final_size_pdf_linearized;
      next->holds = holds_pdf;
      return 1;
    }
  }
  next->file_check = final_size_pdf;
  next->holds = holds_pdf;
  return 1;
}

void final_size_pdf_linearized(file_recovery* fr) {
  if (fr->size < fr->expected_size) {
    fr->size = 0;
    return;
  }
  const uint64_t carved = fr->size;
  fr->size = fr->expected_size;
  const uint64_t from = fr->size > kLinearizedTail ? fr->size - kLinearizedTail : 0;
  unsigned char raw[kLinearizedTail];
  const byte_view tail(raw, stream_read_at(fr->stream, from, raw, static_cast<size_t>(fr->size - from)));
  if (tail.rfind(kEof, sizeof(kEof)) == byte_view::npos) {
    fr->size = 0;
    return;
  }
  // The carve ran on to the next header: the last %EOF beyond the declared
  // length that ends an update is the file's end, with its line end.
  const uint64_t declared = fr->size;
  uint64_t end = carved;
  for (int tries = 0; tries < kMaxUpdateTries; tries++) {
    const uint64_t at = file_find_last(fr->stream, end, kEof, sizeof(kEof));
    if (at < declared) break;
    if (is_update_end(fr->stream, declared, at)) {
      // The line end after it, as for a file that is not linearized.
      fr->size = at + sizeof(kEof);
      trim_to_footer_and_eol(fr, kEof, sizeof(kEof));
      break;
    }
    end = at + sizeof(kEof) - 1;
  }
  pdf_read_xmp_date(fr);
}

void final_size_pdf(file_recovery* fr) {
  trim_to_footer_and_eol(fr, kEof, sizeof(kEof));
  pdf_read_xmp_date(fr);
}

void pdf_read_xmp_date(file_recovery* fr) {
  if (fr->size == 0 || fr->stream == nullptr || kept_seek(fr->stream, 0) != 0) return;
  unsigned char chunk[kDateChunk];
  size_t matched = 0;
  uint64_t done = 0;  // bytes looked at so far
  uint64_t name_end = 0;
  // Only the file's own bytes are searched, not what was carved after it.
  while (done < fr->size && name_end == 0) {
    const uint64_t left = fr->size - done;
    const size_t want = left < sizeof(chunk) ? static_cast<size_t>(left) : sizeof(chunk);
    const byte_view got(chunk, fread(chunk, 1, want, fr->stream));
    if (got.empty()) return;
    for (uint64_t i = 0; i < got.size; i++) {
      if (got.u8(i) == kCreateDate[matched]) {
        if (++matched == sizeof(kCreateDate)) {
          name_end = done + i + 1;
          break;
        }
      } else {
        // The byte that broke a partial match is not tried again as a
        // first byte; writers put the name after a blank or '<'.
        matched = 0;
      }
    }
    done += got.size;
  }
  if (name_end == 0) return;
  unsigned char raw[kDateProbe];
  if (stream_read_at(fr->stream, name_end, raw, kDateProbe) != kDateProbe) return;
  const byte_view value(raw, kDateProbe);
  uint64_t skip;
  if (value.u8(0) == '=' && (value.u8(1) == '"' || value.u8(1) == '\'')) {
    skip = 2;  // an attribute: xap:CreateDate="..."
  } else if (value.u8(0) == '>') {
    skip = 1;  // element content: <xap:CreateDate>...
  } else {
    return;
  }
  // The date's 19 characters lie inside the probe from either start.
  fr->file_time = date19_to_time(reinterpret_cast<const char*>(value.ptr(skip, 19)));
}

std::string pdf_title_from(byte_view bytes) {
  // A copy: a hexadecimal string is decoded in place. It is read through t;
  // n is the length of its meaningful part.
  size_t n = static_cast<size_t>(bytes.size);
  std::vector<unsigned char> b(n);
  if (n != 0) memcpy(b.data(), bytes.ptr(0, n), n);
  const byte_view t(b.data(), n);
  size_t p = 0;
  while (p < n && t.u8(p) == ' ') p++;
  if (p >= n) return std::string();
  if (t.u8(p) == '<') {
    // A hexadecimal string becomes the literal string it encodes, in place:
    // two digits give one byte, so the bytes written never overtake the
    // digits read.
    b[p] = '(';
    size_t out = p + 1;
    int high = -1;
    size_t i = p + 1;
    for (; i < n && t.u8(i) != '>'; i++) {
      if (is_pdf_blank(t.u8(i))) continue;  // white space may separate digits
      const int d = pdf_hex_digit(t.u8(i));
      if (d < 0) break;
      if (high < 0) {
        high = d;
      } else {
        b[out++] = static_cast<unsigned char>(high << 4 | d);
        high = -1;
      }
    }
    // An odd last digit stands for its high half.
    if (high >= 0) b[out++] = static_cast<unsigned char>(high << 4);
    if (out < n) {
      b[out] = ')';
      n = out + 1;
    } else {
      n = out;
    }
  }
  if (t.u8(p) != '(') return std::string();
  std::string title;
  const size_t s = p + 1;
  static const unsigned char kUtf16Bom[3] = {0xFE, 0xFF, 0x00};
  if (n - s >= 8 && t.equals_text(s, "\\376\\377")) {
    // UTF-16 written as octal escapes: "\000A\000B" keeps A and B.
    for (size_t i = s + 8; i < n && t.u8(i) != ')';) {
      if (t.u8(i) == '\\' && i + 3 < n && is_ascii_digit(t.u8(i + 1)) && is_ascii_digit(t.u8(i + 2)) &&
          is_ascii_digit(t.u8(i + 3))) {
        i += 4;
        continue;
      }
      title.push_back(static_cast<char>(t.u8(i)));
      i++;
    }
  } else if (n - s >= 3 && t.equals(s, kUtf16Bom, sizeof(kUtf16Bom))) {
    // Raw UTF-16 big-endian: the low byte of every unit.
    for (size_t i = s + 3; i < n && t.u8(i - 1) != ')'; i += 2) title.push_back(static_cast<char>(t.u8(i)));
  } else {
    for (size_t i = s; i < n && t.u8(i) != ')'; i++) title.push_back(static_cast<char>(t.u8(i)));
  }
  // Titles of converted office documents often keep the source file name.
  const auto ends_with = [&](const char* tail) {
    const size_t k = strlen(tail);
    return title.size() >= k && title.compare(title.size() - k, k, tail) == 0;
  };
  if (title.size() > 4 && (ends_with(".doc") || ends_with(".xls"))) {
    title.resize(title.size() - 4);
  } else if (title.size() > 5 && (ends_with(".docx") || ends_with(".xlsx"))) {
    title.resize(title.size() - 5);
  }
  return title;
}

namespace {

// A stream object's data around a file offset: where the data starts (just
// past the "stream" keyword and its line end), the length its dictionary
// gives (kNoLength when the length is another object's, or absent), and
// whether its filter leaves the bytes as stored, or stores them as JPEG.
constexpr uint64_t kNoLength = UINT64_MAX;
struct pdf_stream_t {
  uint64_t data = 0;
  uint64_t length = kNoLength;
  bool unfiltered = false;
  bool dct = false;
};

// The decimal number at v[at], skipping blanks first; *next gets the offset
// past its digits. False when no digit follows.
bool read_number(byte_view v, uint64_t at, uint64_t* value, uint64_t* next) {
  while (at < v.size && is_pdf_blank(v.u8(at))) at++;
  if (at >= v.size || !is_ascii_digit(v.u8(at))) return false;
  uint64_t n = 0;
  for (; at < v.size && is_ascii_digit(v.u8(at)); at++) {
    n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + (v.u8(at) - '0');
  }
  *value = n;
  *next = at;
  return true;
}

// The stream whose data holds file offset off of the copy (data start at or
// before off, no "endstream" between), looking back up to kStreamLookBack
// bytes for its keyword and up to kStreamHeadBytes before that for its
// dictionary. Reads the copy; the caller keeps its position.
bool stream_around(FILE* stream, uint64_t off, pdf_stream_t* out) {
  const uint64_t from = off > kStreamLookBack ? off - kStreamLookBack : 0;
  std::vector<unsigned char> raw(static_cast<size_t>(off - from));
  const byte_view v(raw.data(), stream_read_at(stream, from, raw.data(), raw.size()));
  if (v.size != raw.size()) return false;
  // The last keyword before off: "endstream" means off lies between
  // objects; "stream" followed by its line end opens the data.
  const uint64_t key = v.rfind("stream", 6);
  if (key == byte_view::npos) return false;
  if (key >= 3 && v.equals_text(key - 3, "end")) return false;
  uint64_t data = key + 6;
  if (v.equals_text(data, "\r\n")) {
    data += 2;
  } else if (data < v.size && v.u8(data) == '\n') {
    data += 1;
  } else {
    return false;
  }
  // The dictionary: from the last "obj" before the keyword (within the
  // bytes at hand) to the keyword.
  const uint64_t head_from = key > kStreamHeadBytes ? key - kStreamHeadBytes : 0;
  const byte_view head = v.sub(head_from, key - head_from);
  const uint64_t obj = head.rfind("obj", 3);
  if (obj == byte_view::npos) return false;
  const byte_view dict = head.from(obj);
  out->data = from + data;
  out->dct = dict.find(0, "/DCTDecode", 10) != byte_view::npos;
  out->unfiltered = dict.find(0, "/Filter", 7) == byte_view::npos;
  out->length = kNoLength;
  const uint64_t len_key = dict.find(0, "/Length", 7);
  uint64_t value = 0, after = 0;
  if (len_key != byte_view::npos && read_number(dict, len_key + 7, &value, &after)) {
    // "/Length 12 0 R" names another object: the length is not here.
    uint64_t generation = 0, at = 0;
    bool reference = read_number(dict, after, &generation, &at);
    if (reference) {
      while (at < dict.size && is_pdf_blank(dict.u8(at))) at++;
      reference = at < dict.size && dict.u8(at) == 'R';
    }
    if (!reference) out->length = value;
  }
  return true;
}

// Whether the stream's data, its declared length long, is followed by its
// "endstream" keyword in the copy (a line end may come between).
bool stream_ends_where_declared(FILE* stream, const pdf_stream_t& s, uint64_t limit) {
  if (s.length == kNoLength || s.length > limit || s.data > limit - s.length) return false;
  unsigned char raw[2 + 9];
  const byte_view v(raw, stream_read_at(stream, s.data + s.length, raw, sizeof(raw)));
  uint64_t at = 0;
  while (at < 2 && at < v.size && (v.u8(at) == '\r' || v.u8(at) == '\n')) at++;
  return v.equals_text(at, "endstream");
}

}  // namespace

hold_t holds_pdf(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t) {
  pdf_stream_t s;
  bool found = false;
  bool ends = false;
  const uint64_t carved = fr->size;
  if (!kept_peek(fr->stream, [&] {
        found = off > 0 && stream_around(fr->stream, off, &s);
        if (found && buf == nullptr) ends = stream_ends_where_declared(fr->stream, s, carved);
        return true;
      }))
    return HOLD_NONE;
  if (!found) return HOLD_NONE;
  // The data of a stream starts here: stored as it is, or as a JPEG picture
  // that a JPEG header begins.
  if (s.data == off && (s.unfiltered || (s.dct && inner == &format_jpg))) return HOLD_PROOF;
  if (s.length == kNoLength || off - s.data >= s.length) return HOLD_NONE;
  // Inside the data its length declares. Once the document is complete,
  // that data followed by its "endstream" shows the object whole.
  return ends ? HOLD_PROOF : HOLD_CLAIM;
}

int rename_pdf(file_recovery* fr) {
  FILE* stream = temp_stream_open(fr->path, "rb");
  if (stream == nullptr) return 0;
  int64_t length = -1;
  if (temp_stream_seek(stream, 0, SEEK_END) == 0) length = temp_stream_tell(stream);
  const uint64_t at = length > 0 ? file_find_last(stream, static_cast<uint64_t>(length), kTitle, sizeof(kTitle)) : 0;
  if (at == 0) {
    fclose(stream);
    return 0;
  }
  unsigned char* after = static_cast<unsigned char*>(alloc_or_exit(kTitleProbe));
  const size_t got = stream_read_at(stream, at + sizeof(kTitle), after, kTitleProbe);
  fclose(stream);
  if (got > 0) {
    const std::string title = pdf_title_from(byte_view(after, got));
    rename_with_text(fr->path, reinterpret_cast<const unsigned char*>(title.data()),
                     static_cast<uint32_t>(title.size()), 0, nullptr, 1);
  }
  free(after);
  return 0;
}

void register_pdf(format_tally_t* tally) {
  register_magic(0, kPdfMagic, header_check_pdf, tally);
}
