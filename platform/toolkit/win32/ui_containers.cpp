/*
 * Hosts child controls and optional scroll bars, lays the children out inside the inner area, and
 * scrolls them. A container's SetPos triggers RelayoutChildren, which measures each visible child,
 * asks ComputeLayout for rectangles at the current scroll offset, and lets ProcessScrollBars set
 * the bars' ranges and visibility. It repeats while the bars keep changing, then positions the
 * children. Every scroll move, whether from the wheel, a line or page step, or a drag of a bar,
 * ends in the container's SetScrollPos; that is where whole-row snapping happens before the view
 * is laid out and repainted again. The tab layout keeps one child visible through cur_sel_, and
 * the scroll bar splits its rectangle into buttons, track and thumb.
 */
#include "platform/toolkit/win32/ui_containers.h"

#include <algorithm>

#include "platform/toolkit/attributes.h"
#include "platform/toolkit/win32/ui_manager.h"
#include "platform/toolkit/win32/ui_render.h"

namespace {

// Parses through the UTF-8 form. On a parse failure it returns false and leaves out untouched, so
// attribute setters skip malformed values.
bool ToRect(const std::wstring& v, RECT* out) {
  AttrRect r;
  if (!ParseRect(WideToUtf8(v), &r)) return false;
  *out = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

// Lines scrolled per wheel notch.
constexpr int kWheelLines = 3;

}  // namespace

CContainerUI::CContainerUI() = default;

// Children are swapped out of items_ before they are deleted, so items_ no longer lists pointers
// while they are being freed. Deletion here is immediate, not deferred through the manager.
CContainerUI::~CContainerUI() {
  std::vector<CControlUI*> items;
  items.swap(items_);
  for (CControlUI* c : items) delete c;
  delete vscroll_;
  delete hscroll_;
}

// Returns this for either container name; any other name goes up the base chain.
void* CContainerUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Container") == 0 || wcscmp(name, L"IContainer") == 0) return this;
  return CControlUI::GetInterface(name);
}

// Goes through the virtual AddAt with the current count, so a subclass's AddAt also sees appends.
bool CContainerUI::Add(CControlUI* control) {
  return AddAt(control, static_cast<int>(items_.size()));
}

// The index may equal the count, which appends: with 3 children, index 3 appends and index 4
// fails. On failure the container takes no ownership, so the caller still owns the control.
bool CContainerUI::AddAt(CControlUI* control, int index) {
  if (!control || index < 0 || index > static_cast<int>(items_.size())) return false;
  items_.insert(items_.begin() + index, control);
  // Init is requested only when a manager is present to initialize against.
  control->SetManager(manager_, this, manager_ != nullptr);
  NeedUpdate();
  return true;
}

// With a manager, deletion is deferred through DelayedDelete; without one, the control is deleted
// at once.
void CContainerUI::DeleteChild(CControlUI* control) {
  if (manager_) manager_->DelayedDelete(control);
  else delete control;
}

// Only direct children are found; a control nested deeper returns false and is not deleted.
bool CContainerUI::Remove(CControlUI* control) {
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end()) return false;
  items_.erase(it);
  DeleteChild(control);
  NeedUpdate();
  return true;
}

CControlUI* CContainerUI::RemoveNoDestroy(CControlUI* control) {
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end()) return nullptr;
  items_.erase(it);
  // ForEach visits the control, its descendants and their scroll bars, so the manager forgets the
  // whole subtree before it is detached.
  if (manager_) control->ForEach([this](CControlUI* c) { manager_->ForgetControl(c); });
  control->SetManager(nullptr, nullptr, false);
  NeedUpdate();
  return control;
}

// Scroll positions go back to 0 so the emptied view starts at the top. The ranges shrink on the
// next relayout.
void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  items.swap(items_);
  for (CControlUI* c : items) DeleteChild(c);
  if (vscroll_) vscroll_->SetScrollPos(0);
  if (hscroll_) hscroll_->SetScrollPos(0);
  NeedUpdate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<size_t>(index)];
}

