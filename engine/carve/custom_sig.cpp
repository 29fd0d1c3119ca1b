/*
 * Loads the user's signature file into a linked list of custom_sig_t nodes and registers each
 * node's bytes in the header index under one shared header check. custom_sig_register clears the
 * previous list, opens the file with custom_sig_open, reads it whole and hands the text to
 * custom_sig_parse. That function splits the text into lines and turns each into a node through
 * parse_line, which reads numbers with custom_sig_number. During carving, custom_sig_header_check
 * walks the same list, so the nodes must stay alive while the index still points at their bytes.
 */
#include "engine/carve/custom_sig.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/common/system.h"

custom_sig_t* custom_sigs = nullptr;
const char* custom_sig_last_refusal = nullptr;

namespace {

// Longest piece of a refused line that goes into the log.
constexpr size_t kMaxLoggedLine = 200;

// '\n' is not a blank: it only splits lines, while a trailing '\r' of a CRLF file is trimmed like
// any other blank.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ext_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

char unescape(char c) {
  switch (c) {
    case 'b': return 0x08;
    case 'n': return 0x0A;
    case 't': return 0x09;
    case 'r': return 0x0D;
    case '0': return 0x00;
    default: return c;
  }
}

// One parsed line.
struct parsed_sig {
  std::string ext;
  uint64_t offset = 0;
  std::vector<unsigned char> bytes;
};

// Parses the line [p, end); returns null on success, else the reason.
const char* parse_line(const char* p, const char* end, parsed_sig* sig) {
  const char* token = p;
  while (p < end && !is_blank(*p)) p++;
  sig->ext.assign(token, p);
  // A line starting with a blank gets an empty extension and is refused here, because the token
  // ends at its first byte.
  if (sig->ext.empty() || sig->ext.size() > kCustomSigMaxExtLen) return "extension must be 1 to 16 characters";
  for (char c : sig->ext)
    if (!is_ext_char(c)) return "extension may hold only letters, digits, '_' and '-'";
  while (p < end && is_blank(*p)) p++;

  // The number stops at the line's end: '\n' and the terminator are no digits.
  bool ok = true;
  // The offset is required: with "jpg 0xFFD8" the hex bytes become the offset, and the line is
  // refused for having no signature bytes. With no digits, as in "jpg 'A'", the offset is 0.
  p = custom_sig_number(p, kCustomSigWindow - 1, &sig->offset, &ok);
  if (p > end) p = end;
  if (!ok) return "offset is beyond the 64 KiB window";

  // The offset is at most 65535, so room is at least 1. For example, with offset 65530 up to 6
  // bytes fit, and a seventh is refused.
  const uint64_t room = kCustomSigWindow - sig->offset;
  while (p < end) {
    const char c = *p;
    if (is_blank(c) || c == ',') {
      p++;
    } else if (c == '\'') {
      p++;
      if (p >= end) return "missing character after a quote";
      char value = *p++;
      if (value == '\\') {
        if (p >= end) return "escape at the end of the line";
        value = unescape(*p++);
      }
      if (p >= end || *p != '\'') return "missing closing quote";
      p++;
      sig->bytes.push_back(static_cast<unsigned char>(value));
    } else if (c == '"') {
      p++;
      for (;;) {
        if (p >= end) return "missing closing double quote";
        char value = *p++;
        if (value == '"') break;
        if (value == '\\') {
          if (p >= end) return "escape at the end of the line";
          value = unescape(*p++);
        }
        sig->bytes.push_back(static_cast<unsigned char>(value));
        // Checked after each byte, so a long string is refused as soon as it passes the window.
        if (sig->bytes.size() > room) return "offset plus length exceeds 65536";
      }
    } else if (c == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
      p += 2;
      // An odd digit left over ends the pairs. The next turn of the outer loop then refuses it as
      // an unexpected character: "0x4" fails, while "0x" alone adds nothing.
      while (p + 1 < end && hex_value(p[0]) >= 0 && hex_value(p[1]) >= 0) {
        sig->bytes.push_back(static_cast<unsigned char>(hex_value(p[0]) * 16 + hex_value(p[1])));
        p += 2;
      }
    } else {
      return "unexpected character";
    }
    if (sig->bytes.size() > room) return "offset plus length exceeds 65536";
  }
  if (sig->bytes.empty()) return "no signature bytes";
  return nullptr;
}

char* copy_text(const std::string& text) {
  char* copy = static_cast<char*>(alloc_or_exit(text.size() + 1));
  memcpy(copy, text.data(), text.size());
  return copy;
}

}  // namespace

