#include "ui/windows/vok_base_wnd.h"

#include <windowsx.h>

CvokBaseDuilibWnd::~CvokBaseDuilibWnd() {
  if (m_dimmedOwner && m_pOwner) m_pOwner->PopupClosed();
  // The window goes before the paint manager and the shadow, so no late
  // message reaches either after they are gone.
  if (hwnd_ && IsWindow(hwnd_) && !subclassed_) DestroyWindow(hwnd_);
}

void CvokBaseDuilibWnd::AdjustStyle() {
  if (!IsWindow(hwnd_)) return;
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  style = (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_MINIMIZEBOX;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
}

void CvokBaseDuilibWnd::Init(CvokBaseDuilibWnd* owner, bool shadow) {
  m_pOwner = owner;
  m_bShadow = shadow ? 1 : 0;
  AdjustStyle();
  LoadSkin();
}

void CvokBaseDuilibWnd::LoadSkin() {
  m_paintManager.Init(hwnd_);
  // Once per process; later calls return at once.
  CWndShadow::RegisterShadowClass(GetModuleHandleW(nullptr));
  if (SkinResourceType() != 4) {
    CPaintManagerUI::SetResourcePath(L"skin\\");
    return;
  }
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(SkinResourceId()), L"ZIPRES");
  if (!res) return;
  HGLOBAL loaded = LoadResource(module, res);
  if (!loaded) return;
  DWORD size = SizeofResource(module, res);
  const void* bytes = LockResource(loaded);
  if (size == 0 || !bytes) return;
  m_skinZip.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  // The first archive handed over serves the whole process; later ones are
  // ignored by the toolkit.
  CPaintManagerUI::SetResourceZip(m_skinZip.data(), m_skinZip.size());
}

CControlUI* CvokBaseDuilibWnd::BuildFromXml(const std::wstring& file) {
  CDialogBuilder builder;
  return builder.Create(file, this, &m_paintManager, nullptr);
}

void CvokBaseDuilibWnd::PopupOpened() {
  if (++m_openPopups == 1) {
    if (CControlUI* tab = m_paintManager.FindControl(L"tabMain")) {
      tab->SetBkColor(kTabDimmed);
      tab->SetCoverColor(kTabCover);
    }
  }
  OnPopupsChanged();
}

void CvokBaseDuilibWnd::PopupClosed() {
  if (m_openPopups > 0 && --m_openPopups == 0) {
    if (CControlUI* tab = m_paintManager.FindControl(L"tabMain")) {
      tab->SetBkColor(kTabNormal);
      tab->SetCoverColor(0);
    }
  }
  OnPopupsChanged();
}

void CvokBaseDuilibWnd::DimOwner() {
  if (!m_pOwner || m_dimmedOwner) return;
  m_pOwner->PopupOpened();
  m_dimmedOwner = true;
}

void CvokBaseDuilibWnd::PlaceOverOwner() {
  CenterWindow();
  RECT rc;
  if (!GetWindowRect(hwnd_, &rc)) return;
  SetWindowPos(hwnd_, nullptr, rc.left + kPopupShiftX, rc.top + kPopupShiftY, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CvokBaseDuilibWnd::PassOn(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (m_paintManager.MessageHandler(msg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

LRESULT CvokBaseDuilibWnd::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SHOWWINDOW:
      if (m_bShadow && !m_shadow.IsAttached()) {
        m_shadow.Attach(hwnd_);
        m_shadow.ForceShow(hwnd_);
      }
      break;
    case WM_NCHITTEST: {
      // The minimised strip is the system's, buttons and all.
      if (IsIconic(hwnd_)) break;
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(hwnd_, &pt);
      RECT client;
      GetClientRect(hwnd_, &client);
      RECT caption = m_paintManager.GetCaptionRect();
      if (pt.x >= client.left && pt.x < client.right && pt.y >= caption.top && pt.y < caption.bottom) {
        // Plain buttons in the band stay clickable; everything else drags.
        CControlUI* hit = m_paintManager.FindControl(pt);
        if (hit && _wcsicmp(hit->GetClass(), L"ButtonUI") != 0) return HTCAPTION;
      }
      break;
    }
    case WM_NCLBUTTONDBLCLK:
      // A double click on a minimised window's strip brings it back as it
      // was, as the system's own windows do; maximising it would lose the
      // size it had.
      ::PostMessageW(hwnd_, WM_SYSCOMMAND, IsZoomed(hwnd_) || IsIconic(hwnd_) ? SC_RESTORE : SC_MAXIMIZE, 0);
      ::PostMessageW(hwnd_, WM_EXITSIZEMOVE, 0, 0);
      break;
    case WM_KEYDOWN:
      return 0;
    case WM_DESTROY:
      // A popup whose window has gone no longer covers its owner, whenever
      // its object goes.
      if (m_dimmedOwner && m_pOwner) {
        m_pOwner->PopupClosed();
        m_dimmedOwner = false;
      }
      break;
    default:
      break;
  }
  return PassOn(msg, wParam, lParam);
}

void CvokBaseDuilibWnd::OnUiNotify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  if (msg.pSender == m_pBtnClose) {
    Close(8);
  } else if (msg.pSender == m_pBtnMax) {
    ::PostMessageW(hwnd_, WM_SYSCOMMAND, IsZoomed(hwnd_) ? SC_RESTORE : SC_MAXIMIZE, 0);
    ::PostMessageW(hwnd_, WM_EXITSIZEMOVE, 0, 0);
  } else if (msg.pSender == m_pBtnMin) {
    ::PostMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
}
