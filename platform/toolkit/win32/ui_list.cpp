/*
 * Implements list rows, the list header with draggable column widths, the list control, and a
 * combo box whose rows move into a popup window while it is open. Rows read their look (font,
 * padding, colours per state) from their owner's shared TListInfoUI and their column rectangles
 * from the owner's GetColumnRects, so one row class can draw in either owner. Each owner keeps the
 * selected index in cur_sel_ and the row indexes current through Reindex whenever rows are added
 * or removed. A row click runs in this order: the owner's SelectItem, then the "itemclick"
 * notification, then the owner's OnItemClicked, which the combo uses to close its drop-down. The
 * combo's rows stay in its own item list throughout; Activate creates a CComboWnd, whose WM_CREATE
 * puts them into the popup layout, and ReturnItems gives them back before the window goes.
 */
#include "platform/toolkit/win32/ui_list.h"

#include <algorithm>

#include "platform/toolkit/attributes.h"
#include "platform/toolkit/win32/ui_manager.h"

namespace {

// Converts to UTF-8 and parses; on failure *out keeps its old value and false is returned.
bool ToRect(const std::wstring& v, RECT* out) {
  AttrRect r;
  if (!ParseRect(WideToUtf8(v), &r)) return false;
  *out = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

// Same contract as ToRect: *out is written only when the colour parses.
bool ToColor(const std::wstring& v, DWORD* out) {
  uint32_t c = 0;
  if (!ParseColor(WideToUtf8(v), &c)) return false;
  *out = c;
  return true;
}

// The item attributes lists and combo boxes share.
bool SetListInfoAttribute(TListInfoUI* info, const std::wstring& name, const std::wstring& value) {
  // Returns true for every recognised item name even when its value fails to parse, in which case
  // the field keeps its old value. False hands the name on to the caller's own attributes.
  int n = 0;
  bool b = false;
  std::string v = WideToUtf8(value);
  if (name == L"itemfont") { if (ParseInt(v, &n)) info->font = n; }
  else if (name == L"itemalign") info->text_style = UiParseAlign(value, info->text_style);
  else if (name == L"itemtextpadding") ToRect(value, &info->text_padding);
  else if (name == L"itemtextcolor") ToColor(value, &info->text_color);
  else if (name == L"itembkcolor") ToColor(value, &info->bk_color);
  else if (name == L"itemselectedtextcolor") ToColor(value, &info->selected_text_color);
  else if (name == L"itemselectedbkcolor") ToColor(value, &info->selected_bk_color);
  else if (name == L"itemhottextcolor") ToColor(value, &info->hot_text_color);
  else if (name == L"itemhotbkcolor") ToColor(value, &info->hot_bk_color);
  else if (name == L"itemdisabledtextcolor") ToColor(value, &info->disabled_text_color);
  else if (name == L"itemdisabledbkcolor") ToColor(value, &info->disabled_bk_color);
  else if (name == L"itemshowhtml") { if (ParseBool(v, &b)) info->show_html = b; }
  else return false;
  return true;
}

// The selection rules shared by lists and combo boxes (see ui_list.h).
// Returns the index to select, or -1 when the selection fails.
int ClampSelection(int index, int count) {
  if (index < 0) return -1;
  // An index past the end becomes the last row: index 7 with count 3 gives 2. With count 0, every
  // index gives -1, so selecting in an empty owner fails.
  if (index >= count) index = count - 1;
  return index;
}

}  // namespace

// ---- Elements

void* CListElementUI::GetInterface(LPCWSTR name) {
  // Both names return this row itself.
  if (wcscmp(name, L"ListItem") == 0 || wcscmp(name, L"IListItem") == 0) return this;
  return CControlUI::GetInterface(name);
}

// A disabled row refuses, which makes the owner's SelectItem fail. An enabled row reports success
// even when its state was already as asked, and repaints only when the state changes.
bool CListElementUI::SelectRow(bool select) {
  if (!IsEnabled()) return false;
  if (selected_ != select) {
    selected_ = select;
    Invalidate();
  }
  return true;
}

DWORD CListElementUI::CurrentTextColor() const {
  // Without an owner the text is opaque black. A zero colour in the info means "not set" and keeps
  // the previous choice.
  TListInfoUI* info = owner_ ? owner_->GetListInfo() : nullptr;
  if (!info) return 0xFF000000;
  DWORD c = info->text_color;
  // Later checks win, so the precedence is disabled, then selected, then hot, then the base
  // colour.
  if (hot_ && info->hot_text_color) c = info->hot_text_color;
  if (IsRowSelected() && info->selected_text_color) c = info->selected_text_color;
  if (!IsEnabled() && info->disabled_text_color) c = info->disabled_text_color;
  return c;
}

SIZE CListElementUI::EstimateSize(SIZE available) {
  // Fixed sizes always win; a zero in either one is computed below.
  SIZE sz = {fixed_width_, fixed_height_};
  if (owner_) {
    // Rows are as wide as the columns when those are wider than the view.
    if (auto* list = dynamic_cast<CListUI*>(owner_)) {
      int cols = list->GetHeader()->ColumnsWidth();
      if (sz.cx == 0 && cols > available.cx) sz.cx = cols;
    }
    // Height comes from the item font. For example, tmHeight 16 and padding top 2, bottom 2 give
    // 16 + 8 + 2 + 2 = 28.
    if (sz.cy == 0 && manager_) {
      TListInfoUI* info = owner_->GetListInfo();
      const TFontInfo* f = manager_->GetFontInfo(info->font);
      sz.cy = f->tm.tmHeight + 8 + info->text_padding.top + info->text_padding.bottom;
    }
  }
  return sz;
}

void CListElementUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  bool b = false;
  // A true "selected" value selects this row through its owner without a notification. False, or a
  // row with no owner yet, does nothing.
  if (name == L"align") align_ = UiParseAlign(value, DT_VCENTER | DT_SINGLELINE);
  else if (name == L"selected") { if (ParseBool(WideToUtf8(value), &b) && b && owner_) owner_->SelectItem(index_, false); }
  else CControlUI::SetAttribute(name, value);
}

