// One paint manager per skinned window: it owns the window's control tree,
// paints it double-buffered, routes mouse messages to controls, sends named
// notifications to its receivers, and keeps the window's fonts, images and
// default attribute lists. The skin archive is process-wide: the first one
// handed over serves every window until ReleaseShared.
//
// The manager is usually a member of its window object, which destroys the
// window (or hands it back) before the manager goes.
//
// Threads: a manager and its controls belong to the thread that created the
// window. The image cache (AddImage, RemoveImage, GetImage*) is guarded and
// may be used from any thread; everything else only from the window's thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/toolkit/win32/ui_control.h"

class ZipArchive;
class COptionUI;

struct TImageInfo {
  HBITMAP bitmap = nullptr;  // 32-bit top-down DIB, premultiplied when alpha
  int width = 0;
  int height = 0;
  bool alpha = false;
  ~TImageInfo();
};
using ImagePtr = std::shared_ptr<const TImageInfo>;

struct TFontInfo {
  HFONT font = nullptr;
  std::wstring face;
  int size = 0;  // pixels
  bool bold = false, underline = false, italic = false;
  TEXTMETRICW tm = {};
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Binds the manager to its window (not owned).
  void Init(HWND hwnd);
  HWND GetPaintWindow() const { return hwnd_; }

  // Offers a window message; returns true (with result set) when handled.
  bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // The skin archive. The first call keeps a copy of the bytes for the rest
  // of the process and returns true; later calls are ignored (false).
  static bool SetResourceZip(const void* data, size_t size);
  // A folder to read layouts and images from when no archive was handed over.
  static void SetResourcePath(const std::wstring& folder);
  static bool LoadResource(const std::wstring& name, std::vector<uint8_t>* out);
  // Frees shared fonts, shared images, shared default attribute lists and
  // the archive (the main window does this as it goes).
  static void ReleaseShared();

  // Takes ownership of the tree and lays it out in the client area.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return root_; }
  // Registers a control's name (first registration wins) and option group.
  void InitControl(CControlUI* control);
  // The control is going away: forget every pointer to it.
  void ForgetControl(CControlUI* control);
  // Deletes a control after the current message has been handled, so a
  // control removed by a handler of its own event stays valid until then.
  void DelayedDelete(CControlUI* control);
  bool IsDispatching() const { return dispatch_depth_ > 0; }

  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  // Synchronous: the sender's own handlers, then every receiver in order.
  void SendNotify(CControlUI* sender, LPCWSTR type, WPARAM wParam = 0, LPARAM lParam = 0);

  CControlUI* FindControl(const std::wstring& name) const;
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;

  // Window element values.
  RECT GetCaptionRect() const { return caption_; }
  void SetCaptionRect(RECT rc) { caption_ = rc; }
  SIZE GetInitSize() const { return init_size_; }
  void SetInitSize(int cx, int cy);
  void SetMinInfo(int cx, int cy) { min_info_ = {cx, cy}; }
  void SetMaxInfo(int cx, int cy) { max_info_ = {cx, cy}; }
  void SetRoundCorner(int cx, int cy);
  DWORD GetDefaultLinkColor() const { return link_color_; }
  void SetDefaultLinkColor(DWORD c) { link_color_ = c; }
  DWORD GetDefaultLinkHoverColor() const { return link_hover_color_; }
  void SetDefaultLinkHoverColor(DWORD c) { link_hover_color_ = c; }
  DWORD GetDefaultDisabledColor() const { return disabled_color_; }
  void SetDefaultDisabledColor(DWORD c) { disabled_color_ = c; }
  DWORD GetDefaultFontColor() const { return font_color_; }
  void SetDefaultFontColor(DWORD c) { font_color_ = c; }

  // Fonts by index; an unknown index (or -1) gives the default font.
  void AddFont(int index, const std::wstring& face, int size, bool bold, bool underline, bool italic,
               bool shared = false, bool is_default = false);
  HFONT GetFont(int index);
  // Copies fonts, default attribute lists and colours (drop-down windows
  // draw with their combo box's skin).
  void CopySkinFrom(const CPaintManagerUI& other);
  const TFontInfo* GetFontInfo(int index);
  // A variant of font index with the given styles (for inline markup).
  HFONT GetFontVariant(int index, bool bold, bool italic, bool underline, bool strike);
  SIZE MeasureText(const std::wstring& text, int font);

