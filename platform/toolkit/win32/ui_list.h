// Lists and combo boxes. A list has a header (header items give the columns)
// and a scrolling body of row elements; a combo box shows its selected row
// and drops its rows down in a popup window. Both follow the same selection
// rules:
//   - selecting an index below 0 clears the selection and fails, no event;
//   - an index past the end is taken as the last row (fails when empty);
//   - the current index again succeeds without an event;
//   - RemoveAll leaves no row selected, without an event.
// A successful change sends "itemselect" (wParam: new index, lParam: old).
// Rows send "itemclick" when pressed and "itemdbclick" on a double click.
// Window thread only.
#pragma once

#include <vector>

#include "platform/toolkit/win32/ui_controls.h"
#include "platform/toolkit/win32/ui_manager.h"
#include "platform/toolkit/win32/ui_window.h"

struct TListInfoUI {
  int font = -1;
  UINT text_style = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  RECT text_padding = {0, 0, 0, 0};
  DWORD text_color = 0xFF000000, bk_color = 0;
  DWORD selected_text_color = 0, selected_bk_color = 0;
  DWORD hot_text_color = 0, hot_bk_color = 0;
  DWORD disabled_text_color = 0xFFCCCCCC, disabled_bk_color = 0;
  bool show_html = false;
};

class CListElementUI;

class IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  virtual TListInfoUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int index, bool send_event = true) = 0;
  // Columns in client coordinates for a row rectangle (one column spanning
  // the row when there is no header).
  virtual std::vector<RECT> GetColumnRects(const RECT& row) const = 0;
  virtual CControlUI* GetOwnerControl() = 0;
  // A row was clicked (combo boxes close their drop-down).
  virtual void OnItemClicked(CListElementUI* element) {}
};

// Base of list rows.
class CListElementUI : public CControlUI {
 public:
  LPCWSTR GetClass() const override { return L"ListElementUI"; }
  void* GetInterface(LPCWSTR name) override;
  IListOwnerUI* GetOwner() const { return owner_; }
  void SetOwner(IListOwnerUI* owner) { owner_ = owner; }
  int GetIndex() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  bool IsHot() const { return hot_; }
  // The row's selected look; false when the row refuses (disabled).
  virtual bool SelectRow(bool select);
  virtual bool IsRowSelected() const { return selected_; }
  // Draws the row's texts inside rc (the row rectangle).
  virtual void DrawRowText(HDC hdc, const RECT& rc) {}
  // Text colour for the row's state, from the owner's list info.
  DWORD CurrentTextColor() const;
  SIZE EstimateSize(SIZE available) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hdc, const RECT& paint) override;

 protected:
  IListOwnerUI* owner_ = nullptr;  // not owned
  int index_ = -1;
  bool selected_ = false, hot_ = false;
  UINT align_ = 0;  // 0: the list's text style
};

// A row with one text across the whole row.
class CListLabelElementUI : public CListElementUI {
 public:
  LPCWSTR GetClass() const override { return L"ListLabelElementUI"; }
  void* GetInterface(LPCWSTR name) override;
  void DrawRowText(HDC hdc, const RECT& rc) override;
};

// A row with one text per header column.
class CListTextElementUI : public CListElementUI {
 public:
  LPCWSTR GetClass() const override { return L"ListTextElementUI"; }
  void* GetInterface(LPCWSTR name) override;
  std::wstring GetText(int column) const;
  void SetText(int column, const std::wstring& text);
  using CControlUI::GetText;
  using CControlUI::SetText;
  void DrawRowText(HDC hdc, const RECT& rc) override;

 protected:
  std::vector<std::wstring> texts_;
};

// A column title. Its fixed width is the column's width; dragging its right
// edge (sepwidth pixels) resizes the column down to minwidth.
class CListHeaderItemUI : public CLabelUI {
 public:
  CListHeaderItemUI();
  LPCWSTR GetClass() const override { return L"ListHeaderItemUI"; }
  void* GetInterface(LPCWSTR name) override;
  void SetSepImage(const std::wstring& s) { sep_image_ = s; Invalidate(); }
  int GetSepWidth() const { return sep_width_; }
  void SetSepWidth(int w) { sep_width_ = w; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC hdc) override;

