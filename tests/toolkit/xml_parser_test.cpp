/*
 * Tests the XML parser on byte buffers of known length. Each good document is checked by rendering
 * its tree to one line with Dump, and each bad one by its exact refusal message and line number.
 * Tables of good and bad cases drive two loop tests. Further tests cover an embedded NUL, the
 * nesting limit on both sides of kMaxXmlDepth, and truncated or randomly corrupted input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/toolkit/xml_parser.h"

namespace {

// Renders a parsed tree as one line: name[attr=value,...](children){text}.
std::string Dump(const XmlElement& e) {
  // The name comes first, then attributes in document order inside brackets, so a reordered or
  // dropped attribute changes the line; for example <a x='1' y="2"/> gives a[x=1,y=2].
  std::string s = e.name;
  if (!e.attributes.empty()) {
    s += "[";
    for (size_t i = 0; i < e.attributes.size(); i++) {
      if (i) s += ",";
      s += e.attributes[i].name + "=" + e.attributes[i].value;
    }
    s += "]";
  }
  // Children are dumped recursively and joined by single spaces, so nesting shows as parentheses:
  // <a><b/><c n="x"><d/></c></a> gives a(b c[n=x](d)).
  if (!e.children.empty()) {
    s += "(";
    for (size_t i = 0; i < e.children.size(); i++) {
      if (i) s += " ";
      s += Dump(e.children[i]);
    }
    s += ")";
  }
  // Text is compared with space, tab, CR and LF removed. So "x &amp; y" followed by the CDATA
  // "<raw>" dumps as {x&y<raw>}, and text made only of white space adds no braces.
  std::string t;
  for (char c : e.text)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') t += c;
  if (!t.empty()) s += "{" + t + "}";
  return s;
}

struct GoodCase {
  const char* xml;
  const char* dump;
};

// The cases cover an XML declaration, a UTF-8 byte order mark, both quote styles, predefined and
// numeric entities (&#65; gives A), comments before, inside and after the root, a DOCTYPE without
// an internal subset, CDATA, and white space around the equals sign.
const GoodCase kGood[] = {
    {"<a/>", "a"},
    {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<Window size=\"10,20\"></Window>",
     "Window[size=10,20]"},
    {"\xEF\xBB\xBF<a x='1' y=\"2\"/>", "a[x=1,y=2]"},
    {"<a><b/><c n=\"x\"><d/></c></a>", "a(b c[n=x](d))"},
    {"<a t=\"&lt;&gt;&amp;&quot;&apos;\"/>", "a[t=<>&\"']"},
    {"<a t=\"&#65;&#x42;&#x4e2d;\"/>", "a[t=AB\xE4\xB8\xAD]"},
    {"<a text=\"\xE4\xB8\xAD\xE6\x96\x87\"/>", "a[text=\xE4\xB8\xAD\xE6\x96\x87]"},
    {"<!-- c --><a><!-- inner --><b/></a><!-- after -->", "a(b)"},
    {"<!DOCTYPE a><a/>", "a"},
    {"<a>x &amp; y<![CDATA[<raw>]]></a>", "a{x&y<raw>}"},
    {"<a bkimage=\"file='x.png' dest='0,0,1,1'\"/>", "a[bkimage=file='x.png' dest='0,0,1,1']"},
    {"<a\n  x = \"1\"\n/>", "a[x=1]"},
};

// Test that well-formed documents parse to the expected tree.
TEST(XmlParser, ParsesWellFormedDocuments) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.xml);
    XmlElement root;
    XmlError err;
    // The length goes in as a separate argument, so the parser is told where the input ends rather
    // than finding the terminator itself.
    ASSERT_TRUE(XmlParse(c.xml, strlen(c.xml), &root, &err)) << err.message;
    EXPECT_EQ(Dump(root), c.dump);
  }
}

struct BadCase {
  const char* xml;
  const char* message;
  size_t line;
};

const BadCase kBad[] = {
    {"", "no root element", 1},
    {"<a>", "missing end tag", 1},
    {"<a></b>", "end tag does not match the start tag", 1},
    {"<a/><b/>", "more than one root element", 1},
    {"<a x=\"1\" x=\"2\"/>", "duplicate attribute", 1},
    {"<a x=1/>", "expected a quoted attribute value", 1},
    {"<a x=\"1\"y=\"2\"/>", "expected white space before an attribute", 1},
    {"<a x=\"<\"/>", "'<' in attribute value", 1},
    {"<a x=\"&bogus;\"/>", "unknown entity", 1},
    {"<a x=\"&#0;\"/>", "character reference out of range", 1},
    {"<a x=\"&#xD800;\"/>", "character reference out of range", 1},
    {"<a x=\"&#x110000;\"/>", "character reference out of range", 1},
    {"<a x=\"& \"/>", "malformed entity reference", 1},
    {"<a>\n<!-- open\n</a>", "unterminated comment", 2},
    {"<a>\n\n<b x=\"\xC0\xAF\"/></a>", "invalid UTF-8 code point", 3},
    {"<a x=\"\xE4\xB8\"/>", "invalid UTF-8 continuation byte", 1},
    {"<a x=\"\xE4\xB8", "truncated UTF-8 sequence", 1},
    {"<a x=\"\xED\xA0\x80\"/>", "invalid UTF-8 code point", 1},
    {"text<a/>", "text outside the root element", 1},
    {"<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "DOCTYPE internal subset is not supported", 1},
    {"<1a/>", "expected a name", 1},
    {"<a><![CDATA[x</a>", "unterminated CDATA section", 1},
};

// Test that malformed documents are refused with a message and line.
TEST(XmlParser, RefusesMalformedDocuments) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.xml);
    XmlElement root;
    XmlError err;
    EXPECT_FALSE(XmlParse(c.xml, strlen(c.xml), &root, &err));
    EXPECT_EQ(err.message, c.message);
    EXPECT_EQ(err.line, c.line);
  }
}

// Test that a NUL inside the given size is refused rather than ending the text.
TEST(XmlParser, RefusesEmbeddedNul) {
  const char doc[] = "<a>\0</a>";
  XmlElement root;
  XmlError err;
  // sizeof counts the array's own terminating NUL, so subtracting one passes the eight bytes
  // through the closing tag, with the inner NUL still inside the given size.
  EXPECT_FALSE(XmlParse(doc, sizeof doc - 1, &root, &err));
  EXPECT_EQ(err.message, "NUL byte in document");
}

// Test that nesting deeper than the limit is refused instead of recursing on.
TEST(XmlParser, RefusesDeepNesting) {
  std::string deep;
  // kMaxXmlDepth + 1 nested elements must be refused while exactly kMaxXmlDepth must parse, which
  // pins the limit from both sides.
  for (size_t i = 0; i < kMaxXmlDepth + 1; i++) deep += "<a>";
  for (size_t i = 0; i < kMaxXmlDepth + 1; i++) deep += "</a>";
  XmlElement root;
  XmlError err;
  EXPECT_FALSE(XmlParse(deep.data(), deep.size(), &root, &err));
  EXPECT_EQ(err.message, "elements nested too deeply");
  std::string ok;
  for (size_t i = 0; i < kMaxXmlDepth; i++) ok += "<a>";
  for (size_t i = 0; i < kMaxXmlDepth; i++) ok += "</a>";
  EXPECT_TRUE(XmlParse(ok.data(), ok.size(), &root, &err)) << err.message;
}

// Test that every prefix of a document, and random corruptions of it, are
// parsed or refused without reading past the buffer (meaningful under ASan:
// each prefix is copied into a buffer of exactly its length).
TEST(XmlParser, TruncatedAndCorruptedInputStaysInBounds) {
  const std::string doc =
      "<?xml version=\"1.0\"?><Window size=\"100,50\" caption=\"0,0,0,20\">"
      "<Font id=\"0\" name=\"x\" size=\"12\"/><!-- c --><VerticalLayout bkcolor=\"#FF112233\">"
      "<Button name=\"b\" text=\"&lt;&#x4E2D;&gt;\"/><![CDATA[z]]></VerticalLayout></Window>";
  for (size_t cut = 0; cut < doc.size(); cut++) {
    // Copying into a vector of exactly cut bytes leaves no readable byte past the end. Every
    // proper prefix, including the empty one at cut 0, lacks the root's end tag and must be
    // refused.
    std::vector<char> part(doc.begin(), doc.begin() + cut);
    XmlElement root;
    XmlError err;
    EXPECT_FALSE(XmlParse(part.data(), part.size(), &root, &err)) << "cut at " << cut;
  }
  // The fixed seed makes the 2000 rounds repeatable. Each round overwrites three random bytes, and
  // the result is not checked; the parse only has to return.
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; round++) {
    std::vector<char> bad(doc.begin(), doc.end());
    for (int k = 0; k < 3; k++) bad[rng() % bad.size()] = static_cast<char>(rng());
    XmlElement root;
    XmlError err;
    XmlParse(bad.data(), bad.size(), &root, &err);
  }
}

}  // namespace
