// The base of every skinned window of the program (the main window and the
// popups): loads the embedded skin archive into the toolkit, builds layouts
// with the program's own tags, turns the layout's caption band into a drag
// area, handles a layout's minimise, maximise and close buttons, and gives
// the window its drop shadow at the first show.
//
// Popups over a window grey its tab area ("tabMain"), the page in it
// included, while any of them is open; the count makes nested popups keep
// it grey until the last closes.
//
// Threads: a window and its controls belong to the thread that created the
// window. The program's windows all live on the user-interface thread; a
// worker reaches them only through the show functions of the popups, which
// hand the work to that thread (message_box_wnd.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/win32/toolkit.h"
#include "ui/windows/wnd_shadow.h"

class CvokBaseDuilibWnd : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
 public:
  // Background of the owner's tab area while a popup is open, and after.
  static constexpr DWORD kTabDimmed = 0xFFC7C7C7;
  static constexpr DWORD kTabNormal = 0xFFFFFFFF;
  // Laid over the whole tab area while a popup is open: the page's own
  // tiles, lists and buttons grey with its background, which keeps its
  // colour under a cover of that same grey.
  static constexpr DWORD kTabCover = 0x99C7C7C7;
  // Popups appear centred over their owner, then moved by this much.
  static constexpr int kPopupShiftX = 90;
  static constexpr int kPopupShiftY = 45;

  CvokBaseDuilibWnd() = default;
  // Destroys a window that is still there, then frees the skin copy and the
  // paint manager with its controls.
  ~CvokBaseDuilibWnd() override;

  // Stores the owner (not owned; null for the main window, whose host is no
  // skinned window) and the shadow flag, drops the caption style, adds the
  // minimise box and loads the skin.
  virtual void Init(CvokBaseDuilibWnd* owner, bool shadow);

  // The skin archive: resource 129 of type "ZIPRES" in the program's module.
  virtual UINT SkinResourceId() const { return 129; }
  // 4 means a zip archive held in a resource; anything else reads "skin\".
  virtual int SkinResourceType() const { return 4; }

  // Builds a layout of the archive with this window's builder callback and
  // paint manager; the root control, or null when the layout cannot be read.
  // The caller attaches the root and registers its receiver.
  CControlUI* BuildFromXml(const std::wstring& file);

  // The base knows only the toolkit's controls.
  CControlUI* CreateCustomControl(LPCWSTR tag) override { return nullptr; }
  // "click" on the close, maximise or minimise button of the layout.
  void OnUiNotify(TNotifyUI& msg) override;

  CPaintManagerUI& PaintManager() { return m_paintManager; }
  CvokBaseDuilibWnd* Owner() const { return m_pOwner; }
  HWND OwnerHwnd() const { return m_pOwner ? m_pOwner->GetHWND() : nullptr; }

  // A popup over this window opened or closed. Window thread only.
  void PopupOpened();
  void PopupClosed();
  int OpenPopups() const { return m_openPopups; }

  // A long operation's progress window over this window (progress_run.h)
  // has opened or has gone. While it shows, this window stays enabled and
  // lets through only the input it wants (by default none). Window thread
  // only.
  virtual void ProgressRunStarted(HWND progress) {}
  virtual void ProgressRunEnded() {}
  // Whether this window keeps its input enabled while a progress window
  // runs over it.
  virtual bool KeepsInputDuringProgress() const { return false; }

 protected:
  LPCWSTR GetWindowClassName() const override { return L"BaseDuilibWnd"; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) final {
    return OnWindowMessage(msg, wParam, lParam);
  }
  virtual LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Offers the message to the paint manager, then to the previous procedure.
  LRESULT PassOn(UINT msg, WPARAM wParam, LPARAM lParam);

  void LoadSkin();
  // Drops WS_CAPTION and adds WS_MINIMIZEBOX, without a frame change.
  void AdjustStyle();
  // Popups: dims the owner's tab area (counted) and, for the destructor,
  // remembers to undo it.
  void DimOwner();
  // The count of popups open over this window changed.
  virtual void OnPopupsChanged() {}
  // Centres over the owner (or its monitor's work area) and moves the
  // window by (+90, +45), keeping size and z-order, without activating it.
  void PlaceOverOwner();

  CControlUI* m_pBtnMin = nullptr;    // not owned
  CControlUI* m_pBtnMax = nullptr;    // not owned
  CControlUI* m_pBtnClose = nullptr;  // not owned
  CPaintManagerUI m_paintManager;
  std::vector<uint8_t> m_skinZip;
  CvokBaseDuilibWnd* m_pOwner = nullptr;  // not owned
  CWndShadow m_shadow;
  uint8_t m_bShadow = 0;

 private:
  int m_openPopups = 0;
  bool m_dimmedOwner = false;
};
