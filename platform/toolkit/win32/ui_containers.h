// Containers: the plain container (children share its inner area), the
// vertical and horizontal layouts, the tab layout (one child shown), and
// the scroll bar that containers show when their content overflows.
// Window thread only.
#pragma once

#include <vector>

#include "platform/toolkit/layout_math.h"
#include "platform/toolkit/win32/ui_control.h"

class CScrollBarUI;

class CContainerUI : public CControlUI {
 public:
  CContainerUI();
  ~CContainerUI() override;
  LPCWSTR GetClass() const override { return L"ContainerUI"; }
  void* GetInterface(LPCWSTR name) override;

  // Children are owned and deleted with the container.
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Remove deletes the child; RemoveNoDestroy hands it back to the caller.
  virtual bool Remove(CControlUI* control);
  virtual CControlUI* RemoveNoDestroy(CControlUI* control);
  virtual void RemoveAll();
  virtual int GetCount() const { return static_cast<int>(items_.size()); }
  virtual CControlUI* GetItemAt(int index) const;
  virtual int GetItemIndex(CControlUI* control) const;

  RECT GetInset() const { return inset_; }
  void SetInset(RECT rc);
  int GetChildPadding() const { return child_padding_; }
  void SetChildPadding(int n);
  bool IsMouseChildEnabled() const { return mouse_child_enabled_; }
  void SetMouseChildEnabled(bool e) { mouse_child_enabled_ = e; }

  // Scroll bars appear when the content is larger than the inner area.
  void EnableScrollBar(bool vertical, bool horizontal);
  CScrollBarUI* GetVerticalScrollBar() const { return vscroll_; }
  CScrollBarUI* GetHorizontalScrollBar() const { return hscroll_; }
  SIZE GetScrollPos() const;
  SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE pos);
  void LineUp();
  void LineDown();
  void PageUp();
  void PageDown();
  void ScrollToTop() { SetScrollPos({GetScrollPos().cx, 0}); }
  // Rows of one height: the vertical position moves in whole rows of unit
  // pixels (0: by the pixel), so the child at the top of the inner area is
  // never cut. A move asked for goes to the nearest whole row, and by at
  // least one row in its direction; the range ends on a whole row (the
  // last view may hold space below the last row).
  void SetVerticalScrollUnit(int unit);
  int GetVerticalScrollUnit() const { return scroll_unit_; }
  // The nearest vertical position in whole units to pos (pos when there is
  // no unit).
  int NearestScrollStep(int pos) const;
  // Scrolls so that the child's rectangle lies inside the inner area.
  void EnsureVisible(CControlUI* child);

  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void SetVisible(bool visible) override;
  void SetInternVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  CControlUI* HitTest(POINT pt) override;
  CControlUI* FindByName(const std::wstring& name) override;
  void ForEach(const std::function<void(CControlUI*)>& fn) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hdc, const RECT& paint) override;

 protected:
  virtual LayoutKind Kind() const { return LayoutKind::kStack; }
  // Offset applied to the flowing children; the container's own scroll
  // position unless a subclass follows another container (list headers).
  virtual SIZE LayoutScroll() const { return GetScrollPos(); }
  // The inner area of the container: position less inset and scroll bars.
  RECT InnerRect() const;
  void ProcessScrollBars(RECT inner, int content_w, int content_h);
  void RelayoutChildren();
  void DeleteChild(CControlUI* control);

  std::vector<CControlUI*> items_;
  RECT inset_ = {0, 0, 0, 0};
  int child_padding_ = 0;
  bool mouse_child_enabled_ = true;
  CScrollBarUI* vscroll_ = nullptr;  // owned
  CScrollBarUI* hscroll_ = nullptr;  // owned
  int scroll_unit_ = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCWSTR GetClass() const override { return L"VerticalLayoutUI"; }
  void* GetInterface(LPCWSTR name) override;

 protected:
  LayoutKind Kind() const override { return LayoutKind::kVertical; }
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCWSTR GetClass() const override { return L"HorizontalLayoutUI"; }
  void* GetInterface(LPCWSTR name) override;

 protected:
  LayoutKind Kind() const override { return LayoutKind::kHorizontal; }
};

// Shows one child at a time. Selecting sends "tabselect" (wParam: new index,
// lParam: previous index).
class CTabLayoutUI : public CContainerUI {
 public:
  LPCWSTR GetClass() const override { return L"TabLayoutUI"; }
  void* GetInterface(LPCWSTR name) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  int GetCurSel() const { return cur_sel_; }
  // False for an index outside the children; the current index again is a
  // success without event.
  bool SelectItem(int index, bool send_event = true);
  bool SelectItem(CControlUI* control, bool send_event = true);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 private:
  int cur_sel_ = -1;
};

// A scroll bar of a container: buttons, track and thumb, each drawn from
// images in normal, hot, pushed and disabled states (typically cut from one
// sprite sheet with source='' parts and a mask colour).
class CScrollBarUI : public CControlUI {
 public:
  explicit CScrollBarUI(bool horizontal);
  LPCWSTR GetClass() const override { return L"ScrollBarUI"; }
  void* GetInterface(LPCWSTR name) override;
  bool IsHorizontal() const { return horizontal_; }
  void SetOwner(CContainerUI* owner) { owner_ = owner; }
  int GetScrollRange() const { return range_; }
  void SetScrollRange(int range);
  int GetScrollPos() const { return scroll_pos_; }
  void SetScrollPos(int pos);
  int GetLineSize() const { return line_size_; }
  int GetThickness() const;
  RECT GetThumbRect() const { return thumb_; }
  void SetPos(RECT rc, bool invalidate = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hdc, const RECT& paint) override;

 private:
  enum Part { kButton1, kButton2, kThumb, kRail, kBack, kPartCount };
  enum State { kNormal, kHot, kPushed, kDisabled, kStateCount };
  void LayoutParts();
  void PaintPart(HDC hdc, Part part, const RECT& rc, int state);
  void Scroll(int delta);

  CContainerUI* owner_ = nullptr;  // not owned
  bool horizontal_;
  bool defaults_applied_ = false;
  int range_ = 0, scroll_pos_ = 0, line_size_ = 16;
  bool show_button1_ = true, show_button2_ = true;
  RECT button1_ = {}, button2_ = {}, thumb_ = {};
  std::wstring images_[kPartCount][kStateCount];
  int pressed_part_ = -1, hot_part_ = -1;
  POINT drag_start_ = {};
  int drag_start_pos_ = 0;
};
