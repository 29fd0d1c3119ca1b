// A small, strict XML reader for the skin layouts: UTF-8 text, elements,
// attributes, character data, comments, CDATA, the XML declaration and a
// DOCTYPE without internal subset. Entities are the five predefined ones and
// numeric character references. Anything else is refused with the line and
// byte offset of the fault; input is never read past its given size.
// Portable; any thread (no shared state).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct XmlAttribute {
  std::string name;
  std::string value;  // entities already decoded
};

struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;  // in document order
  std::vector<XmlElement> children;
  std::string text;  // character data directly inside, concatenated
  size_t line = 0;

  // Returns the value of the named attribute (exact, case-sensitive), or
  // null when the element has none.
  const std::string* Attribute(const std::string& name) const;
};

struct XmlError {
  std::string message;
  size_t line = 0;
  size_t offset = 0;
};

// Deepest nesting accepted: layouts are a few levels deep, and the limit
// keeps hostile input from exhausting the stack.
constexpr size_t kMaxXmlDepth = 200;

// Parses a whole document into root. Returns false and fills err (when not
// null) on the first fault; root is then unspecified.
bool XmlParse(const char* data, size_t size, XmlElement* root, XmlError* err);
