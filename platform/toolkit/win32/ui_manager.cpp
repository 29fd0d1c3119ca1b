/*
 * The paint manager of one skinned window. It owns the control tree rooted at root_, lays that
 * tree out to the client rectangle, paints it through an offscreen bitmap and turns mouse messages
 * into hover, capture and focus events for controls. Fonts, images and default attribute lists are
 * looked up first in the manager's own maps and then in process-wide shared maps guarded by
 * g_shared_lock; resources come from an archive if one was set, otherwise from a folder. Controls
 * removed while a message or notification is being dispatched are forgotten at once and deleted
 * only when the outermost dispatch ends. Init must be given the window before MessageHandler does
 * anything.
 */
#include "platform/toolkit/win32/ui_manager.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "platform/toolkit/win32/ui_controls.h"
#include "platform/toolkit/win32/ui_render.h"
#include "platform/toolkit/win32/ui_thread.h"
#include "platform/toolkit/zip_reader.h"

namespace {

// Process-wide skin data: the archive (or a folder), shared fonts, images
// and default attribute lists. Set up by the user-interface thread before
// popups on other threads use them; the archive is read-only once set.
std::mutex g_shared_lock;
// Copy of the archive data that g_zip was opened over.
std::vector<uint8_t> g_zip_bytes;
ZipArchive g_zip;
// Once true, later archives are refused until ReleaseShared, and LoadResource no longer falls back
// to the folder.
bool g_zip_set = false;
std::wstring g_resource_path;
std::map<int, TFontInfo> g_shared_fonts;
int g_shared_default_font = -1;
std::map<std::wstring, ImagePtr> g_shared_images;
std::map<std::wstring, std::wstring> g_shared_attrs;

// Reads the metrics through a screen DC and puts the DC's previous font back before releasing it.
void FillMetrics(TFontInfo* info) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, info->font);
  GetTextMetricsW(dc, &info->tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// A negative lfHeight asks GDI for the character height in pixels, so size 12 becomes lfHeight
// -12; lstrcpynW cuts a long face name to fit LF_FACESIZE.
HFONT MakeFont(const std::wstring& face, int size, bool bold, bool underline, bool italic, bool strike) {
  LOGFONTW lf = {};
  lf.lfHeight = -size;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

// Keeps one file loaded with different mask colours as separate cache entries: "a.png" with mask
// 0xFF00FF becomes "a.png#00FF00FF", and without a mask the key is the bare name.
std::wstring ImageKey(const std::wstring& name, bool has_mask, DWORD mask) {
  if (!has_mask) return name;
  wchar_t buf[16];
  swprintf(buf, 16, L"#%08X", static_cast<unsigned>(mask));
  return name + buf;
}

}  // namespace

// Images are held through ImagePtr, so the bitmap is deleted when the last holder drops its
// reference.
TImageInfo::~TImageInfo() {
  if (bitmap) DeleteObject(bitmap);
}

// The system message font is the last fallback of GetFontInfo; its size is stored as the positive
// pixel height.
CPaintManagerUI::CPaintManagerUI() {
  NONCLIENTMETRICSW ncm = {};
  ncm.cbSize = sizeof ncm;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  ncm.lfMessageFont.lfQuality = CLEARTYPE_QUALITY;
  system_font_.font = CreateFontIndirectW(&ncm.lfMessageFont);
  system_font_.face = ncm.lfMessageFont.lfFaceName;
  system_font_.size = -ncm.lfMessageFont.lfHeight;
  FillMetrics(&system_font_);
}

// root_ is cleared before the tree is deleted, so lookups made during deletion find no root;
// controls queued for delayed deletion go next.
CPaintManagerUI::~CPaintManagerUI() {
  HideToolTip();
  if (tooltip_) DestroyWindow(tooltip_);
  CControlUI* root = root_;
  root_ = nullptr;
  delete root;
  FlushDelayed();
  for (auto& f : fonts_) DeleteObject(f.second.font);
  for (auto& f : font_variants_) DeleteObject(f.second);
  DeleteObject(system_font_.font);
  // The original bitmap goes back into the DC first, because GDI does not delete a bitmap that is
  // still selected.
  if (offscreen_dc_) {
    SelectObject(offscreen_dc_, offscreen_old_);
    DeleteDC(offscreen_dc_);
  }
  if (offscreen_bmp_) DeleteObject(offscreen_bmp_);
}

void CPaintManagerUI::Init(HWND hwnd) {
  hwnd_ = hwnd;
  if (!UiIsUiThread()) {
    // The first window's thread becomes the user-interface thread unless the
    // program named one.
    UiThreadInit();
  }
  // Skinned windows draw their whole window: recompute the frame now that
  // WM_NCCALCSIZE is answered here.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Takes its own copy of the data, so the caller's buffer may go after the call; the first archive
// that opens wins.
bool CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(g_shared_lock);
  if (g_zip_set || !data || size == 0) return false;
  g_zip_bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  // An archive that cannot be read is not kept, so a later good one serves.
  if (!g_zip.Open(g_zip_bytes.data(), g_zip_bytes.size())) {
    g_zip_bytes.clear();
    return false;
  }
  g_zip_set = true;
  return true;
}

void CPaintManagerUI::SetResourcePath(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_shared_lock);
  g_resource_path = folder;
}

