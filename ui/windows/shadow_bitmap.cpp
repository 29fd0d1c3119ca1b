#include "ui/windows/shadow_bitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sentinel for an empty row of the shadow's span table: its left lies past
// any right, so erosion empties its neighbours too.
constexpr ShadowSpan kEmptyRow = {INT_MAX / 4, INT_MIN / 4};

bool IsEmpty(const ShadowSpan& s) { return s.left >= s.right; }

// Pixel (x, row) of the bottom-up bitmap, or null outside it.
uint32_t* PixelAt(uint32_t* pixels, int width, int height, int x, int row) {
  if (x < 0 || x >= width || row < 0 || row >= height) return nullptr;
  return pixels + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width) + x;
}

// Writes value over columns [from, to) of a shadow row, clipped to the bitmap.
void FillRun(uint32_t* pixels, int width, int height, int row, int from, int to, uint32_t value) {
  if (row < 0 || row >= height) return;
  from = std::max(from, 0);
  to = std::min(to, width);
  if (from >= to) return;
  uint32_t* line = pixels + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width);
  std::fill(line + from, line + to, value);
}

}  // namespace

ShadowStyle ProgramShadowStyle() {
  ShadowStyle s;
  s.size = 8;
  s.sharpness = 10;
  s.darkness = 128;
  s.offset_x = 0;
  s.offset_y = 0;
  s.color = 0x808080;
  return s;
}

ShadowStyle ClampShadowStyle(const ShadowStyle& style) {
  ShadowStyle s = style;
  s.size = Clamp(s.size, 0, kMaxShadowSize);
  s.sharpness = Clamp(s.sharpness, 0, kMaxShadowSharpness);
  s.darkness = Clamp(s.darkness, 0, 255);
  s.offset_x = Clamp(s.offset_x, -kMaxShadowOffset, kMaxShadowOffset);
  s.offset_y = Clamp(s.offset_y, -kMaxShadowOffset, kMaxShadowOffset);
  s.color &= 0x00FFFFFF;
  return s;
}

std::vector<ShadowSpan> RectangleSpans(int w, int h) {
  if (w <= 0 || h <= 0) return {};
  return std::vector<ShadowSpan>(static_cast<size_t>(h), ShadowSpan{0, w});
}

std::vector<ShadowSpan> SpansFromRects(const ShadowRect* rects, size_t count, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  std::vector<ShadowSpan> spans(static_cast<size_t>(h), ShadowSpan{w, 0});
  for (size_t n = 0; n < count; n++) {
    const ShadowRect& r = rects[n];
    const int left = std::max(r.left, 0), right = std::min(r.right, w);
    if (left >= right) continue;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, h); y++) {
      spans[y].left = std::min(spans[y].left, left);
      spans[y].right = std::max(spans[y].right, right);
    }
  }
  return spans;
}

uint32_t ShadowPixel(const ShadowStyle& style, int alpha) {
  const uint32_t a = static_cast<uint32_t>(Clamp(alpha, 0, 255));
  const uint32_t red = style.color & 0xFF;
  const uint32_t green = (style.color >> 8) & 0xFF;
  const uint32_t blue = (style.color >> 16) & 0xFF;
  return a << 24 | (red * a / 255) << 16 | (green * a / 255) << 8 | (blue * a / 255);
}

