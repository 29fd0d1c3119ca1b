// Leaf controls: label, text (wrapping, inline markup and links), button,
// option, progress bar and the read-only rich text view. Window thread only.
#pragma once

#include <vector>

#include "platform/toolkit/win32/ui_containers.h"
#include "platform/toolkit/win32/ui_render.h"

// Parses "left", "center", "right", "top", "vcenter", "bottom" (any
// combination, separated by blanks or commas) into DT_ flags.
UINT UiParseAlign(const std::wstring& value, UINT current);

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  LPCWSTR GetClass() const override { return L"LabelUI"; }
  void* GetInterface(LPCWSTR name) override;
  int GetFont() const { return font_; }
  void SetFont(int index);
  DWORD GetTextColor() const { return text_color_; }
  void SetTextColor(DWORD argb);
  DWORD GetDisabledTextColor() const { return disabled_text_color_; }
  void SetDisabledTextColor(DWORD argb);
  RECT GetTextPadding() const { return text_padding_; }
  void SetTextPadding(RECT rc);
  UINT GetTextStyle() const { return text_style_; }
  void SetTextStyle(UINT style);
  bool IsShowHtml() const { return show_html_; }
  void SetShowHtml(bool html);
  // Width and height of the text in the label's font, with its padding.
  SIZE MeasureText(int max_width = 0);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintText(HDC hdc) override;

 protected:
  // Text colour for the current state; buttons override.
  virtual DWORD CurrentTextColor() const;
  RECT TextRect() const;

  int font_ = -1;
  DWORD text_color_ = 0, disabled_text_color_ = 0;
  RECT text_padding_ = {0, 0, 0, 0};
  UINT text_style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  bool show_html_ = false;
  std::vector<UiLinkBox> links_;
  int hot_link_ = -1;
};

// A label that wraps and whose markup links send "link" (wParam: link index).
class CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCWSTR GetClass() const override { return L"TextUI"; }
  void* GetInterface(LPCWSTR name) override;
  // Target of link i as written in the markup, or empty.
  std::wstring GetLinkTarget(int index) const;
  int GetLinkCount() const { return static_cast<int>(links_.size()); }
  RECT GetLinkRect(int index) const;
  void SetText(const std::wstring& text) override;
  void DoEvent(TEventUI& event) override;
  void PaintText(HDC hdc) override;

 private:
  int LinkAt(POINT pt) const;
  int pressed_link_ = -1;
};

// Sends "click" when released over itself, and "mouseenter"/"mouseleave".
class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCWSTR GetClass() const override { return L"ButtonUI"; }
  void* GetInterface(LPCWSTR name) override;
  bool Activate() override;
  void SetEnabled(bool enabled) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(HDC hdc) override;

  void SetNormalImage(const std::wstring& s) { normal_image_ = s; Invalidate(); }
  void SetHotImage(const std::wstring& s) { hot_image_ = s; Invalidate(); }
  void SetPushedImage(const std::wstring& s) { pushed_image_ = s; Invalidate(); }
  void SetDisabledImage(const std::wstring& s) { disabled_image_ = s; Invalidate(); }
  void SetForeImage(const std::wstring& s) { fore_image_ = s; Invalidate(); }
  const std::wstring& GetNormalImage() const { return normal_image_; }
  const std::wstring& GetHotImage() const { return hot_image_; }
  const std::wstring& GetDisabledImage() const { return disabled_image_; }
  void SetHotTextColor(DWORD c) { hot_text_color_ = c; Invalidate(); }
  void SetPushedTextColor(DWORD c) { pushed_text_color_ = c; Invalidate(); }
  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }

 protected:
  DWORD CurrentTextColor() const override;

  std::wstring normal_image_, hot_image_, pushed_image_, disabled_image_, fore_image_, hot_fore_image_;
  DWORD hot_text_color_ = 0, pushed_text_color_ = 0;
  bool hot_ = false, pushed_ = false, captured_ = false;
};

// A button that stays selected. Options with a group name are exclusive in
// their paint manager. The toolkit's option sends "click" first and then
// changes its selection ("selectchanged").
class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCWSTR GetClass() const override { return L"OptionUI"; }
  void* GetInterface(LPCWSTR name) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  const std::wstring& GetGroup() const { return group_; }
  void SetGroup(const std::wstring& group);
  bool IsSelected() const { return selected_; }
  // Does nothing when the state does not change. Selecting clears the other
  // options of the group; with send_event, "selectchanged" is sent.
  virtual void Selected(bool selected, bool send_event = true);
  bool Activate() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(HDC hdc) override;
  void SetSelectedImage(const std::wstring& s) { selected_image_ = s; Invalidate(); }
  void SetSelectedTextColor(DWORD c) { selected_text_color_ = c; Invalidate(); }

 protected:
  DWORD CurrentTextColor() const override;

  std::wstring group_, selected_image_, selected_hot_image_;
  DWORD selected_text_color_ = 0, selected_bk_color_ = 0;
  bool selected_ = false;
};

class CProgressUI : public CLabelUI {
 public:
  LPCWSTR GetClass() const override { return L"ProgressUI"; }
  void* GetInterface(LPCWSTR name) override;
  int GetMinValue() const { return min_; }
  void SetMinValue(int v);
  int GetMaxValue() const { return max_; }
  void SetMaxValue(int v);
  int GetValue() const { return value_; }
  // Clamped to [min, max].
  void SetValue(int v);
  bool IsHorizontal() const { return horizontal_; }
  void SetForeImage(const std::wstring& s) { fore_image_ = s; Invalidate(); }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(HDC hdc) override;

 private:
  int min_ = 0, max_ = 100, value_ = 0;
  bool horizontal_ = true;
  std::wstring fore_image_;
};

// Read-only text view: wraps at the control's width and scrolls vertically
// with its scroll bar and the mouse wheel, enabled or not.
class CRichEditUI : public CContainerUI {
 public:
  CRichEditUI();
  LPCWSTR GetClass() const override { return L"RichEditUI"; }
  void* GetInterface(LPCWSTR name) override;
  void SetText(const std::wstring& text) override;
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool ro) { read_only_ = ro; }
  int GetFont() const { return font_; }
  void SetFont(int index);
  void SetTextColor(DWORD argb);
  DWORD GetTextColor() const { return text_color_; }
  void SetTextPadding(RECT rc);
  // Height of the wrapped text at the current width.
  int GetContentHeight() const { return content_height_; }
  void SetPos(RECT rc, bool invalidate = true) override;
  void SetScrollPos(SIZE pos) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  CControlUI* HitTest(POINT pt) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hdc, const RECT& paint) override;

 private:
  void Measure();

  int font_ = -1;
  DWORD text_color_ = 0xFF000000;
  RECT text_padding_ = {0, 0, 0, 0};
  bool read_only_ = true;
  bool show_vscroll_ = true;
  int content_height_ = 0;
  int measured_width_ = -1;
};
