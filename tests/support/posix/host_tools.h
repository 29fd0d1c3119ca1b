// Programs of the host that some native tests run: mkfs.fat, mcopy, mke2fs
// and cmp build and check file-system images at test time. scripts/setup
// installs them, so a test that needs one fails when it is missing; it is
// never skipped.
#pragma once

#include <initializer_list>
#include <string>

// Runs a shell command; true on exit status 0.
bool run_command(const std::string& command);

// The named programs that are not on the PATH, separated by spaces; empty
// when every one is there.
std::string missing_programs(std::initializer_list<const char*> names);