// Returns -1 for a control that is not a direct child.
int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void CContainerUI::SetInset(RECT rc) {
  inset_ = rc;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int n) {
  child_padding_ = n;
  NeedUpdate();
}

// A new bar starts hidden, and ProcessScrollBars shows it once content overflows. Turning a bar
// off deletes it together with its position and images. Passing the current state for a bar leaves
// that bar untouched.
void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
  if (vertical && !vscroll_) {
    vscroll_ = new CScrollBarUI(false);
    vscroll_->SetOwner(this);
    vscroll_->SetVisible(false);
    vscroll_->SetManager(manager_, this, manager_ != nullptr);
  } else if (!vertical && vscroll_) {
    delete vscroll_;
    vscroll_ = nullptr;
  }
  if (horizontal && !hscroll_) {
    hscroll_ = new CScrollBarUI(true);
    hscroll_->SetOwner(this);
    hscroll_->SetVisible(false);
    hscroll_->SetManager(manager_, this, manager_ != nullptr);
  } else if (!horizontal && hscroll_) {
    delete hscroll_;
    hscroll_ = nullptr;
  }
  NeedUpdate();
}

SIZE CContainerUI::GetScrollPos() const {
  return SIZE{hscroll_ ? hscroll_->GetScrollPos() : 0, vscroll_ ? vscroll_->GetScrollPos() : 0};
}

SIZE CContainerUI::GetScrollRange() const {
  return SIZE{hscroll_ ? hscroll_->GetScrollRange() : 0, vscroll_ ? vscroll_->GetScrollRange() : 0};
}

void CContainerUI::SetVerticalScrollUnit(int unit) {
  // A negative unit is treated as 0, which means scrolling by the pixel.
  scroll_unit_ = std::max(0, unit);
  NeedUpdate();
}

int CContainerUI::NearestScrollStep(int pos) const {
  if (scroll_unit_ <= 0 || pos <= 0) return std::max(0, pos);
  // Rounds half up to a multiple of the unit. With unit 20: pos 29 gives (29+10)/20*20 = 20, and
  // pos 30 gives 40/20*20 = 40. With no unit, a negative pos becomes 0.
  return (pos + scroll_unit_ / 2) / scroll_unit_ * scroll_unit_;
}

void CContainerUI::SetScrollPos(SIZE pos) {
  SIZE old = GetScrollPos();
  if (scroll_unit_ > 0 && pos.cy != old.cy) {
    // A wheel notch, an arrow or a row brought into view asks for less
    // than a row: it still moves one.
    int step = NearestScrollStep(pos.cy);
    // With unit 20 and old 40: a request for 45 rounds back to 40, so it moves on to 60. A request
    // for 35 also rounds to 40, so it becomes 20.
    if (step == old.cy) step = pos.cy > old.cy ? old.cy + scroll_unit_ : old.cy - scroll_unit_;
    pos.cy = step;
  }
  if (hscroll_) hscroll_->SetScrollPos(pos.cx);
  if (vscroll_) vscroll_->SetScrollPos(pos.cy);
  // Compared after the bars clamp, so a request past either end changes nothing and costs no
  // relayout or repaint.
  SIZE now = GetScrollPos();
  if (now.cx == old.cx && now.cy == old.cy) return;
  RelayoutChildren();
  Invalidate();
}

void CContainerUI::LineUp() {
  // Moves by the bar's line size (16 unless "linesize" says otherwise). With a row unit,
  // SetScrollPos still moves at least one row. Without a vertical bar, nothing happens.
  if (vscroll_) SetScrollPos({GetScrollPos().cx, GetScrollPos().cy - vscroll_->GetLineSize()});
}
void CContainerUI::LineDown() {
  if (vscroll_) SetScrollPos({GetScrollPos().cx, GetScrollPos().cy + vscroll_->GetLineSize()});
}
void CContainerUI::PageUp() {
  RECT in = InnerRect();
  // Moves by the inner height, at least 1 pixel, so even a zero-height area still moves.
  SetScrollPos({GetScrollPos().cx, GetScrollPos().cy - std::max<LONG>(1, in.bottom - in.top)});
}
void CContainerUI::PageDown() {
  RECT in = InnerRect();
  SetScrollPos({GetScrollPos().cx, GetScrollPos().cy + std::max<LONG>(1, in.bottom - in.top)});
}

