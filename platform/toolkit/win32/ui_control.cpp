/*
 * Implements the base control that every skinned widget shares. Each setter stores a property and
 * then does one of two things: it repaints only the control's rectangle through Invalidate, or,
 * when size or placement may change, it asks the layout to rerun through NeedParentUpdate. Layout
 * attributes arrive as wide strings, are converted to UTF-8 for the shared parsers, and then go
 * through those same setters. An event passes through the attached handlers first and then
 * DoEvent. Painting draws the background colour, background image, status image, text and border
 * in that order, clipped to rounded corners when both radii are set.
 */
#include "platform/toolkit/win32/ui_control.h"

#include <algorithm>

#include "platform/toolkit/attributes.h"
#include "platform/toolkit/win32/ui_manager.h"
#include "platform/toolkit/win32/ui_render.h"

// Two-pass conversion: the first call only asks how many UTF-16 units are needed, and the second
// fills a buffer of exactly that size. If the first call fails it returns 0, which gives an empty
// string instead of a negative length.
std::wstring Utf8ToWide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// Same two-pass scheme in the other direction. Explicit lengths are passed, so no terminating null
// is counted or written.
std::string WideToUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

CControlUI::CControlUI() = default;

// Unregisters from the manager, so the manager is left holding no pointer to a destroyed control.
CControlUI::~CControlUI() {
  if (manager_) manager_->ForgetControl(this);
}

void* CControlUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Control") == 0) return this;
  return nullptr;
}

void CControlUI::SetText(const std::wstring& text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  // Moving to a different manager drops the registration with the old one first. Reattaching to
  // the same manager keeps it.
  if (manager_ && manager_ != manager) manager_->ForgetControl(this);
  manager_ = manager;
  parent_ = parent;
  if (init && manager_) {
    manager_->InitControl(this);
    // inited_ makes DoInit run once, even when the control is attached with init several times.
    if (!inited_) {
      inited_ = true;
      DoInit();
    }
  }
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  // Effective visibility, which includes intern_visible_, is compared before and after. Hiding a
  // control that its tab already hides therefore changes only the flag and triggers no relayout.
  bool was = IsVisible();
  visible_ = visible;
  // Only the local focus flag is cleared when the control is hidden.
  if (focused_ && !visible) focused_ = false;
  if (was != IsVisible()) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
  // Only the flag changes here; no relayout or repaint is requested.
  intern_visible_ = visible;
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (manager_) manager_->SetFocus(this);
}

void CControlUI::SetPos(RECT rc, bool invalidate) {
  // Inverted rectangles collapse to zero width or height, so GetWidth and GetHeight never go
  // negative. Example: {10,0,4,5} becomes {10,0,10,5}.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // Invalidating both before and after the move repaints the old area, which must be cleared, as
  // well as the new one.
  if (invalidate) Invalidate();
  pos_ = rc;
  // Placement is the result of layout, so the flag set by NeedUpdate is cleared here.
  update_needed_ = false;
  if (invalidate) Invalidate();
}

void CControlUI::SetFixedWidth(int cx) {
  // Negative widths are ignored, and an unchanged value skips the relayout. A width of 0 leaves
  // the size flexible in EstimateSize.
  if (cx < 0 || cx == fixed_width_) return;
  fixed_width_ = cx;
  NeedParentUpdate();
}
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0 || cy == fixed_height_) return;
  fixed_height_ = cy;
  NeedParentUpdate();
}
// These bound setters ignore negative values but request a relayout even when the value is
// unchanged.
void CControlUI::SetMinWidth(int cx) { if (cx >= 0) { min_width_ = cx; NeedParentUpdate(); } }
void CControlUI::SetMaxWidth(int cx) { if (cx >= 0) { max_width_ = cx; NeedParentUpdate(); } }
void CControlUI::SetMinHeight(int cy) { if (cy >= 0) { min_height_ = cy; NeedParentUpdate(); } }
void CControlUI::SetMaxHeight(int cy) { if (cy >= 0) { max_height_ = cy; NeedParentUpdate(); } }

void CControlUI::SetPadding(RECT rc) {
  padding_ = rc;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool f) {
  float_ = f;
  NeedParentUpdate();
}

void CControlUI::SetFloatPos(RECT rc) {
  float_pos_ = rc;
  NeedParentUpdate();
}

// The base estimate is just the fixed size. A 0 in either part leaves that dimension for the
// parent to decide.
SIZE CControlUI::EstimateSize(SIZE) { return SIZE{fixed_width_, fixed_height_}; }

