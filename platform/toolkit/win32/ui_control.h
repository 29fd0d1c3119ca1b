// The base of every control of a skinned window: name, text, tooltip,
// visibility, enabled state, position and fixed size, margins ("padding"),
// colours, background image, rounded corners, attributes, and the events
// the paint manager routes to it. Controls live on the thread of the window
// that owns their paint manager (the user-interface thread for the main
// window); other threads reach them only through UiInvoke (ui_thread.h).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class CPaintManagerUI;
class CControlUI;

enum UiEventType {
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSELEAVE,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_SCROLLWHEEL,  // wParam: wheel delta (positive = away from the user)
  UIEVENT_SETCURSOR,    // set handled when the control chose a cursor
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
};

struct TEventUI {
  UiEventType type = UIEVENT_MOUSEMOVE;
  CControlUI* sender = nullptr;  // not owned
  POINT ptMouse = {0, 0};        // client coordinates of the window
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  WORD keyState = 0;  // MK_ flags of the mouse message
  DWORD timestamp = 0;
  bool handled = false;
};

// A named notification: "click", "itemselect", "itemclick", "itemdbclick",
// "link", "selectchanged", "mouseenter", "mouseleave", "tabselect".
struct TNotifyUI {
  std::wstring sType;
  CControlUI* pSender = nullptr;  // not owned
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT ptMouse = {0, 0};
  DWORD timestamp = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void OnUiNotify(TNotifyUI& msg) = 0;
};

