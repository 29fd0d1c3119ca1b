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

#include <zlib.h>

#include <cstdlib>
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
// The date scan reads the file in chunks this large: one system read each.
constexpr size_t kDateChunk = 256 * 1024;
constexpr size_t kDateProbe = 22;  // ="YYYY-MM-DDThh:mm:ss and a little more
constexpr size_t kTitleProbe = 512;

// The document information dictionary is found through the file's
// cross-reference data, which the last lines name ("startxref", its offset
// and %%EOF), not by reading the whole file.
constexpr size_t kTrailerTail = 1024;
// Sections followed back through /Prev: one per incremental update.
constexpr int kMaxXrefSections = 32;
// A trailer, or an xref stream's dictionary, fits in this many bytes; so
// does a subsection's header line, and an information dictionary.
constexpr size_t kDictProbe = 4096;
constexpr size_t kSubsectionHead = 64;
// Subsections of one classic table; writers make one per run of changed
// objects, a few at most.
constexpr size_t kMaxSubsections = 4096;
// An xref stream holds a few bytes per object: streams beyond these sizes
// are not what writers make.
constexpr uint64_t kMaxXrefStreamBytes = 16u << 20;
constexpr uint64_t kMaxXrefRows = 1u << 20;
// Deflate gives at most about 1032 bytes for one: a table that would
// inflate to more than that is not what the stream holds.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr size_t kXrefEntry = 20;  // "oooooooooo ggggg n" and its line end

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


bool is_pdf_white(unsigned char c) { return c == 0 || c == '\f' || is_pdf_blank(c); }
bool is_pdf_delimiter(unsigned char c) {
  return is_pdf_white(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' ||
         c == '{' || c == '}' || c == '%';
}

uint64_t skip_white(byte_view v, uint64_t at) {
  while (at < v.size && is_pdf_white(v.u8(at))) at++;
  return at;
}

// A non-negative integer at *at (after white space), *at moved past it.
bool read_number(byte_view v, uint64_t* at, uint64_t* value) {
  uint64_t p = skip_white(v, *at);
  if (p >= v.size || !is_ascii_digit(v.u8(p))) return false;
  uint64_t n = 0;
  for (; p < v.size && is_ascii_digit(v.u8(p)); p++) n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + (v.u8(p) - '0');
  *at = p;
  *value = n;
  return true;
}

// The dictionary that starts at the first "<<" at or after from: the view
// from "<<" to its matching ">>", or empty when it does not end inside v.
byte_view dictionary_at(byte_view v, uint64_t from) {
  const uint64_t open = v.find_text(from, "<<");
  if (open == byte_view::npos) return byte_view();
  int depth = 0;
  for (uint64_t p = open; p + 1 < v.size; p++) {
    if (v.u8(p) == '<' && v.u8(p + 1) == '<') {
      depth++;
      p++;
    } else if (v.u8(p) == '>' && v.u8(p + 1) == '>') {
      if (--depth == 0) return v.sub(open, p + 2 - open);
      p++;
    }
  }
  return byte_view();
}

// Offset just past the key ("/Name") in dict where it stands as a whole
// name, or npos.
uint64_t key_in(byte_view dict, const char* key) {
  const size_t n = strlen(key);
  for (uint64_t at = dict.find(0, key, n); at != byte_view::npos; at = dict.find(at + 1, key, n)) {
    if (at + n >= dict.size || is_pdf_delimiter(dict.u8(at + n))) return at + n;
  }
  return byte_view::npos;
}

bool number_of(byte_view dict, const char* key, uint64_t* value) {
  uint64_t at = key_in(dict, key);
  return at != byte_view::npos && read_number(dict, &at, value);
}

// An indirect reference "num gen R" as the key's value.
bool reference_of(byte_view dict, const char* key, uint64_t* num) {
  uint64_t at = key_in(dict, key), gen = 0;
  if (at == byte_view::npos || !read_number(dict, &at, num) || !read_number(dict, &at, &gen)) return false;
  at = skip_white(dict, at);
  return dict.u8(at) == 'R';
}

// The integers of an array value ("[1 2 3]"), at most max of them.
std::vector<uint64_t> numbers_of(byte_view dict, const char* key, size_t max) {
  std::vector<uint64_t> out;
  uint64_t at = key_in(dict, key);
  if (at == byte_view::npos) return out;
  at = skip_white(dict, at);
  if (dict.u8(at) != '[') return out;
  at++;
  uint64_t n = 0;
  while (out.size() < max && read_number(dict, &at, &n)) out.push_back(n);
  return out;
}

// Where a document's objects are, as far as one cross-reference section
// tells: the offset of object num when the section lists it in use.
enum xref_answer_t { XREF_UNLISTED, XREF_AT, XREF_ELSEWHERE };

// Inflates a zlib stream into exactly want bytes; false when it does not
// give them.
bool inflate_exactly(byte_view in, std::vector<unsigned char>* out, uint64_t want) {
  out->assign(static_cast<size_t>(want), 0);
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in.data);
  zs.avail_in = static_cast<uInt>(in.size);
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(want);
  int r = Z_OK;
  while (r == Z_OK && zs.avail_out > 0) r = inflate(&zs, Z_NO_FLUSH);
  const bool whole = zs.avail_out == 0;
  inflateEnd(&zs);
  return whole;
}