void CControlUI::SetBkColor(DWORD argb) {
  if (bk_color_ == argb) return;
  bk_color_ = argb;
  Invalidate();
}
void CControlUI::SetCoverColor(DWORD argb) {
  if (cover_color_ == argb) return;
  cover_color_ = argb;
  Invalidate();
}
void CControlUI::SetBorderColor(DWORD argb) { border_color_ = argb; Invalidate(); }
// Negative sizes clamp to 0, which PaintBorder treats as no border.
void CControlUI::SetBorderSize(int n) { border_size_ = std::max(0, n); Invalidate(); }
void CControlUI::SetBorderRound(SIZE cxy) { border_round_ = cxy; Invalidate(); }
void CControlUI::SetBkImage(const std::wstring& desc) {
  if (bk_image_ == desc) return;
  bk_image_ = desc;
  Invalidate();
}

namespace {

// On a parse failure out is left untouched, so callers keep their previous value.
bool ToRect(const std::wstring& v, RECT* out) {
  AttrRect r;
  if (!ParseRect(WideToUtf8(v), &r)) return false;
  *out = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

}  // namespace

// Each branch applies a value only when it parses, so a malformed value leaves the property
// unchanged. Unknown names are ignored.
void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string v = WideToUtf8(value);
  int n = 0;
  bool b = false;
  uint32_t c = 0;
  RECT rc;
  if (name == L"name") SetName(value);
  else if (name == L"text") SetText(value);
  else if (name == L"tooltip") SetToolTip(value);
  else if (name == L"userdata") SetUserData(value);
  else if (name == L"tag") { if (ParseInt(v, &n)) SetTag(static_cast<UINT_PTR>(n)); }
  else if (name == L"visible") { if (ParseBool(v, &b)) SetVisible(b); }
  else if (name == L"enabled") { if (ParseBool(v, &b)) SetEnabled(b); }
  else if (name == L"mouse") { if (ParseBool(v, &b)) SetMouseEnabled(b); }
  else if (name == L"float") { if (ParseBool(v, &b)) SetFloat(b); }
  else if (name == L"width") { if (ParseInt(v, &n)) SetFixedWidth(n); }
  else if (name == L"height") { if (ParseInt(v, &n)) SetFixedHeight(n); }
  else if (name == L"minwidth") { if (ParseInt(v, &n)) SetMinWidth(n); }
  else if (name == L"maxwidth") { if (ParseInt(v, &n)) SetMaxWidth(n); }
  else if (name == L"minheight") { if (ParseInt(v, &n)) SetMinHeight(n); }
  else if (name == L"maxheight") { if (ParseInt(v, &n)) SetMaxHeight(n); }
  else if (name == L"padding") { if (ToRect(value, &rc)) SetPadding(rc); }
  else if (name == L"pos") {
    // pos gives the fixed size too, and places the control when it floats.
    if (ToRect(value, &rc)) {
      // Example: pos "10,20,110,50" sets the float position and a fixed size of 100 by 30. A
      // reversed rectangle yields 0, which means a flexible size.
      SetFloatPos(rc);
      SetFixedWidth(std::max<LONG>(0, rc.right - rc.left));
      SetFixedHeight(std::max<LONG>(0, rc.bottom - rc.top));
    }
  } else if (name == L"bkcolor") { if (ParseColor(v, &c)) SetBkColor(c); }
  else if (name == L"covercolor") { if (ParseColor(v, &c)) SetCoverColor(c); }
  else if (name == L"bordercolor") { if (ParseColor(v, &c)) SetBorderColor(c); }
  else if (name == L"bordersize") { if (ParseInt(v, &n)) SetBorderSize(n); }
  else if (name == L"borderround") {
    // Exactly two integers are read: the corner width and the corner height. DoPaint rounds the
    // corners only when both are positive.
    int xy[2];
    if (ParseIntList(v, xy, 2)) SetBorderRound(SIZE{xy[0], xy[1]});
  } else if (name == L"bkimage") SetBkImage(value);
}

// If the list fails to parse, nothing is applied. Pairs are applied in order, so when a name
// appears twice, the later value wins.
void CControlUI::ApplyAttributeList(const std::wstring& list) {
  std::vector<std::pair<std::string, std::string>> attrs;
  if (!ParseAttributeList(WideToUtf8(list), &attrs)) return;
  for (const auto& a : attrs) SetAttribute(Utf8ToWide(a.first), Utf8ToWide(a.second));
}