void CContainerUI::EnsureVisible(CControlUI* child) {
  if (!child || !vscroll_) return;
  RECT in = InnerRect();
  RECT rc = child->GetPos();
  SIZE pos = GetScrollPos();
  if (rc.top < in.top) pos.cy -= in.top - rc.top;
  else if (rc.bottom > in.bottom) pos.cy += std::min(rc.bottom - in.bottom, rc.top - in.top);
  SetScrollPos(pos);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CControlUI::SetManager(manager, parent, init);
  // Children and both bars get this container as parent and receive the same manager and init
  // flag.
  for (CControlUI* c : items_) c->SetManager(manager, this, init);
  if (vscroll_) vscroll_->SetManager(manager, this, init);
  if (hscroll_) hscroll_->SetManager(manager, this, init);
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
}

void CContainerUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
}

RECT CContainerUI::InnerRect() const {
  // Depends on the bars' visibility from the last ProcessScrollBars. Example: pos 0..200, inset 10
  // on each side and a visible 12-pixel vertical bar give left 10 and right 190-12 = 178.
  RECT rc = {pos_.left + inset_.left, pos_.top + inset_.top, pos_.right - inset_.right, pos_.bottom - inset_.bottom};
  if (vscroll_ && vscroll_->IsVisible()) rc.right -= vscroll_->GetThickness();
  if (hscroll_ && hscroll_->IsVisible()) rc.bottom -= hscroll_->GetThickness();
  // Clamped so the size is never negative when the inset or bars exceed the control.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

void CContainerUI::SetPos(RECT rc, bool invalidate) {
  CControlUI::SetPos(rc, invalidate);
  // Every position change of a container lays its children out again.
  RelayoutChildren();
}

void CContainerUI::ProcessScrollBars(RECT inner, int content_w, int content_h) {
  // The bars sit on the edges of this rectangle, which is reduced by the inset but not by the
  // bars.
  RECT outer = {pos_.left + inset_.left, pos_.top + inset_.top, pos_.right - inset_.right, pos_.bottom - inset_.bottom};
  if (vscroll_) {
    // The vertical bar's length uses the horizontal bar's visibility from before this call, while
    // the horizontal bar sees the vertical bar's new state; RelayoutChildren repeats to settle
    // this.
    int range = std::max<int>(0, content_h - (inner.bottom - inner.top));
    // The last whole row's top must be reachable.
    if (scroll_unit_ > 0) range = (range + scroll_unit_ - 1) / scroll_unit_ * scroll_unit_;
    vscroll_->SetScrollRange(range);
    vscroll_->SetVisible(range > 0);
    int t = vscroll_->GetThickness();
    int bottom = outer.bottom - (hscroll_ && hscroll_->IsVisible() ? hscroll_->GetThickness() : 0);
    vscroll_->SetPos(RECT{outer.right - t, outer.top, outer.right, bottom}, false);
  }
  if (hscroll_) {
    int range = std::max<int>(0, content_w - (inner.right - inner.left));
    hscroll_->SetScrollRange(range);
    hscroll_->SetVisible(range > 0);
    int t = hscroll_->GetThickness();
    int right = outer.right - (vscroll_ && vscroll_->IsVisible() ? vscroll_->GetThickness() : 0);
    hscroll_->SetPos(RECT{outer.left, outer.bottom - t, right, outer.bottom}, false);
  }
}

void CContainerUI::RelayoutChildren() {
  // Scroll bars appear or go with the content; two rounds settle it (a
  // vertical bar narrows the area, which may call for the other one).
  LayoutResult r;
  for (int round = 0; round < 3; round++) {
    RECT inner = InnerRect();
    SIZE avail = {inner.right - inner.left, inner.bottom - inner.top};
    // Items of hidden children keep their defaults apart from visible = false.
    std::vector<LayoutItem> items(items_.size());
    for (size_t i = 0; i < items_.size(); i++) {
      CControlUI* c = items_[i];
      LayoutItem& it = items[i];
      it.visible = c->IsVisible();
      if (!it.visible) continue;
      // Each child estimates its size against the inner area of this round.
      SIZE sz = c->EstimateSize(avail);
      it.fixed_width = sz.cx;
      it.fixed_height = sz.cy;
      it.min_width = c->GetMinWidth();
      it.max_width = c->GetMaxWidth();
      it.min_height = c->GetMinHeight();
      it.max_height = c->GetMaxHeight();
      RECT m = c->GetPadding();
      it.margin = AttrRect{m.left, m.top, m.right, m.bottom};
      it.floating = c->IsFloat();
      RECT f = c->GetFloatPos();
      it.float_pos = AttrRect{f.left, f.top, f.right, f.bottom};
    }
    SIZE scroll = LayoutScroll();
    r = ComputeLayout(Kind(), AttrRect{inner.left, inner.top, inner.right, inner.bottom}, child_padding_, items,
                      scroll.cx, scroll.cy);
    bool v_before = vscroll_ && vscroll_->IsVisible(), h_before = hscroll_ && hscroll_->IsVisible();
    ProcessScrollBars(inner, r.content_width, r.content_height);
    bool v_after = vscroll_ && vscroll_->IsVisible(), h_after = hscroll_ && hscroll_->IsVisible();
    // The scroll offset can change within a round, because a shrunken range clamps the bar's
    // position; another round then lays out at the new offset.
    SIZE scroll_after = LayoutScroll();
    if (v_before == v_after && h_before == h_after && scroll_after.cx == scroll.cx && scroll_after.cy == scroll.cy)
      break;
  }
  // Uses the rectangles of the last round. Hidden children keep their old positions.
  for (size_t i = 0; i < items_.size() && i < r.rects.size(); i++) {
    if (!items_[i]->IsVisible()) continue;
    const AttrRect& a = r.rects[i];
    items_[i]->SetPos(RECT{a.left, a.top, a.right, a.bottom}, false);
  }
}

// Unparseable values are ignored. Each scroll bar attribute keeps the other bar's current state.
// Unknown names go to the base control.
void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  RECT rc;
  int n = 0;
  bool b = false;
  std::string v = WideToUtf8(value);
  if (name == L"inset") { if (ToRect(value, &rc)) SetInset(rc); }
  else if (name == L"childpadding") { if (ParseInt(v, &n)) SetChildPadding(n); }
  else if (name == L"mousechild") { if (ParseBool(v, &b)) SetMouseChildEnabled(b); }
  else if (name == L"vscrollbar") { if (ParseBool(v, &b)) EnableScrollBar(b, hscroll_ != nullptr); }
  else if (name == L"hscrollbar") { if (ParseBool(v, &b)) EnableScrollBar(vscroll_ != nullptr, b); }
  else CControlUI::SetAttribute(name, value);
}

