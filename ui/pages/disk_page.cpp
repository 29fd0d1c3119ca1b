#include "ui/pages/disk_page.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <cwctype>

#include "engine/common/common.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/scan_context.h"
#include "ui/app/engine_lock.h"
#include "ui/windows/main_wnd.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/popup_thread.h"

namespace {

constexpr char kSettingsSection[] = "Setting";
constexpr char kSettingsKey[] = "DestPath";
constexpr size_t kRowTextSize = 260;

// Size in MiB as the rows print it: the low 32 bits, signed.
int MiB(uint64_t bytes) { return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(bytes >> 20))); }

uint32_t LetterDriveType(char letter) {
  const os_volume_provider_t* p = os_volume_provider();
  return p->letter_drive_type ? p->letter_drive_type(letter) : DRIVE_UNKNOWN;
}

bool IsWholeDiskEntry(const part_rec_t* part) {
  return part->part_order == PART_ORDER_NONE && strcmp(part->volume_name, kWholeDiskName) == 0;
}

std::string SettingsFile() { return FwWideToUtf8(CMainWnd::SettingsFilePath()); }

// True when the folder lies on the device behind disk, so writing there
// would land inside a whole-disk scan's range.
bool DestinationOnDisk(const std::wstring& dest, const disk_dev_t* disk) {
  if (!disk) return false;
  uint64_t dest_id = 0;
  if (!os_path_device_id(FwWideToUtf8(dest), &dest_id)) return false;
  int32_t number = disk->by_letter ? os_volume_provider()->letter_device_number(static_cast<char>(disk->drive_id))
                                   : disk->drive_id;
  return number >= 0 && dest_id == static_cast<uint64_t>(number);
}

int CALLBACK FolderPickerCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

const char* DriveTypeWord(uint32_t drive_type) {
  switch (drive_type) {
    case DRIVE_NO_ROOT_DIR: return "DRIVE_NO_ROOT_DIR";
    case DRIVE_REMOVABLE: return "DRIVE_REMOVABLE";
    case DRIVE_FIXED: return "DRIVE_FIXED";
    case DRIVE_CDROM: return "DRIVE_CDROM";
    case DRIVE_RAMDISK: return "DRIVE_RAMDISK";
    default: return "DRIVE_UNKNOWN";  // also remote drives
  }
}

std::wstring WholeDiskRowText(const part_rec_t* part) {
  char text[kRowTextSize];
  engine_snprintf(text, sizeof text, "DRIVE_RAMDISK   %s     %dM", kWholeDiskName, MiB(part->part_size));
  return FwUtf8ToWide(text);
}