// Undoes the PNG row filters of a stream's /DecodeParms (Predictor 10 to
// 15): rows of a filter byte and columns bytes, one byte per pixel.
bool unpredict_rows(std::vector<unsigned char>* raw, uint64_t rows, uint64_t columns) {
  std::vector<unsigned char> out(static_cast<size_t>(rows * columns), 0);
  for (uint64_t r = 0; r < rows; r++) {
    const unsigned char* in = raw->data() + r * (columns + 1);
    unsigned char* row = out.data() + r * columns;
    const unsigned char* up = r > 0 ? row - columns : nullptr;
    for (uint64_t c = 0; c < columns; c++) {
      const int a = c > 0 ? row[c - 1] : 0, b = up != nullptr ? up[c] : 0, ul = (c > 0 && up != nullptr) ? up[c - 1] : 0;
      int pred = 0;
      switch (in[0]) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          const int p = a + b - ul, pa = abs(p - a), pb = abs(p - b), pc = abs(p - ul);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : ul);
          break;
        }
        default: return false;
      }
      row[c] = static_cast<unsigned char>(in[1 + c] + pred);
    }
  }
  raw->swap(out);
  return true;
}

// Looks object num up in the cross-reference stream whose dictionary is
// dict and whose data starts at data_at.
xref_answer_t lookup_xref_stream(FILE* stream, byte_view dict, uint64_t data_at, uint64_t num, uint64_t* offset) {
  uint64_t length = 0, size = 0;
  const std::vector<uint64_t> w = numbers_of(dict, "/W", 4);
  if (!number_of(dict, "/Length", &length) || length > kMaxXrefStreamBytes || w.size() != 3) return XREF_UNLISTED;
  if (w[0] > 8 || w[1] > 8 || w[2] > 8 || w[0] + w[1] + w[2] == 0) return XREF_UNLISTED;
  const uint64_t width = w[0] + w[1] + w[2];
  std::vector<uint64_t> index = numbers_of(dict, "/Index", 2 * 1024);
  if (index.empty() && number_of(dict, "/Size", &size)) index = {0, size};
  uint64_t rows = 0, row = UINT64_MAX;
  for (size_t i = 0; i + 1 < index.size(); i += 2) {
    if (index[i + 1] > kMaxXrefRows || rows > kMaxXrefRows) return XREF_UNLISTED;
    if (row == UINT64_MAX && num >= index[i] && num - index[i] < index[i + 1]) row = rows + (num - index[i]);
    rows += index[i + 1];
  }
  if (row == UINT64_MAX || rows > kMaxXrefRows) return XREF_UNLISTED;
  std::vector<unsigned char> packed(static_cast<size_t>(length));
  if (stream_read_at(stream, data_at, packed.data(), packed.size()) != packed.size()) return XREF_UNLISTED;
  const uint64_t key = key_in(dict, "/Filter");
  const bool flate = key != byte_view::npos && dict.from(skip_white(dict, key)).equals_text(0, "/FlateDecode");
  if (key != byte_view::npos && !flate) return XREF_UNLISTED;  // no other filter is written for these
  uint64_t predictor = 1, columns = 1;
  byte_view parms;
  const uint64_t parms_key = key_in(dict, "/DecodeParms");
  if (parms_key != byte_view::npos && dict.equals_text(skip_white(dict, parms_key), "<<"))
    parms = dictionary_at(dict, parms_key);
  number_of(parms, "/Predictor", &predictor);
  number_of(parms, "/Columns", &columns);
  const bool png = predictor >= 10;
  if (png && columns != width) return XREF_UNLISTED;
  std::vector<unsigned char> table;
  const uint64_t raw_size = rows * width + (png ? rows : 0);
  if (flate) {
    if (raw_size > length * kMaxInflateRatio + 64) return XREF_UNLISTED;
    if (!inflate_exactly(byte_view(packed.data(), packed.size()), &table, raw_size)) return XREF_UNLISTED;
  } else {
    if (packed.size() < raw_size) return XREF_UNLISTED;
    table.assign(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(raw_size));
  }
  if (png && !unpredict_rows(&table, rows, width)) return XREF_UNLISTED;
  if (!png && predictor != 1) return XREF_UNLISTED;
  const byte_view entry = byte_view(table.data(), table.size()).sub(row * width, width);
  const uint64_t type = w[0] == 0 ? 1 : entry.be(0, static_cast<unsigned>(w[0]));
  if (type == 0) return XREF_ELSEWHERE;  // free: not in this version of the file
  if (type == 2) return XREF_ELSEWHERE;  // inside an object stream: compressed
  if (type != 1 || w[1] == 0) return XREF_UNLISTED;
  *offset = entry.be(w[0], static_cast<unsigned>(w[1]));
  return XREF_AT;
}