CControlUI* CContainerUI::HitTest(POINT pt) {
  if (!IsVisible() || !PtInRect(&pos_, pt)) return nullptr;
  // Visible bars are tried before the children, so a bar wins wherever a child's rectangle
  // overlaps it.
  if (vscroll_ && vscroll_->IsVisible())
    if (CControlUI* c = vscroll_->HitTest(pt)) return c;
  if (hscroll_ && hscroll_->IsVisible())
    if (CControlUI* c = hscroll_->HitTest(pt)) return c;
  if (mouse_child_enabled_) {
    // Children are tried last to first, so the one painted last, on top, is hit first.
    for (size_t i = items_.size(); i-- > 0;) {
      if (CControlUI* c = items_[i]->HitTest(pt)) return c;
    }
  }
  // When nothing inside is hit and the container does not take the mouse itself, the result is
  // null.
  return mouse_enabled_ ? this : nullptr;
}

// Depth-first, the container first, then the first match in child order. Scroll bars are not
// searched.
CControlUI* CContainerUI::FindByName(const std::wstring& name) {
  if (name_ == name) return this;
  for (CControlUI* c : items_)
    if (CControlUI* f = c->FindByName(name)) return f;
  return nullptr;
}

// Pre-order, and it includes the scroll bars.
void CContainerUI::ForEach(const std::function<void(CControlUI*)>& fn) {
  fn(this);
  for (CControlUI* c : items_) c->ForEach(fn);
  if (vscroll_) vscroll_->ForEach(fn);
  if (hscroll_) hscroll_->ForEach(fn);
}

