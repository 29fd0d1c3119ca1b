// A small XML well-formedness checker and tree reader for the tests of the
// skin's layouts: elements, attributes (entities decoded), comments, the
// XML declaration. No DTDs. Header-only, test code.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Parsed element: its tag name, its attributes in document order with entities already decoded,
// and its child elements in order; text and comments are not kept.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<XmlElement> children;

  // Linear search that returns the first attribute with this key, or null when there is none; the
  // pointer points into attrs and stays valid only while attrs is not changed.
  const std::string* attr(const char* key) const {
    for (const auto& a : attrs) {
      if (a.first == key) return &a.second;
    }
    return nullptr;
  }
};

struct XmlDocument {
  // Pairs from the leading <?xml ... ?> in the order written, so callers can check them by
  // position.
  std::vector<std::pair<std::string, std::string>> declaration;  // empty when none
  XmlElement root;
};

class MiniXmlParser {
 public:
  // Keeps a reference to the text rather than a copy, so the string must outlive the parser.
  explicit MiniXmlParser(const std::string& text) : s_(text) {}

  // True when the text is one well-formed document; error says why not.
  bool Parse(XmlDocument* doc, std::string* error) {
    // The declaration is recognised only at byte 0; ParseAttributes stops at the '?' of "?>",
    // which is then required.
    if (s_.compare(0, 5, "<?xml") == 0) {
      pos_ = 5;
      if (!ParseAttributes(&doc->declaration)) return Fail(error);
      SkipSpace();
      if (!Eat("?>")) return Fail(error, "declaration not closed");
    }
    // Whitespace and comments are allowed before and after the root, but exactly one root element
    // is allowed and nothing may follow it.
    if (!SkipMisc()) return Fail(error);
    if (!ParseElement(&doc->root, 0)) return Fail(error);
    if (!SkipMisc()) return Fail(error);
    if (pos_ != s_.size()) return Fail(error, "content after the root element");
    return true;
  }

