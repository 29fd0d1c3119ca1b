/*
 * Asks the host's shell about programs: run_command runs one command line, and missing_programs
 * probes each name with command -v.
 */
#include "tests/support/posix/host_tools.h"

#include <cstdlib>

bool run_command(const std::string& command) { return system(command.c_str()) == 0; }

std::string missing_programs(std::initializer_list<const char*> names) {
  std::string missing;
  for (const char* name : names) {
    if (run_command(std::string("command -v '") + name + "' >/dev/null 2>&1")) continue;
    if (!missing.empty()) missing += ' ';
    missing += name;
  }
  return missing;
}
