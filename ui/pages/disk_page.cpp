#include "ui/pages/disk_page.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/destination.h"
#include "scan/scan_context.h"
#include "ui/pages/outcome_texts.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/popup_thread.h"
#include "ui/windows/vok_base_wnd.h"

namespace {

int CALLBACK FolderPickerCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

// The shell's folder browser; the chosen folder's path, or empty when the
// user cancels or the item is not a file-system folder.
std::wstring ShowFolderPicker(HWND owner) {
  // The new dialog style needs COM on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring start;  // nothing preselected
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = L"Please select a folder:";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;  // 0x53
  info.lpfn = FolderPickerCallback;
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  std::wstring chosen;
  if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(item, path)) chosen = path;
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return chosen;
}

}  // namespace

void CSelectRecoveryDiskPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pTxtSelectRecoverDisk = FindPageControl(L"txtSelectRecoverDisk");
  m_pCbDiskList = dynamic_cast<CComboUI*>(FindPageControl(L"cbDiskList"));
  m_pDiskList = dynamic_cast<CListUI*>(FindPageControl(L"diskList"));
  m_pTxtUseSpace = FindPageControl(L"txtUseSpace");
  m_pTxtSelectSavePath = FindPageControl(L"txtSelectSavePath");
  m_pTxtSavePath = FindPageControl(L"txtSavePath");
  m_pTxtNotUseSameDisk = FindPageControl(L"txtNotUseSameDisk");
  m_pCtNotUseSameDisk = FindPageControl(L"ctNotUseSameDisk");
  m_pBtnNext = FindPageControl(L"btnNext");
  m_pBtnRecoverDir = FindPageControl(L"btnRecoverDir");

  std::string dest;
  if (ReadStoredDestination(&dest)) SetDestinationText(FwUtf8ToWide(dest));
  if (m_pDiskList && m_pDiskList->GetHeader()) m_pDiskList->GetHeader()->SetVisible(false);
}

void CSelectRecoveryDiskPage::ApplyTexts() {
  if (m_pCtNotUseSameDisk) m_pCtNotUseSameDisk->SetFixedHeight(GetUiLanguage() == kLangChinese ? 20 : 40);
  if (m_pTxtSelectRecoverDisk) m_pTxtSelectRecoverDisk->SetText(LoadResString(IDS_SELECT_RECOVER_DISK));
  if (m_pTxtUseSpace) m_pTxtUseSpace->SetText(LoadResString(IDS_AVAILABLE_SPACE));
  if (!m_sourceRoot.empty() && m_sourceRoot != kWholeDiskRoot) ShowFreeSpace();
  if (m_pTxtSelectSavePath) m_pTxtSelectSavePath->SetText(LoadResString(IDS_SELECT_SAVE_PATH));
  if (m_pTxtNotUseSameDisk) m_pTxtNotUseSameDisk->SetText(LoadResString(IDS_NOT_SAME_DISK));
  if (m_pBtnNext) m_pBtnNext->SetText(LoadResString(IDS_NEXT));
}

std::wstring CSelectRecoveryDiskPage::DestinationText() const {
  return m_pTxtSavePath ? m_pTxtSavePath->GetText() : std::wstring();
}

void CSelectRecoveryDiskPage::SetDestinationText(const std::wstring& path) {
  if (!m_pTxtSavePath) return;
  m_pTxtSavePath->SetText(path);
  m_pTxtSavePath->SetToolTip(path);
}

void CSelectRecoveryDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (!m_pOwner || !msg.pSender) return;
  if (msg.sType == L"itemselect" && msg.pSender == m_pCbDiskList) {
    m_volumeRoots.clear();
    if (m_pDiskList) m_pDiskList->RemoveAll();
    const bool users_pick = !m_programPick;
    m_lister.Start(m_pOwner, m_pCbDiskList->GetCurSel(), ListingFor::kRecovery,
                   [this, users_pick](const VolumeListing& listing) {
                     ShowListing(listing);
                     // A disk whose table could not be read must not pass for
                     // one without a table; its whole disk stays listed, and
                     // can still be scanned.
                     if (users_pick && listing.table_unreadable)
                       ::ShowInfoBox(Window(), false, IDS_READ_DISK_FAILED);
                   });
  } else if (msg.sType == L"itemselect" && msg.pSender == m_pDiskList) {
    int row = m_pDiskList->GetCurSel();
    if (row < 0) row = 0;
    m_volumeIndex = row;
    // The whole-disk row has no root: the last lettered choice stays.
    if (static_cast<size_t>(row) < m_volumeRoots.size() && m_volumeRoots[row] != kWholeDiskRoot) {
      m_sourceRoot = m_volumeRoots[row];
      ShowFreeSpace();
    }
  } else if (msg.sType == L"click" && msg.pSender == m_pBtnRecoverDir) {
    ChooseSaveFolder(nullptr);
  } else if (msg.sType == L"click" && msg.pSender == m_pBtnNext) {
    OnNext();
  }
}

void CSelectRecoveryDiskPage::SelectDiskByProgram(int index) {
  if (!m_pCbDiskList) return;
  m_programPick = true;
  m_pCbDiskList->SelectItem(index, true);  // its "itemselect" comes before the return
  m_programPick = false;
}

