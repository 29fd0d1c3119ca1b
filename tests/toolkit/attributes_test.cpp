/*
 * Table-driven and direct tests of the toolkit's attribute parsers: colours, rectangles, integers,
 * booleans, image descriptions, attribute lists and inline label markup. Each table row pairs an
 * input with whether it should parse and the expected value. SCOPED_TRACE names the input in any
 * failure, and values are compared only when parsing is expected to succeed.
 */
#include <gtest/gtest.h>

#include "platform/toolkit/attributes.h"

namespace {

struct ColorCase {
  const char* text;
  bool ok;
  uint32_t argb;
};

// Accepted: a "#" or "0x" prefix with eight hex digits, alpha first, in either case, or "#" with
// six digits, which gets alpha FF (#2EC3D0 gives 0xFF2EC3D0). Surrounding spaces are trimmed.
// Refused: no prefix, seven or nine digits, non-hex digits, empty text and a bare "0x".
const ColorCase kColors[] = {
    {"#FF2EC3D0", true, 0xFF2EC3D0u}, {"0xFFC7C7C7", true, 0xFFC7C7C7u}, {"#00333333", true, 0x00333333u},
    {"#fff2f2f2", true, 0xFFF2F2F2u}, {"#2EC3D0", true, 0xFF2EC3D0u},    {" #FF000000 ", true, 0xFF000000u},
    {"FF000000", false, 0},           {"#FF00000", false, 0},            {"#FF0000000", false, 0},
    {"#GG000000", false, 0},          {"", false, 0},                    {"0x", false, 0},
};

// Test that colours in both notations parse, alpha first, and junk is refused.
TEST(Attributes, Colors) {
  for (const ColorCase& c : kColors) {
    SCOPED_TRACE(c.text);
    // v starts at a value none of the rows expect, so a successful parse that failed to write its
    // result would show.
    uint32_t v = 0x12345678;
    EXPECT_EQ(ParseColor(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.argb);
    }
  }
}

struct RectCase {
  const char* text;
  bool ok;
  AttrRect rect;
};

// Spaces around numbers and negative values are accepted, and "4,4" fills the missing two fields
// with 0. Five values, an empty field, letters, empty text and a number too large for an int are
// refused.
const RectCase kRects[] = {
    {"0,0,0,90", true, {0, 0, 0, 90}},
    {"423,17,440,27", true, {423, 17, 440, 27}},
    {" 20 , 0 ,50, 0", true, {20, 0, 50, 0}},
    {"-5,3,-1,2", true, {-5, 3, -1, 2}},
    {"4,4", true, {4, 4, 0, 0}},
    {"1,2,3,4,5", false, {}},
    {"1,,3,4", false, {}},
    {"a,b,c,d", false, {}},
    {"", false, {}},
    {"99999999999,0,0,0", false, {}},
};

// Test rectangles (pos, padding, dest): up to four integers, missing ones 0.
TEST(Attributes, Rects) {
  for (const RectCase& c : kRects) {
    SCOPED_TRACE(c.text);
    AttrRect r;
    EXPECT_EQ(ParseRect(c.text, &r), c.ok);
    if (c.ok) {
      EXPECT_EQ(r, c.rect);
    }
  }
}

// Test integers and booleans at their edges.
TEST(Attributes, IntsAndBools) {
  int v = 0;
  // The edges of int: 2147483647 and -2147483647 parse, while 2147483648 overflows and is refused,
  // as are a unit suffix and a bare minus sign.
  EXPECT_TRUE(ParseInt("2147483647", &v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_TRUE(ParseInt("-2147483647", &v));
  EXPECT_EQ(v, -2147483647);
  EXPECT_FALSE(ParseInt("2147483648", &v));
  EXPECT_FALSE(ParseInt("12px", &v));
  EXPECT_FALSE(ParseInt("-", &v));
  bool b = false;
  EXPECT_TRUE(ParseBool("true", &b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(ParseBool("false", &b));
  EXPECT_FALSE(b);
  // Only the words true and false are accepted; "yes" is refused.
  EXPECT_FALSE(ParseBool("yes", &b));
}

// Test image descriptions: bare names and every part.
TEST(Attributes, ImageDescriptions) {
  ImageDesc d;
  // A bare name with no key='value' parts becomes the file, with no dest and fade at its full
  // value of 255.
  ASSERT_TRUE(ParseImageDesc("30.png", &d));
  EXPECT_EQ(d.file, "30.png");
  EXPECT_FALSE(d.has_dest);
  EXPECT_EQ(d.fade, 255);

  ASSERT_TRUE(ParseImageDesc("file='19.png' dest='0,3,20,23' fade='250'", &d));
  EXPECT_EQ(d.file, "19.png");
  EXPECT_TRUE(d.has_dest);
  EXPECT_EQ(d.dest, (AttrRect{0, 3, 20, 23}));
  EXPECT_EQ(d.fade, 250);

  ASSERT_TRUE(ParseImageDesc("file='scrollbar.bmp' source='0,0,16,16' mask='#FFFF00FF' corner='2,3,2,3'", &d));
  EXPECT_EQ(d.file, "scrollbar.bmp");
  EXPECT_TRUE(d.has_source);
  EXPECT_EQ(d.source, (AttrRect{0, 0, 16, 16}));
  EXPECT_TRUE(d.has_mask);
  EXPECT_EQ(d.mask, 0xFFFF00FFu);
  EXPECT_EQ(d.corner, (AttrRect{2, 3, 2, 3}));

  ASSERT_TRUE(ParseImageDesc("file='ProceeForcecorol.png' corner='16,0,0,0' hole='true'", &d));
  EXPECT_EQ(d.corner, (AttrRect{16, 0, 0, 0}));
  EXPECT_TRUE(d.hole);

  // Refused in turn: empty text, no file, a malformed dest, fade above 255 or below 0, an unclosed
  // quote, an unquoted value, a colour name instead of hex, and a negative corner.
  const char* bad[] = {"",
                       "dest='0,0,1,1'",
                       "file='a.png' dest='x'",
                       "file='a.png' fade='300'",
                       "file='a.png' fade='-1'",
                       "file='a.png",
                       "file=a.png dest='1,1,1,1'",
                       "file='a.png' mask='red'",
                       "file='a.png' corner='-1,0,0,0'"};
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(ParseImageDesc(s, &d));
  }
}

// Test attribute lists as used by Default elements and attribute texts.
TEST(Attributes, AttributeLists) {
  std::vector<std::pair<std::string, std::string>> out;
  // The value inside double quotes is kept verbatim, including its single quotes and trailing
  // space.
  ASSERT_TRUE(ParseAttributeList("bkimage=\"file='34.png' dest='0,10,20,30' \" ", &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, "bkimage");
  EXPECT_EQ(out[0].second, "file='34.png' dest='0,10,20,30' ");
  ASSERT_TRUE(ParseAttributeList("align=\"left\" textcolor=\"#FF000000\"", &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].second, "#FF000000");
  // Whitespace alone is a valid empty list. An unquoted value, an unclosed quote and a missing
  // name are refused.
  ASSERT_TRUE(ParseAttributeList("   ", &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ParseAttributeList("align=left", &out));
  EXPECT_FALSE(ParseAttributeList("align=\"left", &out));
  EXPECT_FALSE(ParseAttributeList("=\"x\"", &out));
}

// Test the inline markup of labels, including the link form of the about page.
TEST(Attributes, Markup) {
  // The nested tags give one run that carries underline, font 1 and link 0. A bare {a} takes its
  // link target from the run's text.
  MarkupText m = ParseMarkup(L"{u}{a}{f 1}www.example.com{/f}{/a}{/u}");
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].text, L"www.example.com");
  EXPECT_TRUE(m.runs[0].underline);
  EXPECT_EQ(m.runs[0].font, 1);
  EXPECT_EQ(m.runs[0].link, 0);
  ASSERT_EQ(m.links.size(), 1u);
  EXPECT_EQ(m.links[0], L"www.example.com");

  // A new run starts at each change of style. {n} is a run of its own marked line_break, "{{"
  // gives a literal "{", and the unknown tag {zz} stays as text.
  m = ParseMarkup(L"a{b}b{/b}{n}{c #FFFF0000}c{/c}{a http://x}d{/a}{{e{zz}");
  ASSERT_EQ(m.runs.size(), 6u);
  EXPECT_EQ(m.runs[0].text, L"a");
  EXPECT_FALSE(m.runs[0].bold);
  EXPECT_EQ(m.runs[1].text, L"b");
  EXPECT_TRUE(m.runs[1].bold);
  EXPECT_TRUE(m.runs[2].line_break);
  EXPECT_TRUE(m.runs[3].has_color);
  EXPECT_EQ(m.runs[3].color, 0xFFFF0000u);
  EXPECT_EQ(m.runs[4].text, L"d");
  EXPECT_EQ(m.runs[4].link, 0);
  EXPECT_EQ(m.links[0], L"http://x");
  EXPECT_EQ(m.runs[5].text, L"{e{zz}");  // unknown tag stays text

  // An unclosed {b} applies to the rest of the text, and the malformed {f x} stays literal text.
  m = ParseMarkup(L"{b}unclosed {f x}z");
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].text, L"unclosed {f x}z");
  EXPECT_TRUE(m.runs[0].bold);
  // Closing tags with no matching opening tag are dropped, and a trailing lone "{" is kept as
  // text.
  m = ParseMarkup(L"{/b}{/a}x{");
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].text, L"x{");
}

}  // namespace