// Handler attached to one control; it sees that control's notifications
// before the paint manager's receivers. Returning true is informational.
using NotifyHandler = std::function<bool(TNotifyUI&)>;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The class name ("ControlUI", "ButtonUI", ...); program controls report
  // their layout tag.
  virtual LPCWSTR GetClass() const { return L"ControlUI"; }
  // Returns this object seen as the named interface ("Control", "Button",
  // "List", "IListOwner", ...), or null.
  virtual void* GetInterface(LPCWSTR name);

  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  virtual std::wstring GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return tooltip_; }
  void SetToolTip(const std::wstring& tip) { tooltip_ = tip; }
  UINT_PTR GetTag() const { return tag_; }
  void SetTag(UINT_PTR tag) { tag_ = tag; }
  const std::wstring& GetUserData() const { return user_data_; }
  void SetUserData(const std::wstring& s) { user_data_ = s; }

  CPaintManagerUI* GetManager() const { return manager_; }
  CControlUI* GetParent() const { return parent_; }
  // Attaches this control (and its children) to a paint manager; with init,
  // names and option groups are registered and DoInit runs once.
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);

  // Visible means shown by itself and by every tab that holds it.
  virtual bool IsVisible() const { return visible_ && intern_visible_; }
  virtual void SetVisible(bool visible);
  virtual void SetInternVisible(bool visible);
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsMouseEnabled() const { return mouse_enabled_; }
  void SetMouseEnabled(bool e) { mouse_enabled_ = e; }
  bool IsFocused() const { return focused_; }
  virtual void SetFocus();

  const RECT& GetPos() const { return pos_; }
  virtual void SetPos(RECT rc, bool invalidate = true);
  int GetWidth() const { return pos_.right - pos_.left; }
  int GetHeight() const { return pos_.bottom - pos_.top; }
  int GetFixedWidth() const { return fixed_width_; }
  void SetFixedWidth(int cx);
  int GetFixedHeight() const { return fixed_height_; }
  void SetFixedHeight(int cy);
  int GetMinWidth() const { return min_width_; }
  void SetMinWidth(int cx);
  int GetMaxWidth() const { return max_width_; }
  void SetMaxWidth(int cx);
  int GetMinHeight() const { return min_height_; }
  void SetMinHeight(int cy);
  int GetMaxHeight() const { return max_height_; }
  void SetMaxHeight(int cy);
  // Outer margin inside the parent layout.
  RECT GetPadding() const { return padding_; }
  void SetPadding(RECT rc);
  bool IsFloat() const { return float_; }
  void SetFloat(bool f);
  // Position of a floating control, relative to its parent's inner area.
  RECT GetFloatPos() const { return float_pos_; }
  void SetFloatPos(RECT rc);
  // The size the parent should give; (0, 0) parts are flexible.
  virtual SIZE EstimateSize(SIZE available);

  DWORD GetBkColor() const { return bk_color_; }
  void SetBkColor(DWORD argb);
  // A colour laid over the control and everything in it once they are
  // drawn (0: none); its alpha lets what lies below show through.
  DWORD GetCoverColor() const { return cover_color_; }
  void SetCoverColor(DWORD argb);
  DWORD GetBorderColor() const { return border_color_; }
  void SetBorderColor(DWORD argb);
  int GetBorderSize() const { return border_size_; }
  void SetBorderSize(int n);
  SIZE GetBorderRound() const { return border_round_; }
  void SetBorderRound(SIZE cxy);
  const std::wstring& GetBkImage() const { return bk_image_; }
  void SetBkImage(const std::wstring& desc);

  // Applies one attribute from a layout; unknown names are ignored.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // Applies "name=\"value\" ..." (the form of default attribute lists).
  void ApplyAttributeList(const std::wstring& list);

  void Invalidate();
  // Asks for this control's layout to be recomputed before the next paint.
  void NeedUpdate();
  void NeedParentUpdate();
  bool IsUpdateNeeded() const { return update_needed_; }

  // Deepest visible, mouse-enabled control under the point, or null.
  virtual CControlUI* HitTest(POINT pt);
  // Depth-first search by name, this control included.
  virtual CControlUI* FindByName(const std::wstring& name);
  // Calls fn for this control and every descendant.
  virtual void ForEach(const std::function<void(CControlUI*)>& fn);

  // Runs the control's action (a click for buttons). Fails for a hidden or
  // disabled control.
  virtual bool Activate();
  // Entry for events: handlers attached with AddEventHandler see the event
  // first and may mark it handled; then DoEvent.
  void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);
  void AddEventHandler(std::function<void(TEventUI&)> fn) { event_handlers_.push_back(std::move(fn)); }
  void AddNotifyHandler(NotifyHandler fn) { notify_handlers_.push_back(std::move(fn)); }
  const std::vector<NotifyHandler>& NotifyHandlers() const { return notify_handlers_; }

  virtual void DoPaint(HDC hdc, const RECT& paint);
  virtual void PaintBkColor(HDC hdc);
  virtual void PaintBkImage(HDC hdc);
  virtual void PaintStatusImage(HDC hdc) {}
  virtual void PaintText(HDC hdc) {}
  virtual void PaintBorder(HDC hdc);
  // The cover colour over the part of the control inside paint; its parent
  // calls it after the control has drawn itself.
  void PaintCover(HDC hdc, const RECT& paint);
  // Draws an image attribute into this control; false when it cannot load.
  bool DrawImage(HDC hdc, const std::wstring& desc, const RECT* rc = nullptr);

  // Called once when the control is first attached with init.
  virtual void DoInit() {}

 protected:
  CPaintManagerUI* manager_ = nullptr;  // not owned
  CControlUI* parent_ = nullptr;        // not owned
  std::wstring name_, text_, tooltip_, user_data_;
  UINT_PTR tag_ = 0;
  RECT pos_ = {0, 0, 0, 0};
  RECT padding_ = {0, 0, 0, 0};
  RECT float_pos_ = {0, 0, 0, 0};
  int fixed_width_ = 0, fixed_height_ = 0;
  int min_width_ = 0, max_width_ = 9999, min_height_ = 0, max_height_ = 9999;
  bool visible_ = true, intern_visible_ = true, enabled_ = true, mouse_enabled_ = true;
  bool focused_ = false, float_ = false, update_needed_ = true, inited_ = false;
  DWORD bk_color_ = 0, border_color_ = 0, cover_color_ = 0;
  int border_size_ = 0;
  SIZE border_round_ = {0, 0};
  std::wstring bk_image_;
  std::vector<std::function<void(TEventUI&)>> event_handlers_;
  std::vector<NotifyHandler> notify_handlers_;
};

// UTF-8 <-> UTF-16 for layout text.
std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);