void CSelectRecoveryDiskPage::ShowListing(const VolumeListing& listing) {
  m_volumeRoots = listing.roots;
  if (!m_pDiskList) return;
  m_pDiskList->RemoveAll();
  for (const std::wstring& text : listing.rows) {
    auto* row = new CListLabelElementUI;
    row->SetText(text);
    m_pDiskList->Add(row);
  }
  m_pDiskList->NeedUpdate();
  m_pDiskList->Invalidate();
}

void CSelectRecoveryDiskPage::ListVolumes() {
  m_volumeRoots.clear();
  ShowListing(m_lister.ListNow(m_pOwner, m_pCbDiskList ? m_pCbDiskList->GetCurSel() : -1, ListingFor::kRecovery));
}

void CSelectRecoveryDiskPage::ShowFreeSpace() {
  uint64_t free_bytes = 0, total_bytes = 0;
  if (!os_disk_free_space(FwWideToUtf8(m_sourceRoot), &free_bytes, &total_bytes)) {
    if (m_pOwner) ::ShowInfoBox(Window(), false, IDS_CAPACITY_FAILED);
    return;
  }
  wchar_t free_text[64] = {}, total_text[64] = {};
  StrFormatByteSizeW(static_cast<LONGLONG>(free_bytes), free_text, 64);
  StrFormatByteSizeW(static_cast<LONGLONG>(total_bytes), total_text, 64);
  if (m_pTxtUseSpace)
    m_pTxtUseSpace->SetText(LoadResString(IDS_AVAILABLE_SPACE) + free_text + L"/" + total_text);
}

std::wstring CSelectRecoveryDiskPage::ChooseSaveFolder(HWND owner) {
  std::wstring chosen;
  RunPopupOnUiThread([&]() {
    CvokBaseDuilibWnd* wnd = Window();
    HWND parent = owner ? owner : (wnd ? wnd->GetHWND() : nullptr);
    chosen = ShowFolderPicker(parent);
    if (chosen.empty()) return 0;
    SetDestinationText(chosen);
    return 1;
  });
  return chosen;
}

bool CSelectRecoveryDiskPage::CheckChoice(const std::wstring& dest) {
  // The rows may not be listed yet: the whole disk is checked once Next has
  // listed them anew (OnNext).
  const DestinationRefusal refusal =
      ::CheckDestination(FwWideToUtf8(dest), RecoverySourceOf(nullptr, FwWideToUtf8(m_sourceRoot)));
  // A folder that is none comes first, then a missing row, then the rest.
  if (refusal == DestinationRefusal::kNoFolder || refusal == DestinationRefusal::kMissing ||
      refusal == DestinationRefusal::kTooLong) {
    ShowOutcomeBox(Window(), RefusalOutcome(refusal));
    return false;
  }
  if (!m_pDiskList || m_pDiskList->GetCurSel() < 0) {
    ::ShowInfoBox(Window(), true, IDS_SELECT_RECOVER_DISK);
    return false;
  }
  if (refusal != DestinationRefusal::kNone) {
    ShowOutcomeBox(Window(), RefusalOutcome(refusal));
    return false;
  }
  return true;
}

void CSelectRecoveryDiskPage::OnNext() {
  if (!m_pOwner) return;
  const std::wstring dest = DestinationText();
  if (!CheckChoice(dest)) return;
  // The row the user chose, to find it again in the fresh listing.
  const size_t chosen_index = m_volumeIndex < 0 ? 0 : static_cast<size_t>(m_volumeIndex);
  const std::wstring chosen_root = chosen_index < m_volumeRoots.size() ? m_volumeRoots[chosen_index] : L"";

  // The scan works on the record of the latest listing.
  ListVolumes();
  CScanContext& context = m_pOwner->ScanContext();
  // The chosen volume is found again by its root, wherever the fresh
  // listing puts it, and stays selected, so a refusal below (which only
  // asks for another destination) does not cost the user the row. A volume
  // that vanished meanwhile is not silently replaced by its neighbour.
  const auto found = std::find(m_volumeRoots.begin(), m_volumeRoots.end(), chosen_root);
  const size_t index = static_cast<size_t>(found - m_volumeRoots.begin());
  if (chosen_root.empty() || found == m_volumeRoots.end() || index >= context.volumes.size()) {
    m_volumeIndex = -1;
    ::ShowInfoBox(Window(), true, IDS_SELECT_RECOVER_DISK);
    return;
  }
  m_volumeIndex = static_cast<int32_t>(index);
  if (m_pDiskList) m_pDiskList->SelectItem(m_volumeIndex, false);
  part_rec_t* volume = context.volumes[index];
  // Now with the record to be scanned: a whole-disk row refuses every volume
  // of its disk.
  const std::string dest_utf8 = FwWideToUtf8(dest);
  const DestinationRefusal refusal = ::CheckDestination(dest_utf8, RecoverySourceOf(volume, FwWideToUtf8(m_sourceRoot)));
  if (refusal != DestinationRefusal::kNone) {
    ShowOutcomeBox(Window(), RefusalOutcome(refusal));
    return;
  }

  StoreDestination(dest_utf8);
  context.SetDestination(dest_utf8);
  m_sourceRoot = m_volumeRoots[index];
  context.selected = volume;

  m_pOwner->EnableScanStart();
  m_pOwner->ShowTab(kTabFileType);
}
