/*
 * Parses the text forms of skin attributes: integers, comma lists, hex colours, booleans, image
 * descriptions, double-quoted attribute lists and label markup. The scalar parsers trim blanks and
 * refuse any leftover character. ParseIntList and ParseRect build on ParseInt, and ParseImageDesc
 * combines the scalar parsers for its key='value' parts. ParseMarkup reads a wide string once,
 * keeping a stack of style states and emitting a run of text whenever the style in effect changes;
 * nothing is kept between calls.
 */
#include "platform/toolkit/attributes.h"

#include <climits>
#include <cstring>

namespace {

// Only space, tab, CR and LF count as blanks; any other character is text to the parsers.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) b++;
  while (e > b && IsBlank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The accepted range is -INT_MAX..INT_MAX: "-2147483648" fails because its magnitude is checked
// before the sign is applied. On failure *out is left untouched, which callers rely on to keep a
// default.
bool ParseInt(const std::string& text, int* out) {
  std::string s = Trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // An empty text or a lone sign has no digits and fails here.
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > INT_MAX) return false;  // also guards the multiplication above
  }
  *out = static_cast<int>(neg ? -v : v);
  return true;
}

// Only the exact lowercase words are accepted, so "True" or "1" fail and *out stays as it was.
bool ParseBool(const std::string& text, bool* out) {
  std::string s = Trim(text);
  if (s == "true") { *out = true; return true; }
  if (s == "false") { *out = false; return true; }
  return false;
}

// Parts are cut at each comma and trimmed by ParseInt, so "3, 4" with count 4 gives {3,4,0,0}. An
// empty part fails, so "" or "1," are refused.
bool ParseIntList(const std::string& s, int* out, int count) {
  int n = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Checked before parsing, so a value beyond count fails even though out[0..count-1] were
    // already written.
    if (n >= count) return false;
    if (!ParseInt(part, &out[n])) return false;
    n++;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (int i = n; i < count; i++) out[i] = 0;
  return true;
}

// Parses into a local array first, so *out changes only on success; "1,2" gives {1,2,0,0}.
bool ParseRect(const std::string& s, AttrRect* out) {
  int v[4];
  if (!ParseIntList(s, v, 4)) return false;
  *out = AttrRect{v[0], v[1], v[2], v[3]};
  return true;
}

// A prefix is required: "FF0000" fails. "#FF0000" reads as 0x00FF0000 and then gets alpha 0xFF,
// giving 0xFFFF0000; eight digits are kept as written, so alpha can be 00.
bool ParseColor(const std::string& text, uint32_t* argb) {
  std::string s = Trim(text);
  size_t i = 0;
  if (!s.empty() && s[0] == '#') i = 1;
  else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) i = 2;
  else return false;
  size_t digits = s.size() - i;
  if (digits != 8 && digits != 6) return false;
  uint32_t v = 0;
  for (; i < s.size(); i++) {
    int d = HexDigit(s[i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  if (digits == 6) v |= 0xFF000000u;
  *argb = v;
  return true;
}

// *out is reset first, so fields not named keep their defaults, and a failed parse may leave some
// fields filled.
bool ParseImageDesc(const std::string& text, ImageDesc* out) {
  *out = ImageDesc();
  std::string s = Trim(text);
  if (s.empty()) return false;
  // A text without '=' is taken whole as the file name, such as "bg.png".
  if (s.find('=') == std::string::npos) {
    out->file = s;
    return true;
  }
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) i++;
    if (i >= s.size()) break;
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) return false;
    std::string key = Trim(s.substr(i, eq - i));
    size_t q = eq + 1;
    while (q < s.size() && IsBlank(s[q])) q++;
    // Values sit in single quotes and end at the next quote, so a value cannot contain one.
    if (q >= s.size() || s[q] != '\'') return false;
    size_t end = s.find('\'', q + 1);
    if (end == std::string::npos) return false;
    std::string value = s.substr(q + 1, end - q - 1);
    i = end + 1;
    // "file" and "res" set the same field, so the later one wins; an unknown key still has its
    // quoted value consumed.
    if (key == "file" || key == "res") {
      out->file = value;
    } else if (key == "dest") {
      if (!ParseRect(value, &out->dest)) return false;
      out->has_dest = true;
    } else if (key == "source") {
      if (!ParseRect(value, &out->source)) return false;
      out->has_source = true;
    } else if (key == "corner") {
      if (!ParseRect(value, &out->corner)) return false;
      if (out->corner.left < 0 || out->corner.top < 0 || out->corner.right < 0 || out->corner.bottom < 0) return false;
    } else if (key == "mask") {
      if (!ParseColor(value, &out->mask)) return false;
      out->has_mask = true;
    } else if (key == "fade") {
      if (!ParseInt(value, &out->fade) || out->fade < 0 || out->fade > 255) return false;
    } else if (key == "hole") {
      if (!ParseBool(value, &out->hole)) return false;
    } else if (key == "xtiled") {
      if (!ParseBool(value, &out->xtiled)) return false;
    } else if (key == "ytiled") {
      if (!ParseBool(value, &out->ytiled)) return false;
    }
    // Other parts (restype and the like) do not change how we draw.
  }
  // The parts alone are not enough: "dest='0,0,1,1'" without a file fails.
  return !out->file.empty();
}

