#include <windows.h>

#include <vector>

#include "platform/os/process.h"

namespace {

// Closes a handle at the end of its scope.
struct HandleHold {
  HANDLE h = nullptr;
  ~HandleHold() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Waits for handle up to timeout_ms while serving messages sent to this
// thread (posted ones stay queued for the thread's own loop).
DWORD WaitServingSentMessages(HANDLE handle, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
    const DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    return r;
  }
}

}  // namespace

ProcessOutcome os_run_hidden(const std::string& command_line, const std::string& stdin_text, uint32_t timeout_ms) {
  ProcessOutcome outcome;
  // The child's standard input: a pipe that holds the whole answer, so the
  // write below never waits for the child to read. Only the read end is
  // inherited.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HandleHold in_read, in_write, nul;
  if (!CreatePipe(&in_read.h, &in_write.h, &inherit, static_cast<DWORD>(stdin_text.size() + 4096))) return outcome;
  SetHandleInformation(in_write.h, HANDLE_FLAG_INHERIT, 0);
  nul.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul.h == INVALID_HANDLE_VALUE) return outcome;

  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = in_read.h;
  si.hStdOutput = nul.h;
  si.hStdError = nul.h;
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  PROCESS_INFORMATION pi = {};
  // Handles are inherited only for the three standard ones: nothing else of
  // this program is made inheritable.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return outcome;
  HandleHold process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  CloseHandle(in_read.h);
  in_read.h = nullptr;

  DWORD written = 0;
  if (!stdin_text.empty()) WriteFile(in_write.h, stdin_text.data(), static_cast<DWORD>(stdin_text.size()), &written, nullptr);
  // The end of its input: a program that asks once more reads nothing.
  CloseHandle(in_write.h);
  in_write.h = nullptr;

  if (WaitServingSentMessages(process.h, timeout_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, 5000);
    outcome.end = ProcessEnd::kTimedOut;
    return outcome;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return outcome;
  outcome.end = ProcessEnd::kExited;
  outcome.exit_code = code;
  return outcome;
}
