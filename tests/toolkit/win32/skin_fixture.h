// Test skins for the toolkit: a stored zip archive built in memory from
// named members, BMP and PNG images drawn from pixel arrays, and a test
// window that builds a layout, records notifications and captures pixels.
#pragma once

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/toolkit/win32/toolkit.h"
#include "tests/support/byte_writer.h"

namespace skin_fixture {

// A zip archive with every member stored (method 0).
inline std::vector<uint8_t> MakeZip(const std::map<std::string, std::vector<uint8_t>>& members) {
  std::vector<uint8_t> out, central;
  uint16_t count = 0;
  for (const auto& m : members) {
    uint32_t crc = crc32(0, m.second.data(), static_cast<uInt>(m.second.size()));
    uint32_t offset = static_cast<uint32_t>(out.size());
    append_le32(out, 0x04034b50);
    append_le16(out, 10);
    append_le16(out, 0);
    append_le16(out, 0);
    append_le16(out, 0);
    append_le16(out, 0);
    append_le32(out, crc);
    append_le32(out, static_cast<uint32_t>(m.second.size()));
    append_le32(out, static_cast<uint32_t>(m.second.size()));
    append_le16(out, static_cast<uint32_t>(m.first.size()));
    append_le16(out, 0);
    out.insert(out.end(), m.first.begin(), m.first.end());
    out.insert(out.end(), m.second.begin(), m.second.end());
    append_le32(central, 0x02014b50);
    append_le16(central, 20);
    append_le16(central, 10);
    append_le16(central, 0);
    append_le16(central, 0);
    append_le16(central, 0);
    append_le16(central, 0);
    append_le32(central, crc);
    append_le32(central, static_cast<uint32_t>(m.second.size()));
    append_le32(central, static_cast<uint32_t>(m.second.size()));
    append_le16(central, static_cast<uint32_t>(m.first.size()));
    append_le16(central, 0);
    append_le16(central, 0);
    append_le16(central, 0);
    append_le16(central, 0);
    append_le32(central, 0);
    append_le32(central, offset);
    central.insert(central.end(), m.first.begin(), m.first.end());
    count++;
  }
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  append_le32(out, 0x06054b50);
  append_le16(out, 0);
  append_le16(out, 0);
  append_le16(out, count);
  append_le16(out, count);
  append_le32(out, static_cast<uint32_t>(central.size()));
  append_le32(out, cd_offset);
  append_le16(out, 0);
  return out;
}

// 24-bit bottom-up BMP of w x h pixels; px(x, y) gives 0xRRGGBB.
template <typename F>
std::vector<uint8_t> MakeBmp(int w, int h, F px) {
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  append_le32(out, static_cast<uint32_t>(54 + stride * h));
  append_le32(out, 0);
  append_le32(out, 54);
  append_le32(out, 40);
  append_le32(out, static_cast<uint32_t>(w));
  append_le32(out, static_cast<uint32_t>(h));
  append_le16(out, 1);
  append_le16(out, 24);
  append_le32(out, 0);
  append_le32(out, static_cast<uint32_t>(stride * h));
  append_le32(out, 2835);
  append_le32(out, 2835);
  append_le32(out, 0);
  append_le32(out, 0);
  for (int y = h - 1; y >= 0; y--) {
    int n = 0;
    for (int x = 0; x < w; x++, n += 3) {
      uint32_t c = px(x, y);
      out.push_back(c & 0xFF);
      out.push_back((c >> 8) & 0xFF);
      out.push_back((c >> 16) & 0xFF);
    }
    for (; n < stride; n++) out.push_back(0);
  }
  return out;
}

inline void PngChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  append_be32(*out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out->insert(out->end(), body.begin(), body.end());
  append_be32(*out, crc32(0, body.data(), static_cast<uInt>(body.size())));
}

// RGBA PNG; px(x, y) gives 0xAARRGGBB.
template <typename F>
std::vector<uint8_t> MakePng(int w, int h, F px) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; y++) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < w; x++) {
      uint32_t c = px(x, y);
      raw.push_back((c >> 16) & 0xFF);
      raw.push_back((c >> 8) & 0xFF);
      raw.push_back(c & 0xFF);
      raw.push_back(c >> 24);
    }
  }
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(len);
  compress(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(len);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  append_be32(ihdr, static_cast<uint32_t>(w));
  append_be32(ihdr, static_cast<uint32_t>(h));
  ihdr.push_back(8);
  ihdr.push_back(6);
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(0);
  PngChunk(&out, "IHDR", ihdr);
  PngChunk(&out, "IDAT", z);
  PngChunk(&out, "IEND", {});
  return out;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Pumps every queued message of this thread, then paints what is pending.
inline void Pump(HWND hwnd = nullptr) {
  for (int round = 0; round < 3; round++) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (hwnd && IsWindow(hwnd)) UpdateWindow(hwnd);
  }
}