void CListElementUI::DoEvent(TEventUI& event) {
  switch (event.type) {
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled() && owner_) {
        // The owner and manager go into locals first, so the later calls do not read this row's
        // members after SelectItem and the notification have run.
        IListOwnerUI* owner = owner_;
        CPaintManagerUI* manager = manager_;
        owner->SelectItem(index_, true);
        if (manager) manager->SendNotify(this, L"itemclick");
        owner->OnItemClicked(this);
      }
      // Button-down is consumed here and never reaches the base handler, even on a disabled row.
      return;
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && manager_) manager_->SendNotify(this, L"itemdbclick");
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        hot_ = true;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      // Hot is cleared even when the row became disabled while hot.
      if (hot_) {
        hot_ = false;
        Invalidate();
      }
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CListElementUI::DoPaint(HDC hdc, const RECT& paint) {
  RECT tmp;
  // Rows outside the area being painted draw nothing.
  if (!IntersectRect(&tmp, &paint, &pos_)) return;
  TListInfoUI* info = owner_ ? owner_->GetListInfo() : nullptr;
  if (info) {
    // The state background from the list info goes down first. The row's own background colour and
    // image paint over it, then the text, then the border.
    DWORD bk = info->bk_color;
    if (hot_ && info->hot_bk_color) bk = info->hot_bk_color;
    if (IsRowSelected() && info->selected_bk_color) bk = info->selected_bk_color;
    if (!IsEnabled() && info->disabled_bk_color) bk = info->disabled_bk_color;
    UiDrawColor(hdc, pos_, bk);
  }
  PaintBkColor(hdc);
  PaintBkImage(hdc);
  DrawRowText(hdc, pos_);
  PaintBorder(hdc);
}

void* CListLabelElementUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"ListLabelElement") == 0) return this;
  return CListElementUI::GetInterface(name);
}

void CListLabelElementUI::DrawRowText(HDC hdc, const RECT& rc) {
  // Nothing is drawn without an owner or manager, or for empty text.
  if (!owner_ || !manager_ || text_.empty()) return;
  TListInfoUI* info = owner_->GetListInfo();
  RECT r = {rc.left + info->text_padding.left, rc.top + info->text_padding.top, rc.right - info->text_padding.right,
            rc.bottom - info->text_padding.bottom};
  // A nonzero align_ of the row overrides the owner's item style; zero means the row set none.
  UINT style = align_ ? align_ : info->text_style;
  if (info->show_html) {
    UiDrawMarkup(hdc, manager_, r, text_, CurrentTextColor(), info->font, style, manager_->GetDefaultLinkColor(),
                 manager_->GetDefaultLinkHoverColor(), -1, nullptr);
  } else {
    UiDrawText(hdc, manager_, r, text_, CurrentTextColor(), info->font, style);
  }
}

void* CListTextElementUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"ListTextElement") == 0) return this;
  return CListElementUI::GetInterface(name);
}

std::wstring CListTextElementUI::GetText(int column) const {
  // Columns outside the stored range read as empty.
  if (column < 0 || column >= static_cast<int>(texts_.size())) return std::wstring();
  return texts_[static_cast<size_t>(column)];
}

void CListTextElementUI::SetText(int column, const std::wstring& text) {
  if (column < 0 || column > 255) return;  // no list has that many columns
  // Writing column 5 into two stored texts grows the vector to six, and columns 2 to 4 stay empty.
  if (column >= static_cast<int>(texts_.size())) texts_.resize(static_cast<size_t>(column) + 1);
  texts_[static_cast<size_t>(column)] = text;
  Invalidate();
}

void CListTextElementUI::DrawRowText(HDC hdc, const RECT& rc) {
  if (!owner_ || !manager_) return;
  TListInfoUI* info = owner_->GetListInfo();
  std::vector<RECT> cols = owner_->GetColumnRects(rc);
  // The i-th text goes into the i-th visible column rectangle. Texts beyond the visible columns
  // are not drawn, and a combo, which gives a single rectangle, shows only column 0.
  for (size_t i = 0; i < cols.size() && i < texts_.size(); i++) {
    if (texts_[i].empty()) continue;
    RECT r = {cols[i].left + info->text_padding.left, rc.top + info->text_padding.top,
              cols[i].right - info->text_padding.right, rc.bottom - info->text_padding.bottom};
    if (info->show_html) {
      UiDrawMarkup(hdc, manager_, r, texts_[i], CurrentTextColor(), info->font, info->text_style,
                   manager_->GetDefaultLinkColor(), manager_->GetDefaultLinkHoverColor(), -1, nullptr);
    } else {
      // Plain text is always forced onto one line; markup uses the item style as it is.
      UiDrawText(hdc, manager_, r, texts_[i], CurrentTextColor(), info->font, info->text_style | DT_SINGLELINE);
    }
  }
}

// ---- Header

CListHeaderItemUI::CListHeaderItemUI() { text_style_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }

void* CListHeaderItemUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"ListHeaderItem") == 0) return this;
  return CLabelUI::GetInterface(name);
}

void CListHeaderItemUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int n = 0;
  if (name == L"sepimage") SetSepImage(value);
  else if (name == L"sepwidth") { if (ParseInt(WideToUtf8(value), &n) && n >= 0) SetSepWidth(n); }
  else if (name == L"normalimage") { normal_image_ = value; Invalidate(); }
  else if (name == L"hotimage") { hot_image_ = value; Invalidate(); }
  else if (name == L"pushedimage") { pushed_image_ = value; Invalidate(); }
  else CLabelUI::SetAttribute(name, value);
}