 private:
  // Reports the message given here, or else the last reason Bad stored ("malformed" if none),
  // together with the position where parsing stopped.
  bool Fail(std::string* error, const char* why = nullptr) {
    if (why) why_ = why;
    if (error) *error = why_ + " at byte " + std::to_string(pos_);
    return false;
  }
  // Records the reason and returns false, so that the failure can pass up through the nested parse
  // calls until Parse reports it.
  bool Bad(const char* why) {
    why_ = why;
    return false;
  }
  // Consumes the literal only when it matches at pos_; otherwise pos_ is left unchanged, so
  // callers can try several literals in turn.
  bool Eat(const char* lit) {
    const size_t n = std::strlen(lit);
    if (s_.compare(pos_, n, lit) != 0) return false;
    pos_ += n;
    return true;
  }
  // The extra s_[pos_] test keeps NUL bytes out, since strchr would otherwise match the terminator
  // of its set.
  void SkipSpace() {
    while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_]) && s_[pos_]) pos_++;
  }
  // Called with pos_ just past "<!--"; rejects an unclosed comment and a "--" inside the comment
  // body.
  bool SkipComment() {
    const size_t end = s_.find("-->", pos_);
    if (end == std::string::npos) return Bad("comment not closed");
    if (s_.substr(pos_, end - pos_).find("--") != std::string::npos) return Bad("-- in a comment");
    pos_ = end + 3;
    return true;
  }
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      if (Eat("<!--")) {
        if (!SkipComment()) return false;
        continue;
      }
      return true;
    }
  }
  // Bytes with the high bit set pass, so UTF-8 names are accepted without decoding them.
  static bool NameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c & 0x80);
  }
  static bool NameChar(char c) {
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  bool ParseName(std::string* out) {
    if (pos_ >= s_.size() || !NameStart(s_[pos_])) return Bad("name expected");
    const size_t start = pos_;
    while (pos_ < s_.size() && NameChar(s_[pos_])) pos_++;
    *out = s_.substr(start, pos_ - start);
    return true;
  }
  // Decodes the five named entities and character references.
  bool Decode(const std::string& raw, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); i++) {
      if (raw[i] == '<') return Bad("< in text or value");
      if (raw[i] != '&') {
        out->push_back(raw[i]);
        continue;
      }
      // Example: for "&#x41;" ent is "#x41", so hex is true, digits is "41", and cp becomes 4*16+1
      // = 65, which is 'A'.
      const size_t semi = raw.find(';', i);
      if (semi == std::string::npos) return Bad("entity not closed");
      const std::string ent = raw.substr(i + 1, semi - i - 1);
      static const char* const kNamed[][2] = {
          {"quot", "\""}, {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}};
      bool known = false;
      for (const auto& n : kNamed) {
        if (ent == n[0]) {
          *out += n[1];
          known = true;
        }
      }
      if (!known) {
        if (ent.size() < 2 || ent[0] != '#') return Bad("unknown entity");
        const bool hex = ent[1] == 'x';
        const std::string digits = ent.substr(hex ? 2 : 1);
        // With at most six digits cp stays at or below 0xFFFFFF or 999999, so it cannot overflow.
        if (digits.empty() || digits.size() > 6) return Bad("bad character reference");
        unsigned long cp = 0;
        for (char c : digits) {
          int v = (c >= '0' && c <= '9') ? c - '0'
                  : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
          if (v < 0) return Bad("bad character reference");
          cp = cp * (hex ? 16 : 10) + v;
        }
        if (cp < 0x80) {
          out->push_back(static_cast<char>(cp));
        } else {
          out->push_back('?');  // enough for the tests: the layouts use none
        }
      }
      // Moves to the ';', and the loop's i++ then steps past it.
      i = semi;
    }
    return true;
  }
  bool ParseAttributes(std::vector<std::pair<std::string, std::string>>* attrs) {
    for (;;) {
      // Remembers where this pass started so it can tell whether whitespace separated this
      // attribute from the previous name or value.
      const size_t before = pos_;
      SkipSpace();
      if (pos_ >= s_.size()) return Bad("end of text inside a tag");
      const char c = s_[pos_];
      // Stops without consuming the terminator; the caller then looks for "/>", ">" or "?>".
      if (c == '>' || c == '/' || c == '?') return true;
      if (pos_ == before) return Bad("space expected between attributes");
      std::string name, value;
      if (!ParseName(&name)) return false;
      SkipSpace();
      if (!Eat("=")) return Bad("= expected");
      SkipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return Bad("quote expected");
      const char quote = s_[pos_++];
      const size_t end = s_.find(quote, pos_);
      if (end == std::string::npos) return Bad("value not closed");
      if (!Decode(s_.substr(pos_, end - pos_), &value)) return false;
      pos_ = end + 1;
      for (const auto& a : *attrs) {
        if (a.first == name) return Bad("repeated attribute");
      }
      attrs->emplace_back(name, value);
    }
  }
  // The depth cap of 200 limits the recursion on deeply nested input.
  bool ParseElement(XmlElement* el, int depth) {
    if (depth > 200) return Bad("nesting too deep");
    if (!Eat("<")) return Bad("< expected");
    if (!ParseName(&el->name)) return false;
    if (!ParseAttributes(&el->attrs)) return false;
    if (Eat("/>")) return true;
    if (!Eat(">")) return Bad("> expected");
    for (;;) {
      // Character data up to the next '<' is only validated; a text node is not stored.
      const size_t lt = s_.find('<', pos_);
      if (lt == std::string::npos) return Bad("element not closed");
      std::string text;
      if (!Decode(s_.substr(pos_, lt - pos_), &text)) return false;
      pos_ = lt;
      if (Eat("</")) {
        std::string name;
        if (!ParseName(&name)) return false;
        if (name != el->name) return Bad("end tag does not match");
        SkipSpace();
        if (!Eat(">")) return Bad("> expected");
        return true;
      }
      if (Eat("<!--")) {
        if (!SkipComment()) return false;
        continue;
      }
      // The child is added first and then filled in place by the recursive call.
      el->children.emplace_back();
      if (!ParseElement(&el->children.back(), depth + 1)) return false;
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
  // Holds the last failure reason for Fail to report.
  std::string why_ = "malformed";
};