  // Images. name is the key; a mask colour gives a separate entry.
  ImagePtr GetImage(const std::wstring& name) const;
  ImagePtr GetImageEx(const std::wstring& name, bool has_mask = false, DWORD mask = 0);
  // Takes ownership of bitmap (any DIB or device bitmap). Replaces an entry
  // of the same name. Any thread.
  bool AddImage(const std::wstring& name, HBITMAP bitmap, int width, int height, bool alpha,
                bool shared = false);
  void RemoveImage(const std::wstring& name);
  void RemoveAllImages();

  void AddDefaultAttributeList(const std::wstring& control, const std::wstring& list, bool shared = false);
  std::wstring GetDefaultAttributeList(const std::wstring& control) const;

  // Option groups, kept so selecting one option clears the others.
  void AddOptionGroup(const std::wstring& group, COptionUI* option);
  void RemoveOptionGroup(const std::wstring& group, COptionUI* option);
  std::vector<COptionUI*> GetOptionGroup(const std::wstring& group) const;

  void Invalidate(const RECT& rc);
  void Invalidate();
  void NeedUpdate() { update_needed_ = true; }
  // Lays out (if needed) and paints the whole client area into hdc.
  void RenderTo(HDC hdc);

  CControlUI* GetFocus() const { return focus_; }
  void SetFocus(CControlUI* control);
  CControlUI* GetHover() const { return hover_; }
  // The control whose tooltip shows, or null; and the tooltip's window
  // (null until the first tip).
  CControlUI* GetToolTipOwner() const { return tooltip_owner_; }
  HWND GetToolTipWindow() const { return tooltip_; }
  // Mouse capture by a control (a scroll bar thumb being dragged).
  void SetCapture(CControlUI* control);
  CControlUI* GetCapture() const { return capture_; }

 private:
  // Lays the tree out when something asked for it; true when it did.
  bool Layout();
  void Paint(HDC target, const RECT& rc);
  void SetHover(CControlUI* control, POINT pt, WPARAM keys);
  void SendEvent(CControlUI* control, UiEventType type, POINT pt, WPARAM wParam, LPARAM lParam);
  void FlushDelayed();
  // Asks the system for a hover message when the hovered control has a tip.
  void TrackHover();
  // A minimised window is the system's strip, which shows the window's
  // title, icon and buttons only when the window has a caption: the skinned
  // window, which has none, gets one while it is minimised.
  void ShowStripCaption(bool minimised);
  void ShowToolTip(CControlUI* control);
  void HideToolTip();

  HWND hwnd_ = nullptr;  // not owned
  CControlUI* root_ = nullptr;
  std::map<std::wstring, CControlUI*> names_;
  std::map<std::wstring, std::vector<COptionUI*>> groups_;
  std::vector<INotifyUI*> notifiers_;  // not owned
  std::vector<CControlUI*> delayed_;
  int dispatch_depth_ = 0;
  CControlUI* hover_ = nullptr;    // not owned
  CControlUI* capture_ = nullptr;  // not owned
  CControlUI* focus_ = nullptr;    // not owned
  bool tracking_leave_ = false;
  bool update_needed_ = true;
  bool strip_caption_ = false;  // the caption was added for the minimised strip
  RECT caption_ = {0, 0, 0, 0};
  SIZE init_size_ = {0, 0};
  SIZE min_info_ = {0, 0}, max_info_ = {0, 0};
  SIZE round_corner_ = {0, 0};
  DWORD link_color_ = 0xFF0000FF, link_hover_color_ = 0xFFD3215F;
  DWORD disabled_color_ = 0xFFA7A6AA, font_color_ = 0xFF000000;
  std::map<int, TFontInfo> fonts_;
  int default_font_ = -1;
  TFontInfo system_font_;
  std::map<std::wstring, HFONT> font_variants_;
  mutable std::mutex image_lock_;
  std::map<std::wstring, ImagePtr> images_;
  std::map<std::wstring, std::wstring> default_attrs_;
  HDC offscreen_dc_ = nullptr;
  HBITMAP offscreen_bmp_ = nullptr;
  HGDIOBJ offscreen_old_ = nullptr;
  SIZE offscreen_size_ = {0, 0};
  HWND tooltip_ = nullptr;
  CControlUI* tooltip_owner_ = nullptr;  // not owned
};
