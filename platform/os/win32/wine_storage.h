// Under Wine, where the Windows answers about volumes and disk extents are
// empty (a drive is a Unix folder, its "volume" lies on no disk), where a
// folder and a source really lie is asked of the Unix system underneath:
// Wine names the Unix file behind a Windows path, and the kernel's tables
// (/proc/self/mountinfo, /sys/dev/block) are read through Wine's view of
// the Unix root, as on Linux itself (storage_reach.h).
//
// Any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/os/storage_reach.h"

// True when the program runs under Wine.
bool wine_present();

// The Unix path of the file or folder a Windows handle is open on, every
// link resolved (Wine names an open file by its resolved Unix path); false
// when Wine does not tell.
bool wine_unix_path_of_handle(HANDLE h, std::string* unix_path);

// Whether files written into folder (a Windows path) can reach the bytes a
// scan of source (a Windows path of a device or an image file) reads at
// [offset, offset + length), as the Unix tables show it.
storage_proof_t wine_folder_against_source(const std::wstring& folder, const std::wstring& source, uint64_t offset,
                                           uint64_t length);
