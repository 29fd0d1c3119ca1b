/*
 * Parses a UTF-8 byte buffer into an XmlElement tree in one recursive-descent pass. XmlParse
 * resets the root and hands the bytes to a Parser whose single cursor pos_ only moves forward.
 * Document first checks the whole buffer as UTF-8, then skips prolog items and parses exactly one
 * root element. Element recurses for children up to kMaxXmlDepth and decodes references through
 * Entity. Every helper reports a fault through Fail, which records the message, the offset at pos_
 * and its line, and returns false so callers unwind at once.
 */
#include "platform/toolkit/xml_parser.h"

#include <cstdint>
#include <cstring>

// Linear search in document order; Element refuses duplicates, so at most one attribute can match.
const std::string* XmlElement::Attribute(const std::string& name) const {
  for (const XmlAttribute& a : attributes)
    if (a.name == name) return &a.value;
  return nullptr;
}

namespace {

class Parser {
 public:
  Parser(const char* data, size_t size, XmlError* err) : p_(data), size_(size), err_(err) {}

  bool Document(XmlElement* root) {
    // The byte order mark is skipped by moving pos_, so CheckUtf8 and all later parsing start
    // after it.
    if (size_ >= 3 && memcmp(p_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    if (!CheckUtf8()) return false;
    bool seen_root = false;
    for (;;) {
      SkipSpace();
      if (pos_ >= size_) break;
      // Tested before the general '<' case. Declarations and processing instructions are skipped
      // whole, as are comments, and white space between items is ignored.
      if (Peek("<?")) {
        if (!SkipUntil("?>")) return Fail("unterminated processing instruction");
      } else if (Peek("<!--")) {
        if (!Comment()) return false;
      } else if (Peek("<!DOCTYPE")) {
        if (seen_root) return Fail("DOCTYPE after the root element");
        if (!Doctype()) return false;
      } else if (At('<')) {
        if (seen_root) return Fail("more than one root element");
        if (!Element(root, 1)) return false;
        seen_root = true;
      } else {
        return Fail("text outside the root element");
      }
    }
    if (!seen_root) return Fail("no root element");
    return true;
  }

 private:
  bool Fail(const char* msg) {
    if (err_) {
      err_->message = msg;
      err_->offset = pos_ < size_ ? pos_ : size_;
      err_->line = 1;
      for (size_t i = 0; i < err_->offset; i++)
        if (p_[i] == '\n') err_->line++;
    }
    return false;
  }
  bool At(char c) const { return pos_ < size_ && p_[pos_] == c; }
  bool Peek(const char* s) const {
    size_t n = strlen(s);
    // Comparing the remaining length first keeps memcmp inside the buffer; pos_ is only advanced
    // past bytes already matched or bounded by size_.
    return size_ - pos_ >= n && memcmp(p_ + pos_, s, n) == 0;
  }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void SkipSpace() {
    while (pos_ < size_ && IsSpace(p_[pos_])) pos_++;
  }
  bool SkipUntil(const char* end) {
    size_t n = strlen(end);
    while (size_ - pos_ >= n) {
      if (memcmp(p_ + pos_, end, n) == 0) {
        pos_ += n;
        return true;
      }
      pos_++;
    }
    // On no match the cursor is left at the end; callers that want the opening reported reset pos_
    // themselves.
    pos_ = size_;
    return false;
  }
  size_t LineAt(size_t off) const {
    size_t line = 1;
    for (size_t i = 0; i < off && i < size_; i++)
      if (p_[i] == '\n') line++;
    return line;
  }

  // The whole input must be well-formed UTF-8 (no overlongs, no surrogates).
  bool CheckUtf8() {
    const auto* s = reinterpret_cast<const uint8_t*>(p_);
    for (size_t i = pos_; i < size_;) {
      uint8_t c = s[i];
      size_t n;
      uint32_t cp;
      if (c < 0x80) {
        if (c == 0) { pos_ = i; return Fail("NUL byte in document"); }
        i++;
        continue;
      } else if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
      else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
      else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
      else { pos_ = i; return Fail("invalid UTF-8 lead byte"); }
      // A sequence needs n + 1 bytes from i, so n or fewer remaining bytes mean it is cut off.
      if (size_ - i <= n) { pos_ = i; return Fail("truncated UTF-8 sequence"); }
      for (size_t k = 1; k <= n; k++) {
        if ((s[i + k] & 0xC0) != 0x80) { pos_ = i; return Fail("invalid UTF-8 continuation byte"); }
        // Example: E2 82 AC gives n 2 and cp 2, then 0x82, then 0x20AC, which passes the
        // three-byte minimum of 0x800.
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
      // kMin refuses overlong forms: C0 80 decodes to 0, below the two-byte minimum of 0x80.
      if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        pos_ = i;
        return Fail("invalid UTF-8 code point");
      }
      i += n + 1;
    }
    return true;
  }

  bool Comment() {
    size_t start = pos_;
    pos_ += 4;
    if (!SkipUntil("-->")) {
      pos_ = start;  // report where the comment opens
      return Fail("unterminated comment");
    }
    return true;
  }

  bool Doctype() {
    // Steps over "<!DOCTYPE" and then skips everything up to the first '>'.
    pos_ += 9;
    while (pos_ < size_ && p_[pos_] != '>') {
      if (p_[pos_] == '[') return Fail("DOCTYPE internal subset is not supported");
      pos_++;
    }
    if (pos_ >= size_) return Fail("unterminated DOCTYPE");
    pos_++;
    return true;
  }

  static bool IsNameStart(unsigned char c) {
    // Any byte from 0x80 up counts, so multi-byte UTF-8 names pass without being decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
  }
  static bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  bool Name(std::string* out) {
    if (pos_ >= size_ || !IsNameStart(static_cast<unsigned char>(p_[pos_]))) return Fail("expected a name");
    size_t start = pos_;
    while (pos_ < size_ && IsNameChar(static_cast<unsigned char>(p_[pos_]))) pos_++;
    out->assign(p_ + start, pos_ - start);
    return true;
  }

  static void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // At '&': decodes one entity or character reference into out.
  bool Entity(std::string* out) {
    size_t start = pos_;
    pos_++;
    size_t semi = pos_;
    // References are short; a missing ';' within a few bytes is malformed.
    while (semi < size_ && semi - pos_ < 12 && p_[semi] != ';') semi++;
    if (semi >= size_ || p_[semi] != ';') { pos_ = start; return Fail("malformed entity reference"); }
    std::string ref(p_ + pos_, semi - pos_);
    pos_ = semi + 1;
    if (ref == "lt") out->push_back('<');
    else if (ref == "gt") out->push_back('>');
    else if (ref == "amp") out->push_back('&');
    else if (ref == "quot") out->push_back('"');
    else if (ref == "apos") out->push_back('\'');
    else if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lowercase 'x' marks hexadecimal. Example: "#x41" gives 0x41, appended as one byte;
      // "#233" gives 0xE9, appended as C3 A9.
      bool hex = ref[1] == 'x';
      size_t i = hex ? 2 : 1;
      if (i >= ref.size()) { pos_ = start; return Fail("empty character reference"); }
      uint32_t cp = 0;
      for (; i < ref.size(); i++) {
        char c = ref[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else { pos_ = start; return Fail("bad digit in character reference"); }
        cp = cp * (hex ? 16 : 10) + d;
        // The range test runs after each digit, so a long run of digits cannot overflow cp first.
        if (cp > 0x10FFFF) { pos_ = start; return Fail("character reference out of range"); }
      }
      // Zero and surrogate values are refused, matching what CheckUtf8 refuses in raw bytes.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) { pos_ = start; return Fail("character reference out of range"); }
      AppendUtf8(cp, out);
    } else {
      pos_ = start;
      return Fail("unknown entity");
    }
    return true;
  }

  bool AttrValue(std::string* out) {
    if (pos_ >= size_ || (p_[pos_] != '"' && p_[pos_] != '\'')) return Fail("expected a quoted attribute value");
    char q = p_[pos_++];
    for (;;) {
      if (pos_ >= size_) return Fail("unterminated attribute value");
      char c = p_[pos_];
      if (c == q) { pos_++; return true; }
      // Only a raw '<' is refused; newlines, tabs and the other quote character are copied as they
      // are.
      if (c == '<') return Fail("'<' in attribute value");
      if (c == '&') {
        if (!Entity(out)) return false;
        continue;
      }
      out->push_back(c);
      pos_++;
    }
  }

  bool Element(XmlElement* el, size_t depth) {
    // The root comes in at depth 1, so exactly kMaxXmlDepth levels are accepted.
    if (depth > kMaxXmlDepth) return Fail("elements nested too deeply");
    el->line = LineAt(pos_);
    pos_++;  // '<'
    if (!Name(&el->name)) return false;
    for (;;) {
      size_t before = pos_;
      SkipSpace();
      if (pos_ >= size_) return Fail("unterminated start tag");
      if (Peek("/>")) { pos_ += 2; return true; }
      if (At('>')) { pos_++; break; }
      // The "/>" and ">" tests come first, so "<a/>" needs no space, but each attribute must
      // follow white space.
      if (pos_ == before) return Fail("expected white space before an attribute");
      XmlAttribute a;
      if (!Name(&a.name)) return false;
      SkipSpace();
      if (!At('=')) return Fail("expected '=' after an attribute name");
      pos_++;
      SkipSpace();
      if (!AttrValue(&a.value)) return false;
      // The duplicate test runs after the value has been parsed, so the reported offset lies past
      // that value.
      if (el->Attribute(a.name)) return Fail("duplicate attribute");
      el->attributes.push_back(std::move(a));
    }
    // Content.
    for (;;) {
      if (pos_ >= size_) return Fail("missing end tag");
      if (Peek("</")) {
        pos_ += 2;
        std::string end;
        if (!Name(&end)) return false;
        // White space is allowed before the end tag's '>' but not between "</" and the name.
        if (end != el->name) return Fail("end tag does not match the start tag");
        SkipSpace();
        if (!At('>')) return Fail("malformed end tag");
        pos_++;
        return true;
      }
      if (Peek("<!--")) {
        if (!Comment()) return false;
      } else if (Peek("<![CDATA[")) {
        pos_ += 9;
        size_t start = pos_;
        if (!SkipUntil("]]>")) return Fail("unterminated CDATA section");
        // SkipUntil leaves pos_ after "]]>", hence the three bytes subtracted; CDATA content is
        // appended verbatim, without entity decoding.
        el->text.append(p_ + start, pos_ - 3 - start);
      } else if (Peek("<?")) {
        if (!SkipUntil("?>")) return Fail("unterminated processing instruction");
      } else if (At('<')) {
        el->children.emplace_back();
        if (!Element(&el->children.back(), depth + 1)) return false;
      } else if (At('&')) {
        if (!Entity(&el->text)) return false;
      } else {
        // Every other byte, including white space between children, is appended to text; comments
        // and processing instructions in between leave nothing in it.
        el->text.push_back(p_[pos_++]);
      }
    }
  }

  const char* p_;
  size_t size_;
  size_t pos_ = 0;
  XmlError* err_;
};

}  // namespace

bool XmlParse(const char* data, size_t size, XmlElement* root, XmlError* err) {
  *root = XmlElement();
  // A null buffer is treated as empty input, which fails with "no root element".
  if (!data) size = 0;
  Parser parser(data ? data : "", size, err);
  return parser.Document(root);
}