// The archive, when set, takes precedence over the folder. A folder path is joined to the name
// with no separator. The lock is dropped before file reading so a slow disk does not hold up other
// threads.
bool CPaintManagerUI::LoadResource(const std::wstring& name, std::vector<uint8_t>* out) {
  out->clear();
  std::wstring path;
  {
    std::lock_guard<std::mutex> lock(g_shared_lock);
    if (g_zip_set) return g_zip.Read(WideToUtf8(name), out);
    if (g_resource_path.empty()) return false;
    path = g_resource_path + name;
  }
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    // Layouts and images are small; refuse anything absurd.
    if (out->size() > (64u << 20)) {
      fclose(f);
      out->clear();
      return false;
    }
  }
  fclose(f);
  return true;
}

// Clears the maps only; images still referenced elsewhere stay alive until their holders drop
// them.
void CPaintManagerUI::ReleaseShared() {
  std::lock_guard<std::mutex> lock(g_shared_lock);
  for (auto& f : g_shared_fonts) DeleteObject(f.second.font);
  g_shared_fonts.clear();
  g_shared_default_font = -1;
  g_shared_images.clear();
  g_shared_attrs.clear();
  g_zip = ZipArchive();
  g_zip_bytes.clear();
  g_zip_set = false;
}

// An old root passes through DelayedDelete, so replacing the tree from inside one of its own
// handlers does not free the running control.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  if (root_ && root_ != root) {
    CControlUI* old = root_;
    root_ = nullptr;
    DelayedDelete(old);
  }
  root_ = root;
  root_->SetManager(this, nullptr, true);
  update_needed_ = true;
  Invalidate();
  return true;
}

// The first control to claim a name keeps it; a later control with the same name is not found by
// FindControl.
void CPaintManagerUI::InitControl(CControlUI* control) {
  const std::wstring& name = control->GetName();
  if (!name.empty() && names_.find(name) == names_.end()) names_[name] = control;
}

// Drops every pointer the manager holds to the control, so hover, capture, focus, tips and name
// lookups never reach it after it is gone.
void CPaintManagerUI::ForgetControl(CControlUI* control) {
  for (auto it = names_.begin(); it != names_.end();) {
    if (it->second == control) it = names_.erase(it);
    else ++it;
  }
  for (auto& g : groups_) {
    auto& v = g.second;
    v.erase(std::remove_if(v.begin(), v.end(), [&](COptionUI* o) { return static_cast<CControlUI*>(o) == control; }),
            v.end());
  }
  if (hover_ == control) hover_ = nullptr;
  if (capture_ == control) capture_ = nullptr;
  if (focus_ == control) focus_ = nullptr;
  if (tooltip_owner_ == control) HideToolTip();
  if (root_ == control) root_ = nullptr;
}