void CListHeaderItemUI::DoEvent(TEventUI& event) {
  // The grip is the separator, or 4 pixels when the item draws none.
  int grip = std::max(sep_width_, 4);
  // With pos_.right 200 and sep_width_ 2, the grip is 4 wide and covers x from 196 to 200.
  bool on_grip = event.ptMouse.x >= pos_.right - grip && event.ptMouse.x <= pos_.right;
  switch (event.type) {
    case UIEVENT_SETCURSOR:
      if (on_grip && IsEnabled()) {
        ::SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        event.handled = true;
      }
      return;
    case UIEVENT_BUTTONDOWN:
      // The drag remembers the press point and the width at that moment; later moves are measured
      // from them.
      if (on_grip && IsEnabled()) {
        dragging_ = true;
        drag_start_ = event.ptMouse;
        drag_width_ = GetWidth();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (dragging_) {
        // The new width is the start width plus the horizontal mouse movement, with the minimum
        // width as floor. Start 120 at x 300, mouse now at 270: 90, raised to 100 when the minimum
        // is 100.
        int w = std::max(GetMinWidth(), drag_width_ + static_cast<int>(event.ptMouse.x - drag_start_.x));
        // Only a real change re-lays the list.
        if (w != GetFixedWidth()) {
          SetFixedWidth(w);
          // The rows draw their columns from the header: repaint them too.
          for (CControlUI* p = parent_; p; p = p->GetParent()) {
            if (p->GetInterface(L"List")) {
              p->NeedUpdate();
              break;
            }
          }
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      // Any button-up ends the drag, wherever the mouse is.
      dragging_ = false;
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CListHeaderItemUI::PaintStatusImage(HDC hdc) {
  // Only the normal image and the separator are drawn here.
  if (!normal_image_.empty()) DrawImage(hdc, normal_image_);
  if (!sep_image_.empty() && sep_width_ > 0) {
    RECT sep = {pos_.right - sep_width_, pos_.top, pos_.right, pos_.bottom};
    DrawImage(hdc, sep_image_, &sep);
  }
}

void* CListHeaderUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"ListHeader") == 0) return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

SIZE CListHeaderUI::EstimateSize(SIZE available) {
  // A fixed header height wins. Otherwise the tallest visible item's fixed height is used, and
  // without one the default font height plus 8 (16 gives 24). Width is left to the layout.
  if (fixed_height_ > 0) return SIZE{0, fixed_height_};
  int h = 0;
  for (CControlUI* c : items_)
    if (c->IsVisible()) h = std::max(h, c->GetFixedHeight());
  if (h == 0 && !items_.empty() && manager_) h = manager_->GetFontInfo(-1)->tm.tmHeight + 8;
  return SIZE{0, h};
}

int CListHeaderUI::ColumnsWidth() const {
  // Only visible columns count, each by its fixed width, so a column without one adds 0.
  int w = 0;
  for (CControlUI* c : items_)
    if (c->IsVisible()) w += c->GetFixedWidth();
  return w;
}

SIZE CListHeaderUI::LayoutScroll() const {
  // The header scrolls sideways with the body and never vertically.
  return SIZE{body_ ? body_->GetScrollPos().cx : 0, 0};
}

// ---- List

void CListBodyUI::SetScrollPos(SIZE pos) {
  // The old offset is taken before the base call, so only a horizontal change re-lays the header.
  // Setting the header to its current rect makes it lay out again with the new offset.
  SIZE old = GetScrollPos();
  CVerticalLayoutUI::SetScrollPos(pos);
  // The header follows the rows sideways.
  if (GetScrollPos().cx != old.cx && owner_) owner_->GetHeader()->SetPos(owner_->GetHeader()->GetPos());
}

void CListBodyUI::SetPos(RECT rc, bool invalidate) {
  CVerticalLayoutUI::SetPos(rc, invalidate);
}

CListUI::CListUI() {
  // The header is item 0 and the body item 1 of this layout. The body starts with only a vertical
  // scroll bar, and the header follows the body's horizontal scrolling.
  header_ = new CListHeaderUI;
  body_ = new CListBodyUI(this);
  body_->EnableScrollBar(true, false);
  header_->SetFollow(body_);
  CVerticalLayoutUI::AddAt(header_, 0);
  CVerticalLayoutUI::AddAt(body_, 1);
}

void* CListUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"List") == 0) return this;
  // These names return the IListOwnerUI sub-object, not this; callers must treat the result as
  // that interface.
  if (wcscmp(name, L"IList") == 0 || wcscmp(name, L"IListOwner") == 0) return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CListUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  // A whole header replaces the current one only while the current one has no columns; otherwise
  // it is rejected.
  if (auto* header = static_cast<CListHeaderUI*>(control->GetInterface(L"ListHeader"))) {
    if (header_->GetCount() > 0) return false;
    CVerticalLayoutUI::Remove(header_);
    header_ = header;
    header_->SetFollow(body_);
    return CVerticalLayoutUI::AddAt(header_, 0);
  }
  // Header items always join the header, whatever index is given.
  if (control->GetInterface(L"ListHeaderItem")) return header_->Add(control);
  // Other controls become rows, and index counts rows only.
  if (index < 0 || index > GetCount()) return false;
  if (!body_->AddAt(control, index)) return false;
  // Controls that do not answer to "ListItem" are kept as rows but get no owner or index.
  if (auto* el = static_cast<CListElementUI*>(control->GetInterface(L"ListItem"))) el->SetOwner(this);
  // An insert at or before the selection moves it down: selection 2, insert at 1, selection 3.
  // With no selection (-1) nothing changes.
  if (cur_sel_ >= index) cur_sel_++;
  // Only rows from the insert point on have moved, so only they are renumbered.
  Reindex(index);
  return true;
}

void CListUI::Reindex(int from) {
  for (int i = std::max(0, from); i < body_->GetCount(); i++) {
    if (auto* el = static_cast<CListElementUI*>(body_->GetItemAt(i)->GetInterface(L"ListItem"))) el->SetIndex(i);
  }
}

