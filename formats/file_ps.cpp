// PostScript and Encapsulated PostScript documents. A PostScript file ends
// at its %%EOF comment, but not at one that closes a document embedded in it
// (an EPS figure that groff or dvips includes between %%BeginDocument and
// %%EndDocument): that one is followed by %%EndDocument. An EPS file runs to
// the next header, since writers put previews and data after its %%EOF;
// only zeros after its last %%EOF line are cut.
#include "formats/file_ps.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPsMagic[11] = {'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e', '-'};
const unsigned char kPsEof[5] = {'%', '%', 'E', 'O', 'F'};
const unsigned char kEpsf[5] = {'E', 'P', 'S', 'F', '-'};
const char kEndDocument[] = "%%EndDocument";
constexpr uint64_t kEndDocumentLen = sizeof(kEndDocument) - 1;

// "%!PS-Adobe-3.0 EPSF-3.0": the EPSF version follows the PostScript
// version on the first line, somewhere in bytes 11 to 19.
constexpr uint32_t kEpsfFirst = 11;
constexpr uint32_t kEpsfLast = 19;

// Matches are looked for from this many bytes before the new block, so one
// whose line end, or the line after it, was not yet in the previous window
// is found again: %%EOF, CR LF and %%EndDocument.
constexpr uint32_t kLookBack = 6 + 13 + 1;

}  // namespace

int header_check_ps(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  for (uint32_t i = kEpsfFirst; i <= kEpsfLast && v.has(i, sizeof(kEpsf)); i++) {
    if (v.u8(i) == '\n') break;
    if (v.equals(i, kEpsf, sizeof(kEpsf))) {
      file_recovery_clear(next);
      next->ext = "eps";
      next->file_check = final_size_eps;
      return 1;
    }
  }
  file_recovery_clear(next);
  next->ext = "ps";
  next->block_check = block_check_ps;
  next->file_check = file_check_expected;
  return 1;
}

int block_check_ps(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view window(buf, buf_size);
  if (window.size > 8) {
    // Bytes in front of the file (its first window) are no part of it.
    const uint64_t from = fr->size > kLookBack ? fr->size - kLookBack : 0;
    for (uint64_t at = window_find(fr, buf, buf_size, from, kPsEof, sizeof(kPsEof)); at != WINDOW_NOT_FOUND;
         at = window_find(fr, buf, buf_size, at + 1, kPsEof, sizeof(kPsEof))) {
      const uint64_t i = window_index(fr, buf_size, at);
      // A comment starts a line; "%%EOF" inside one is text, as in the
      // string that Ghostscript's procedures hand to SubFileDecode.
      if (i == 0 || (window.u8(i - 1) != '\n' && window.u8(i - 1) != '\r')) continue;
      const uint64_t after = i + sizeof(kPsEof);
      // The line end that ends the comment belongs to the file; when the
      // window stops before it can be told, the next block decides.
      uint64_t eol = 0;
      if (!window.has(after, 1)) break;
      if (window.u8(after) == '\n') {
        eol = 1;
      } else if (window.u8(after) == '\r') {
        if (!window.has(after + 1, 1)) break;
        eol = window.u8(after + 1) == '\n' ? 2 : 1;
      }
      // The next line: %%EndDocument makes this the end of an embedded
      // document; a window that stops inside what may be its start leaves
      // the answer to the next block.
      const uint64_t next_line = after + eol;
      uint64_t seen = 0;
      while (seen < kEndDocumentLen && window.has(next_line + seen, 1) &&
             window.u8(next_line + seen) == static_cast<unsigned char>(kEndDocument[seen])) {
        seen++;
      }
      if (eol != 0 && seen == kEndDocumentLen) continue;
      if (eol != 0 && !window.has(next_line + seen, 1)) break;
      fr->expected_size = window_file_offset(fr, buf_size, after + eol);
      return BLOCK_COMPLETE;
    }
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  return BLOCK_CONTINUE;
}

void final_size_eps(file_recovery* fr) {
  const uint64_t eof = file_find_last(fr->stream, fr->size, kPsEof, sizeof(kPsEof));
  if (eof == 0) return;
  uint64_t end = eof + sizeof(kPsEof);
  unsigned char c[2] = {0, 0};
  const size_t got = end < fr->size ? stream_read_at(fr->stream, end, c, end + 2 <= fr->size ? 2 : 1) : 0;
  if (got >= 1 && c[0] == '\n') {
    end += 1;
  } else if (got >= 1 && c[0] == '\r') {
    end += got == 2 && c[1] == '\n' ? 2 : 1;
  }
  // Only zeros after the last %%EOF line: free space, not the file's. Any
  // other byte may be a preview or data its writer put after it: kept.
  unsigned char chunk[4096];
  for (uint64_t at = end; at < fr->size;) {
    const size_t want = fr->size - at < sizeof(chunk) ? static_cast<size_t>(fr->size - at) : sizeof(chunk);
    const size_t n = stream_read_at(fr->stream, at, chunk, want);
    if (n == 0 || !is_all_zero(byte_view(chunk, n))) return;
    at += n;
  }
  fr->size = end;
}

void register_ps(format_tally_t* tally) {
  register_magic(0, kPsMagic, header_check_ps, tally);
}