void CContainerUI::DoEvent(TEventUI& event) {
  // Handled only while the vertical bar has something to scroll; otherwise the base control gets
  // the event.
  if (event.type == UIEVENT_SCROLLWHEEL && vscroll_ && vscroll_->GetScrollRange() > 0) {
    int delta = static_cast<int>(static_cast<short>(event.wParam));
    // Wheel delta 120 gives 3 lines, which moves up by 3*16 = 48. Delta 30 gives 90/120 = 0,
    // forced to 1. Delta -30 truncates to 0 and is forced to -1.
    int lines = kWheelLines * delta / WHEEL_DELTA;
    if (lines == 0) lines = delta > 0 ? 1 : -1;
    SetScrollPos({GetScrollPos().cx, GetScrollPos().cy - lines * vscroll_->GetLineSize()});
    event.handled = true;
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::DoPaint(HDC hdc, const RECT& paint) {
  RECT area;
  if (!IntersectRect(&area, &paint, &pos_)) return;
  CControlUI::DoPaint(hdc, paint);
  int saved = SaveDC(hdc);
  RECT inner = InnerRect();
  RECT clip;
  // Ordinary children are clipped to the part of the dirty area inside the inner area, and that
  // clip is passed to them as their paint rectangle.
  if (IntersectRect(&clip, &area, &inner)) {
    IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
    for (CControlUI* c : items_) {
      if (!c->IsVisible() || c->IsFloat()) continue;
      RECT tmp;
      if (!IntersectRect(&tmp, &clip, &c->GetPos())) continue;
      c->DoPaint(hdc, clip);
      c->PaintCover(hdc, clip);
    }
  }
  // Restoring the saved DC drops the inner clip before floating children and bars are drawn.
  RestoreDC(hdc, saved);
  // Floating children may lie over the inset; they are clipped to the
  // container only.
  saved = SaveDC(hdc);
  IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
  for (CControlUI* c : items_) {
    if (!c->IsVisible() || !c->IsFloat()) continue;
    RECT tmp;
    if (!IntersectRect(&tmp, &area, &c->GetPos())) continue;
    c->DoPaint(hdc, area);
    c->PaintCover(hdc, area);
  }
  if (vscroll_ && vscroll_->IsVisible()) vscroll_->DoPaint(hdc, area);
  if (hscroll_ && hscroll_->IsVisible()) hscroll_->DoPaint(hdc, area);
  RestoreDC(hdc, saved);
}

// Answers for its own name, then defers to the container chain.
void* CVerticalLayoutUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"VerticalLayout") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void* CHorizontalLayoutUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"HorizontalLayout") == 0) return this;
  return CContainerUI::GetInterface(name);
}

// ---- Tab layout

void* CTabLayoutUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"TabLayout") == 0) return this;
  return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
  return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  // The selection shifts when a child is inserted at or before it. With 1 selected of 3 children,
  // inserting at 0 makes it 2. A pending selectedid beyond the children does not shift: pending 2
  // stays 2, and the child that arrives at index 2 is the one made visible. With no selection,
  // every added child stays hidden.
  if (cur_sel_ >= index && cur_sel_ < GetCount() - 1 && GetCount() > 1) cur_sel_++;
  control->SetVisible(index == cur_sel_);
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  // The index is read before removal, because Remove deletes the child.
  int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  if (index == cur_sel_) {
    // Reset first so SelectItem does not return early on an equal index. Removing selected index 2
    // of 3 then selects index 1, with no event.
    cur_sel_ = -1;
    if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1), false);
  } else if (index < cur_sel_) {
    cur_sel_--;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  CContainerUI::RemoveAll();
  // Otherwise the stale index would carry over to children added later.
  cur_sel_ = -1;
}