// Outside any dispatch the control is deleted at once. Inside one, its whole subtree is forgotten
// now and deletion waits for FlushDelayed.
void CPaintManagerUI::DelayedDelete(CControlUI* control) {
  if (!control) return;
  if (!IsDispatching()) {
    delete control;
    return;
  }
  // Each control of the subtree is forgotten, since any of them may be hovered, captured or named.
  control->ForEach([this](CControlUI* c) { ForgetControl(c); });
  delayed_.push_back(control);
}

// Loops because deleting a batch may queue more deletions.
void CPaintManagerUI::FlushDelayed() {
  while (!delayed_.empty()) {
    std::vector<CControlUI*> batch;
    batch.swap(delayed_);
    for (CControlUI* c : batch) delete c;
  }
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (notifier && std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end())
    notifiers_.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

// The sender's own handlers run first, then the registered notifiers. dispatch_depth_ is raised
// for the whole call, so controls deleted by a receiver survive until the last receiver has
// returned.
void CPaintManagerUI::SendNotify(CControlUI* sender, LPCWSTR type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = sender;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.timestamp = GetTickCount();
  GetCursorPos(&msg.ptMouse);
  if (hwnd_) ScreenToClient(hwnd_, &msg.ptMouse);
  dispatch_depth_++;
  if (sender) {
    // Copied so a handler may change the sender's handler list while they run.
    std::vector<NotifyHandler> handlers = sender->NotifyHandlers();
    for (auto& h : handlers) h(msg);
  }
  // A receiver may add or remove receivers: walk a copy, skipping removed ones.
  std::vector<INotifyUI*> copy = notifiers_;
  for (INotifyUI* n : copy) {
    if (std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end()) continue;
    n->OnUiNotify(msg);
  }
  if (--dispatch_depth_ == 0) FlushDelayed();
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  return root_ ? root_->HitTest(pt) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::wstring& name) const {
  return parent ? parent->FindByName(name) : nullptr;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  init_size_ = {cx, cy};
  if (hwnd_ && cx > 0 && cy > 0)
    SetWindowPos(hwnd_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
  round_corner_ = {cx, cy};
}

// Replacing an index deletes the old font handle. When the new font cannot be made the old one
// stays and nothing changes.
void CPaintManagerUI::AddFont(int index, const std::wstring& face, int size, bool bold, bool underline, bool italic,
                              bool shared, bool is_default) {
  TFontInfo info;
  info.face = face;
  info.size = size;
  info.bold = bold;
  info.underline = underline;
  info.italic = italic;
  info.font = MakeFont(face, size, bold, underline, italic, false);
  if (!info.font) return;
  FillMetrics(&info);
  if (shared) {
    std::lock_guard<std::mutex> lock(g_shared_lock);
    auto it = g_shared_fonts.find(index);
    if (it != g_shared_fonts.end()) DeleteObject(it->second.font);
    g_shared_fonts[index] = info;
    if (is_default) g_shared_default_font = index;
  } else {
    auto it = fonts_.find(index);
    if (it != fonts_.end()) DeleteObject(it->second.font);
    fonts_[index] = info;
    if (is_default) default_font_ = index;
  }
  // Variants were made from the old font of this index.
  for (auto& v : font_variants_) DeleteObject(v.second);
  font_variants_.clear();
}

// Makes fresh font handles from the other manager's own fonts; shared fonts need no copying
// because both managers already see them.
void CPaintManagerUI::CopySkinFrom(const CPaintManagerUI& other) {
  for (const auto& f : other.fonts_)
    AddFont(f.first, f.second.face, f.second.size, f.second.bold, f.second.underline, f.second.italic, false,
            f.first == other.default_font_);
  default_attrs_ = other.default_attrs_;
  link_color_ = other.link_color_;
  link_hover_color_ = other.link_hover_color_;
  disabled_color_ = other.disabled_color_;
  font_color_ = other.font_color_;
}

// Search order: own font of the index, shared font of the index, own default, shared default,
// system font. An index below 0 skips straight to the defaults, so a result is always returned.
const TFontInfo* CPaintManagerUI::GetFontInfo(int index) {
  if (index >= 0) {
    auto it = fonts_.find(index);
    if (it != fonts_.end()) return &it->second;
    std::lock_guard<std::mutex> lock(g_shared_lock);
    auto s = g_shared_fonts.find(index);
    if (s != g_shared_fonts.end()) return &s->second;
  }
  if (default_font_ >= 0) return &fonts_[default_font_];
  {
    std::lock_guard<std::mutex> lock(g_shared_lock);
    auto s = g_shared_fonts.find(g_shared_default_font);
    if (s != g_shared_fonts.end()) return &s->second;
  }
  return &system_font_;
}

HFONT CPaintManagerUI::GetFont(int index) { return GetFontInfo(index)->font; }

// Style flags can only add to the base font's style. For index 2 asked bold on a plain base the
// key is "2|1000"; the new handle is cached until a font is added or the manager goes.
HFONT CPaintManagerUI::GetFontVariant(int index, bool bold, bool italic, bool underline, bool strike) {
  const TFontInfo* base = GetFontInfo(index);
  bool b = bold || base->bold, i = italic || base->italic, u = underline || base->underline;
  if (b == base->bold && i == base->italic && u == base->underline && !strike) return base->font;
  wchar_t key[64];
  swprintf(key, 64, L"%d|%d%d%d%d", index, b, i, u, strike);
  auto it = font_variants_.find(key);
  if (it != font_variants_.end()) return it->second;
  HFONT f = MakeFont(base->face, base->size, b, u, i, strike);
  // If the variant cannot be made the base font is used, so text still draws.
  if (!f) return base->font;
  font_variants_[key] = f;
  return f;
}

// Measures as a single line with the given font index.
SIZE CPaintManagerUI::MeasureText(const std::wstring& text, int font) {
  HDC dc = GetDC(hwnd_);
  SIZE sz = UiMeasureText(dc, this, text, font, 0, DT_SINGLELINE);
  ReleaseDC(hwnd_, dc);
  return sz;
}

// Own images shadow shared ones of the same key.
ImagePtr CPaintManagerUI::GetImage(const std::wstring& name) const {
  {
    std::lock_guard<std::mutex> lock(image_lock_);
    auto it = images_.find(name);
    if (it != images_.end()) return it->second;
  }
  std::lock_guard<std::mutex> lock(g_shared_lock);
  auto it = g_shared_images.find(name);
  return it == g_shared_images.end() ? nullptr : it->second;
}

// The cache is searched by the masked key but the file is loaded by its bare name. A failed load
// or decode returns nullptr and is not remembered, so the next call tries again.
ImagePtr CPaintManagerUI::GetImageEx(const std::wstring& name, bool has_mask, DWORD mask) {
  std::wstring key = ImageKey(name, has_mask, mask);
  if (ImagePtr img = GetImage(key)) return img;
  std::vector<uint8_t> bytes;
  if (!LoadResource(name, &bytes)) return nullptr;
  int w = 0, h = 0;
  bool alpha = false;
  HBITMAP bmp = UiDecodeImage(bytes.data(), bytes.size(), has_mask, mask, &w, &h, &alpha);
  if (!bmp) return nullptr;
  auto info = std::make_shared<TImageInfo>();
  info->bitmap = bmp;
  info->width = w;
  info->height = h;
  info->alpha = alpha;
  std::lock_guard<std::mutex> lock(image_lock_);
  images_[key] = info;
  return info;
}

// On success the bitmap belongs to the new entry and is deleted with it; an entry of the same name
// is replaced. On failure the caller keeps the bitmap.
bool CPaintManagerUI::AddImage(const std::wstring& name, HBITMAP bitmap, int width, int height, bool alpha,
                               bool shared) {
  if (!bitmap || name.empty()) return false;
  auto info = std::make_shared<TImageInfo>();
  info->bitmap = bitmap;
  info->width = width;
  info->height = height;
  info->alpha = alpha;
  if (shared) {
    std::lock_guard<std::mutex> lock(g_shared_lock);
    g_shared_images[name] = info;
  } else {
    std::lock_guard<std::mutex> lock(image_lock_);
    images_[name] = info;
  }
  return true;
}

// Removes the name from both the own and the shared map.
void CPaintManagerUI::RemoveImage(const std::wstring& name) {
  // A paint in progress keeps its reference; the bitmap goes after it.
  {
    std::lock_guard<std::mutex> lock(image_lock_);
    images_.erase(name);
  }
  std::lock_guard<std::mutex> lock(g_shared_lock);
  g_shared_images.erase(name);
}

// Only this manager's images; shared ones stay.
void CPaintManagerUI::RemoveAllImages() {
  std::lock_guard<std::mutex> lock(image_lock_);
  images_.clear();
}

// A control's own list, when present, hides the shared one entirely rather than being merged with
// it.
void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& control, const std::wstring& list, bool shared) {
  if (shared) {
    std::lock_guard<std::mutex> lock(g_shared_lock);
    g_shared_attrs[control] = list;
  } else {
    default_attrs_[control] = list;
  }
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& control) const {
  auto it = default_attrs_.find(control);
  if (it != default_attrs_.end()) return it->second;
  std::lock_guard<std::mutex> lock(g_shared_lock);
  auto s = g_shared_attrs.find(control);
  return s == g_shared_attrs.end() ? std::wstring() : s->second;
}

// Adding the same option twice to a group keeps one entry.
void CPaintManagerUI::AddOptionGroup(const std::wstring& group, COptionUI* option) {
  auto& v = groups_[group];
  if (std::find(v.begin(), v.end(), option) == v.end()) v.push_back(option);
}

void CPaintManagerUI::RemoveOptionGroup(const std::wstring& group, COptionUI* option) {
  auto it = groups_.find(group);
  if (it == groups_.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), option), it->second.end());
}

