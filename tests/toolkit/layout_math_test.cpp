/*
 * Checks ComputeLayout against a table of cases, comparing each returned rectangle, as
 * left,top,right,bottom text, and the content size with expected values for each layout kind. A
 * second test lays out 5,000 fixed rows under a vertical scroll offset.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/toolkit/layout_math.h"

namespace {

// Joins the edges so a failure prints the whole rectangle.
std::string Str(const AttrRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A zero size leaves that axis flexible: in the cases below, such an item shares the leftover
// space along the layout and fills across it.
LayoutItem Fixed(int w, int h) {
  LayoutItem it;
  it.fixed_width = w;
  it.fixed_height = h;
  return it;
}

struct Case {
  const char* name;
  LayoutKind kind;
  AttrRect area;
  int child_padding;
  std::vector<LayoutItem> items;
  std::vector<std::string> expect;
  int content_w, content_h;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The main window's left column: four 50-pixel rows, a flexible gap, a
  // 30-pixel row and a 20-pixel margin in 180 by 530.
  {
    Case c{"vertical fixed and flexible", LayoutKind::kVertical, {0, 90, 180, 620}, 0, {}, {}, 180, 530};
    for (int i = 0; i < 4; i++) c.items.push_back(Fixed(0, 50));
    c.items.push_back(Fixed(0, 0));
    c.items.push_back(Fixed(0, 30));
    c.items.push_back(Fixed(0, 20));
    // The fixed rows take 4*50+30+20 = 250 of the 530 pixels, so the flexible one gets 280, from
    // 290 to 570.
    c.expect = {"0,90,180,140", "0,140,180,190", "0,190,180,240", "0,240,180,290",
                "0,290,180,570", "0,570,180,600", "0,600,180,620"};
    cases.push_back(c);
  }
  {
    Case c{"horizontal flexible share with rounding", LayoutKind::kHorizontal, {0, 0, 100, 10}, 0, {}, {}, 100, 10};
    c.items = {Fixed(0, 0), Fixed(0, 0), Fixed(0, 0)};
    // 100 over three gives 33, 33 and 34; the last item takes the spare pixel.
    c.expect = {"0,0,33,10", "33,0,66,10", "66,0,100,10"};
    cases.push_back(c);
  }
  {
    Case c{"childpadding and margins", LayoutKind::kHorizontal, {10, 10, 310, 50}, 28, {}, {}, 300, 40};
    LayoutItem a = Fixed(132, 43);
    LayoutItem b = Fixed(132, 0);
    b.margin = {0, 5, 0, 5};
    c.items = {a, b};
    // b starts at 142+28 = 170 and fills 40 less its 5-pixel margins, 15 to 45; a keeps its 43
    // past the area's bottom, so the content height is 43.
    c.expect = {"10,10,142,53", "170,15,302,45"};
    c.content_w = 132 + 28 + 132;
    c.content_h = 43;
    cases.push_back(c);
  }
  {
    Case c{"hidden items take no space", LayoutKind::kVertical, {0, 0, 50, 100}, 10, {}, {}, 50, 100};
    LayoutItem h = Fixed(0, 40);
    h.visible = false;
    c.items = {Fixed(0, 20), h, Fixed(0, 0)};
    // The hidden item gets an empty rectangle and no padding, so the third starts at 20+10 = 30.
    c.expect = {"0,0,50,20", "0,0,0,0", "0,30,50,100"};
    cases.push_back(c);
  }
  {
    Case c{"flexible with max gives the rest to others", LayoutKind::kVertical, {0, 0, 10, 100}, 0, {}, {}, 10, 100};
    LayoutItem capped = Fixed(0, 0);
    capped.max_height = 10;
    c.items = {capped, Fixed(0, 0)};
    c.expect = {"0,0,10,10", "0,10,10,100"};
    cases.push_back(c);
  }
  {
    Case c{"flexible with min", LayoutKind::kHorizontal, {0, 0, 100, 10}, 0, {}, {}, 100, 10};
    LayoutItem wide = Fixed(0, 0);
    wide.min_width = 80;
    c.items = {Fixed(0, 0), wide};
    // An even split would give 50 each; the minimum lifts the second to 80, leaving 20.
    c.expect = {"0,0,20,10", "20,0,100,10"};
    cases.push_back(c);
  }
  {
    Case c{"overflow keeps fixed sizes (scrolls)", LayoutKind::kVertical, {0, 0, 20, 50}, 0, {}, {}, 20, 90};
    c.items = {Fixed(0, 30), Fixed(0, 30), Fixed(0, 30)};
    c.expect = {"0,0,20,30", "0,30,20,60", "0,60,20,90"};
    cases.push_back(c);
  }
  {
    Case c{"floating child placed by pos", LayoutKind::kVertical, {100, 200, 300, 400}, 0, {}, {}, 200, 200};
    LayoutItem f;
    f.floating = true;
    f.float_pos = {10, 20, 30, 60};
    LayoutItem g;
    g.floating = true;
    g.float_pos = {5, 5, 0, 0};
    g.fixed_width = 7;
    g.fixed_height = 8;
    c.items = {f, Fixed(0, 0), g};
    // Floating positions are offsets from the area's corner (100,200); g's zero right and bottom
    // fall back to its 7 by 8 fixed size.
    c.expect = {"110,220,130,260", "100,200,300,400", "105,205,112,213"};
    cases.push_back(c);
  }
  {
    Case c{"stack puts every child in the area", LayoutKind::kStack, {0, 0, 120, 120}, 0, {}, {}, 120, 120};
    LayoutItem m = Fixed(0, 0);
    m.margin = {10, 10, 10, 10};
    c.items = {Fixed(0, 0), Fixed(20, 20), m};
    c.expect = {"0,0,120,120", "0,0,20,20", "10,10,110,110"};
    cases.push_back(c);
  }
  {
    Case c{"negative space gives zero-sized flexible items", LayoutKind::kVertical, {0, 0, 10, 20}, 5, {}, {}, 10, 35};
    c.items = {Fixed(0, 30), Fixed(0, 0)};
    // 30 fixed plus 5 padding already passes the 20-pixel area, so the flexible item starts at 35
    // with zero height.
    c.expect = {"0,0,10,30", "0,35,10,35"};
    cases.push_back(c);
  }
  return cases;
}

// Test the placement of children for each layout kind.
TEST(LayoutMath, Table) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    LayoutResult r = ComputeLayout(c.kind, c.area, c.child_padding, c.items);
    ASSERT_EQ(r.rects.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); i++) EXPECT_EQ(Str(r.rects[i]), c.expect[i]) << "item " << i;
    EXPECT_EQ(r.content_width, c.content_w);
    EXPECT_EQ(r.content_height, c.content_h);
  }
}

// Test that scrolling shifts the flowing children and that 5,000 fixed rows
// give the content height a scroll bar needs.
TEST(LayoutMath, ScrolledRows) {
  std::vector<LayoutItem> rows(5000, Fixed(0, 24));
  // The trailing 0 and 24*4000 scroll the flowing rows, bringing row 4000 to y 0.
  LayoutResult r = ComputeLayout(LayoutKind::kVertical, {0, 0, 300, 200}, 0, rows, 0, 24 * 4000);
  EXPECT_EQ(r.content_height, 5000 * 24);
  EXPECT_EQ(Str(r.rects[4000]), "0,0,300,24");
  // Row 4999 sits 999 rows lower: 999*24 = 23976.
  EXPECT_EQ(Str(r.rects[4999]), "0,23976,300,24000");
}

}  // namespace
