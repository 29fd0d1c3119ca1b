// Where recovered files may go, and where the last such folder is kept.
// The disk page's Next, the start of a recovery and the new folder taken
// when a destination is full (CScanFile::TakeNewDestination) all ask
// CheckDestination, and each tells the user the reason of a refusal
// (RefusalOutcome). The settings file is read and written here only.
//
// Threads: any; the settings file is written by one thread at a time (the
// user-interface thread, or the recovery worker while the user interface
// waits in its progress window).
#pragma once

#include <cstdint>
#include <string>

#include "scan/outcome.h"

struct disk_dev_t;
struct part_rec_t;

// Which rule refused a destination, in the order they are checked.
enum class DestinationRefusal : uint32_t {
  kNone = 0,     // the folder may take recovered files
  kNoFolder,     // empty: none chosen
  kMissing,      // not an existing folder (gone, never made, or a file)
  kTooLong,      // longer than the scan context's destination holds
  kOnSource,     // on the volume or the disk being recovered
  kNotWritable,  // nothing can be created in it (read-only folder or medium)
  kNotProven,    // the system cannot show that it lies off the source
};

// What is being recovered, as far as the destination rule needs it.
struct RecoverySource {
  // Root of the chosen lettered volume ("E:\"); anything without a drive
  // letter (empty, the whole-disk row's "A") names no volume.
  std::string root;
  // The disk when the scan covers it whole: no volume of it may take the
  // files.
  const disk_dev_t* whole_disk = nullptr;  // not owned
  // Whether the scan's record was known (RecoverySourceOf with one): only
  // then has the rule seen all of the source, whole disk included, and only
  // then does it try a new file in the destination (the one test of
  // writability that Wine and every file system answer truthfully), since
  // nothing may ever be written to the source.
  bool record_known = false;
  // The scan's record itself: a folder that lies on what it reads, however
  // the path names it (a folder mounted from it, a link into it), is on the
  // source too, and one that cannot be shown to lie elsewhere is refused.
  const part_rec_t* scanned = nullptr;  // not owned
};

// The source of a scan of scanned (null: none chosen) with root the chosen
// volume's root: a record listed as the whole disk adds its disk. With a
// record the source is known whole (record_known, scanned).
RecoverySource RecoverySourceOf(const part_rec_t* scanned, const std::string& root);

// The rule (dest is UTF-8, as the scan context keeps it). The folder's
// place and permissions are asked without writing; only for a source known
// whole, once the destination is proven to lie off it (its letter, the whole
// disk, and the area the scanned record reads), is a new file tried in it
// (made and gone at once).
DestinationRefusal CheckDestination(const std::string& dest, const RecoverySource& source);

// What the user is told of a refused destination (refusal is not kNone).
Outcome RefusalOutcome(DestinationRefusal refusal);

// The drive letter a folder path names, upper case: 'E' for "e:\x",
// "E:/x", "\\?\E:\x" and "\\.\E:\x"; 0 for a UNC path, a relative path
// without a letter or a POSIX path.
char PathDriveLetter(const std::string& path);

// The settings file "RecoverINI.ini" in the system temporary folder: its
// existence records the accepted agreement, and it keeps the last
// destination as key "DestPath" of section "Setting".
constexpr char kSettingsFileName[] = "RecoverINI.ini";
constexpr char kSettingsSection[] = "Setting";
constexpr char kSettingsDestKey[] = "DestPath";
std::string SettingsFile();

// The stored destination; false when the settings file or the key is
// missing. The file is never created here: the agreement creates it.
bool ReadStoredDestination(std::string* dest);
// Stores dest when the settings file exists; false when it does not or
// cannot be written.
bool StoreDestination(const std::string& dest);