std::vector<COptionUI*> CPaintManagerUI::GetOptionGroup(const std::wstring& group) const {
  auto it = groups_.find(group);
  return it == groups_.end() ? std::vector<COptionUI*>() : it->second;
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
  if (hwnd_) InvalidateRect(hwnd_, &rc, FALSE);
}

void CPaintManagerUI::Invalidate() {
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

// Runs only when the manager or the root asked for it; returns true when the tree was positioned,
// which Paint takes as a sign that everything may have moved.
bool CPaintManagerUI::Layout() {
  if (!root_ || !hwnd_) return false;
  if (!update_needed_ && !root_->IsUpdateNeeded()) return false;
  RECT client;
  GetClientRect(hwnd_, &client);
  update_needed_ = false;
  root_->SetPos(client, false);
  return true;
}

// Draws the asked rectangle into a 32-bit offscreen bitmap the size of the client area and copies
// just that rectangle to the target, so partial repaints do not flicker.
void CPaintManagerUI::Paint(HDC target, const RECT& asked) {
  RECT client;
  GetClientRect(hwnd_, &client);
  // Anything may have moved in a new layout: paint it all then.
  RECT rc = Layout() ? client : asked;
  // At least 1 by 1, so an empty client area, for example 0 by 0, still gets a valid bitmap.
  int cx = std::max<LONG>(1, client.right), cy = std::max<LONG>(1, client.bottom);
  if (!offscreen_dc_ || offscreen_size_.cx != cx || offscreen_size_.cy != cy) {
    if (offscreen_dc_) {
      SelectObject(offscreen_dc_, offscreen_old_);
      DeleteDC(offscreen_dc_);
      DeleteObject(offscreen_bmp_);
    }
    offscreen_dc_ = CreateCompatibleDC(target);
    offscreen_bmp_ = UiCreateDib32(cx, cy, nullptr);
    offscreen_old_ = SelectObject(offscreen_dc_, offscreen_bmp_);
    offscreen_size_ = {cx, cy};
  }
  // The clip is confined to this paint and removed by RestoreDC, so the next paint starts
  // unclipped.
  int saved = SaveDC(offscreen_dc_);
  IntersectClipRect(offscreen_dc_, rc.left, rc.top, rc.right, rc.bottom);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // White shows wherever no control draws; PaintCover runs after DoPaint so covers lie on top of
  // the content.
  FillRect(offscreen_dc_, &rc, white);
  if (root_) {
    root_->DoPaint(offscreen_dc_, rc);
    root_->PaintCover(offscreen_dc_, rc);
  }
  RestoreDC(offscreen_dc_, saved);
  BitBlt(target, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, offscreen_dc_, rc.left, rc.top, SRCCOPY);
}

// Paints the whole client area into another device context.
void CPaintManagerUI::RenderTo(HDC hdc) {
  RECT client;
  GetClientRect(hwnd_, &client);
  Paint(hdc, client);
}

// focus_ already names the new control when the old one gets its kill-focus event, and the old one
// is told first.
void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == focus_) return;
  CControlUI* old = focus_;
  focus_ = control;
  if (old) SendEvent(old, UIEVENT_KILLFOCUS, POINT{0, 0}, 0, 0);
  if (focus_) SendEvent(focus_, UIEVENT_SETFOCUS, POINT{0, 0}, 0, 0);
}

