// Operating-system services used by the scan context, the recovery worker
// and the pages: the temporary folder, folders, free space, the settings
// (profile) file, and the drive letters with the devices behind them.
// Paths are UTF-8 on both targets; the Windows side converts to UTF-16.
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/storage_reach.h"

// The system temporary folder, ending with a separator.
std::string os_temp_folder();

bool os_is_directory(const std::string& path);
bool os_file_exists(const std::string& path);

// Whether files and folders may be created in the folder path, as the
// system's permissions and the medium tell; nothing is written to find out
// (a probe file would land on whatever disk the folder is on). False when
// it is not a folder or cannot be asked.
bool os_folder_writable(const std::string& path);

// Whether the folder takes a new file, as its file system answers when
// asked to make one: a file of a name of our own is created in it and is
// gone when its handle closes (Windows: delete-on-close). Asked where the
// folder's permissions or flags do not tell the truth (Wine opens a
// read-only folder for adding files all the same). It writes to the
// folder's volume: call it only for a folder known to lie on no disk being
// scanned.
bool os_folder_accepts_files(const std::string& path);

// Creates one folder level; true when it was created.
bool os_create_directory(const std::string& path);

// Free and total bytes of the volume that holds path.
bool os_disk_free_space(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes);

// The error of the last failed call, as one number in one vocabulary on
// every system: the Windows system error code of the fault (a C runtime
// errno, on either system, is turned into the code Windows gives for the
// same fault; an errno Windows has no code for becomes 0x20000000 + errno,
// outside Windows' own codes). The error file of a recovery names faults
// this way, so one fault reads the same whichever build met it. Cleared
// before a call whose failure is asked for afterwards.
int os_last_error();
void os_clear_last_error();
// A C runtime errno in that vocabulary (0 stays 0).
int os_error_code_of_errno(int errno_value);

// Windows system error codes used by name across the systems.
constexpr int OS_ERROR_INVALID_DATA = 13;      // the data is invalid
constexpr int OS_ERROR_CRC = 23;               // a read of a bad sector
constexpr int OS_ERROR_HANDLE_DISK_FULL = 39;
constexpr int OS_ERROR_DISK_FULL = 112;

// Whether an error from os_last_error means the volume is full.
bool os_error_is_disk_full(int error);

// The error a failed read of a bad sector gives: ERROR_CRC (what Windows
// answers, and what an EIO is taken for).
int os_read_fault_error();

// Deletes the folder path with everything in it. Refuses, deleting nothing,
// when the last component of path is not expected_leaf, so a wrong path can
// never wipe another tree. Never follows symbolic links, junctions or other
// reparse points: a link inside the tree is removed as a link and what it
// points at is left alone. True when path no longer exists afterwards.
bool os_delete_tree(const std::string& path, const char* expected_leaf);

// Deletes the plain files directly inside path (links as links), then path
// itself when it is empty. Subfolders are not entered.
void os_delete_files_in(const std::string& path);

// Profile (INI) file of the settings: reads or writes key in section.
bool os_profile_read(const std::string& file, const char* section, const char* key, std::string* value);
bool os_profile_write(const std::string& file, const char* section, const char* key, const std::string& value);

// Whether files written into folder can land on the bytes that a scan of
// source reads at [offset, offset + length): the source as its disk record
// names it (Windows: "\\.\PhysicalDriveN" or "\\.\X:"; Linux: a block
// device; either: an image file). Proven apart only where the system's own
// tables show where both lie, links, junctions, folder mount points, bind
// mounts and loop devices followed; asked without writing anything. A
// source that no file or device of the system holds (a disk in memory) is
// out of every folder's reach.
storage_proof_t os_folder_against_source(const std::string& folder, const std::string& source, uint64_t offset,
                                         uint64_t length);

// A stretch of a physical disk, as Windows numbers its disks.
struct os_disk_extent_t {
  uint32_t disk;
  uint64_t offset;
  uint64_t length;
};

// What a volume's in-use probe found.
enum os_volume_use_t : uint32_t {
  OS_VOLUME_FREE = 0,
  OS_VOLUME_IN_USE = 1,
  OS_VOLUME_USE_UNKNOWN = 2,  // it could not be opened for another reason
};

// Drive letters and the devices behind them. The system's provider is used
// unless a test or a test program installs another one.
struct os_volume_provider_t {
  uint32_t (*logical_drives)();                 // bit 0 = 'A'
  int32_t (*letter_device_number)(char letter);  // -1 when unknown
  // Starting offset and length of the letter's partition on its device.
  bool (*letter_partition_info)(char letter, uint64_t* offset, uint64_t* length);
  // File-system name the system reports for the letter's volume ("NTFS").
  bool (*letter_fs_name)(char letter, std::string* name);
  // The system's drive type of the letter's root (GetDriveType's values,
  // 0 = unknown). May be null in a provider: unknown.
  uint32_t (*letter_drive_type)(char letter);
  // The volume label the system reports for the letter's volume (UTF-8,
  // empty for none). May be null in a provider: no label known.
  bool (*letter_volume_label)(char letter, std::string* label);
  // Whether another program holds the letter's volume open: opening it for
  // reading and writing, sharing only reads, is refused with a sharing
  // violation. Nothing is written. May be null in a provider: unknown.
  os_volume_use_t (*letter_volume_use)(char letter);
  // Windows: the disk extents of the volume that holds folder, with links,
  // junctions and folder mount points followed; false when the system does
  // not tell (Wine's drives: no extents). May be null: the system's answer.
  bool (*folder_disk_extents)(const std::string& folder, std::vector<os_disk_extent_t>* extents);
  // Windows: the disk extents a source device reads ("\\.\PhysicalDriveN":
  // that disk; "\\.\X:": its volume's extents); false when not told. May
  // be null: the system's answer.
  bool (*device_disk_extents)(const std::string& device, std::vector<os_disk_extent_t>* extents);
};

// Installs a provider (null restores the system's); the pointer must stay
// valid while installed.
void os_set_volume_provider(const os_volume_provider_t* provider);
const os_volume_provider_t* os_volume_provider();