bool CListUI::Remove(CControlUI* control) {
  // Controls that are not rows, such as the header, go to the base container.
  int index = body_->GetItemIndex(control);
  if (index < 0) return CVerticalLayoutUI::Remove(control);
  body_->Remove(control);
  // Removing the selected row clears the selection without a notification; removing an earlier row
  // shifts it, so selection 4 becomes 3 after removing row 1.
  if (index == cur_sel_) cur_sel_ = -1;
  else if (index < cur_sel_) cur_sel_--;
  Reindex(index);
  return true;
}

void CListUI::RemoveAll() {
  // Only rows are cleared; the header and its columns stay.
  cur_sel_ = -1;
  body_->RemoveAll();
}

// Counts, item lookups and indexes all refer to the body's rows, never the header.
int CListUI::GetCount() const { return body_->GetCount(); }
CControlUI* CListUI::GetItemAt(int index) const { return body_->GetItemAt(index); }
int CListUI::GetItemIndex(CControlUI* control) const { return body_->GetItemIndex(control); }

bool CListUI::SelectItem(int index, bool send_event) {
  index = ClampSelection(index, GetCount());
  // Selecting the current row again succeeds without a notification.
  if (index >= 0 && index == cur_sel_) return true;
  int old = cur_sel_;
  // The old row is deselected before the new one is tried. A failed selection (negative index,
  // disabled row, or a control without "ListItem") therefore leaves nothing selected and returns
  // false.
  if (cur_sel_ >= 0) {
    if (auto* el = static_cast<CListElementUI*>(GetItemAt(cur_sel_)->GetInterface(L"ListItem"))) el->SelectRow(false);
    cur_sel_ = -1;
  }
  if (index < 0) return false;
  CControlUI* item = GetItemAt(index);
  auto* el = static_cast<CListElementUI*>(item->GetInterface(L"ListItem"));
  if (!el || !el->SelectRow(true)) return false;
  cur_sel_ = index;
  // The row is scrolled into view before listeners hear of it.
  EnsureVisible(index);
  // wParam carries the new index and lParam the old one, which is -1 when nothing was selected.
  if (send_event && manager_) manager_->SendNotify(this, L"itemselect", static_cast<WPARAM>(index), old);
  return true;
}

std::vector<RECT> CListUI::GetColumnRects(const RECT& row) const {
  std::vector<RECT> cols;
  // Visible columns are placed left to right from the row's left edge by fixed width. Widths 100,
  // hidden, 50 give [left, left+100] and [left+100, left+150].
  int x = row.left;
  for (int i = 0; i < header_->GetCount(); i++) {
    CControlUI* item = header_->GetItemAt(i);
    if (!item->IsVisible()) continue;
    int w = item->GetFixedWidth();
    cols.push_back(RECT{x, row.top, x + w, row.bottom});
    x += w;
  }
  // Without visible columns the whole row is one column.
  if (cols.empty()) cols.push_back(row);
  return cols;
}

void CListUI::EnsureVisible(int index) {
  CControlUI* item = GetItemAt(index);
  // An index without a row is ignored.
  if (!item) return;
  // Rows not laid out yet have no place to scroll to; the next layout puts
  // the selection in view instead.
  if (item->GetPos().bottom == item->GetPos().top && item->GetHeight() == 0) return;
  body_->EnsureVisible(item);
}

SIZE CListUI::GetScrollPos() const { return body_->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return body_->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE pos) { body_->SetScrollPos(pos); }

void CListUI::SetPos(RECT rc, bool invalidate) {
  CVerticalLayoutUI::SetPos(rc, invalidate);
}

void CListUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Item attributes are tried first and only repaint.
  if (SetListInfoAttribute(&info_, name, value)) {
    Invalidate();
    return;
  }
  bool b = false;
  std::string v = WideToUtf8(value);
  if (name == L"header") {
    // Only the value "hidden" hides the header; any other value shows it.
    header_->SetVisible(value != L"hidden");
  } else if (name == L"vscrollbar") {
    // Each scroll bar attribute keeps the other bar as it is now.
    if (ParseBool(v, &b)) body_->EnableScrollBar(b, body_->GetHorizontalScrollBar() != nullptr);
  } else if (name == L"hscrollbar") {
    if (ParseBool(v, &b)) body_->EnableScrollBar(body_->GetVerticalScrollBar() != nullptr, b);
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

// ---- Combo box

void CComboWnd::OnFinalMessage(HWND) { delete this; }

LRESULT CComboWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      // The popup gets its own paint manager on the new window, with the owner's skin copied in.
      manager_.Init(hwnd_);
      manager_.CopySkinFrom(*owner_->GetManager());
      layout_ = new CVerticalLayoutUI;
      // The owner's background colour is used, or opaque white when that is 0.
      layout_->SetBkColor(owner_->GetBkColor() ? owner_->GetBkColor() : 0xFFFFFFFF);
      layout_->SetBorderColor(0xFFC6C7D2);
      layout_->SetBorderSize(1);
      layout_->EnableScrollBar(true, false);
      manager_.AttachDialog(layout_);
      // The rows move into the drop-down while it shows.
      for (int i = 0; i < owner_->GetCount(); i++) {
        // The base container's list is read directly, which holds every row of the combo.
        CControlUI* item = owner_->CContainerUI::GetItemAt(i);
        layout_->Add(item);
      }
      if (owner_->GetCurSel() >= 0) {
        // A layout at the client size before the first paint gives the rows positions, so the
        // selected row can be scrolled into view.
        manager_.NeedUpdate();
        RECT rc;
        GetClientRect(hwnd_, &rc);
        layout_->SetPos(rc, false);
        layout_->EnsureVisible(owner_->CContainerUI::GetItemAt(owner_->GetCurSel()));
      }
      return 0;
    }
    case WM_KILLFOCUS:
    case WM_ACTIVATE:
      // Losing focus or activation closes the popup. The close is posted, so it happens after the
      // current message.
      if (msg == WM_KILLFOCUS || LOWORD(wParam) == WA_INACTIVE) PostMessage(WM_CLOSE);
      break;
    case WM_KEYDOWN:
      // Escape closes. Every key-down message returns here without reaching the manager.
      if (wParam == VK_ESCAPE) PostMessage(WM_CLOSE);
      return 0;
    case WM_DESTROY:
      // The owner link is cleared by ReturnItems, so rows that were already given back are not
      // returned twice.
      if (owner_) owner_->ReturnItems();
      break;
    default:
      break;
  }
  LRESULT result = 0;
  // The popup's manager sees each message first; the rest go to default window handling.
  if (manager_.MessageHandler(msg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

CComboUI::CComboUI() {
  text_padding_ = RECT{4, 1, 4, 1};
}

CComboUI::~CComboUI() {
  // An open drop-down gives its rows back before the combo's children are torn down. It is
  // unlinked from the combo, so its WM_DESTROY does not call back, and then it is destroyed at
  // once.
  if (drop_) {
    HWND h = drop_->GetHWND();
    ReturnItems();
    drop_ = nullptr;
    if (IsWindow(h)) DestroyWindow(h);
  }
}

void* CComboUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"Combo") == 0) return this;
  if (wcscmp(name, L"IListOwner") == 0) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(name);
}

void CComboUI::Reindex() {
  for (int i = 0; i < GetCount(); i++) {
    // Sets the owner on every row each time, including rows the base container added.
    if (auto* el = static_cast<CListElementUI*>(GetItemAt(i)->GetInterface(L"ListItem"))) {
      el->SetIndex(i);
      el->SetOwner(this);
    }
  }
}

bool CComboUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CComboUI::AddAt(CControlUI* control, int index) {
  // The drop-down is closed first, so the rows are back in the combo before indexes change.
  if (drop_) CloseDropDown();
  if (!CContainerUI::AddAt(control, index)) return false;
  // The selection shifts as in the list: selection 2, insert at 1, selection 3.
  if (cur_sel_ >= index) cur_sel_++;
  Reindex();
  return true;
}

bool CComboUI::Remove(CControlUI* control) {
  if (drop_) CloseDropDown();
  // The index is read before removal, since the row is gone afterwards.
  int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  // Removing the selected row clears the selection without a notification.
  if (index == cur_sel_) cur_sel_ = -1;
  else if (index < cur_sel_) cur_sel_--;
  Reindex();
  Invalidate();
  return true;
}

void CComboUI::RemoveAll() {
  if (drop_) CloseDropDown();
  cur_sel_ = -1;
  CContainerUI::RemoveAll();
  Invalidate();
}

