// Starting another program hidden and waiting for it, as the volume
// formatter needs: the program gets its answers on its standard input
// (nobody can type into a hidden window), and one that has not ended within
// the time given is terminated.
//
// Threads: any. On Windows the wait keeps serving the messages that other
// threads send to the calling thread, so the user-interface thread may wait
// here without deadlocking a worker that sends it a message meanwhile.
#pragma once

#include <cstdint>
#include <string>

enum class ProcessEnd : uint32_t {
  kExited,       // it ended by itself; exit_code holds its code
  kTimedOut,     // it ran longer than allowed and was terminated
  kCannotStart,  // it could not be found or started
};

struct ProcessOutcome {
  ProcessEnd end = ProcessEnd::kCannotStart;
  uint32_t exit_code = 0;
};

// Runs command_line (the program's name, then its arguments, separated by
// blanks) with no window shown, found the system's way (Windows: the
// program's own folder first, then the current folder, the system folders
// and PATH; POSIX: PATH unless the name holds a slash). stdin_text is its
// whole standard input (a few lines: it is written before the wait, so it
// must fit the pipe); its output goes nowhere. Waits up to timeout_ms.
ProcessOutcome os_run_hidden(const std::string& command_line, const std::string& stdin_text, uint32_t timeout_ms);
