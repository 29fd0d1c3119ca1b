// The drop shadow's bitmap: a soft grey halo computed from the host
// window's shape, transparent wherever the host itself lies. Portable
// maths, no Win32: the shadow window (wnd_shadow.h) feeds it the host's
// row spans and hands the pixels to the layered window. Pure functions,
// callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Limits of the style: a larger margin or soft edge would only cost time
// (the kernel is stamped (2R+1)^2 times per edge pixel) and look worse.
constexpr int kMaxShadowSize = 32;
constexpr int kMaxShadowSharpness = 32;
constexpr int kMaxShadowOffset = 32;

struct ShadowStyle {
  int size = 8;          // margin beyond the host on each side, pixels
  int sharpness = 5;     // width of the soft edge, pixels
  int darkness = 150;    // alpha of the shadow's core, 0..255
  int offset_x = 5;      // shift of the shadow relative to the host
  int offset_y = 5;
  uint32_t color = 0;    // COLORREF, 0x00BBGGRR
};

// The style the program draws every shadow with.
ShadowStyle ProgramShadowStyle();

// Returns the style with every field in its range: the margin in
// [0, kMaxShadowSize] (a negative margin would make the shadow smaller than
// the host and its rows fall outside the bitmap), sharpness in
// [0, kMaxShadowSharpness], darkness in [0, 255], offsets in
// [-kMaxShadowOffset, kMaxShadowOffset].
ShadowStyle ClampShadowStyle(const ShadowStyle& style);

// One host row: the columns [left, right) that lie in the host's shape.
// A row with left >= right is empty.
struct ShadowSpan {
  int left;
  int right;
};

// Spans of a plain rectangular host of w by h pixels.
std::vector<ShadowSpan> RectangleSpans(int w, int h);

// Spans from a set of rectangles in host coordinates (a window region's
// rectangles): per row the first and one past the last covered column,
// clipped to [0, w) x [0, h).
struct ShadowRect {
  int left, top, right, bottom;
};
std::vector<ShadowSpan> SpansFromRects(const ShadowRect* rects, size_t count, int w, int h);

// Size of the shadow bitmap for a host of host_w by host_h under a clamped
// style: each side grows by the margin. Zero or less means no bitmap.
inline int ShadowExtent(int host_extent, const ShadowStyle& clamped) {
  return host_extent + 2 * clamped.size;
}

// The word a kernel pixel of alpha a gets: a << 24 | premultiplied colour.
uint32_t ShadowPixel(const ShadowStyle& style, int alpha);

// Renders the shadow into pixels, width * height words of 0xAARRGGBB with
// premultiplied colour, bottom-up (shadow row i is memory line
// height - 1 - i), which the caller has zero-filled. host_spans holds
// host_h rows for a host host_w wide. The style is clamped first. Nothing
// is written outside the bitmap, whatever the sizes passed.
void RenderShadowBitmap(uint32_t* pixels, int width, int height,
                        const ShadowSpan* host_spans, int host_w, int host_h,
                        const ShadowStyle& style);
