// Tab 0: the source disk and volume, and the destination folder. The user
// picks a disk in cbDiskList, one of its volumes (or the whole disk) in
// diskList, and a destination; Next checks the choice, stores the
// destination in the settings file and the scan context, and moves on to the
// file-type page. The page also owns the folder chooser that the list page
// and the recovery worker use when the destination is full.
//
// Threads: everything here runs on the user-interface thread, except
// ListPartitionsThreadProc, which runs on a window worker and hands every
// control change back to the user-interface thread. A listing builds its
// rows under the engine lock and never waits for the user-interface thread
// while it holds the lock, so the two cannot deadlock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/pages/vok_base_page.h"

struct part_rec_t;
struct disk_dev_t;

// Marks the whole-disk row in m_volumeRoots: it has no root of its own.
constexpr wchar_t kWholeDiskRoot[] = L"A";

// The word a volume row starts with for a system drive type
// (GetDriveType's value): "DRIVE_REMOVABLE" and the like; remote drives
// and unknown values read "DRIVE_UNKNOWN".
const char* DriveTypeWord(uint32_t drive_type);
// Row text of the whole-disk entry: "DRIVE_RAMDISK   Whole disk     15272M".
std::wstring WholeDiskRowText(const part_rec_t* part);
// Row text of a lettered volume:
// "DRIVE_REMOVABLE (E:)    exFAT      15271M".
std::wstring LetterRowText(const part_rec_t* part, char letter, uint32_t drive_type);

class CSelectRecoveryDiskPage : public CvokBasePage {
 public:
  // The rows of one volume listing, built under the engine lock and shown
  // on the user-interface thread.
  struct Listing {
    std::vector<std::wstring> rows;
    std::vector<std::wstring> roots;  // one per row: "E:\" or kWholeDiskRoot
  };

  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;

  // Relists the volumes of the disk chosen in cbDiskList into diskList,
  // m_volumeRoots and the scan context's volumes. The caller holds the
  // engine lock.
  void ListVolumes();
  // Shows the free and total space of m_sourceRoot in txtUseSpace; a failed
  // query shows "Failed to detect capacity!" and keeps the text.
  void ShowFreeSpace();
  // Runs the folder chooser over owner (null: the main window). A chosen
  // folder goes into txtSavePath: returns 1; else 0. Any thread: the chooser
  // itself runs on the user-interface thread.
  int ChooseSaveFolder(HWND owner);
  // Next: checks the choice and moves to the file-type page.
  void OnNext();

  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // The destination field's text.
  std::wstring DestinationText() const;
  const std::wstring& SourceRoot() const { return m_sourceRoot; }
  int32_t VolumeIndex() const { return m_volumeIndex; }
  const std::vector<std::wstring>& VolumeRoots() const { return m_volumeRoots; }

 private:
  // Worker body: lists the chosen disk's volumes with the recover and
  // format options of the left column disabled.
  void ListPartitionsThreadProc(int disk_row, uint32_t generation);
  // Under the engine lock: makes disk_row's disk current and lists its
  // partitions into the scan context and out. False, touching nothing, when
  // a newer listing has started since generation.
  bool BuildListing(int disk_row, uint32_t generation, Listing* out);
  // User-interface thread: shows a listing unless a newer one started.
  bool ApplyListing(const Listing& listing, uint32_t generation);
  // The listing worker has ended: the left column works again once no
  // listing runs.
  void ListingWorkerDone();
  // Next's checks; 0 when the choice may go on, else the string id to show.
  uint32_t CheckDestination(const std::wstring& dest) const;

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

  // Listings are numbered when they start (user-interface thread); only the
  // newest one may change the scan context and the rows.
  std::atomic<uint32_t> m_listingGeneration{0};
  int m_listingWorkers = 0;  // user-interface thread only
};
