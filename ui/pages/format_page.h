// Tab 3: the volume formatter. The user picks a disk in the combo and one of
// its lettered volumes in the list, confirms the warning (with its tick)
// and, when another program holds the volume, confirms once more; the
// system's formatter then quick-formats the volume behind the progress
// window, keeping the file system and cluster size the volume had (see
// ChooseVolumeFormat). Afterwards the disks are read again, so the list
// shows what the volume now holds.
//
// Threads: the page lives on the user-interface thread. The volume listing
// runs on a window worker under the engine lock and hands its rows back to
// the user-interface thread; the formatter runs on a worker of its own
// while the progress window's modal loop runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/pages/vok_base_page.h"

struct part_rec_t;
struct disk_dev_t;

// File system and cluster size a volume is formatted with.
struct VolumeFormatChoice {
  std::string fs_name;
  uint32_t cluster_size;  // bytes; 0 lets the system choose
};

// The volume's recognised file system and cluster size; a FAT32 volume of
// 32 GiB or more becomes exFAT (the system makes no FAT32 that large). With
// no recorded cluster size, the file system the system reports for the
// letter decides (FAT32: 8 KiB below 16 GiB, 16 KiB from there; NTFS 4 KiB;
// any other 128 KiB), and no name at all gives exFAT. A cluster size the
// chosen file system cannot have is left to the system.
VolumeFormatChoice ChooseVolumeFormat(const part_rec_t& volume, char letter);

// The drive letter of the volume on device `number` at offset with length.
bool FindFormatVolumeLetter(int number, uint64_t offset, uint64_t length, char* letter);

// Results of FormatVolume.
enum FormatResult : int {
  kFormatFailed = 0,
  kFormatDone = 1,
  kFormatDeclined = 2,
};

class CFormatDiskPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // The main window's format option: the disks are read again.
  void RefreshVolumes() { FillDisks(); }

  // Reads the disks again and fills the combo (and, until the listing
  // replaces them, the volume rows); then selects combo row select_row
  // with its event, which lists that disk's volumes.
  void FillDisks(int select_row = 0);
  // Formats the volume chosen in the list; a FormatResult.
  int FormatVolume();

  // Volume listings started and ended so far (tests wait on these).
  uint32_t ListingsStarted() const { return m_listingsStarted; }
  uint32_t ListingsEnded() const { return m_listingsEnded; }
  // The volume of each list row, in row order.
  const std::vector<part_rec_t*>& RowVolumes() const { return m_rowVolumes; }

 private:
  struct VolumeRow {
    part_rec_t* volume;  // not owned: a partition list of the scan context
    std::wstring text;
  };
  // Starts the listing of the disk in combo row `disk_row` on a worker.
  void StartListing(int disk_row);
  // Worker, under the engine lock: the lettered volumes of disk_row.
  std::vector<VolumeRow> ListVolumes(int disk_row);
  // User-interface thread: the rows of a finished listing.
  void ShowListing(uint32_t generation, std::vector<VolumeRow> rows);
  void ForgetRows();
  // The volume of the list's current row, or null.
  part_rec_t* ChosenVolume() const;
  void RedrawTab();

  CControlUI* m_pTxtSelectFormatDisk = nullptr;  // not owned (all: the paint manager's)
  CControlUI* m_pBtnFormat = nullptr;
  CComboUI* m_pCbDiskList = nullptr;
  CListUI* m_pDiskList = nullptr;
  part_rec_t* m_pVolume = nullptr;  // not owned: the row chosen last
  std::vector<part_rec_t*> m_rowVolumes;
  // Only the listing started last may fill the list.
  uint32_t m_listGeneration = 0;
  uint32_t m_listingsStarted = 0;
  uint32_t m_listingsEnded = 0;
};
