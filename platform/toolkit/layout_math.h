// Placement of a container's children: stacked vertically or horizontally,
// or all in one area, with fixed sizes, flexible sizes that share what is
// left, min/max limits, per-child margins ("padding"), the gap between
// children ("childpadding") and floating children placed by "pos".
// Portable and stateless; any thread.
#pragma once

#include <climits>
#include <vector>

#include "platform/toolkit/attributes.h"

struct LayoutItem {
  bool visible = true;
  bool floating = false;
  AttrRect float_pos;  // relative to the area's top-left corner
  int fixed_width = 0;  // 0: take the space the layout gives
  int fixed_height = 0;
  int min_width = 0, max_width = INT_MAX;
  int min_height = 0, max_height = INT_MAX;
  AttrRect margin;
};

enum class LayoutKind { kStack, kVertical, kHorizontal };

struct LayoutResult {
  std::vector<AttrRect> rects;  // one per item; empty rectangles for hidden items
  int content_width = 0;        // the space the flowing children need
  int content_height = 0;
};

// area: the container's rectangle less its inset. scroll_x/scroll_y shift
// the flowing children (not the floating ones' anchor, as with a view).
LayoutResult ComputeLayout(LayoutKind kind, const AttrRect& area, int child_padding,
                           const std::vector<LayoutItem>& items, int scroll_x = 0, int scroll_y = 0);