bool CComboUI::SelectItem(int index, bool send_event) {
  index = ClampSelection(index, GetCount());
  // Works like the list's SelectItem but never scrolls; the repaint is there because the box shows
  // the selected row's text.
  if (index >= 0 && index == cur_sel_) return true;
  int old = cur_sel_;
  if (cur_sel_ >= 0) {
    if (auto* el = static_cast<CListElementUI*>(GetItemAt(cur_sel_)->GetInterface(L"ListItem"))) el->SelectRow(false);
    cur_sel_ = -1;
  }
  Invalidate();
  if (index < 0) return false;
  auto* el = static_cast<CListElementUI*>(GetItemAt(index)->GetInterface(L"ListItem"));
  if (!el || !el->SelectRow(true)) return false;
  cur_sel_ = index;
  if (send_event && manager_) manager_->SendNotify(this, L"itemselect", static_cast<WPARAM>(index), old);
  return true;
}

// A combo row is one column spanning the whole row.
std::vector<RECT> CComboUI::GetColumnRects(const RECT& row) const { return std::vector<RECT>(1, row); }

// Runs after SelectItem and the "itemclick" notification, so the choice is made before the
// drop-down closes.
void CComboUI::OnItemClicked(CListElementUI*) { CloseDropDown(); }

std::wstring CComboUI::GetText() const {
  // Empty when there is no row at cur_sel_.
  CControlUI* item = GetItemAt(cur_sel_);
  return item ? item->GetText() : std::wstring();
}

HWND CComboUI::GetDropWindow() const { return drop_ ? drop_->GetHWND() : nullptr; }

bool CComboUI::Activate() {
  // A disabled or manager-less combo does not open, and a second call while open only reports
  // success.
  if (!CControlUI::Activate() || !manager_) return false;
  if (drop_) return true;
  RECT rc = pos_;
  // The box rect is moved to screen coordinates, since the popup is a top-level window.
  MapWindowPoints(manager_->GetPaintWindow(), HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
  int content = 0;
  for (int i = 0; i < GetCount(); i++) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible()) continue;
    content += item->EstimateSize(SIZE{rc.right - rc.left, 0}).cy;
  }
  // Visible rows are measured at the box width, plus 2 for the 1-pixel border, and the total is
  // capped by the dropboxsize height with 1 as floor. Five rows of 24 give 122; a cap of 100 gives
  // 100.
  int height = std::max(1, std::min(static_cast<int>(drop_size_.cy), content + 2));
  // A positive dropboxsize width wins; otherwise the popup is as wide as the box.
  int width = drop_size_.cx > 0 ? drop_size_.cx : rc.right - rc.left;
  RECT drop = {rc.left, rc.bottom, rc.left + width, rc.bottom + height};
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfo(MonitorFromWindow(manager_->GetPaintWindow(), MONITOR_DEFAULTTONEAREST), &mi);
  // The popup flips above the box only when it would pass the work area's bottom and fits above;
  // otherwise it stays below.
  if (drop.bottom > mi.rcWork.bottom && rc.top - height >= mi.rcWork.top) {
    drop.top = rc.top - height;
    drop.bottom = rc.top;
  }
  drop_ = new CComboWnd(this);
  if (!drop_->Create(manager_->GetPaintWindow(), nullptr, WS_POPUP, WS_EX_TOOLWINDOW, drop.left, drop.top,
                     drop.right - drop.left, drop.bottom - drop.top)) {
    // When the window cannot be created, the window object is freed and the combo stays closed.
    delete drop_;
    drop_ = nullptr;
    return false;
  }
  drop_->ShowWindow(true, true);
  // Repaints the box so the pushed image, chosen while drop_ is set, shows.
  Invalidate();
  return true;
}

void CComboUI::CloseDropDown() {
  if (!drop_) return;
  HWND h = drop_->GetHWND();
  // Rows go back at once, so the combo is whole even before the window goes.
  ReturnItems();
  drop_ = nullptr;
  // The window is posted WM_CLOSE rather than destroyed, because this can run from a row click
  // that the popup's own manager is still dispatching.
  if (IsWindow(h)) ::PostMessage(h, WM_CLOSE, 0, 0);
  Invalidate();
}

void CComboUI::ReturnItems() {
  if (!drop_) return;
  CComboWnd* drop = drop_;
  CVerticalLayoutUI* layout = drop->Layout();
  // Unlinking first keeps the popup's WM_DESTROY from calling ReturnItems again.
  drop->owner_ = nullptr;
  // Without a layout the window never ran WM_CREATE, so the rows never left.
  if (layout) {
    for (int i = 0; i < GetCount(); i++) {
      CControlUI* item = GetItemAt(i);
      // Rows leave the popup layout without being destroyed, then take the combo's manager and
      // parent again.
      layout->RemoveNoDestroy(item);
      item->SetManager(manager_, this, true);
    }
  }
  drop_ = nullptr;
  NeedUpdate();
}

void CComboUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CContainerUI::SetManager(manager, parent, init);
}

void CComboUI::SetPos(RECT rc, bool invalidate) {
  // Rows are laid out by the drop-down, not inside the box.
  CControlUI::SetPos(rc, invalidate);
}

void CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (SetListInfoAttribute(&info_, name, value)) {
    Invalidate();
    return;
  }
  std::string v = WideToUtf8(value);
  int xy[2];
  int n = 0;
  DWORD c = 0;
  if (name == L"dropboxsize") { if (ParseIntList(v, xy, 2)) drop_size_ = SIZE{xy[0], xy[1]}; }
  else if (name == L"textpadding") ToRect(value, &text_padding_);
  else if (name == L"font") { if (ParseInt(v, &n)) { font_ = n; info_.font = n; } }
  else if (name == L"textcolor") { if (ToColor(value, &c)) { text_color_ = c; info_.text_color = c; } }
  else if (name == L"normalimage") normal_image_ = value;
  else if (name == L"hotimage") hot_image_ = value;
  else if (name == L"pushedimage") pushed_image_ = value;
  else if (name == L"disabledimage") disabled_image_ = value;
  else CContainerUI::SetAttribute(name, value);
  Invalidate();
}

CControlUI* CComboUI::HitTest(POINT pt) {
  // The combo takes all hits inside its rect itself, so rows never receive the mouse through the
  // box.
  if (!IsVisible() || !mouse_enabled_ || !PtInRect(&pos_, pt)) return nullptr;
  return this;
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.type) {
    case UIEVENT_BUTTONDOWN:
      // Pressing opens the drop-down; while it is open Activate does nothing more, so pressing
      // does not toggle it.
      if (IsEnabled()) Activate();
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        hot_ = true;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      // Hot is cleared even when the combo is disabled.
      hot_ = false;
      Invalidate();
      return;
    case UIEVENT_SCROLLWHEEL:
      CControlUI::DoEvent(event);
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CComboUI::DoPaint(HDC hdc, const RECT& paint) {
  RECT tmp;
  if (!IntersectRect(&tmp, &paint, &pos_)) return;
  bool round = border_round_.cx > 0 && border_round_.cy > 0;
  int saved = 0;
  if (round) {
    saved = SaveDC(hdc);
    // The region is one pixel larger on the right and bottom because a GDI round-rect region
    // excludes its right and bottom edges.
    HRGN rgn = CreateRoundRectRgn(pos_.left, pos_.top, pos_.right + 1, pos_.bottom + 1, border_round_.cx,
                                  border_round_.cy);
    ExtSelectClipRgn(hdc, rgn, RGN_AND);
    DeleteObject(rgn);
  }
  PaintBkColor(hdc);
  PaintBkImage(hdc);
  const std::wstring* img = &normal_image_;
  // Disabled uses the disabled image if set, else the normal one; an open drop-down uses the
  // pushed image, and a hot box the hot image.
  if (!IsEnabled()) {
    if (!disabled_image_.empty()) img = &disabled_image_;
  } else if (drop_ && !pushed_image_.empty()) {
    img = &pushed_image_;
  } else if (hot_ && !hot_image_.empty()) {
    img = &hot_image_;
  }
  if (!img->empty()) DrawImage(hdc, *img);
  if (CControlUI* item = GetItemAt(cur_sel_)) {
    if (auto* el = static_cast<CListElementUI*>(item->GetInterface(L"ListItem"))) {
      RECT rc = {pos_.left + text_padding_.left, pos_.top + text_padding_.top, pos_.right - text_padding_.right,
                 pos_.bottom - text_padding_.bottom};
      // The row draws its own text, in the row's (not hot) colours.
      int saved_text = SaveDC(hdc);
      // The row's text is clipped to the padded box so long text cannot draw past it.
      IntersectClipRect(hdc, rc.left, rc.top, rc.right, rc.bottom);
      el->DrawRowText(hdc, rc);
      RestoreDC(hdc, saved_text);
    }
  }
  // The rounded clip is dropped before the border, so the border is not cut by it.
  if (round) RestoreDC(hdc, saved);
  PaintBorder(hdc);
}
