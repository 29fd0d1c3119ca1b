// Tab 3: the volume formatter. The user picks a disk in the combo and one of
// its lettered volumes in the list, confirms the warning (with its tick)
// and, when another program holds the volume, confirms once more; the
// system's formatter "format.com" then quick-formats the volume, run hidden,
// keeping the file system and cluster size the volume had (see
// ChooseVolumeFormat). Afterwards the disks are read again, so the list
// shows what the volume now holds.
//
// Threads: the page lives on the user-interface thread, which also waits
// for the formatter (at most kFormatWaitMs, serving sent messages
// meanwhile). The volume listing runs on a window worker (volume_listing.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/pages/volume_listing.h"
#include "ui/pages/vok_base_page.h"

struct part_rec_t;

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

// The cluster text of the command line: "%dK" in KiB above 8196 bytes,
// else "%d" in bytes.
std::string FormatClusterText(uint32_t cluster_size);
// The formatter's command line, at most 63 characters:
// "format.com E: /FS:FAT32 /Q /A:4096 /Y". A cluster size of 0 (left to the
// system) has no "/A:".
std::string FormatCommandLine(char letter, const VolumeFormatChoice& choice);
// What the hidden formatter reads on its standard input: the volume's
// current label, once for each question it may ask (the insert-disk prompt,
// the current-label check of a labelled volume, the new label at the end),
// in the console's code page. Answering the new-label question with the old
// label keeps the volume's name.
std::string FormatterAnswers(const std::string& label_utf8);

// How long the formatter may run before it is stopped and the format counts
// as failed.
constexpr uint32_t kFormatWaitMs = 60000;
// Tests shorten the wait (0 restores kFormatWaitMs).
void SetFormatWaitForTests(uint32_t ms);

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
  uint32_t ListingsStarted() const { return m_lister.Started(); }
  uint32_t ListingsEnded() const { return m_lister.Ended(); }
  // The volume of each list row, in row order.
  const std::vector<part_rec_t*>& RowVolumes() const { return m_rowVolumes; }
  // The command line of the last format started (empty before any).
  const std::string& LastCommandLine() const { return m_lastCommand; }

 private:
  // Shows a finished listing's rows.
  void ShowListing(const VolumeListing& listing);
  void ForgetRows();
  // The volume of the list's current row, or null.
  part_rec_t* ChosenVolume() const;

  CControlUI* m_pTxtSelectFormatDisk = nullptr;  // not owned (all: the paint manager's)
  CControlUI* m_pBtnFormat = nullptr;
  CComboUI* m_pCbDiskList = nullptr;
  CListUI* m_pDiskList = nullptr;
  part_rec_t* m_pVolume = nullptr;  // not owned: the row chosen last
  std::vector<part_rec_t*> m_rowVolumes;
  CVolumeLister m_lister;
  std::string m_lastCommand;
};