// Centre of a control in client coordinates.
inline POINT CenterOf(CControlUI* c) {
  RECT rc = c->GetPos();
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// Moves the pointer there (so the system's leave tracking agrees) and posts
// the mouse messages of a move, a press and a release.
inline void MoveTo(HWND hwnd, POINT pt) {
  POINT sp = pt;
  ClientToScreen(hwnd, &sp);
  SetCursorPos(sp.x, sp.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  Pump(hwnd);
}

inline void ClickAt(HWND hwnd, POINT pt) {
  MoveTo(hwnd, pt);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
  Pump(hwnd);
}

// Window that builds a layout, records "type:sender" for each notification
// and creates "TestSelectFirstOption" (an option that changes its selection
// before it sends "click", as the program's own option does).
class SelectFirstOption : public COptionUI {
 public:
  LPCWSTR GetClass() const override { return L"TestSelectFirstOption"; }
  bool Activate() override {
    if (!CControlUI::Activate()) return false;
    if (!group_.empty()) Selected(true);
    else Selected(!selected_);
    if (manager_) manager_->SendNotify(this, L"click");
    return true;
  }
};

class TestWindow : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
 public:
  ~TestWindow() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  LPCWSTR GetWindowClassName() const override { return L"ToolkitTestWnd"; }
  CControlUI* CreateCustomControl(LPCWSTR tag) override {
    if (wcscmp(tag, L"TestSelectFirstOption") == 0) return new SelectFirstOption;
    return nullptr;
  }
  void OnUiNotify(TNotifyUI& msg) override {
    std::string entry = WideToUtf8(msg.sType) + ":" + WideToUtf8(msg.pSender ? msg.pSender->GetName() : L"");
    if (auto* opt = static_cast<COptionUI*>(msg.pSender ? msg.pSender->GetInterface(L"Option") : nullptr))
      entry += opt->IsSelected() ? "+" : "-";
    if (msg.sType == L"itemselect" || msg.sType == L"tabselect" || msg.sType == L"link")
      entry += "=" + std::to_string(static_cast<long long>(msg.wParam));
    log.push_back(entry);
  }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_CREATE) manager.Init(hwnd_);
    LRESULT r = 0;
    if (manager.MessageHandler(msg, wParam, lParam, r)) return r;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }
  std::vector<std::string> Clicks() const {
    // The log without hover notifications.
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (e.rfind("mouse", 0) != 0) out.push_back(e);
    return out;
  }
  // Builds the layout into a new visible window at (x, y); false on failure.
  bool Open(const std::wstring& layout, int x = 50, int y = 50, HWND owner = nullptr) {
    if (!Create(owner, L"test", WS_POPUP, 0, x, y, 100, 100)) return false;
    CDialogBuilder b;
    CControlUI* root = b.Create(layout, this, &manager);
    if (!root) {
      error = b.LastError();
      return false;
    }
    manager.AttachDialog(root);
    manager.AddNotifier(this);
    ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    Pump(hwnd_);
    return true;
  }
  template <typename T = CControlUI>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(manager.FindControl(name));
  }

  CPaintManagerUI manager;
  std::vector<std::string> log;
  std::string error;
};

// Captures the client area; returns 0xRRGGBB of pixel (x, y).
class Capture {
 public:
  // from_screen: read what the window shows (its DC) instead of asking it
  // to print itself.
  explicit Capture(HWND hwnd, bool from_screen = false) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    w_ = rc.right;
    h_ = rc.bottom;
    HDC wdc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(wdc);
    bmp_ = UiCreateDib32(w_, h_, &bits_);
    HGDIOBJ old = SelectObject(mem, bmp_);
    // Through the window's own printing path, so the double-buffered paint
    // is what gets sampled, whatever lies on top of the window.
    if (from_screen) {
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      BitBlt(mem, 0, 0, w_, h_, wdc, 0, 0, SRCCOPY);
    } else {
      SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    }
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(hwnd, wdc);
  }
  ~Capture() { DeleteObject(bmp_); }
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0xDEADBEEF;
    return bits_[static_cast<size_t>(y) * w_ + x] & 0xFFFFFF;
  }

 private:
  int w_ = 0, h_ = 0;
  HBITMAP bmp_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace skin_fixture
