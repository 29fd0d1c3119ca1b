/*
 * Implements the stock controls built on the base control: a label, a link-aware text, a push
 * button, a selectable option that can join a group, a progress bar and a read-only scrolling text
 * view. Each control handles its own attribute names in SetAttribute and passes the rest to its
 * base; GetInterface works the same way, answering its own name before deferring. Text colour and
 * status image are chosen from the current state: enabled, hot, pushed or selected. A button turns
 * a press and release inside it into Activate, which sends "click" through the manager. An option
 * then updates its selection, clearing the others in its group through the manager's group lists.
 */
#include "platform/toolkit/win32/ui_controls.h"

#include <algorithm>

#include "platform/toolkit/attributes.h"
#include "platform/toolkit/win32/ui_manager.h"

namespace {

bool ToRect(const std::wstring& v, RECT* out) {
  AttrRect r;
  if (!ParseRect(WideToUtf8(v), &r)) return false;
  *out = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

// On a parse failure out is left as it was, so the caller's default survives.
bool ToColor(const std::wstring& v, DWORD* out) {
  uint32_t c = 0;
  if (!ParseColor(WideToUtf8(v), &c)) return false;
  *out = c;
  return true;
}

}  // namespace

// Splits the value on spaces and commas; the appended space makes the last word get processed too.
// Each known word sets its flag and clears the competing flags on the same axis. Example: "center
// bottom" applied to DT_LEFT|DT_TOP gives DT_CENTER|DT_BOTTOM. Unknown words are skipped, and a
// later word overrides an earlier one on the same axis.
UINT UiParseAlign(const std::wstring& value, UINT style) {
  std::wstring word;
  std::wstring v = value + L" ";
  for (wchar_t ch : v) {
    if (ch == L' ' || ch == L',') {
      if (word == L"left") style = (style & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
      else if (word == L"center") style = (style & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
      else if (word == L"right") style = (style & ~(DT_LEFT | DT_CENTER)) | DT_RIGHT;
      else if (word == L"top") style = (style & ~(DT_VCENTER | DT_BOTTOM)) | DT_TOP;
      else if (word == L"vcenter") style = (style & ~(DT_TOP | DT_BOTTOM)) | DT_VCENTER;
      else if (word == L"bottom") style = (style & ~(DT_TOP | DT_VCENTER)) | DT_BOTTOM;
      word.clear();
    } else {
      word.push_back(ch);
    }
  }
  return style;
}

// ---- Label

CLabelUI::CLabelUI() = default;

void* CLabelUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Label") == 0) return this;
  return CControlUI::GetInterface(name);
}

void CLabelUI::SetFont(int index) { font_ = index; Invalidate(); }
void CLabelUI::SetTextColor(DWORD argb) { text_color_ = argb; Invalidate(); }
void CLabelUI::SetDisabledTextColor(DWORD argb) { disabled_text_color_ = argb; Invalidate(); }
void CLabelUI::SetTextPadding(RECT rc) { text_padding_ = rc; Invalidate(); }
void CLabelUI::SetTextStyle(UINT style) { text_style_ = style; Invalidate(); }
void CLabelUI::SetShowHtml(bool html) { show_html_ = html; Invalidate(); }

// A colour of 0 counts as unset. Lookup order is the control's own colour, then the manager's
// default, then a fixed fallback when the control is detached. A disabled control uses the
// disabled chain.
DWORD CLabelUI::CurrentTextColor() const {
  if (!IsEnabled()) {
    if (disabled_text_color_) return disabled_text_color_;
    return manager_ ? manager_->GetDefaultDisabledColor() : 0xFFA7A6AA;
  }
  if (text_color_) return text_color_;
  return manager_ ? manager_->GetDefaultFontColor() : 0xFF000000;
}

RECT CLabelUI::TextRect() const {
  return RECT{pos_.left + text_padding_.left, pos_.top + text_padding_.top, pos_.right - text_padding_.right,
              pos_.bottom - text_padding_.bottom};
}

// Measures with a DC of the paint window. Markup is laid out in measuring mode, with no colours,
// inside a 100000-pixel-wide box when max_width is 0 or negative. The text padding is then added
// to both dimensions. A detached label measures as 0 by 0.
SIZE CLabelUI::MeasureText(int max_width) {
  if (!manager_) return SIZE{0, 0};
  HDC dc = GetDC(manager_->GetPaintWindow());
  SIZE sz;
  if (show_html_) {
    RECT rc = {0, 0, max_width > 0 ? max_width : 100000, 100000};
    sz = UiDrawMarkup(dc, manager_, rc, text_, 0, font_, text_style_, 0, 0, -1, nullptr, true);
  } else {
    sz = UiMeasureText(dc, manager_, text_, font_, max_width, text_style_);
  }
  ReleaseDC(manager_->GetPaintWindow(), dc);
  sz.cx += text_padding_.left + text_padding_.right;
  sz.cy += text_padding_.top + text_padding_.bottom;
  return sz;
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string v = WideToUtf8(value);
  int n = 0;
  bool b = false;
  DWORD c = 0;
  RECT rc;
  if (name == L"font") { if (ParseInt(v, &n)) SetFont(n); }
  else if (name == L"textcolor") { if (ToColor(value, &c)) SetTextColor(c); }
  else if (name == L"disabledtextcolor") { if (ToColor(value, &c)) SetDisabledTextColor(c); }
  else if (name == L"textpadding") { if (ToRect(value, &rc)) SetTextPadding(rc); }
  else if (name == L"align" || name == L"valign") SetTextStyle(UiParseAlign(value, text_style_));
  else if (name == L"showhtml") { if (ParseBool(v, &b)) SetShowHtml(b); }
  else if (name == L"wordbreak" || name == L"multiline") {
    // Word breaking and single-line mode are mutually exclusive: true sets DT_WORDBREAK and clears
    // DT_SINGLELINE, and false does the reverse.
    if (ParseBool(v, &b)) SetTextStyle(b ? (text_style_ & ~DT_SINGLELINE) | DT_WORDBREAK : (text_style_ & ~DT_WORDBREAK) | DT_SINGLELINE);
  } else if (name == L"endellipsis") {
    // Only the end-ellipsis flag is toggled; the line mode is left as it was.
    if (ParseBool(v, &b)) SetTextStyle(b ? text_style_ | DT_END_ELLIPSIS : text_style_ & ~DT_END_ELLIPSIS);
  } else if (name == L"pathellipsis") {
    // One line; a path too long for it keeps its drive and its last folder
    // and loses its middle to an ellipsis (the system's path ellipsis).
    if (ParseBool(v, &b)) {
      SetTextStyle(b ? (text_style_ & ~DT_WORDBREAK) | DT_SINGLELINE | DT_PATH_ELLIPSIS
                     : text_style_ & ~DT_PATH_ELLIPSIS);
    }
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::PaintText(HDC hdc) {
  if (text_.empty() || !manager_) return;
  RECT rc = TextRect();
  if (show_html_) {
    // Markup drawing highlights hot_link_ and records each link's screen boxes in links_, which
    // CTextUI uses for hit testing.
    UiDrawMarkup(hdc, manager_, rc, text_, CurrentTextColor(), font_, text_style_, manager_->GetDefaultLinkColor(),
                 manager_->GetDefaultLinkHoverColor(), hot_link_, &links_);
  } else {
    UiDrawText(hdc, manager_, rc, text_, CurrentTextColor(), font_, text_style_);
  }
}

// ---- Text

CTextUI::CTextUI() { text_style_ = DT_LEFT | DT_VCENTER | DT_WORDBREAK; }

void* CTextUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Text") == 0) return this;
  return CLabelUI::GetInterface(name);
}

// Boxes from the old text would point at stale positions. Clearing them makes DoEvent rebuild them
// before the next hit test.
void CTextUI::SetText(const std::wstring& text) {
  links_.clear();
  hot_link_ = -1;
  CLabelUI::SetText(text);
}

// Parses the markup again on every call. Plain text, or an index outside the link list, yields an
// empty string.
std::wstring CTextUI::GetLinkTarget(int index) const {
  if (!show_html_) return std::wstring();
  MarkupText m = ParseMarkup(text_);
  if (index < 0 || index >= static_cast<int>(m.links.size())) return std::wstring();
  return m.links[static_cast<size_t>(index)];
}

// A link that has no recorded box gives an empty rectangle.
RECT CTextUI::GetLinkRect(int index) const {
  for (const UiLinkBox& b : links_)
    if (b.link == index) return b.rc;
  return RECT{0, 0, 0, 0};
}

// Several boxes can carry the same link index; the first box that contains the point decides the
// result.
int CTextUI::LinkAt(POINT pt) const {
  for (const UiLinkBox& b : links_)
    if (PtInRect(&b.rc, pt)) return b.link;
  return -1;
}

void CTextUI::PaintText(HDC hdc) {
  CLabelUI::PaintText(hdc);
}

void CTextUI::DoEvent(TEventUI& event) {
  if (show_html_ && manager_ && links_.empty() && !text_.empty()) {
    // Link boxes come from the last paint; make them if none happened yet.
    HDC dc = GetDC(manager_->GetPaintWindow());
    // Passes &links_ so the box list is filled from the current text rectangle, using no colours
    // and no hot link.
    UiDrawMarkup(dc, manager_, TextRect(), text_, 0, font_, text_style_, 0, 0, -1, &links_, true);
    ReleaseDC(manager_->GetPaintWindow(), dc);
  }
  switch (event.type) {
    case UIEVENT_SETCURSOR:
      // The hand cursor is shown only over a link of an enabled control; other cases go on to the
      // base handling.
      if (LinkAt(event.ptMouse) >= 0 && IsEnabled()) {
        ::SetCursor(LoadCursor(nullptr, IDC_HAND));
        event.handled = true;
        return;
      }
      break;
    case UIEVENT_MOUSEMOVE: {
      int link = IsEnabled() ? LinkAt(event.ptMouse) : -1;
      // Repaints only when the hot link changes, not on every mouse move.
      if (link != hot_link_) {
        hot_link_ = link;
        Invalidate();
      }
      return;
    }
    case UIEVENT_MOUSELEAVE:
      if (hot_link_ >= 0) {
        hot_link_ = -1;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // Remembers which link was under the press. A "link" notification needs the release over
      // that same link, so dragging from one link to another sends nothing.
      pressed_link_ = IsEnabled() ? LinkAt(event.ptMouse) : -1;
      return;
    case UIEVENT_BUTTONUP: {
      int link = LinkAt(event.ptMouse);
      if (link >= 0 && link == pressed_link_ && IsEnabled() && manager_)
        manager_->SendNotify(this, L"link", static_cast<WPARAM>(link));
      pressed_link_ = -1;
      return;
    }
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// ---- Button

CButtonUI::CButtonUI() { text_style_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }

void* CButtonUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Button") == 0) return this;
  return CLabelUI::GetInterface(name);
}

bool CButtonUI::Activate() {
  // Hidden or disabled buttons fail here and send no "click".
  if (!CControlUI::Activate()) return false;
  if (manager_) manager_->SendNotify(this, L"click");
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  CLabelUI::SetEnabled(enabled);
  // Clearing the press state on disable means a later button-up does not fire a click.
  if (!enabled) {
    pushed_ = false;
    captured_ = false;
  }
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // Capture starts only for a press inside an enabled button.
      if (PtInRect(&pos_, event.ptMouse) && IsEnabled()) {
        pushed_ = true;
        captured_ = true;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // While captured, the pushed look follows the pointer: dragging out releases it, and
      // dragging back in presses it again.
      if (captured_) {
        bool inside = PtInRect(&pos_, event.ptMouse) != FALSE;
        if (inside != pushed_) {
          pushed_ = inside;
          Invalidate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      if (captured_) {
        captured_ = false;
        pushed_ = false;
        Invalidate();
        // Capture is cleared before Activate, and a click fires only when the release lands inside
        // the button.
        if (PtInRect(&pos_, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        hot_ = true;
        Invalidate();
      }
      // The "mouseenter" and "mouseleave" notifications are sent even when the button is disabled,
      // but the hot look applies only when it is enabled.
      if (manager_) manager_->SendNotify(this, L"mouseenter");
      return;
    case UIEVENT_MOUSELEAVE:
      if (hot_) {
        hot_ = false;
        Invalidate();
      }
      if (manager_) manager_->SendNotify(this, L"mouseleave");
      return;
    case UIEVENT_SETCURSOR:
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  DWORD c = 0;
  if (name == L"normalimage") SetNormalImage(value);
  else if (name == L"hotimage") SetHotImage(value);
  else if (name == L"pushedimage") SetPushedImage(value);
  else if (name == L"disabledimage") SetDisabledImage(value);
  else if (name == L"foreimage") SetForeImage(value);
  else if (name == L"hotforeimage") { hot_fore_image_ = value; Invalidate(); }
  else if (name == L"hottextcolor") { if (ToColor(value, &c)) SetHotTextColor(c); }
  else if (name == L"pushedtextcolor") { if (ToColor(value, &c)) SetPushedTextColor(c); }
  else CLabelUI::SetAttribute(name, value);
}

// Pushed colour beats hot colour. Both apply only when the button is enabled and the colour is
// non-zero.
DWORD CButtonUI::CurrentTextColor() const {
  if (IsEnabled()) {
    if (pushed_ && pushed_text_color_) return pushed_text_color_;
    if (hot_ && hot_text_color_) return hot_text_color_;
  }
  return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintStatusImage(HDC hdc) {
  // A state without its own image falls back to the normal one.
  const std::wstring* img = &normal_image_;
  if (!IsEnabled()) {
    // A disabled button with no disabled image keeps showing the normal image.
    if (!disabled_image_.empty()) img = &disabled_image_;
  } else if (pushed_ && !pushed_image_.empty()) {
    img = &pushed_image_;
  } else if ((hot_ || pushed_) && !hot_image_.empty()) {
    img = &hot_image_;
  }
  if (!img->empty()) DrawImage(hdc, *img);
  // The fore image is drawn over whichever status image was chosen. The hot variant is used while
  // the pointer is over the button.
  const std::wstring& fore = (hot_ && !hot_fore_image_.empty()) ? hot_fore_image_ : fore_image_;
  if (!fore.empty()) DrawImage(hdc, fore);
}

// ---- Option

COptionUI::~COptionUI() {
  // Leaving the group on destruction keeps the manager's group list free of a destroyed option.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

void* COptionUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Option") == 0) return this;
  return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  // Group registration follows the manager: the option leaves the old manager's group first, and
  // joins the new one only when attached with init.
  if (manager_ && manager_ != manager && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  CButtonUI::SetManager(manager, parent, init);
  if (init && manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

void COptionUI::SetGroup(const std::wstring& group) {
  if (group == group_) return;
  // The option is removed from the old group's list before it is added to the new one, so it is
  // never in both.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = group;
  if (manager_ && !group_.empty()) {
    manager_->AddOptionGroup(group_, this);
    // One selected option per group: a newcomer that is selected wins.
    if (selected_) {
      // Others are deselected silently, with no "selectchanged" notification.
      for (COptionUI* o : manager_->GetOptionGroup(group_))
        if (o != this && o->IsSelected()) o->Selected(false, false);
    }
  }
}

void COptionUI::Selected(bool selected, bool send_event) {
  // An unchanged state is a no-op. Deselected options run this with false, which skips the group
  // loop, so the recursion stops one level down.
  if (selected_ == selected) return;
  selected_ = selected;
  if (manager_ && !group_.empty() && selected_) {
    for (COptionUI* o : manager_->GetOptionGroup(group_))
      if (o != this && o->IsSelected()) o->Selected(false, send_event);
  }
  Invalidate();
  // wParam is 1 when selected and 0 when cleared. Options deselected in the loop above are
  // notified first.
  if (send_event && manager_) manager_->SendNotify(this, L"selectchanged", selected_ ? 1 : 0);
}

bool COptionUI::Activate() {
  // "click" first, then the selection: handlers of the plain option read
  // the state from before the click.
  if (!CButtonUI::Activate()) return false;
  // A grouped option only selects, so clicking it again keeps it selected. An option without a
  // group toggles.
  if (!group_.empty()) Selected(true);
  else Selected(!selected_);
  return true;
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  bool b = false;
  DWORD c = 0;
  if (name == L"group") SetGroup(value);
  else if (name == L"selected") { if (ParseBool(WideToUtf8(value), &b)) Selected(b, false); }
  else if (name == L"selectedimage") SetSelectedImage(value);
  else if (name == L"selectedhotimage") { selected_hot_image_ = value; Invalidate(); }
  else if (name == L"selectedtextcolor") { if (ToColor(value, &c)) SetSelectedTextColor(c); }
  else if (name == L"selectedbkcolor") { if (ToColor(value, &c)) { selected_bk_color_ = c; Invalidate(); } }
  else CButtonUI::SetAttribute(name, value);
}

DWORD COptionUI::CurrentTextColor() const {
  // When selected and enabled, the selected colour overrides both the pushed and the hot colour.
  if (selected_ && IsEnabled() && selected_text_color_) return selected_text_color_;
  return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintStatusImage(HDC hdc) {
  if (selected_) {
    // The selected background colour is drawn first. Without a selected image, the normal button
    // images are then drawn over that colour.
    if (selected_bk_color_) UiDrawColor(hdc, pos_, selected_bk_color_);
    const std::wstring& img = (hot_ && !selected_hot_image_.empty()) ? selected_hot_image_ : selected_image_;
    if (!img.empty()) {
      DrawImage(hdc, img);
      if (!fore_image_.empty()) DrawImage(hdc, fore_image_);
      return;
    }
  }
  CButtonUI::PaintStatusImage(hdc);
}

// ---- Progress

void* CProgressUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Progress") == 0) return this;
  return CLabelUI::GetInterface(name);
}

// Raising the minimum above the maximum pulls the maximum up, and the value is clamped again.
// SetValue repaints only when the value changes, so Invalidate is called explicitly.
void CProgressUI::SetMinValue(int v) { min_ = v; if (max_ < min_) max_ = min_; SetValue(value_); Invalidate(); }
void CProgressUI::SetMaxValue(int v) { max_ = std::max(v, min_); SetValue(value_); Invalidate(); }

void CProgressUI::SetValue(int v) {
  // Example: with min 0 and max 100, SetValue(150) stores 100.
  v = std::max(min_, std::min(v, max_));
  if (v == value_) return;
  value_ = v;
  Invalidate();
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  bool b = false;
  std::string v = WideToUtf8(value);
  if (name == L"min") { if (ParseInt(v, &n)) SetMinValue(n); }
  else if (name == L"max") { if (ParseInt(v, &n)) SetMaxValue(n); }
  else if (name == L"value") { if (ParseInt(v, &n)) SetValue(n); }
  else if (name == L"hor") { if (ParseBool(v, &b)) { horizontal_ = b; Invalidate(); } }
  else if (name == L"foreimage") SetForeImage(value);
  else CLabelUI::SetAttribute(name, value);
}

void CProgressUI::PaintStatusImage(HDC hdc) {
  // Nothing is drawn when the range is empty or the value sits at the minimum.
  if (max_ <= min_ || value_ <= min_ || fore_image_.empty()) return;
  RECT rc = pos_;
  // 64-bit math keeps the size × done product from overflowing. Example: width 200, min 0, max 100
  // and value 25 give right = left + 50. The vertical bar fills upward from the bottom.
  long long span = max_ - min_, done = value_ - min_;
  if (horizontal_) rc.right = rc.left + static_cast<LONG>((pos_.right - pos_.left) * done / span);
  else rc.top = rc.bottom - static_cast<LONG>((pos_.bottom - pos_.top) * done / span);
  if (rc.right > rc.left && rc.bottom > rc.top) DrawImage(hdc, fore_image_, &rc);
}

// ---- Rich text (read-only view)

CRichEditUI::CRichEditUI() { EnableScrollBar(true, false); }

void* CRichEditUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"RichEdit") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void CRichEditUI::SetText(const std::wstring& text) {
  // New text scrolls back to the top. Setting measured_width_ to -1 forces a remeasure on the next
  // layout.
  text_ = text;
  measured_width_ = -1;
  if (vscroll_) vscroll_->SetScrollPos(0);
  NeedUpdate();
}

void CRichEditUI::SetFont(int index) { font_ = index; measured_width_ = -1; NeedUpdate(); }
void CRichEditUI::SetTextColor(DWORD argb) { text_color_ = argb; Invalidate(); }
void CRichEditUI::SetTextPadding(RECT rc) { text_padding_ = rc; measured_width_ = -1; NeedUpdate(); }

// Remeasures only when the wrap width changes; -1 always forces it. The wrap width is at least 1,
// and the content height includes the vertical text padding.
void CRichEditUI::Measure() {
  RECT in = InnerRect();
  int width = in.right - in.left - text_padding_.left - text_padding_.right;
  if (width == measured_width_ || !manager_) return;
  measured_width_ = width;
  HDC dc = GetDC(manager_->GetPaintWindow());
  SIZE sz = UiMeasureText(dc, manager_, text_, font_, std::max(1, width), 0);
  ReleaseDC(manager_->GetPaintWindow(), dc);
  content_height_ = sz.cy + text_padding_.top + text_padding_.bottom;
}

void CRichEditUI::SetPos(RECT rc, bool invalidate) {
  CControlUI::SetPos(rc, invalidate);
  // Wrap width depends on whether the bar shows; measure both ways.
  for (int round = 0; round < 2; round++) {
    measured_width_ = -1;
    Measure();
    bool before = vscroll_->IsVisible();
    ProcessScrollBars(InnerRect(), 0, content_height_);
    // Without a bar the text still scrolls by the wheel.
    if (!show_vscroll_) vscroll_->SetVisible(false);
    // Stops once the bar's visibility matches the previous round.
    if (vscroll_->IsVisible() == before) break;
  }
}

void CRichEditUI::SetScrollPos(SIZE pos) {
  int old = vscroll_->GetScrollPos();
  vscroll_->SetScrollPos(pos.cy);
  // Repaints only when the scroll position actually changed.
  if (vscroll_->GetScrollPos() != old) Invalidate();
}

void CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  bool b = false;
  DWORD c = 0;
  RECT rc;
  std::string v = WideToUtf8(value);
  if (name == L"font") { if (ParseInt(v, &n)) SetFont(n); }
  else if (name == L"textcolor") { if (ToColor(value, &c)) SetTextColor(c); }
  else if (name == L"textpadding") { if (ToRect(value, &rc)) SetTextPadding(rc); }
  else if (name == L"readonly") { if (ParseBool(v, &b)) SetReadOnly(b); }
  else if (name == L"vscrollbar") { if (ParseBool(v, &b)) { show_vscroll_ = b; NeedUpdate(); } }
  else if (name == L"multiline" || name == L"wantreturn" || name == L"rich" || name == L"autovscroll") {}
  else CContainerUI::SetAttribute(name, value);
}

CControlUI* CRichEditUI::HitTest(POINT pt) {
  // The view is hit as a whole, whatever mouse_enabled_ says. Only the visible scroll bar is a
  // separate target.
  if (!IsVisible() || !PtInRect(&pos_, pt)) return nullptr;
  if (vscroll_->IsVisible())
    if (CControlUI* c = vscroll_->HitTest(pt)) return c;
  return this;
}

void CRichEditUI::DoEvent(TEventUI& event) {
  // Scrolling works whether or not the text is enabled: a disabled view is
  // still read to its end.
  CContainerUI::DoEvent(event);
}

void CRichEditUI::DoPaint(HDC hdc, const RECT& paint) {
  RECT area;
  if (!IntersectRect(&area, &paint, &pos_)) return;
  CControlUI::DoPaint(hdc, paint);
  RECT in = InnerRect();
  // The text box is shifted up by the scroll position and is content_height_ tall, so only the
  // part inside the clip shows.
  RECT text = {in.left + text_padding_.left, in.top + text_padding_.top - vscroll_->GetScrollPos(),
               in.right - text_padding_.right, in.top + text_padding_.top - vscroll_->GetScrollPos() + content_height_};
  int saved = SaveDC(hdc);
  // Clipping to the inner rectangle keeps scrolled-out lines off the border area. SaveDC and
  // RestoreDC undo the clip afterwards.
  IntersectClipRect(hdc, in.left, in.top, in.right, in.bottom);
  if (manager_) UiDrawText(hdc, manager_, text, text_, text_color_, font_, DT_LEFT | DT_TOP);
  RestoreDC(hdc, saved);
  // The scroll bar is painted last, over the text, limited to the area being repainted.
  if (vscroll_->IsVisible()) vscroll_->DoPaint(hdc, area);
}