bool CTabLayoutUI::SelectItem(int index, bool send_event) {
  if (index < 0 || index >= GetCount()) return false;
  if (index == cur_sel_) return true;
  int old = cur_sel_;
  cur_sel_ = index;
  // Every child is set explicitly, so exactly one of them is visible.
  for (int i = 0; i < GetCount(); i++) GetItemAt(i)->SetVisible(i == index);
  NeedUpdate();
  // The event is sent only with a manager and send_event. The previous index in lParam may be -1.
  if (send_event && manager_) manager_->SendNotify(this, L"tabselect", static_cast<WPARAM>(index), old);
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool send_event) {
  return SelectItem(GetItemIndex(control), send_event);
}

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  if (name == L"selectedid") {
    // Negative or unparseable values are ignored.
    if (ParseInt(WideToUtf8(value), &n) && n >= 0) {
      if (n < GetCount()) SelectItem(n, false);
      else cur_sel_ = n;  // children come after the attributes
    }
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

// ---- Scroll bar

CScrollBarUI::CScrollBarUI(bool horizontal) : horizontal_(horizontal) {
  // Default thickness is 12 pixels across the bar.
  if (horizontal) fixed_height_ = 12;
  else fixed_width_ = 12;
}

void* CScrollBarUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"ScrollBar") == 0) return this;
  return CControlUI::GetInterface(name);
}

void CScrollBarUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CControlUI::SetManager(manager, parent, init);
  // The layout's Default list for scroll bars gives every bar its images.
  if (manager && !defaults_applied_) {
    defaults_applied_ = true;
    std::wstring list = manager->GetDefaultAttributeList(horizontal_ ? L"HScrollBar" : L"VScrollBar");
    if (list.empty()) list = manager->GetDefaultAttributeList(L"ScrollBar");
    if (!list.empty()) ApplyAttributeList(list);
  }
}

// Thickness is the fixed size across the bar: height when horizontal, width when vertical.
int CScrollBarUI::GetThickness() const { return horizontal_ ? fixed_height_ : fixed_width_; }

void CScrollBarUI::SetScrollRange(int range) {
  // A negative range becomes 0, and the position is pulled inside the new range without a repaint.
  range_ = std::max(0, range);
  if (scroll_pos_ > range_) scroll_pos_ = range_;
  LayoutParts();
}

void CScrollBarUI::SetScrollPos(int pos) {
  // Clamped to 0..range; an unchanged position causes no repaint.
  pos = std::max(0, std::min(pos, range_));
  if (pos == scroll_pos_) return;
  scroll_pos_ = pos;
  LayoutParts();
  Invalidate();
}

void CScrollBarUI::SetPos(RECT rc, bool invalidate) {
  CControlUI::SetPos(rc, invalidate);
  LayoutParts();
}