 private:
  std::wstring sep_image_, normal_image_, hot_image_, pushed_image_;
  int sep_width_ = 0;
  bool dragging_ = false;
  POINT drag_start_ = {};
  int drag_width_ = 0;
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  LPCWSTR GetClass() const override { return L"ListHeaderUI"; }
  void* GetInterface(LPCWSTR name) override;
  SIZE EstimateSize(SIZE available) override;
  // Total width of the visible columns.
  int ColumnsWidth() const;
  void SetFollow(CContainerUI* body) { body_ = body; }

 protected:
  SIZE LayoutScroll() const override;

 private:
  CContainerUI* body_ = nullptr;  // not owned: the list body it scrolls with
};

class CListUI;

// The scrolling part of a list; rows are its children.
class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* owner) : owner_(owner) {}
  void SetScrollPos(SIZE pos) override;
  void SetPos(RECT rc, bool invalidate = true) override;

 private:
  CListUI* owner_;  // not owned
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  LPCWSTR GetClass() const override { return L"ListUI"; }
  void* GetInterface(LPCWSTR name) override;

  CListHeaderUI* GetHeader() const { return header_; }
  CListBodyUI* GetBody() const { return body_; }
  // Rows go to the body, header items to the header. A header element from
  // a layout replaces the header only while the current one has no items.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  int GetCount() const override;
  CControlUI* GetItemAt(int index) const override;
  int GetItemIndex(CControlUI* control) const override;

  TListInfoUI* GetListInfo() override { return &info_; }
  int GetCurSel() const override { return cur_sel_; }
  bool SelectItem(int index, bool send_event = true) override;
  std::vector<RECT> GetColumnRects(const RECT& row) const override;
  CControlUI* GetOwnerControl() override { return this; }
  void EnsureVisible(int index);
  SIZE GetScrollPos() const;
  SIZE GetScrollRange() const;
  void SetScrollPos(SIZE pos) override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 private:
  void Reindex(int from);

  CListHeaderUI* header_;  // child item 0
  CListBodyUI* body_;      // child item 1
  TListInfoUI info_;
  int cur_sel_ = -1;
};

class CComboUI;

// The drop-down window of a combo box.
class CComboWnd : public CWindowWnd {
 public:
  explicit CComboWnd(CComboUI* owner) : owner_(owner) {}
  LPCWSTR GetWindowClassName() const override { return L"ComboDropWnd"; }
  void OnFinalMessage(HWND hwnd) override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  CPaintManagerUI& Manager() { return manager_; }
  CVerticalLayoutUI* Layout() const { return layout_; }

 private:
  friend class CComboUI;
  CComboUI* owner_;  // not owned; null once the combo took its rows back
  CPaintManagerUI manager_;
  CVerticalLayoutUI* layout_ = nullptr;  // owned by manager_'s tree
};

class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  CComboUI();
  ~CComboUI() override;
  LPCWSTR GetClass() const override { return L"ComboUI"; }
  void* GetInterface(LPCWSTR name) override;

  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  TListInfoUI* GetListInfo() override { return &info_; }
  int GetCurSel() const override { return cur_sel_; }
  bool SelectItem(int index, bool send_event = true) override;
  std::vector<RECT> GetColumnRects(const RECT& row) const override;
  CControlUI* GetOwnerControl() override { return this; }
  void OnItemClicked(CListElementUI* element) override;
  std::wstring GetText() const override;

  // Opens the drop-down below the box (above when the screen has no room).
  bool Activate() override;
  void CloseDropDown();
  bool IsDroppedDown() const { return drop_ != nullptr; }
  HWND GetDropWindow() const;
  SIZE GetDropBoxSize() const { return drop_size_; }

  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  CControlUI* HitTest(POINT pt) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hdc, const RECT& paint) override;

 private:
  friend class CComboWnd;
  void Reindex();
  // Moves the rows between the combo and the drop-down's layout.
  void ReturnItems();

  TListInfoUI info_;
  int cur_sel_ = -1;
  SIZE drop_size_ = {0, 150};
  RECT text_padding_ = {0, 0, 0, 0};
  int font_ = -1;
  DWORD text_color_ = 0;
  std::wstring normal_image_, hot_image_, pushed_image_, disabled_image_;
  bool hot_ = false;
  CComboWnd* drop_ = nullptr;  // owned; deleted when its window goes
};