// Values use double quotes with no escape, so a value cannot contain '"'. Blank input yields true
// with an empty list, and duplicate names are kept in order. On failure *out keeps the pairs read
// so far.
bool ParseAttributeList(const std::string& s, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  size_t i = 0;
  for (;;) {
    while (i < s.size() && IsBlank(s[i])) i++;
    if (i >= s.size()) return true;
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) return false;
    std::string name = Trim(s.substr(i, eq - i));
    if (name.empty()) return false;
    size_t q = eq + 1;
    while (q < s.size() && IsBlank(s[q])) q++;
    if (q >= s.size() || s[q] != '"') return false;
    size_t end = s.find('"', q + 1);
    if (end == std::string::npos) return false;
    out->emplace_back(name, s.substr(q + 1, end - q - 1));
    i = end + 1;
  }
}

namespace {

// The style in effect at a point in the markup. Font and link use -1 for none, matching the
// MarkupRun defaults.
struct MarkupState {
  int font = -1;
  bool bold = false, italic = false, underline = false, strike = false;
  bool has_color = false;
  uint32_t color = 0;
  int link = -1;
};

// Any non-ASCII character refuses the value rather than being narrowed.
bool ParseWideColor(const std::wstring& w, uint32_t* out) {
  std::string s;
  for (wchar_t c : w) {
    if (c > 0x7F) return false;
    s.push_back(static_cast<char>(c));
  }
  return ParseColor(s, out);
}

bool ParseWideInt(const std::wstring& w, int* out) {
  std::string s;
  for (wchar_t c : w) {
    if (c > 0x7F) return false;
    s.push_back(static_cast<char>(c));
  }
  return ParseInt(s, out);
}

}  // namespace

// The stack starts with one default state that no closing tag removes. Any listed closing tag pops
// the top state, whichever tag opened it.
MarkupText ParseMarkup(const std::wstring& s) {
  MarkupText result;
  std::vector<MarkupState> stack(1);
  std::wstring pending;
  // Called before every style change, so each run carries exactly one style.
  auto flush = [&]() {
    if (pending.empty()) return;
    MarkupRun run;
    const MarkupState& st = stack.back();
    run.text = pending;
    run.font = st.font;
    run.bold = st.bold;
    run.italic = st.italic;
    run.underline = st.underline;
    run.strike = st.strike;
    run.has_color = st.has_color;
    run.color = st.color;
    run.link = st.link;
    result.runs.push_back(std::move(run));
    pending.clear();
  };
  // Links take their text as target when none is given; fill that in once
  // the link closes.
  std::vector<size_t> open_links;
  // Runs parallel to open_links: the text seen inside each still-open link, used as its target if
  // none was given.
  std::vector<std::wstring> link_text;
  size_t i = 0;
  while (i < s.size()) {
    wchar_t c = s[i];
    if (c == L'{' && i + 1 < s.size() && s[i + 1] == L'{') {
      pending.push_back(L'{');
      i += 2;
      continue;
    }
    // Only a '{' with a later '}' can start a tag; an unmatched '{' and every '}' are plain text.
    size_t close = c == L'{' ? s.find(L'}', i) : std::wstring::npos;
    if (close == std::wstring::npos) {
      pending.push_back(c);
      if (!open_links.empty()) link_text.back().push_back(c);
      i++;
      continue;
    }
    // The first space splits the name from its argument: "{c #FF00FF00}" gives tag "c" and arg
    // "#FF00FF00".
    std::wstring tag = s.substr(i + 1, close - i - 1);
    std::wstring arg;
    size_t sp = tag.find(L' ');
    if (sp != std::wstring::npos) {
      arg = tag.substr(sp + 1);
      tag = tag.substr(0, sp);
    }
    bool known = true;
    // Starts from the current state, so nested tags add to the outer style.
    MarkupState next = stack.back();
    if (tag == L"b") next.bold = true;
    else if (tag == L"i") next.italic = true;
    else if (tag == L"u") next.underline = true;
    else if (tag == L"s") next.strike = true;
    else if (tag == L"f") known = ParseWideInt(arg, &next.font) && next.font >= 0;
    else if (tag == L"c") known = ParseWideColor(arg, &next.color) && (next.has_color = true);
    else if (tag == L"a") {
      // The link slot is taken at the opening tag, even with an empty target.
      next.link = static_cast<int>(result.links.size());
      result.links.push_back(arg);
    } else if (tag == L"n" && arg.empty()) {
      flush();
      MarkupRun br;
      br.line_break = true;
      result.runs.push_back(br);
      i = close + 1;
      continue;
    } else if (tag.size() >= 2 && tag[0] == L'/' &&
               (tag == L"/b" || tag == L"/i" || tag == L"/u" || tag == L"/s" || tag == L"/f" ||
                tag == L"/c" || tag == L"/a")) {
      // A closing tag with only the base state left is dropped without output.
      if (stack.size() > 1) {
        flush();
        if (tag == L"/a" && !open_links.empty()) {
          size_t idx = open_links.back();
          if (result.links[idx].empty()) result.links[idx] = link_text.back();
          open_links.pop_back();
          link_text.pop_back();
        }
        stack.pop_back();
      }
      i = close + 1;
      continue;
    } else {
      known = false;
    }
    // Only the '{' is emitted and scanning resumes after it, so "{x}" comes out as the literal
    // text "{x}".
    if (!known) {
      pending.push_back(c);
      if (!open_links.empty()) link_text.back().push_back(c);
      i++;
      continue;
    }
    // Flushing first keeps the text before the tag in the old style.
    flush();
    if (tag == L"a") {
      open_links.push_back(static_cast<size_t>(next.link));
      link_text.emplace_back();
    }
    stack.push_back(next);
    i = close + 1;
  }
  flush();
  // Links left open at the end also take their collected text as target.
  for (size_t k = 0; k < open_links.size(); k++)
    if (result.links[open_links[k]].empty()) result.links[open_links[k]] = link_text[k];
  return result;
}