void CScrollBarUI::LayoutParts() {
  RECT rc = pos_;
  int t = GetThickness();
  int len = horizontal_ ? rc.right - rc.left : rc.bottom - rc.top;
  // Each button is as thick as the bar but takes at most half its length, so the buttons never
  // overlap on a short bar.
  int b1 = show_button1_ ? std::min(t, len / 2) : 0;
  int b2 = show_button2_ ? std::min(t, len / 2) : 0;
  if (horizontal_) {
    button1_ = RECT{rc.left, rc.top, rc.left + b1, rc.bottom};
    button2_ = RECT{rc.right - b2, rc.top, rc.right, rc.bottom};
  } else {
    button1_ = RECT{rc.left, rc.top, rc.right, rc.top + b1};
    button2_ = RECT{rc.left, rc.bottom - b2, rc.right, rc.bottom};
  }
  int track = std::max(0, len - b1 - b2);
  // The page is the part of the content in view: the owner's length along
  // the bar, which for a bar as long as its owner is the bar's length.
  long long page = len;
  // The thumb is proportional to the share of content in view. With len 200, thickness 12 and both
  // buttons shown, the track is 176; with range 200 the thumb is 176*200/400 = 88. 64-bit math
  // keeps the products from overflowing.
  int thumb = range_ > 0 ? static_cast<int>(track * page / (page + range_)) : track;
  thumb = std::max(std::min(track, t), thumb);
  // At pos 100: (176-88)*100/200 = 44 pixels below the first button.
  int offset = range_ > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * scroll_pos_ / range_) : 0;
  if (horizontal_) thumb_ = RECT{rc.left + b1 + offset, rc.top, rc.left + b1 + offset + thumb, rc.bottom};
  else thumb_ = RECT{rc.left, rc.top + b1 + offset, rc.right, rc.top + b1 + offset + thumb};
}

// Keeps the owner's other axis and goes through the owner's SetScrollPos, so row snapping applies.
// Without an owner it does nothing.
void CScrollBarUI::Scroll(int delta) {
  if (!owner_) return;
  SIZE pos = owner_->GetScrollPos();
  if (horizontal_) pos.cx += delta;
  else pos.cy += delta;
  owner_->SetScrollPos(pos);
}

void CScrollBarUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // The order of both tables matches the Part and State enums. Names are part plus state, for
  // example "thumbhotimage".
  static const wchar_t* kParts[kPartCount] = {L"button1", L"button2", L"thumb", L"rail", L"bk"};
  static const wchar_t* kStates[kStateCount] = {L"normalimage", L"hotimage", L"pushedimage", L"disabledimage"};
  for (int p = 0; p < kPartCount; p++) {
    for (int s = 0; s < kStateCount; s++) {
      if (name == std::wstring(kParts[p]) + kStates[s]) {
        images_[p][s] = value;
        Invalidate();
        return;
      }
    }
  }
  bool b = false;
  int n = 0;
  std::string v = WideToUtf8(value);
  if (name == L"showbutton1") { if (ParseBool(v, &b)) { show_button1_ = b; LayoutParts(); } }
  else if (name == L"showbutton2") { if (ParseBool(v, &b)) { show_button2_ = b; LayoutParts(); } }
  else if (name == L"linesize") { if (ParseInt(v, &n) && n > 0) line_size_ = n; }
  else CControlUI::SetAttribute(name, value);
}

