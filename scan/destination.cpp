#include "scan/destination.h"

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "scan/scan_context.h"
#include "scan/work_device.h"

namespace {

char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// True when the destination names, by its drive letter, a volume of the
// disk scanned whole: its letter's device is the disk's, as the volume
// listing lists that letter as one of the disk's volumes (asked of the volume
// provider, so a long-path "\\?\F:\" form counts too).
bool LetterOnWholeDisk(char letter, const disk_dev_t* disk) {
  const int32_t disk_number = DiskDriveNumber(disk);
  return letter != 0 && disk_number >= 0 && os_volume_provider()->letter_device_number(letter) == disk_number;
}

}  // namespace

char PathDriveLetter(const std::string& path) {
  size_t at = 0;
  // "\\?\" (long paths) and "\\.\" (device namespace) put the letter after
  // their prefix; "\\?\UNC\..." and "\\server\..." have none.
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '?' || path[2] == '.') && (path[3] == '\\' || path[3] == '/'))
    at = 4;
  if (path.size() < at + 2 || path[at + 1] != ':') return 0;
  return UpperLetter(path[at]);
}

RecoverySource RecoverySourceOf(const part_rec_t* scanned, const std::string& root) {
  RecoverySource source;
  source.root = root;
  // The volume listing marks the rows that stand for the whole disk (and a
  // lettered volume that spans its disk) with the whole-disk order.
  if (scanned != nullptr && scanned->display_order == PART_ORDER_NONE) source.whole_disk = scanned->disk;
  source.record_known = scanned != nullptr;
  source.scanned = scanned;
  return source;
}

DestinationRefusal CheckDestination(const std::string& dest, const RecoverySource& source) {
  if (dest.empty()) return DestinationRefusal::kNoFolder;
  // A path the scan context cannot hold whole would send the files
  // somewhere else (a cut path can name a sibling folder).
  if (dest.size() >= kPathSize) return DestinationRefusal::kTooLong;
  if (!os_is_directory(dest)) return DestinationRefusal::kMissing;
  // Drive letters name the same volume whatever their case.
  const char letter = PathDriveLetter(dest);
  const char source_letter = PathDriveLetter(source.root);
  if (letter != 0 && letter == source_letter) return DestinationRefusal::kOnSource;
  // A whole-disk scan covers every volume of the disk: a destination on any
  // of them would overwrite what is being recovered.
  if (source.whole_disk != nullptr && LetterOnWholeDisk(letter, source.whole_disk)) return DestinationRefusal::kOnSource;
  // Whatever name the folder goes by (a volume mounted into a folder, a
  // link, a junction, a bind mount, a loop device over the scanned image),
  // the system's tables must show it off what the scan reads before the
  // new file below is tried in it; where they cannot, the folder is refused
  // rather than probed.
  if (source.scanned != nullptr) {
    switch (FolderAgainstScan(source.scanned, dest)) {
      case SourceProof::kOn:
        return DestinationRefusal::kOnSource;
      case SourceProof::kNotProven:
        return DestinationRefusal::kNotProven;
      case SourceProof::kOff:
        break;
    }
  }
  if (!os_folder_writable(dest)) return DestinationRefusal::kNotWritable;
  if (source.record_known && !os_folder_accepts_files(dest)) return DestinationRefusal::kNotWritable;
  return DestinationRefusal::kNone;
}

Outcome RefusalOutcome(DestinationRefusal refusal) {
  switch (refusal) {
    case DestinationRefusal::kMissing:
      return Outcome::kDestinationMissing;
    case DestinationRefusal::kTooLong:
      return Outcome::kDestinationTooLong;
    case DestinationRefusal::kOnSource:
      return Outcome::kDestinationOnSource;
    case DestinationRefusal::kNotWritable:
      return Outcome::kDestinationNotWritable;
    case DestinationRefusal::kNotProven:
      return Outcome::kDestinationNotProven;
    default:
      return Outcome::kNoDestination;
  }
}

std::string SettingsFile() { return os_temp_folder() + kSettingsFileName; }

bool ReadStoredDestination(std::string* dest) {
  const std::string file = SettingsFile();
  return os_file_exists(file) && os_profile_read(file, kSettingsSection, kSettingsDestKey, dest);
}

bool StoreDestination(const std::string& dest) {
  const std::string file = SettingsFile();
  return os_file_exists(file) && os_profile_write(file, kSettingsSection, kSettingsDestKey, dest);
}
