// The disk and volume lists of the disk page and the format page, in one
// place: the disk combo's rows, the rows of the main window's refresh, and
// the listing of one disk's volumes (its partition table read anew, each
// lettered volume a row, plus the whole disk for a recovery), run on a
// window worker under the engine lock with its rows shown on the
// user-interface thread.
//
// Threads: the row texts anywhere; ListDiskVolumes under the engine lock on
// any thread; the combo and list fills and CVolumeLister on the
// user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/win32/toolkit.h"

class CPageHost;
class CScanContext;
struct part_rec_t;

// Marks the whole-disk row among the roots: it has no root of its own.
constexpr wchar_t kWholeDiskRoot[] = L"A";

// The word a volume row starts with for a system drive type (GetDriveType's
// value): "DRIVE_REMOVABLE" and the like; remote drives and unknown values
// read "DRIVE_UNKNOWN".
const char* DriveTypeWord(uint32_t drive_type);
// Row text of the whole-disk entry: "DRIVE_RAMDISK   Whole disk     15272M".
std::wstring WholeDiskRowText(const part_rec_t* part);
// Row text of a lettered volume:
// "DRIVE_REMOVABLE (E:)    exFAT      15271M".
std::wstring LetterRowText(const part_rec_t* part, char letter, uint32_t drive_type);
// The text of one disk's row in the disk combos: the short description
// without blanks and "(RO)", with "Disk\\.\PhysicalDrive" shown as "HD".
std::wstring DiskRowText(const char* short_description);
// The text of one volume row of a refresh: name, then
// " (L:)      fs      sizeM".
std::wstring VolumeRowText(const part_rec_t* volume);
// True for the "Whole disk" entry a listing adds.
bool IsWholeDiskEntry(const part_rec_t* part);

// Fills a disk combo with the scan context's disks, in list order.
void FillDiskCombo(CComboUI* combo, const CScanContext& context);
// Adds a refresh's row for each of the scan context's volumes (without the
// whole disk when skip_whole_disk) and returns the volume of each row.
std::vector<part_rec_t*> AddRefreshRows(CListUI* list, const CScanContext& context, bool skip_whole_disk);

// Who the volumes are listed for. A recovery may scan the whole disk; a
// format needs a drive letter, so only lettered volumes are offered.
enum class ListingFor { kRecovery, kFormat };

// One listing: row i shows volumes[i], whose root is roots[i] ("E:\" or
// kWholeDiskRoot).
struct VolumeListing {
  bool listed = false;  // a disk was chosen and read
  std::vector<std::wstring> rows;
  std::vector<std::wstring> roots;
  std::vector<part_rec_t*> volumes;  // not owned: a partition list of the context
  // The disk's partition table could not be read (detect_arch's answer, as
  // the disk keeps it): the rows are what could be listed without it.
  bool table_unreadable = false;
};

// Makes disk number disk_row of the scan context's list the current disk,
// reads its partition table anew into a partition list the context keeps,
// and lists its volumes, which also become the context's volumes (the
// selection is cleared). A disk opened by its drive letter lists nothing.
// The caller holds the engine lock.
VolumeListing ListDiskVolumes(CScanContext& context, int disk_row, ListingFor purpose);

// Runs the listings of one page. Each listing reads the disk on a window
// worker under the engine lock; only the newest listing changes the scan
// context and has its rows shown. The left column's recover and format
// options rest from the first listing's start until no listing runs.
class CVolumeLister {
 public:
  // Runs on the user-interface thread with the rows of the newest listing.
  using Shown = std::function<void(const VolumeListing&)>;

  // Starts listing disk_row for purpose; shown runs when it is done, unless
  // a newer listing (or Forget) came meanwhile. Without a worker the disk
  // is listed on this thread.
  void Start(CPageHost* host, int disk_row, ListingFor purpose, Shown shown);
  // Lists disk_row on this thread, under the engine lock, and returns it;
  // listings under way are forgotten.
  VolumeListing ListNow(CPageHost* host, int disk_row, ListingFor purpose);
  // Forgets the listings under way: they change nothing any more (the disks
  // they read are about to be replaced).
  void Forget() { ++generation_; }

  // Listings started and ended so far (tests wait on these).
  uint32_t Started() const { return started_; }
  uint32_t Ended() const { return ended_; }

 private:
  // User-interface thread: a worker's listing has ended.
  void Finish(CPageHost* host, uint32_t generation, const VolumeListing& listing, const Shown& shown);

  std::atomic<uint32_t> generation_{0};
  int running_ = 0;  // user-interface thread only
  uint32_t started_ = 0;
  uint32_t ended_ = 0;
};