void CScrollBarUI::DoEvent(TEventUI& event) {
  POINT pt = event.ptMouse;
  // Buttons are tested before the thumb and the thumb before the rail, so overlapping rectangles
  // resolve in that order.
  auto part_at = [&](POINT p) -> int {
    if (PtInRect(&button1_, p)) return kButton1;
    if (PtInRect(&button2_, p)) return kButton2;
    if (PtInRect(&thumb_, p)) return kThumb;
    if (PtInRect(&pos_, p)) return kRail;
    return -1;
  };
  switch (event.type) {
    case UIEVENT_BUTTONDOWN:
    // A double click acts as another press, so quick clicks each move.
    case UIEVENT_DBLCLICK: {
      if (!IsEnabled()) return;
      int part = part_at(pt);
      pressed_part_ = part;
      if (part == kButton1) Scroll(-line_size_);
      else if (part == kButton2) Scroll(line_size_);
      else if (part == kThumb) {
        drag_start_ = pt;
        drag_start_pos_ = scroll_pos_;
      } else if (part == kRail && owner_) {
        bool before = horizontal_ ? pt.x < thumb_.left : pt.y < thumb_.top;
        // A horizontal rail click moves by the owner's full width; a vertical one pages by the
        // owner's inner height.
        if (horizontal_) Scroll(before ? -(owner_->GetWidth()) : owner_->GetWidth());
        else if (before) owner_->PageUp();
        else owner_->PageDown();
      }
      Invalidate();
      return;
    }
    case UIEVENT_MOUSEMOVE:
      if (pressed_part_ == kThumb) {
        int len = horizontal_ ? pos_.right - pos_.left : pos_.bottom - pos_.top;
        int thumb = horizontal_ ? thumb_.right - thumb_.left : thumb_.bottom - thumb_.top;
        int b1 = horizontal_ ? button1_.right - button1_.left : button1_.bottom - button1_.top;
        int b2 = horizontal_ ? button2_.right - button2_.left : button2_.bottom - button2_.top;
        // The pixels the thumb can travel. With len 200, buttons of 12 and a thumb of 88, that is
        // 88.
        int track = len - b1 - b2 - thumb;
        int moved = horizontal_ ? pt.x - drag_start_.x : pt.y - drag_start_.y;
        if (track > 0) {
          // Measured from the drag start, so rounding does not add up. With range 200, moving 22
          // pixels adds 200*22/88 = 50.
          long long target = drag_start_pos_ + static_cast<long long>(moved) * range_ / track;
          SIZE pos = owner_ ? owner_->GetScrollPos() : SIZE{0, 0};
          if (horizontal_) {
            pos.cx = static_cast<int>(target);
          } else {
            // The thumb follows the pointer to the nearest whole row; a
            // small move that rounds back to where the view is moves nothing.
            const int step = owner_ ? owner_->NearestScrollStep(static_cast<int>(target)) : static_cast<int>(target);
            if (owner_ && owner_->GetVerticalScrollUnit() > 0 && step == pos.cy) return;
            pos.cy = step;
          }
          if (owner_) owner_->SetScrollPos(pos);
        }
      } else {
        int part = part_at(pt);
        if (part != hot_part_) {
          hot_part_ = part;
          Invalidate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      // Cleared wherever the button is released, which ends a drag.
      pressed_part_ = -1;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      hot_part_ = -1;
      Invalidate();
      return;
    case UIEVENT_SCROLLWHEEL:
      // The wheel over the bar scrolls the owner's content.
      if (owner_) owner_->DoEvent(event);
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CScrollBarUI::PaintPart(HDC hdc, Part part, const RECT& rc, int state) {
  // Empty rectangles, such as hidden buttons, draw nothing.
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  const std::wstring* img = &images_[part][state];
  // Falls back to the normal image; if that is empty too, nothing is drawn.
  if (img->empty()) img = &images_[part][kNormal];
  if (!img->empty()) DrawImage(hdc, *img, &rc);
}

void CScrollBarUI::DoPaint(HDC hdc, const RECT& paint) {
  RECT tmp;
  if (!IntersectRect(&tmp, &paint, &pos_)) return;
  PaintBkColor(hdc);
  auto state = [&](int part) {
    if (!IsEnabled()) return static_cast<int>(kDisabled);
    if (pressed_part_ == part) return static_cast<int>(kPushed);
    if (hot_part_ == part) return static_cast<int>(kHot);
    return static_cast<int>(kNormal);
  };
  // -2 matches neither pressed_part_ nor hot_part_, so the back is drawn normal or disabled only.
  PaintPart(hdc, kBack, pos_, state(-2));
  if (show_button1_) PaintPart(hdc, kButton1, button1_, state(kButton1));
  if (show_button2_) PaintPart(hdc, kButton2, button2_, state(kButton2));
  // The thumb and its grip are drawn only while there is something to scroll.
  if (range_ > 0) {
    PaintPart(hdc, kThumb, thumb_, state(kThumb));
    // The rail image is the grip drawn at the thumb's middle, at its own size.
    const std::wstring& rail = images_[kRail][state(kThumb)].empty() ? images_[kRail][kNormal]
                                                                     : images_[kRail][state(kThumb)];
    if (!rail.empty()) DrawImage(hdc, rail, &thumb_);
  }
}
