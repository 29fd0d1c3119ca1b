// Linux: where the storage tables are read from. Tests lay out a tree of
// their own in the kernel's shape (sysfs) and a mount table of their own;
// empty texts restore the system's. Set before asking, from one thread.
#pragma once

#include <string>

void os_set_storage_roots_for_test(const std::string& sys_root, const std::string& mountinfo);
