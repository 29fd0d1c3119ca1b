/*
 * Runs a command line as a hidden child process and reports how it ended. The line is split on
 * blanks and passed to posix_spawnp, whose file actions give the child a pipe as standard input
 * and /dev/null as standard output and error. The parent writes the whole input text into the pipe
 * and closes it, then polls waitpid every 10 ms until the child ends or the timeout passes. Every
 * early return leaves the outcome at its default, kCannotStart.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"

// Handed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace {

constexpr long kPollNanoseconds = 10 * 1000 * 1000;

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // CLOCK_MONOTONIC does not move when the wall clock is set, so the timeout cannot jump; for
  // example 3 s and 500000000 ns give 3500 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace

ProcessOutcome os_run_hidden(const std::string& command_line, const std::string& stdin_text, uint32_t timeout_ms) {
  ProcessOutcome outcome;
  std::vector<std::string> words;
  std::istringstream in(command_line);
  // Splitting on whitespace has no quoting, so no argument can contain a blank.
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return outcome;
  std::vector<char*> argv;
  // The pointers lead into the strings held by words, which must stay unchanged until the spawn
  // has copied them.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return outcome;
  // The child must not keep its own copy of the write end open; if it did, its standard input
  // would never reach end-of-file.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent closes the read end, the child is the only reader, so a write to a child that
  // has ended fails rather than blocking.
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    return outcome;
  }
  // The answer is small; a child that ends without reading it must not
  // stop this write with SIGPIPE.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  size_t put = 0;
  while (put < stdin_text.size()) {
    ssize_t n = write(fds[1], stdin_text.data() + put, stdin_text.size() - put);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write or any other error stops the writing, and the child then gets only part of
    // its input.
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  sigaction(SIGPIPE, &old, nullptr);
  // Closing the write end gives the child end-of-file on its standard input.
  close(fds[1]);

  const uint64_t start = NowMs();
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // Any waitpid error other than EINTR is reported as kCannotStart.
    if (r < 0 && errno != EINTR) return outcome;
    if (NowMs() - start >= timeout_ms) {
      kill(pid, SIGKILL);
      // Waiting after the kill collects the ended child so it is not left as a zombie.
      waitpid(pid, &status, 0);
      outcome.end = ProcessEnd::kTimedOut;
      return outcome;
    }
    timespec pause = {0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  // A program that could not be executed after the spawn ends with 127.
  outcome.end = ProcessEnd::kExited;
  // A child ended by a signal gets 128 plus the signal number, so SIGKILL (9) gives 137.
  outcome.exit_code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 128u + WTERMSIG(status);
  return outcome;
}
