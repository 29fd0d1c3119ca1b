// Whether a folder lies on the disk being scanned, so the work folder can be
// kept off it: writing there would overwrite the free space being recovered.
// A partition of the scanned disk, or a mapped device built on it, counts as
// the scanned disk.
// Any thread.
#pragma once

#include <string>

struct disk_dev_t;

// True when folder lies on source or on a device that rests on it; false
// when it does not, or when that cannot be told.
bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder);