void CPaintManagerUI::SetCapture(CControlUI* control) {
  capture_ = control;
  if (control) ::SetCapture(hwnd_);
  else if (GetCapture() == nullptr) ReleaseCapture();
}

// The low word of wParam carries the mouse key flags for mouse messages.
void CPaintManagerUI::SendEvent(CControlUI* control, UiEventType type, POINT pt, WPARAM wParam, LPARAM lParam) {
  if (!control) return;
  TEventUI ev;
  ev.type = type;
  ev.sender = control;
  ev.ptMouse = pt;
  ev.wParam = wParam;
  ev.lParam = lParam;
  ev.keyState = static_cast<WORD>(wParam);
  ev.timestamp = GetTickCount();
  control->Event(ev);
}

// Any tip belongs to the control being left, so it is hidden before the switch.
void CPaintManagerUI::SetHover(CControlUI* control, POINT pt, WPARAM keys) {
  if (control == hover_) return;
  HideToolTip();
  CControlUI* old = hover_;
  hover_ = control;
  if (old) SendEvent(old, UIEVENT_MOUSELEAVE, pt, keys, 0);
  // The leave handler may have destroyed the new control.
  if (hover_ == control && control) SendEvent(control, UIEVENT_MOUSEENTER, pt, keys, 0);
  TrackHover();
}