const char* custom_sig_number(const char* text, uint64_t max, uint64_t* value, bool* ok) {
  uint64_t v = 0;
  *ok = true;
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    for (int d; (d = hex_value(*p)) >= 0; p++) {
      // Once the value passes max, it stops growing. With max 65535, "70000" reaches 70000 at its
      // fifth digit and is refused with value 0.
      if (v > max) continue;  // keep consuming digits; the value is refused anyway
      v = v * 16 + static_cast<uint64_t>(d);
    }
  } else {
    for (; *p >= '0' && *p <= '9'; p++) {
      if (v > max) continue;
      v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  // v stays below max * 16 + 16 while accumulating, far from overflow.
  if (v > max) {
    *ok = false;
    v = 0;
  }
  *value = v;
  return p;
}

const char* custom_sig_parse(format_tally_t* tally, const char* text) {
  // Reset at every parse, then overwritten by each refusal, so only the latest refused line's
  // reason remains.
  const char*& last_refusal = custom_sig_last_refusal;
  last_refusal = nullptr;
  const char* p = text;
  while (*p != 0) {
    const char* line = p;
    const char* eol = strchr(p, '\n');
    if (eol == nullptr) eol = p + strlen(p);
    p = *eol != 0 ? eol + 1 : eol;

    const char* end = eol;
    while (end > line && is_blank(end[-1])) end--;
    // '#' counts only as the very first byte; an indented "#" line is refused as a bad extension.
    if (end == line || line[0] == '#') continue;

    parsed_sig sig;
    const char* reason = parse_line(line, end, &sig);
    if (reason != nullptr) {
      // The logged text is cut to kMaxLoggedLine bytes of the trimmed line.
      const size_t shown = static_cast<size_t>(end - line) > kMaxLoggedLine ? kMaxLoggedLine : static_cast<size_t>(end - line);
      log_write(ENGINE_LOG_WARNING, "Can't parse signature: %s\n", std::string(line, shown).c_str());
      last_refusal = reason;
      continue;
    }

    custom_sig_t* node = static_cast<custom_sig_t*>(alloc_or_exit(sizeof(custom_sig_t)));
    node->ext = copy_text(sig.ext);
    node->magic = static_cast<unsigned char*>(alloc_or_exit(sig.bytes.size()));
    memcpy(node->magic, sig.bytes.data(), sig.bytes.size());
    node->magic_len = static_cast<uint32_t>(sig.bytes.size());
    node->magic_offset = static_cast<uint32_t>(sig.offset);
    log_write(ENGINE_LOG_INFO, "register a signature for %s\n", node->ext);
    // A signature the index does not take is freed at once and never joins the list.
    if (header_sig_register(node->magic_offset, node->magic, node->magic_len, custom_sig_header_check, tally) != 0) {
      free(node->magic);
      free(node->ext);
      free(node);
      continue;
    }
    // Prepending puts later lines of the file first, so the header check tries them before earlier
    // ones.
    node->next = custom_sigs;
    custom_sigs = node;
  }
  return p;
}

int custom_sig_header_check(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view block(buf, buf_size);
  // The first match in list order wins, so for overlapping signatures the one later in the file
  // names the extension.
  for (const custom_sig_t* sig = custom_sigs; sig != nullptr; sig = sig->next) {
    if (!block.equals(sig->magic_offset, sig->magic, sig->magic_len)) continue;
    file_recovery_clear(next);
    // The record points at the node's own string, with no copy made, so the node must outlive the
    // file.
    next->ext = sig->ext;
    return 1;
  }
  return 0;
}

void custom_sig_free_all() {
  while (custom_sigs != nullptr) {
    custom_sig_t* next = custom_sigs->next;
    free(custom_sigs->magic);
    free(custom_sigs->ext);
    free(custom_sigs);
    custom_sigs = next;
  }
}

FILE* custom_sig_open() {
  std::vector<std::string> candidates;
  std::string value;
  if (engine_getenv_utf8("USERPROFILE", &value) || engine_getenv_utf8("HOMEPATH", &value))
    candidates.push_back(value + "\\gleaner.sig");
  if (engine_getenv_utf8("HOME", &value)) candidates.push_back(value + "/.gleaner.sig");
  candidates.push_back("gleaner.sig");
  for (const std::string& path : candidates) {
    FILE* f = temp_stream_open(path.c_str(), "rb");
    if (f != nullptr) {
      log_write(ENGINE_LOG_INFO, "Open signature file %s\n", path.c_str());
      return f;
    }
  }
  return nullptr;
}

void custom_sig_register(format_tally_t* tally) {
  // The previous run's index, which pointed at these bytes, was freed at that
  // run's end; rebuilding the list keeps the newest file's signatures first
  // and stops the list from growing with every run.
  custom_sig_free_all();
  FILE* f = custom_sig_open();
  if (f == nullptr) return;
  int64_t size = -1;
  if (temp_stream_seek(f, 0, SEEK_END) == 0) size = temp_stream_tell(f);
  if (size < 0 || static_cast<uint64_t>(size) > kCustomSigMaxFileSize || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return;
  }
  // One more byte than the file, left zero, ends the text for custom_sig_parse.
  std::vector<char> text(static_cast<size_t>(size) + 1, 0);
  const size_t got = fread(text.data(), 1, static_cast<size_t>(size), f);
  fclose(f);
  // A short read registers nothing from this file, and the list is already empty.
  if (got != static_cast<size_t>(size)) return;
  const char* stop = custom_sig_parse(tally, text.data());
  // A zero byte inside the file ends the text early.
  if (stop != text.data() + size) log_write(ENGINE_LOG_WARNING, "Can't parse signature: %s\n", "(zero byte in the file)");
}