void CControlUI::Invalidate() {
  // With no manager, or with the control hidden, there is nothing to repaint.
  if (!manager_ || !IsVisible()) return;
  RECT rc = pos_;
  // Clip to every ancestor, so a scrolled-away row does not repaint others.
  for (CControlUI* p = parent_; p; p = p->parent_) {
    RECT prc = p->GetPos();
    // If any ancestor's rectangle misses the running intersection, the control is fully clipped
    // and nothing is invalidated.
    if (!IntersectRect(&rc, &rc, &prc)) return;
  }
  manager_->Invalidate(rc);
}

// Marks this control, tells the manager a layout pass is pending, and repaints the current area.
void CControlUI::NeedUpdate() {
  update_needed_ = true;
  if (manager_) {
    manager_->NeedUpdate();
    Invalidate();
  }
}

// A change in size can move siblings, so the parent relayouts. A control with no parent relayouts
// itself.
void CControlUI::NeedParentUpdate() {
  if (parent_) parent_->NeedUpdate();
  else NeedUpdate();
}

CControlUI* CControlUI::HitTest(POINT pt) {
  // The base control has no children, so the hit is itself whenever pos_ contains the point.
  // PtInRect excludes the right and bottom edges.
  if (!IsVisible() || !mouse_enabled_) return nullptr;
  return PtInRect(&pos_, pt) ? this : nullptr;
}

CControlUI* CControlUI::FindByName(const std::wstring& name) {
  return name_ == name ? this : nullptr;
}

// With no children, fn runs exactly once, on this control.
void CControlUI::ForEach(const std::function<void(CControlUI*)>& fn) { fn(this); }

// Only the state is checked here; subclasses add the action itself.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::Event(TEventUI& event) {
  // Handlers run in the order they were added. The first one that sets handled stops the remaining
  // handlers and skips DoEvent.
  for (auto& h : event_handlers_) {
    h(event);
    if (event.handled) return;
  }
  DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
  if (event.type == UIEVENT_SETFOCUS) {
    focused_ = true;
    Invalidate();
  } else if (event.type == UIEVENT_KILLFOCUS) {
    focused_ = false;
    Invalidate();
  } else if (event.type == UIEVENT_SCROLLWHEEL && parent_) {
    // Wheel turns go up to the nearest container that scrolls.
    parent_->DoEvent(event);
  }
}

void CControlUI::DoPaint(HDC hdc, const RECT& paint) {
  RECT tmp;
  if (!IntersectRect(&tmp, &paint, &pos_)) return;
  // Corners are rounded only when both radii are positive. For example, {6,0} draws square
  // corners.
  bool round = border_round_.cx > 0 && border_round_.cy > 0;
  int saved = 0;
  if (round) {
    // SaveDC and RestoreDC bracket the clip region so that it does not carry over into later
    // painting on the same DC.
    saved = SaveDC(hdc);
    // The +1 widens the region because CreateRoundRectRgn leaves out the right and bottom edges.
    // The region can be deleted right after selection because ExtSelectClipRgn copies it.
    HRGN rgn = CreateRoundRectRgn(pos_.left, pos_.top, pos_.right + 1, pos_.bottom + 1, border_round_.cx,
                                  border_round_.cy);
    ExtSelectClipRgn(hdc, rgn, RGN_AND);
    DeleteObject(rgn);
  }
  PaintBkColor(hdc);
  PaintBkImage(hdc);
  PaintStatusImage(hdc);
  PaintText(hdc);
  if (round) RestoreDC(hdc, saved);
  // The border is drawn after the clip is restored so the rounded region does not cut it.
  // UiDrawBorder receives the radii itself.
  PaintBorder(hdc);
}

void CControlUI::PaintBkColor(HDC hdc) { UiDrawColor(hdc, pos_, bk_color_); }

void CControlUI::PaintCover(HDC hdc, const RECT& paint) {
  RECT rc;
  // A cover colour of 0 means none. Only the overlap between paint and the control is filled.
  if (cover_color_ != 0 && IntersectRect(&rc, &paint, &pos_)) UiDrawColor(hdc, rc, cover_color_);
}

void CControlUI::PaintBkImage(HDC hdc) {
  if (!bk_image_.empty()) DrawImage(hdc, bk_image_);
}

void CControlUI::PaintBorder(HDC hdc) {
  if (border_size_ > 0) UiDrawBorder(hdc, pos_, border_size_, border_round_, border_color_);
}

// Draws into rc when one is given, otherwise over the whole control. Returns false when there is
// no manager or the description is empty.
bool CControlUI::DrawImage(HDC hdc, const std::wstring& desc, const RECT* rc) {
  if (!manager_ || desc.empty()) return false;
  return UiDrawImage(hdc, manager_, rc ? *rc : pos_, desc);
}