// While minimised the window gets WS_CAPTION so the system draws its strip; on restore the caption
// is taken away again. A window minimised while already captioned leaves the flag unset, so its
// own caption is never stripped.
void CPaintManagerUI::ShowStripCaption(bool minimised) {
  if (minimised == strip_caption_) return;
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  // A window that has a caption of its own keeps it.
  if (minimised && (style & WS_CAPTION)) return;
  strip_caption_ = minimised;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, minimised ? style | WS_CAPTION : style & ~static_cast<LONG_PTR>(WS_CAPTION));
  // The frame change sends WM_SIZE again; the flag above ends that here.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Hover messages are asked for only when the hovered control has a tip to show.
void CPaintManagerUI::TrackHover() {
  if (!hover_ || hover_->GetToolTip().empty()) return;
  TRACKMOUSEEVENT tme = {sizeof tme, TME_HOVER | TME_LEAVE, hwnd_, HOVER_DEFAULT};
  TrackMouseEvent(&tme);
}

// Uses one tracking tool keyed by the window; deleting and re-adding it is how the text changes.
// The tip is placed 12 pixels right of and 20 below the cursor in screen coordinates.
void CPaintManagerUI::ShowToolTip(CControlUI* control) {
  if (!control || control->GetToolTip().empty()) return;
  if (!tooltip_) {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!tooltip_) return;
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
  }
  static std::wstring text;  // the tool keeps a pointer; one tip shows at a time
  text = control->GetToolTip();
  TOOLINFOW ti = {};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_IDISHWND;
  ti.hwnd = hwnd_;
  ti.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  ti.lpszText = &text[0];
  SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  POINT pt;
  GetCursorPos(&pt);
  SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x + 12, pt.y + 20));
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  tooltip_owner_ = control;
}

