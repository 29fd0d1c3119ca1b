#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/windows/shadow_bitmap.h"

namespace {

// A zero-filled shadow bitmap with guard words on both sides, so a write
// outside the bitmap shows up even without a sanitizer.
struct GuardedBitmap {
  static constexpr size_t kGuard = 4096;
  static constexpr uint32_t kGuardWord = 0xDEADBEEF;
  int width, height;
  std::vector<uint32_t> words;

  GuardedBitmap(int w, int h)
      : width(w), height(h),
        words(2 * kGuard + static_cast<size_t>(std::max(w, 0)) * std::max(h, 0), kGuardWord) {
    std::fill(words.begin() + kGuard, words.end() - kGuard, 0u);
  }
  uint32_t* pixels() { return words.data() + kGuard; }
  // Shadow row i is memory line height - 1 - i (a bottom-up DIB).
  uint32_t at(int x, int row) const {
    return words[kGuard + static_cast<size_t>(height - 1 - row) * width + x];
  }
  int alpha(int x, int row) const { return static_cast<int>(at(x, row) >> 24); }
  bool guards_intact() const {
    for (size_t i = 0; i < kGuard; i++) {
      if (words[i] != kGuardWord || words[words.size() - 1 - i] != kGuardWord) return false;
    }
    return true;
  }
};

GuardedBitmap RenderFor(int host_w, int host_h, const ShadowStyle& style,
                        std::vector<ShadowSpan> spans = {}) {
  const ShadowStyle c = ClampShadowStyle(style);
  if (spans.empty()) spans = RectangleSpans(host_w, host_h);
  GuardedBitmap bmp(ShadowExtent(host_w, c), ShadowExtent(host_h, c));
  RenderShadowBitmap(bmp.pixels(), bmp.width, bmp.height, spans.data(), host_w, host_h, style);
  return bmp;
}

// Test that the program's style on a 1000 x 620 host gives a 1016 x 636
// shadow, transparent under the host, fading from the host's edge out to
// the border as the kernel prescribes: alpha floor((1 - d/11) * 128) at
// distance d from the outline stamped two pixels inside the margin.
TEST(ShadowBitmap, ProgramStyleOnMainWindow) {
  const ShadowStyle style = ProgramShadowStyle();
  GuardedBitmap bmp = RenderFor(1000, 620, style);
  ASSERT_EQ(bmp.width, 1016);
  ASSERT_EQ(bmp.height, 636);
  EXPECT_TRUE(bmp.guards_intact());

  // Under the host: nothing.
  for (int row = 8; row < 628; row += 7) {
    for (int x = 8; x < 1008; x += 3) {
      ASSERT_EQ(bmp.at(x, row), 0u) << "x " << x << " row " << row;
    }
  }

  struct Sample {
    int x, row, alpha;
    const char* where;
  } const samples[] = {
      {7, 318, 93, "left, next to the host"},
      {0, 318, 11, "left border"},
      {1008, 318, 93, "right, next to the host"},
      {1015, 318, 11, "right border"},
      {500, 7, 93, "top, next to the host"},
      {500, 0, 11, "top border"},
      {500, 628, 93, "bottom, next to the host"},
      {500, 635, 11, "bottom border"},
      {0, 0, 0, "corner beyond the kernel"},
      {4, 318, 58, "left, half way"},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.where);
    EXPECT_EQ(bmp.alpha(s.x, s.row), s.alpha);
  }
  // Colour 0x808080 premultiplied by alpha 93: 128 * 93 / 255 = 46.
  EXPECT_EQ(bmp.at(7, 318), 0x5D2E2E2Eu);

  // Nowhere darker than the style's darkness, and fading outward.
  uint32_t darkest = 0;
  for (size_t i = GuardedBitmap::kGuard; i + GuardedBitmap::kGuard < bmp.words.size(); i++) {
    darkest = std::max(darkest, bmp.words[i] >> 24);
  }
  EXPECT_LE(darkest, 128u);
  for (int x = 1; x < 8; x++) EXPECT_GE(bmp.alpha(x, 318), bmp.alpha(x - 1, 318)) << x;
}

// Test that margins, edges and offsets outside their ranges are clamped.
TEST(ShadowBitmap, StyleIsClamped) {
  struct Case {
    ShadowStyle in;
    int size, sharpness, darkness, ox, oy;
  };
  auto style = [](int size, int sharp, int dark, int ox, int oy) {
    ShadowStyle s;
    s.size = size;
    s.sharpness = sharp;
    s.darkness = dark;
    s.offset_x = ox;
    s.offset_y = oy;
    return s;
  };
  const Case cases[] = {
      {style(8, 10, 128, 0, 0), 8, 10, 128, 0, 0},
      {style(-5, 10, 128, 0, 0), 0, 10, 128, 0, 0},
      {style(127, 255, 300, 100, -100), kMaxShadowSize, kMaxShadowSharpness, 255,
       kMaxShadowOffset, -kMaxShadowOffset},
      {style(-128, -1, -7, -128, 127), 0, 0, 0, -kMaxShadowOffset, kMaxShadowOffset},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    SCOPED_TRACE(i);
    const ShadowStyle c = ClampShadowStyle(cases[i].in);
    EXPECT_EQ(c.size, cases[i].size);
    EXPECT_EQ(c.sharpness, cases[i].sharpness);
    EXPECT_EQ(c.darkness, cases[i].darkness);
    EXPECT_EQ(c.offset_x, cases[i].ox);
    EXPECT_EQ(c.offset_y, cases[i].oy);
  }
}

