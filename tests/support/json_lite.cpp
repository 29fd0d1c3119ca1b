/*
 * Parses JSON by recursive descent over a string held by reference, with pos as the single cursor
 * every method advances. Each method returns false on error, and only the first failure's message
 * and offset are kept. json_parse parses one value at depth 0 and then allows only whitespace
 * after it. json_parse_file reads the whole file and then parses the text the same way.
 */
#include "tests/support/json_lite.h"

#include <cstdio>

namespace {

// s is a reference, so the parsed text must outlive the Parser.
struct Parser {
  const std::string& s;
  size_t pos = 0;
  std::string error;

  void skip_ws() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t')) pos++;
  }
  // Only the first message is stored, so later fail calls made while returning up the chain cannot
  // hide where parsing broke.
  bool fail(const std::string& what) {
    if (error.empty()) error = what + " at offset " + std::to_string(pos);
    return false;
  }
  bool literal(const char* word) {
    const std::string w(word);
    // When fewer characters remain than the word's length, compare reports a mismatch, so a
    // truncated "tru" fails here.
    if (s.compare(pos, w.size(), w) != 0) return fail("bad literal");
    pos += w.size();
    return true;
  }
  // The code point is written as 1 to 4 bytes by range: 0xE9 becomes 0xC3 0xA9 (0xE9 >> 6 = 3, and
  // 0xE9 & 0x3F = 0x29).
  static void put_utf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | cp >> 6);
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | cp >> 12);
      *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | cp >> 18);
      *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool hex4(uint32_t* v) {
    // Checking length first keeps the four s[pos++] reads in range.
    if (pos + 4 > s.size()) return fail("short \\u escape");
    *v = 0;
    for (int i = 0; i < 4; i++) {
      const char c = s[pos++];
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return fail("bad \\u escape");
      *v = *v << 4 | d;
    }
    return true;
  }
  bool string(std::string* out) {
    if (pos >= s.size() || s[pos] != '"') return fail("expected string");
    pos++;
    // Raw characters, including bytes that are already UTF-8, are copied unchanged.
    while (pos < s.size() && s[pos] != '"') {
      char c = s[pos++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (pos >= s.size()) return fail("short escape");
      c = s[pos++];
      switch (c) {
        case '"': case '\\': case '/': *out += c; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
            pos += 2;
            uint32_t lo = 0;
            if (!hex4(&lo)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
    // Reached when the text ends before a closing quote.
    if (pos >= s.size()) return fail("unterminated string");
    pos++;
    return true;
  }
  bool value(json_value_t* v, int depth) {
    // Bounds the recursion. The top value has depth 0 and each container adds one, so a value at
    // depth 65 fails.
    if (depth > 64) return fail("nesting too deep");
    skip_ws();
    if (pos >= s.size()) return fail("unexpected end");
    const char c = s[pos];
    if (c == '{') {
      v->kind = json_value_t::OBJECT;
      pos++;
      skip_ws();
      // An empty object is handled before the loop, because the loop needs a key. A trailing comma
      // before '}' therefore fails in string().
      if (pos < s.size() && s[pos] == '}') return pos++, true;
      for (;;) {
        skip_ws();
        std::string key;
        if (!string(&key)) return false;
        skip_ws();
        if (pos >= s.size() || s[pos] != ':') return fail("expected ':'");
        pos++;
        // A repeated key parses into the map entry that already exists instead of adding a second
        // one.
        if (!value(&v->fields[key], depth + 1)) return false;
        skip_ws();
        if (pos < s.size() && s[pos] == ',') { pos++; continue; }
        if (pos < s.size() && s[pos] == '}') return pos++, true;
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v->kind = json_value_t::ARRAY;
      pos++;
      skip_ws();
      if (pos < s.size() && s[pos] == ']') return pos++, true;
      for (;;) {
        // The element is added before it is parsed, and a failure ends the whole parse.
        v->items.emplace_back();
        if (!value(&v->items.back(), depth + 1)) return false;
        skip_ws();
        if (pos < s.size() && s[pos] == ',') { pos++; continue; }
        if (pos < s.size() && s[pos] == ']') return pos++, true;
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v->kind = json_value_t::STRING;
      return string(&v->text);
    }
    if (c == 't') { v->kind = json_value_t::BOOL; v->boolean = true; return literal("true"); }
    // boolean keeps its default false.
    if (c == 'f') { v->kind = json_value_t::BOOL; return literal("false"); }
    if (c == 'n') { v->kind = json_value_t::NUL; return literal("null"); }
    if (c == '-' || (c >= '0' && c <= '9')) {
      v->kind = json_value_t::NUMBER;
      bool neg = c == '-';
      if (neg) pos++;
      if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return fail("bad number");
      uint64_t n = 0;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') n = n * 10 + static_cast<uint64_t>(s[pos++] - '0');
      // Fractions and exponents fail instead of being cut off: "1.5" fails at the '.'.
      if (pos < s.size() && (s[pos] == '.' || s[pos] == 'e' || s[pos] == 'E')) return fail("only integers are read");
      v->number = neg ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
      return true;
    }
    return fail("unexpected character");
  }
};

}  // namespace

const json_value_t& json_value_t::operator[](const std::string& key) const {
  // A function-local static gives a missing key a null value whose reference stays valid after the
  // call.
  static const json_value_t kNull;
  auto it = fields.find(key);
  return it == fields.end() ? kNull : it->second;
}

bool json_parse(const std::string& text, json_value_t* out, std::string* error) {
  Parser p{text, 0, std::string()};
  *out = json_value_t();
  bool ok = p.value(out, 0);
  if (ok) {
    p.skip_ws();
    // "1 2" fails here with trailing text at offset 2.
    if (p.pos != text.size()) ok = p.fail("trailing text");
  }
  // *error is written only on failure and is left untouched on success.
  if (!ok && error != nullptr) *error = p.error;
  return ok;
}

bool json_parse_file(const std::string& path, json_value_t* out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (error != nullptr) *error = "cannot open " + path;
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return json_parse(text, out, error);
}