// Clears tooltip_owner_ even when no tip window exists, so ForgetControl and later calls see no
// owner.
void CPaintManagerUI::HideToolTip() {
  if (tooltip_ && tooltip_owner_) {
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  }
  tooltip_owner_ = nullptr;
}

// Returns true only when the message is fully answered here; false lets the window's default
// handling run too. The Depth guard flushes deferred deletions on every return path, including
// early ones.
bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (!hwnd_) return false;
  struct Depth {
    CPaintManagerUI* m;
    explicit Depth(CPaintManagerUI* pm) : m(pm) { m->dispatch_depth_++; }
    ~Depth() {
      if (--m->dispatch_depth_ == 0) m->FlushDelayed();
    }
  } depth(this);
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_NCCALCSIZE:
      // The whole window is client area; the skin draws everything. A
      // minimised window is the system's strip (its caption, icon and
      // buttons), drawn by the system; the layout would only draw a few
      // pixels of its title band there.
      if (wParam && !IsIconic(hwnd_)) {
        result = 0;
        return true;
      }
      return false;
    case WM_NCPAINT:
      if (IsIconic(hwnd_)) return false;
      result = 0;
      return true;
    // TRUE lets activation change without the system drawing a frame over the skin.
    case WM_NCACTIVATE:
      if (IsIconic(hwnd_)) return false;
      result = TRUE;
      return true;
    // Painting fills its own background, so the erase is skipped to avoid flicker.
    case WM_ERASEBKGND:
      if (IsIconic(hwnd_)) return false;
      result = 1;
      return true;
    case WM_PAINT: {
      if (IsIconic(hwnd_)) return false;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      if (ps.rcPaint.right > ps.rcPaint.left && ps.rcPaint.bottom > ps.rcPaint.top) Paint(dc, ps.rcPaint);
      EndPaint(hwnd_, &ps);
      result = 0;
      return true;
    }
    case WM_PRINTCLIENT:
      RenderTo(reinterpret_cast<HDC>(wParam));
      result = 0;
      return true;
    // CreateRoundRectRgn leaves out its right and bottom edges, hence the extra pixel; returning
    // false lets default size handling continue.
    case WM_SIZE:
      update_needed_ = true;
      ShowStripCaption(wParam == SIZE_MINIMIZED);
      if (round_corner_.cx > 0 && round_corner_.cy > 0 && wParam != SIZE_MINIMIZED) {
        RECT wr;
        GetWindowRect(hwnd_, &wr);
        HRGN rgn = CreateRoundRectRgn(0, 0, wr.right - wr.left + 1, wr.bottom - wr.top + 1, round_corner_.cx,
                                      round_corner_.cy);
        SetWindowRgn(hwnd_, rgn, TRUE);
      }
      Invalidate();
      return false;
    case WM_GETMINMAXINFO: {
      // A value of 0 in either size keeps the system's own limit for that side.
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      if (min_info_.cx > 0) mmi->ptMinTrackSize.x = min_info_.cx;
      if (min_info_.cy > 0) mmi->ptMinTrackSize.y = min_info_.cy;
      if (max_info_.cx > 0) mmi->ptMaxTrackSize.x = max_info_.cx;
      if (max_info_.cy > 0) mmi->ptMaxTrackSize.y = max_info_.cy;
      return false;
    }
    // One leave request is made per entry into the window; WM_MOUSELEAVE resets the flag. A
    // captured control gets moves even off itself.
    case WM_MOUSEMOVE: {
      if (!tracking_leave_) {
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, hwnd_, HOVER_DEFAULT};
        TrackMouseEvent(&tme);
        tracking_leave_ = true;
      }
      Layout();
      CControlUI* hit = FindControl(pt);
      SetHover(hit, pt, wParam);
      if (capture_) SendEvent(capture_, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
      else if (hover_) SendEvent(hover_, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
      return false;
    }
    case WM_MOUSELEAVE:
      tracking_leave_ = false;
      HideToolTip();
      if (!capture_) SetHover(nullptr, pt, 0);
      return false;
    case WM_MOUSEHOVER:
      if (hover_) ShowToolTip(hover_);
      return false;
    // The window is focused only from its own thread, where SetFocus can take effect. A disabled
    // control still becomes the hover but gets no capture and no press event.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      Layout();
      HideToolTip();
      CControlUI* hit = FindControl(pt);
      if (!hit) return false;
      if (::GetFocus() != hwnd_ && GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId()) ::SetFocus(hwnd_);
      SetHover(hit, pt, wParam);
      if (!hit->IsEnabled()) return false;
      capture_ = hit;
      ::SetCapture(hwnd_);
      SendEvent(hit, msg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt, wParam, lParam);
      return false;
    }
    // Capture is cleared before the event, so the handler may start a new capture.
    case WM_LBUTTONUP: {
      CControlUI* c = capture_;
      capture_ = nullptr;
      if (::GetCapture() == hwnd_) ReleaseCapture();
      if (c) SendEvent(c, UIEVENT_BUTTONUP, pt, wParam, lParam);
      return false;
    }
    // The point -32768, -32768 lies outside every control, so the release is not taken as a click.
    case WM_CAPTURECHANGED:
      if (capture_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
        // Capture taken away mid-press: end the press outside every control.
        CControlUI* c = capture_;
        capture_ = nullptr;
        SendEvent(c, UIEVENT_BUTTONUP, POINT{-32768, -32768}, 0, 0);
      }
      return false;
    // Wheel positions arrive in screen coordinates. The event's wParam is the signed delta, for
    // example 120 for one notch away from the user.
    case WM_MOUSEWHEEL: {
      POINT sp = pt;
      ScreenToClient(hwnd_, &sp);
      Layout();
      CControlUI* hit = FindControl(sp);
      if (!hit) return false;
      // The tip names what lay under the pointer before the turn.
      HideToolTip();
      SendEvent(hit, UIEVENT_SCROLLWHEEL, sp, static_cast<WPARAM>(GET_WHEEL_DELTA_WPARAM(wParam)), 0);
      // The turn moved other rows under a pointer that did not move: the
      // hover follows them, and the next tip is theirs.
      if (!capture_) {
        Layout();
        CControlUI* now = FindControl(sp);
        if (now == hover_) TrackHover();
        else SetHover(now, sp, GET_KEYSTATE_WPARAM(wParam));
      }
      result = 0;
      return true;
    }
    // Only the client area; a control that handles the event has set the cursor itself.
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT cp;
      GetCursorPos(&cp);
      ScreenToClient(hwnd_, &cp);
      CControlUI* hit = FindControl(cp);
      if (!hit) return false;
      TEventUI ev;
      ev.type = UIEVENT_SETCURSOR;
      ev.sender = hit;
      ev.ptMouse = cp;
      hit->Event(ev);
      if (ev.handled) {
        result = TRUE;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}