void RenderShadowBitmap(uint32_t* pixels, int width, int height,
                        const ShadowSpan* host_spans, int host_w, int host_h,
                        const ShadowStyle& raw_style) {
  if (!pixels || width <= 0 || height <= 0 || host_w <= 0 || host_h <= 0 || !host_spans) return;
  const ShadowStyle style = ClampShadowStyle(raw_style);
  const int s = style.size, k = style.sharpness, d = style.darkness;
  const int ox = style.offset_x, oy = style.offset_y;

  // Span table: entry j is shadow row j - 1, entries 0 and last are empty
  // sentinels; host row y lands on shadow row y + s, shifted right by s.
  const int rows = std::max(host_h, height) + 2;
  std::vector<ShadowSpan> table(static_cast<size_t>(rows), kEmptyRow);
  for (int y = 0; y < host_h; y++) {
    const int j = y + s + 1;
    if (j <= 0 || j >= rows - 1) continue;
    const ShadowSpan& hs = host_spans[y];
    if (IsEmpty(hs)) continue;
    table[j] = ShadowSpan{hs.left + s, hs.right + s};
  }

  // Erode the shape by the part of the soft edge that the margin cannot
  // hold, so the fade ends at the bitmap's border.
  std::vector<ShadowSpan> next(table.size(), kEmptyRow);
  for (int pass = 0; pass < k - s; pass++) {
    for (int j = 1; j < rows - 1; j++) {
      const ShadowSpan &a = table[j - 1], &b = table[j], &c = table[j + 1];
      const int left = std::max({a.left, b.left, c.left});
      const int right = std::min({a.right, b.right, c.right});
      next[j] = (left >= right) ? kEmptyRow : ShadowSpan{left + 1, right - 1};
    }
    table.swap(next);
  }

  // Blur kernel: full darkness inside radius Q, fading linearly to 0 over
  // the soft edge out to radius R.
  const int R = std::max(s, k);
  const int Q = std::max(s - k, 0);
  const int side = 2 * R + 1;
  std::vector<uint32_t> kernel(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (int dy = -R; dy <= R; dy++) {
    for (int dx = -R; dx <= R; dx++) {
      const double delta = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      int a = 0;
      if (delta < Q) {
        a = d;
      } else if (delta <= R) {
        a = static_cast<int>(std::floor((1.0 - (delta - Q) / (k + 1)) * d));
      }
      kernel[static_cast<size_t>(dy + R) * side + (dx + R)] = ShadowPixel(style, a);
    }
  }

  // Keeps the darker of the old pixel and the kernel word: the alpha byte
  // is the top byte, so an unsigned compare decides by alpha.
  auto stamp = [&](int cx, int cy) {
    for (int dy = -R; dy <= R; dy++) {
      const int row = cy + dy;
      if (row < 0 || row >= height) continue;
      for (int dx = -R; dx <= R; dx++) {
        uint32_t* p = PixelAt(pixels, width, height, cx + dx, row);
        if (!p) continue;
        const uint32_t kw = kernel[static_cast<size_t>(dy + R) * side + (dx + R)];
        if (kw > *p) *p = kw;
      }
    }
  };

  // Soft edge: stamp the kernel along the eroded outline only, the runs of
  // each row that its neighbours above and below do not cover.
  for (int i = R; i <= height - R - 1; i++) {
    const ShadowSpan& cur = table[i + 1];
    if (IsEmpty(cur)) continue;
    const ShadowSpan& above = table[i];
    const ShadowSpan& below = table[i + 2];
    const int run1_end = std::min(std::max(above.left, below.left) + 1, cur.right);
    int x = cur.left;
    for (; x < run1_end; x++) stamp(x, i);
    for (x = std::max(x, std::min(above.right, below.right) - 1); x < cur.right; x++) stamp(x, i);
  }

  // Core and cut-out: fill the eroded shape at full darkness, and clear the
  // columns the host itself covers so the shadow is never seen through it.
  const uint32_t core = ShadowPixel(style, d);
  const int first = std::min(R, std::max(s - oy, 0));
  const int last = std::max(height - R, std::min(host_h + s - oy, height));
  for (int i = std::max(first, 0); i < last && i < height; i++) {
    const ShadowSpan& span = table[i + 1];
    const int r = i - s + oy;
    if (r < 0 || r >= host_h) {
      if (!IsEmpty(span)) FillRun(pixels, width, height, i, span.left, span.right, core);
      continue;
    }
    const ShadowSpan& host = host_spans[r];
    const int hl = host.left + s - ox, hr = host.right + s - ox;
    if (!IsEmpty(span)) FillRun(pixels, width, height, i, span.left, std::min(hl, span.right), core);
    FillRun(pixels, width, height, i, std::max(hl, 0), std::min(hr, width), 0);
    if (!IsEmpty(span)) FillRun(pixels, width, height, i, std::max(hr, span.left), span.right, core);
  }
}
