// Tab 0: the source disk and volume, and the destination folder. The user
// picks a disk in cbDiskList, one of its volumes (or the whole disk) in
// diskList, and a destination; Next checks the choice, stores the
// destination in the settings file and the scan context, and moves on to the
// file-type page. The page also owns the folder chooser that the list page
// and the recovery worker use when the destination is full.
//
// Threads: everything here runs on the user-interface thread, except the
// listing, which reads the disk on a window worker (volume_listing.h), and
// ChooseSaveFolder, which any thread may call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scan/destination.h"
#include "ui/pages/volume_listing.h"
#include "ui/pages/vok_base_page.h"

class CSelectRecoveryDiskPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;

  // Relists the volumes of the disk chosen in cbDiskList into diskList,
  // m_volumeRoots and the scan context's volumes, on this thread.
  void ListVolumes();
  // Shows the free and total space of m_sourceRoot in txtUseSpace; a failed
  // query shows "Failed to detect capacity!" and keeps the text.
  void ShowFreeSpace();
  // Runs the folder chooser over owner (null: the main window) and returns
  // the folder chosen, which txtSavePath then shows too; empty when the user
  // chose none. Any thread: the chooser itself runs on the user-interface
  // thread.
  std::wstring ChooseSaveFolder(HWND owner);
  // Next: checks the choice and moves to the file-type page.
  void OnNext();

  // The program's own choice of a disk (at the start, after a device came
  // or went): listed as the user's pick is, but without the box about a
  // table that could not be read, which the user sees on choosing that disk.
  // A box the user did not ask for would come up over the agreement at the
  // first start and hold the program open after a refusal.
  void SelectDiskByProgram(int index);

  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // The destination field's text.
  std::wstring DestinationText() const;
  // Puts a folder into the destination field: one line, whose middle gives
  // way to an ellipsis when the path is too long for it, with the whole
  // path as its tooltip.
  void SetDestinationText(const std::wstring& path);
  const std::wstring& SourceRoot() const { return m_sourceRoot; }
  int32_t VolumeIndex() const { return m_volumeIndex; }
  const std::vector<std::wstring>& VolumeRoots() const { return m_volumeRoots; }
  // Listings started and ended so far (tests wait on these).
  const CVolumeLister& Lister() const { return m_lister; }

 private:
  // Shows a finished listing's rows.
  void ShowListing(const VolumeListing& listing);
  // Next's checks before the rows are listed anew; true when the choice may
  // go on, else the box that says why not was shown.
  bool CheckChoice(const std::wstring& dest);

  CControlUI* m_pTxtSelectRecoverDisk = nullptr;  // not owned (all: the paint manager's)
  CComboUI* m_pCbDiskList = nullptr;
  CListUI* m_pDiskList = nullptr;
  CControlUI* m_pTxtUseSpace = nullptr;
  CControlUI* m_pTxtSelectSavePath = nullptr;
  CControlUI* m_pTxtSavePath = nullptr;
  CControlUI* m_pTxtNotUseSameDisk = nullptr;
  CControlUI* m_pCtNotUseSameDisk = nullptr;
  CControlUI* m_pBtnNext = nullptr;
  CControlUI* m_pBtnRecoverDir = nullptr;
  // Root of the lettered volume row last chosen ("E:\"), empty at start;
  // kWholeDiskRoot after Next took the whole-disk row.
  std::wstring m_sourceRoot;
  int32_t m_volumeIndex = -1;
  // One entry per diskList row, in row order, in step with the scan
  // context's volumes.
  std::vector<std::wstring> m_volumeRoots;
  CVolumeLister m_lister;
  bool m_programPick = false;  // the combo's selection is the program's
};