// One cross-reference section at x: learns the information dictionary's
// number (when *info is not yet known and the trailer names it), the
// previous section and a hybrid file's xref stream, and looks *info up.
struct xref_section_t {
  uint64_t prev = UINT64_MAX, xref_stream = UINT64_MAX;
};

xref_answer_t read_xref_section(FILE* stream, uint64_t x, uint64_t* info, uint64_t* offset, xref_section_t* out) {
  unsigned char raw[kDictProbe];
  const byte_view v(raw, stream_read_at(stream, x, raw, sizeof raw));
  if (v.equals_text(0, "xref")) {
    struct subsection_t {
      uint64_t first, count, entries;
    };
    std::vector<subsection_t> subsections;
    uint64_t pos = x + 4;
    for (;;) {
      unsigned char line[kSubsectionHead];
      const byte_view h(line, stream_read_at(stream, pos, line, sizeof line));
      uint64_t at = skip_white(h, 0), first = 0, count = 0;
      if (h.equals_text(at, "trailer")) {
        pos += at;
        break;
      }
      if (subsections.size() >= kMaxSubsections || !read_number(h, &at, &first) || !read_number(h, &at, &count) ||
          count > kMaxXrefRows)
        return XREF_UNLISTED;
      at = skip_white(h, at);
      if (at >= h.size) return XREF_UNLISTED;
      subsections.push_back(subsection_t{first, count, pos + at});
      pos += at + count * kXrefEntry;
    }
    unsigned char traw[kDictProbe];
    const byte_view t(traw, stream_read_at(stream, pos, traw, sizeof traw));
    const byte_view dict = dictionary_at(t, 7);
    if (dict.empty()) return XREF_UNLISTED;
    if (*info == UINT64_MAX) reference_of(dict, "/Info", info);
    number_of(dict, "/Prev", &out->prev);
    number_of(dict, "/XRefStm", &out->xref_stream);
    if (*info == UINT64_MAX) return XREF_UNLISTED;
    for (const subsection_t& s : subsections) {
      if (*info < s.first || *info - s.first >= s.count) continue;
      unsigned char e[kXrefEntry];
      const byte_view entry(e, stream_read_at(stream, s.entries + (*info - s.first) * kXrefEntry, e, sizeof e));
      uint64_t at = 0, gen = 0;
      if (!read_number(entry, &at, offset) || !read_number(entry, &at, &gen)) return XREF_UNLISTED;
      at = skip_white(entry, at);
      return entry.u8(at) == 'n' ? XREF_AT : XREF_ELSEWHERE;
    }
    return XREF_UNLISTED;
  }
  // An xref stream: "num gen obj", its dictionary, "stream" and a line end.
  uint64_t at = 0, num = 0, gen = 0;
  if (!read_number(v, &at, &num) || !read_number(v, &at, &gen)) return XREF_UNLISTED;
  at = skip_white(v, at);
  if (!v.equals_text(at, "obj")) return XREF_UNLISTED;
  const byte_view dict = dictionary_at(v, at + 3);
  if (dict.empty()) return XREF_UNLISTED;
  uint64_t data = static_cast<uint64_t>(dict.data - v.data) + dict.size;
  data = skip_white(v, data);
  if (!v.equals_text(data, "stream")) return XREF_UNLISTED;
  data += 6;
  if (v.u8(data) == '\r') data++;
  if (v.u8(data) == '\n') data++;
  if (*info == UINT64_MAX) reference_of(dict, "/Info", info);
  number_of(dict, "/Prev", &out->prev);
  if (*info == UINT64_MAX) return XREF_UNLISTED;
  return lookup_xref_stream(stream, dict, x + data, *info, offset);
}

}  // namespace