std::wstring LetterRowText(const part_rec_t* part, char letter, uint32_t drive_type) {
  const char* fs = none_type_name(part);
  char text[kRowTextSize];
  engine_snprintf(text, sizeof text, "%s (%c:)    %s      %dM", DriveTypeWord(drive_type), letter, fs ? fs : "(null)",
                  MiB(part->part_size));
  return FwUtf8ToWide(text);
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

  // The page never creates the settings file: the agreement does.
  std::string dest;
  const std::string settings = SettingsFile();
  if (os_file_exists(settings) && os_profile_read(settings, kSettingsSection, kSettingsKey, &dest) && m_pTxtSavePath)
    m_pTxtSavePath->SetText(FwUtf8ToWide(dest));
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

void CSelectRecoveryDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (!m_pOwner || !msg.pSender) return;
  if (msg.sType == L"itemselect" && msg.pSender == m_pCbDiskList) {
    m_volumeRoots.clear();
    if (m_pDiskList) m_pDiskList->RemoveAll();
    const int disk_row = m_pCbDiskList->GetCurSel();
    const uint32_t generation = ++m_listingGeneration;
    // The left column waits until the listing has ended: a refresh or a
    // format meanwhile would pull the disks from under it.
    for (const wchar_t* name : {L"btnRecovery", L"btnFormat"})
      if (CControlUI* c = m_pOwner->PaintManager().FindControl(name)) c->SetEnabled(false);
    m_listingWorkers++;
    if (!StartWindowWorker([this, disk_row, generation] { ListPartitionsThreadProc(disk_row, generation); })) {
      // No thread to spare: list here instead.
      Listing listing;
      {
        EngineLockHold hold;
        BuildListing(disk_row, generation, &listing);
      }
      ApplyListing(listing, generation);
      ListingWorkerDone();
    }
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

void CSelectRecoveryDiskPage::ListPartitionsThreadProc(int disk_row, uint32_t generation) {
  Listing listing;
  {
    EngineLockHold hold;
    BuildListing(disk_row, generation, &listing);
  }
  // The rows go in on the user-interface thread, after the lock is left.
  UiInvoke([&] {
    ApplyListing(listing, generation);
    ListingWorkerDone();
  });
}

void CSelectRecoveryDiskPage::ListingWorkerDone() {
  if (--m_listingWorkers > 0) return;
  m_listingWorkers = 0;
  if (m_pOwner) m_pOwner->PartitionListingDone();
}

bool CSelectRecoveryDiskPage::BuildListing(int disk_row, uint32_t generation, Listing* out) {
  if (!m_pOwner || generation != m_listingGeneration.load()) return false;
  CScanContext& context = m_pOwner->ScanContext();
  disk_node_t* node = disk_row < 0 ? nullptr : context.disks;
  for (int i = 0; node && i < disk_row; i++) node = node->next;
  if (!node || !node->disk) return true;
  disk_dev_t* disk = node->disk;
  context.current_disk = disk;
  context.volumes.clear();
  context.selected = nullptr;

  detect_arch(disk);
  part_node_t* list = disk->arch && disk->arch->read_table ? disk->arch->read_table(disk, 0, 0) : nullptr;
  list = part_list_add_whole_disk(list, disk);
  context.partition_lists.push_back(list);

  for (part_node_t* n = list; n; n = n->next) {
    part_rec_t* part = n->part;
    // A disk opened by its drive letter lists nothing.
    if (part->part_status == STATUS_EXT_LINK || disk->by_letter) continue;
    char letter = 0;
    const bool lettered =
        !IsWholeDiskEntry(part) && FindVolumeLetter(&letter, disk->drive_id, part->part_offset, part->part_size);
    // The disk's one partition can span it, so the whole-disk entry was a
    // duplicate. Without a drive letter that partition stands for the whole
    // disk, or a card whose file system is gone could not be chosen at all.
    const bool spans = part->part_offset == 0 && part->part_size == disk->usable_size;
    if (IsWholeDiskEntry(part) || (!lettered && spans)) {
      part->display_order = PART_ORDER_NONE;
      part->disk = disk;
      context.volumes.push_back(part);
      out->rows.push_back(WholeDiskRowText(part));
      out->roots.push_back(kWholeDiskRoot);
      continue;
    }
    if (!lettered) continue;
    wchar_t root[4] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\', 0};
    part->display_order = part->part_order;
    part->disk = disk;
    context.volumes.push_back(part);
    out->rows.push_back(LetterRowText(part, letter, LetterDriveType(letter)));
    out->roots.push_back(root);
  }
  return true;
}

bool CSelectRecoveryDiskPage::ApplyListing(const Listing& listing, uint32_t generation) {
  if (generation != m_listingGeneration.load()) return false;
  m_volumeRoots = listing.roots;
  if (!m_pDiskList) return true;
  m_pDiskList->RemoveAll();
  for (const std::wstring& text : listing.rows) {
    auto* row = new CListLabelElementUI;
    row->SetText(text);
    m_pDiskList->Add(row);
  }
  m_pDiskList->NeedUpdate();
  m_pDiskList->Invalidate();
  return true;
}

void CSelectRecoveryDiskPage::ListVolumes() {
  const uint32_t generation = ++m_listingGeneration;
  const int disk_row = m_pCbDiskList ? m_pCbDiskList->GetCurSel() : -1;
  m_volumeRoots.clear();
  Listing listing;
  BuildListing(disk_row, generation, &listing);
  ApplyListing(listing, generation);
}

void CSelectRecoveryDiskPage::ShowFreeSpace() {
  uint64_t free_bytes = 0, total_bytes = 0;
  if (!os_disk_free_space(FwWideToUtf8(m_sourceRoot), &free_bytes, &total_bytes)) {
    if (m_pOwner) ::ShowInfoBox(m_pOwner, false, IDS_CAPACITY_FAILED);
    return;
  }
  wchar_t free_text[64] = {}, total_text[64] = {};
  StrFormatByteSizeW(static_cast<LONGLONG>(free_bytes), free_text, 64);
  StrFormatByteSizeW(static_cast<LONGLONG>(total_bytes), total_text, 64);
  if (m_pTxtUseSpace)
    m_pTxtUseSpace->SetText(LoadResString(IDS_AVAILABLE_SPACE) + free_text + L"/" + total_text);
}

int CSelectRecoveryDiskPage::ChooseSaveFolder(HWND owner) {
  return RunPopupOnUiThread([&]() {
    HWND parent = owner ? owner : (m_pOwner ? m_pOwner->GetHWND() : nullptr);
    std::wstring folder = ShowFolderPicker(parent);
    if (folder.empty()) return 0;
    if (m_pTxtSavePath) m_pTxtSavePath->SetText(folder);
    return 1;
  });
}

uint32_t CSelectRecoveryDiskPage::CheckDestination(const std::wstring& dest) const {
  // A path the scan context cannot hold whole would send the files
  // somewhere else: refused like a missing folder.
  const std::string dest_utf8 = FwWideToUtf8(dest);
  if (dest.empty() || dest_utf8.size() >= kPathSize || !os_is_directory(dest_utf8)) return IDS_SELECT_SAVE_PATH;
  if (!m_pDiskList || m_pDiskList->GetCurSel() < 0) return IDS_SELECT_RECOVER_DISK;
  // Drive letters name the same volume whatever their case.
  if (!m_sourceRoot.empty() && std::towupper(m_sourceRoot[0]) == std::towupper(dest[0])) return IDS_NOT_SAME_DISK;
  return 0;
}

void CSelectRecoveryDiskPage::OnNext() {
  if (!m_pOwner) return;
  const std::wstring dest = DestinationText();
  if (uint32_t refusal = CheckDestination(dest)) {
    ::ShowInfoBox(m_pOwner, true, refusal);
    return;
  }
  // The row the user chose, to find it again in the fresh listing.
  const size_t chosen_index = m_volumeIndex < 0 ? 0 : static_cast<size_t>(m_volumeIndex);
  const std::wstring chosen_root = chosen_index < m_volumeRoots.size() ? m_volumeRoots[chosen_index] : L"";

  // The scan works on the record of the latest listing.
  {
    EngineLockHold hold;
    ListVolumes();
  }
  CScanContext& context = m_pOwner->ScanContext();
  if (m_volumeIndex < 0) m_volumeIndex = 0;
  const size_t index = static_cast<size_t>(m_volumeIndex);
  // A volume that vanished or moved meanwhile is not silently replaced by
  // its neighbour.
  if (index >= m_volumeRoots.size() || index >= context.volumes.size() ||
      (!chosen_root.empty() && m_volumeRoots[index] != chosen_root)) {
    ::ShowInfoBox(m_pOwner, true, IDS_SELECT_RECOVER_DISK);
    return;
  }
  part_rec_t* volume = context.volumes[index];
  // A whole-disk scan covers every volume of the disk: a destination on any
  // of them would overwrite what is being recovered.
  if (m_volumeRoots[index] == kWholeDiskRoot && DestinationOnDisk(dest, volume->disk)) {
    ::ShowInfoBox(m_pOwner, true, IDS_NOT_SAME_DISK);
    return;
  }
  if (m_pDiskList) m_pDiskList->SelectItem(static_cast<int>(index), false);

  const std::string dest_utf8 = FwWideToUtf8(dest);
  const std::string settings = SettingsFile();
  if (os_file_exists(settings)) os_profile_write(settings, kSettingsSection, kSettingsKey, dest_utf8);
  context.SetDestination(dest_utf8);
  m_sourceRoot = m_volumeRoots[index];
  context.selected = volume;

  m_pOwner->FileTypePage().EnableNext();
  if (m_pTab) m_pTab->SelectItem(kTabFileType, true);
}