// Test that no style and no mismatch between the host and the bitmap makes
// the renderer write outside the bitmap (checked by guards and ASan).
TEST(ShadowBitmap, NeverWritesOutsideTheBitmap) {
  struct Case {
    int host_w, host_h, bmp_w, bmp_h, size, sharp, ox, oy;
  } const cases[] = {
      {100, 60, 116, 76, 8, 10, 0, 0},      // the program's style
      {100, 60, 116, 76, -20, 10, 0, 0},    // negative margin: clamped to 0
      {100, 60, 116, 76, 120, 200, 0, 0},   // oversized margin and edge
      {100, 60, 116, 76, 8, 10, 120, -120}, // offsets far outside
      {100, 60, 10, 10, 8, 10, 0, 0},       // bitmap smaller than the host
      {100, 60, 300, 5, 8, 10, 5, 5},       // wide and flat bitmap
      {3, 2, 19, 18, 8, 10, 5, 5},          // host smaller than the kernel
      {1, 1, 1, 1, 0, 0, 0, 0},
      {50, 50, 0, 0, 8, 10, 0, 0},          // no bitmap at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host_w << "x" << c.host_h << " into " << c.bmp_w << "x"
                                    << c.bmp_h << " size " << c.size << " sharp " << c.sharp
                                    << " offset " << c.ox << "," << c.oy);
    ShadowStyle style = ProgramShadowStyle();
    style.size = c.size;
    style.sharpness = c.sharp;
    style.offset_x = c.ox;
    style.offset_y = c.oy;
    std::vector<ShadowSpan> spans = RectangleSpans(c.host_w, c.host_h);
    GuardedBitmap bmp(c.bmp_w, c.bmp_h);
    RenderShadowBitmap(bmp.pixels(), c.bmp_w, c.bmp_h, spans.data(), c.host_w, c.host_h, style);
    EXPECT_TRUE(bmp.guards_intact());
  }
  // Spans that claim columns far outside the host are kept inside too.
  std::vector<ShadowSpan> wild = {{-500, 900}, {40, 20}, {0, 100000}, {-3, -1}};
  GuardedBitmap bmp(36, 24);
  RenderShadowBitmap(bmp.pixels(), 36, 24, wild.data(), 20, 4, ProgramShadowStyle());
  EXPECT_TRUE(bmp.guards_intact());
}

// Test that a non-rectangular host gets a shadow that follows its outline
// row by row: transparent exactly over the host's columns of each row and
// dark just left of them.
TEST(ShadowBitmap, FollowsARegionRowByRow) {
  const int w = 120, h = 80;
  std::vector<ShadowSpan> spans(h);
  for (int y = 0; y < h; y++) spans[y] = ShadowSpan{y / 2, w - y / 4};  // slanted sides
  const ShadowStyle style = ProgramShadowStyle();
  GuardedBitmap bmp = RenderFor(w, h, style, spans);
  EXPECT_TRUE(bmp.guards_intact());
  const int s = style.size;
  for (int y = 4; y < h - 4; y += 5) {
    SCOPED_TRACE(testing::Message() << "host row " << y);
    const int row = y + s;
    for (int x = spans[y].left; x < spans[y].right; x++) ASSERT_EQ(bmp.at(x + s, row), 0u) << x;
    EXPECT_GT(bmp.alpha(spans[y].left + s - 1, row), 60);
    EXPECT_GT(bmp.alpha(spans[y].right + s, row), 60);
  }
}

// Test that an offset shadow is cut out where the host lies, not where the
// shadow's own rectangle lies, and shows below and right of the host.
TEST(ShadowBitmap, OffsetShadowIsCutOutUnderTheHost) {
  ShadowStyle style = ProgramShadowStyle();
  style.offset_x = 5;
  style.offset_y = 5;
  const int w = 200, h = 100;
  GuardedBitmap bmp = RenderFor(w, h, style);
  EXPECT_TRUE(bmp.guards_intact());
  // The shadow window sits at host + offset - size, so host pixel (x, y) is
  // shadow pixel (x + size - ox, y + size - oy).
  const int sx = style.size - style.offset_x, sy = style.size - style.offset_y;
  for (int y = 0; y < h; y += 9) {
    for (int x = 0; x < w; x += 7) ASSERT_EQ(bmp.at(x + sx, y + sy), 0u) << x << "," << y;
  }
  EXPECT_GT(bmp.alpha(w + sx + 2, h / 2 + sy), 60);  // right of the host
  EXPECT_GT(bmp.alpha(w / 2 + sx, h + sy + 2), 60);  // below the host
}

// Test the spans taken from a window region's rectangles.
TEST(ShadowBitmap, SpansFromRegionRectangles) {
  const ShadowRect rects[] = {
      {2, 0, 8, 1},    // row 0: 2..8
      {0, 1, 10, 3},   // rows 1-2: full width
      {6, 2, 14, 3},   // row 2 widens past the host: clipped to 10
      {-4, 3, 3, 4},   // row 3: starts left of the host
  };
  const std::vector<ShadowSpan> spans = SpansFromRects(rects, 4, 10, 5);
  ASSERT_EQ(spans.size(), 5u);
  const ShadowSpan expect[] = {{2, 8}, {0, 10}, {0, 10}, {0, 3}, {10, 0}};
  for (int y = 0; y < 5; y++) {
    SCOPED_TRACE(y);
    EXPECT_EQ(spans[y].left, expect[y].left);
    EXPECT_EQ(spans[y].right, expect[y].right);
  }
}

}  // namespace