int pdf_hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int header_check_pdf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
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
  std::vector<unsigned char> chunk(kDateChunk);
  size_t matched = 0;
  uint64_t done = 0;  // bytes looked at so far
  uint64_t name_end = 0;
  // Only the file's own bytes are searched, not what was carved after it.
  while (done < fr->size && name_end == 0) {
    const uint64_t left = fr->size - done;
    const size_t want = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    const size_t got = fread(chunk.data(), 1, want, fr->stream);
    if (got == 0) return;
    const unsigned char* const p = chunk.data();
    for (size_t i = 0; i < got; i++) {
      if (matched == 0) {
        // Outside a partial match only the name's first byte matters.
        const void* hit = memchr(p + i, kCreateDate[0], got - i);
        if (hit == nullptr) break;
        i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - p);
        matched = 1;
      } else if (p[i] == kCreateDate[matched]) {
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
    done += got;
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

uint64_t pdf_info_title_at(FILE* stream, uint64_t length) {
  if (stream == nullptr || length == 0) return byte_view::npos;
  unsigned char raw[kTrailerTail];
  const uint64_t from = length > kTrailerTail ? length - kTrailerTail : 0;
  const byte_view tail(raw, stream_read_at(stream, from, raw, static_cast<size_t>(length - from)));
  uint64_t at = tail.rfind("startxref", 9), x = 0;
  if (at == byte_view::npos) return byte_view::npos;
  at += 9;
  if (!read_number(tail, &at, &x)) return byte_view::npos;
  // The newest section first: the newest trailer that names the dictionary
  // names the one in force, and the newest section that lists it places it.
  uint64_t info = UINT64_MAX, offset = 0;
  xref_answer_t answer = XREF_UNLISTED;
  for (int n = 0; n < kMaxXrefSections && x < length && answer == XREF_UNLISTED; n++) {
    xref_section_t section;
    answer = read_xref_section(stream, x, &info, &offset, &section);
    if (answer == XREF_UNLISTED && section.xref_stream < length) {
      xref_section_t hybrid;
      answer = read_xref_section(stream, section.xref_stream, &info, &offset, &hybrid);
    }
    x = section.prev;
  }
  if (answer != XREF_AT || offset >= length) return byte_view::npos;
  // The object itself: "num gen obj", the dictionary, up to its "endobj".
  unsigned char obj[kDictProbe];
  const byte_view o(obj, stream_read_at(stream, offset, obj, sizeof obj));
  uint64_t p = 0, num = 0, gen = 0;
  if (!read_number(o, &p, &num) || !read_number(o, &p, &gen) || num != info) return byte_view::npos;
  p = skip_white(o, p);
  if (!o.equals_text(p, "obj")) return byte_view::npos;
  const byte_view dict = dictionary_at(o, p + 3);
  if (dict.empty()) return byte_view::npos;
  const uint64_t title = key_in(dict, "/Title");
  if (title == byte_view::npos) return byte_view::npos;
  return offset + static_cast<uint64_t>(dict.data - o.data) + title - sizeof(kTitle);
}

int rename_pdf(file_recovery* fr) {
  FILE* stream = temp_stream_open(fr->path, "rb");
  if (stream == nullptr) return 0;
  int64_t length = -1;
  if (temp_stream_seek(stream, 0, SEEK_END) == 0) length = temp_stream_tell(stream);
  const uint64_t at = length > 0 ? pdf_info_title_at(stream, static_cast<uint64_t>(length)) : byte_view::npos;
  if (at == byte_view::npos) {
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
