/*
 * Computes the rectangles of a container's children. ComputeLayout first places floating children
 * at their offset from the area's corner, unaffected by scrolling. The flowing children either
 * each fill the area less their margins (stack), or sit in a row or column: margins and gaps are
 * subtracted along the axis, MainLengths splits what is left, and a cursor walks the items to
 * place them. The content size reports the extent the flowing children occupy.
 */
#include "platform/toolkit/layout_math.h"

#include <algorithm>

namespace {

// When the limits cross, lo wins: Clamp(5, 10, 3) gives 10.
int Clamp(int v, int lo, int hi) {
  if (hi < lo) hi = lo;
  return std::max(lo, std::min(v, hi));
}

// Lengths along the stacking axis: fixed ones as given (within limits),
// flexible ones share what is left equally, again within their limits. An
// item that hits a limit keeps it, and the rest is shared again among the
// others, so the flexible items fill the area whenever their limits allow.
std::vector<int> MainLengths(int available, const std::vector<int>& fixed, const std::vector<int>& lo,
                             const std::vector<int>& hi) {
  // Example: available 300, fixed {100,0,0}, max {INT_MAX,50,INT_MAX}. The first item takes 100;
  // the share of 200 is 100 each, over item 1's max, so it settles at 50; the next pass gives item
  // 2 all 150: {100,50,150}.
  size_t n = fixed.size();
  std::vector<int> len(n, 0);
  std::vector<bool> settled(n, false);
  long long used = 0;
  for (size_t i = 0; i < n; i++) {
    // A fixed length of 0 or less makes the item flexible.
    if (fixed[i] > 0) {
      len[i] = Clamp(fixed[i], lo[i], hi[i]);
      settled[i] = true;
      used += len[i];
    }
  }
  for (;;) {
    int flex = 0;
    for (size_t i = 0; i < n; i++)
      if (!settled[i]) flex++;
    if (flex == 0) break;
    // Once the fixed items overrun the space, the flexible ones get 0 or their minimum.
    long long left = std::max<long long>(0, available - used);
    int share = static_cast<int>(left / flex);
    int extra = static_cast<int>(left % flex);
    bool changed = false;
    for (size_t i = 0; i < n; i++) {
      if (settled[i]) continue;
      // Each pass either settles at least one item at a limit and restarts, or ends the loop, so
      // there are at most n passes.
      if (share < lo[i] || share > hi[i]) {
        len[i] = Clamp(share, lo[i], hi[i]);
        settled[i] = true;
        used += len[i];
        changed = true;
      }
    }
    if (changed) continue;
    // The rounding remainder goes to the last flexible items, one pixel each.
    int k = 0;
    for (size_t i = 0; i < n; i++) {
      if (settled[i]) continue;
      // With 10 left over 3 items the share is 3 and extra 1, so only k=2 gets the pixel: {3,3,4}.
      len[i] = share + (k >= flex - extra ? 1 : 0);
      k++;
    }
    break;
  }
  return len;
}

}  // namespace

