// Operating-system services used by the scan context, the recovery worker
// and the pages: the temporary folder, folders, free space, the settings
// (profile) file, and the drive letters with the devices behind them.
// Paths are UTF-8 on both targets; the Windows side converts to UTF-16.
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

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

// The error of the last failed call, as one number: the C runtime's errno
// when it says something, else the system's last error (Windows, where the
// Win32 calls leave errno alone). Cleared before a call whose failure is
// asked for afterwards.
int os_last_error();
void os_clear_last_error();

// Whether an error from os_last_error means the volume is full.
bool os_error_is_disk_full(int error);

// The error a failed read of a bad sector gives: ERROR_CRC on Windows, EIO
// on POSIX systems.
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

// Identity of the storage device that holds path (Windows: the device number
// of its drive letter's volume; POSIX: the file system's device). Two paths
// with the same identity lie on the same device.
bool os_path_device_id(const std::string& path, uint64_t* id);

// The drive letter of the volume that holds path, upper case, with symbolic
// links and junctions on the way followed (Windows); 0 when there is none
// or it cannot be told (POSIX: always 0).
char os_path_volume_letter(const std::string& path);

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
};

// Installs a provider (null restores the system's); the pointer must stay
// valid while installed.
void os_set_volume_provider(const os_volume_provider_t* provider);
const os_volume_provider_t* os_volume_provider();
