// Parsers for the attribute values of the skin layouts: numbers, number
// lists (pos, padding, size), colours, booleans, image descriptions and
// attribute lists ("name=\"value\" ..."), and the inline text markup of
// labels. Portable and stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AttrRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const AttrRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// Decimal integer with optional sign and surrounding blanks.
bool ParseInt(const std::string& s, int* out);
// "true" or "false".
bool ParseBool(const std::string& s, bool* out);
// Comma-separated integers; between 1 and count values are accepted, the
// missing ones are 0. Refuses more values than count and any non-number.
bool ParseIntList(const std::string& s, int* out, int count);
bool ParseRect(const std::string& s, AttrRect* out);
// "#AARRGGBB", "0xAARRGGBB", or six digits with alpha taken as 0xFF.
bool ParseColor(const std::string& s, uint32_t* argb);

// An image attribute: a bare file name, or parts written key='value'.
struct ImageDesc {
  std::string file;
  bool has_dest = false;
  AttrRect dest;  // relative to the control's rectangle
  bool has_source = false;
  AttrRect source;  // pixels of the image file
  bool has_mask = false;
  uint32_t mask = 0;  // pixels of this colour become transparent
  AttrRect corner;    // nine-slice borders kept unscaled
  int fade = 255;     // 0..255 overall opacity
  bool hole = false;  // nine-slice without its middle
  bool xtiled = false;
  bool ytiled = false;
};
// Returns false for an empty text, a part without its quotes, an unknown
// value shape (dest with letters, fade outside 0..255) or no file.
bool ParseImageDesc(const std::string& s, ImageDesc* out);

// "name=\"value\" name2=\"value2\"": the form of default attribute lists and
// of control attribute texts. Returns false on malformed text.
bool ParseAttributeList(const std::string& s, std::vector<std::pair<std::string, std::string>>* out);

// Inline markup of labels: {b}..{/b}, {i}, {u}, {s}, {f N}..{/f} (font index),
// {c #AARRGGBB}..{/c}, {a}..{/a} or {a target}..{/a} (link), {n} (line break)
// and {{ for a literal brace. An unknown or unclosed tag is kept as text.
struct MarkupRun {
  std::wstring text;
  int font = -1;  // -1: the control's own font
  bool bold = false, italic = false, underline = false, strike = false;
  bool has_color = false;
  uint32_t color = 0;
  int link = -1;  // index into MarkupText::links, -1 when not a link
  bool line_break = false;  // a {n}; text is empty
};
struct MarkupText {
  std::vector<MarkupRun> runs;
  std::vector<std::wstring> links;  // target of each link (its text when none given)
};
MarkupText ParseMarkup(const std::wstring& s);