LayoutResult ComputeLayout(LayoutKind kind, const AttrRect& area, int child_padding,
                           const std::vector<LayoutItem>& items, int scroll_x, int scroll_y) {
  LayoutResult r;
  r.rects.resize(items.size());
  int area_w = std::max(0, area.right - area.left);
  int area_h = std::max(0, area.bottom - area.top);

  std::vector<size_t> flow;
  for (size_t i = 0; i < items.size(); i++) {
    const LayoutItem& it = items[i];
    if (!it.visible) continue;
    if (it.floating) {
      const AttrRect& p = it.float_pos;
      // A floating child's size comes from pos when positive, otherwise from its fixed size, which
      // may be 0.
      int w = p.right - p.left > 0 ? p.right - p.left : it.fixed_width;
      int h = p.bottom - p.top > 0 ? p.bottom - p.top : it.fixed_height;
      r.rects[i] = AttrRect{area.left + p.left, area.top + p.top, area.left + p.left + w, area.top + p.top + h};
      continue;
    }
    flow.push_back(i);
  }

  // In a stack every flowing child starts at the area corner plus its own margin, so children
  // overlap.
  if (kind == LayoutKind::kStack) {
    for (size_t i : flow) {
      const LayoutItem& it = items[i];
      int w = it.fixed_width > 0 ? it.fixed_width : area_w - it.margin.left - it.margin.right;
      int h = it.fixed_height > 0 ? it.fixed_height : area_h - it.margin.top - it.margin.bottom;
      w = Clamp(w, it.min_width, it.max_width);
      h = Clamp(h, it.min_height, it.max_height);
      int x = area.left + it.margin.left - scroll_x;
      int y = area.top + it.margin.top - scroll_y;
      r.rects[i] = AttrRect{x, y, x + std::max(0, w), y + std::max(0, h)};
      r.content_width = std::max(r.content_width, it.margin.left + w + it.margin.right);
      r.content_height = std::max(r.content_height, it.margin.top + h + it.margin.bottom);
    }
    return r;
  }

  bool vertical = kind == LayoutKind::kVertical;
  int along = vertical ? area_h : area_w;
  int across = vertical ? area_w : area_h;
  // Example: three children with margins totalling 2 each along the axis and childpadding 5 give 6
  // + 10 = 16, so an axis of 200 leaves 184 to share.
  long long overhead = 0;
  std::vector<int> fixed, lo, hi;
  for (size_t k = 0; k < flow.size(); k++) {
    const LayoutItem& it = items[flow[k]];
    overhead += vertical ? it.margin.top + it.margin.bottom : it.margin.left + it.margin.right;
    if (k > 0) overhead += child_padding;
    fixed.push_back(vertical ? it.fixed_height : it.fixed_width);
    lo.push_back(vertical ? it.min_height : it.min_width);
    hi.push_back(vertical ? it.max_height : it.max_width);
  }
  int available = static_cast<int>(std::max<long long>(0, along - overhead));
  std::vector<int> len = MainLengths(available, fixed, lo, hi);

  long long cursor = 0;
  for (size_t k = 0; k < flow.size(); k++) {
    const LayoutItem& it = items[flow[k]];
    if (k > 0) cursor += child_padding;
    int m_before = vertical ? it.margin.top : it.margin.left;
    int m_after = vertical ? it.margin.bottom : it.margin.right;
    int c_before = vertical ? it.margin.left : it.margin.top;
    int c_after = vertical ? it.margin.right : it.margin.bottom;
    int cross_fixed = vertical ? it.fixed_width : it.fixed_height;
    // Across the axis a child fills the area less its cross margins unless it has a fixed size
    // there.
    int cross = cross_fixed > 0 ? cross_fixed : across - c_before - c_after;
    cross = vertical ? Clamp(cross, it.min_width, it.max_width) : Clamp(cross, it.min_height, it.max_height);
    cross = std::max(0, cross);
    cursor += m_before;
    // The cursor is kept in long long and capped at INT_MAX/2 before narrowing to int.
    int a0 = static_cast<int>(std::min<long long>(cursor, INT_MAX / 2));
    int a1 = a0 + len[k];
    cursor += len[k] + m_after;
    if (vertical) {
      int x = area.left + c_before - scroll_x;
      r.rects[flow[k]] = AttrRect{x, area.top + a0 - scroll_y, x + cross, area.top + a1 - scroll_y};
      r.content_width = std::max(r.content_width, c_before + cross + c_after);
    } else {
      int y = area.top + c_before - scroll_y;
      r.rects[flow[k]] = AttrRect{area.left + a0 - scroll_x, y, area.left + a1 - scroll_x, y + cross};
      r.content_height = std::max(r.content_height, c_before + cross + c_after);
    }
  }
  // Along the axis the content is the sum of all margins, gaps and lengths; across it, the widest
  // child with its margins.
  int total = static_cast<int>(std::min<long long>(cursor, INT_MAX / 2));
  if (vertical) r.content_height = total;
  else r.content_width = total;
  return r;
}
