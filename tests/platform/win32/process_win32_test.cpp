// The hidden start of another program with its answers on its standard
// input, on Windows: the format page's stand-in formatter (format.com,
// built beside this program) stands for the program. It records what it
// read and ends with the code it is told to.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32/wait_for.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The record without the process id line, which differs every run.
std::string WithoutPid(const std::string& record) {
  std::string out;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("pid=", 0) != 0) out += line + "\n";
  return out;
}

TEST(RunHidden, EndsOfAProgramAndTheAnswersItRead) {
  TempDir dir;
  const std::string record = dir.file("record.txt");
  SetEnvironmentVariableA("TORVA_FORMAT_STUB_LOG", record.c_str());
  struct Case {
    const char* name;
    const char* label;  // the volume label the stand-in checks first
    const char* exit_code;
    const char* hang;
    std::string command;
    std::string input;
    uint32_t timeout_ms;
    ProcessEnd end;
    uint32_t code;
    std::string recorded;
  } cases[] = {
      {"labelled volume, both answers", "CARD", "0", "0", "format.com Q: /FS:FAT32 /Q /A:4096 /Y",
       "CARD\r\nCARD\r\nCARD\r\n", 30000, ProcessEnd::kExited, 0,
       "command=format.com Q: /FS:FAT32 /Q /A:4096 /Y\ncurrent=CARD\nnew=CARD\nend=0\n"},
      {"no label, exit 3", "", "3", "0", "format.com Q: /FS:exFAT /Q /A:128K /Y", "\r\n\r\n\r\n", 30000,
       ProcessEnd::kExited, 3, "command=format.com Q: /FS:exFAT /Q /A:128K /Y\nnew=\nend=3\n"},
      {"wrong label", "CARD", "0", "0", "format.com Q: /Y", "OTHER\r\n", 30000, ProcessEnd::kExited, 1,
       "command=format.com Q: /Y\ncurrent=OTHER\nend=wrong label\n"},
      // Its input ends without an answer: it takes none.
      {"no answers at all", "", "0", "0", "format.com Q: /Y", "", 30000, ProcessEnd::kExited, 0,
       "command=format.com Q: /Y\nnew=<none>\nend=0\n"},
      // Long enough for the stand-in to start and say so on a busy machine.
      {"never ends", "", "0", "1", "format.com Q: /Y", "\r\n", 10000, ProcessEnd::kTimedOut, 0,
       "command=format.com Q: /Y\nend=hanging\n"},
      {"no such program", "", "0", "0", "no_such_program_4711.exe Q:", "", 30000, ProcessEnd::kCannotStart, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(record.c_str());
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_LABEL", c.label);
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_EXIT", c.exit_code);
    SetEnvironmentVariableA("TORVA_FORMAT_STUB_HANG", c.hang);
    const ProcessOutcome outcome = os_run_hidden(c.command, c.input, c.timeout_ms);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.exit_code, c.code);
    EXPECT_EQ(WithoutPid(ReadFile(record)), c.recorded);
  }
  for (const char* name : {"TORVA_FORMAT_STUB_LOG", "TORVA_FORMAT_STUB_LABEL", "TORVA_FORMAT_STUB_EXIT",
                           "TORVA_FORMAT_STUB_HANG"})
    SetEnvironmentVariableA(name, nullptr);
}

// Test that the wait keeps serving messages other threads send to the
// waiting thread: a worker's message is answered while the program still
// runs, not after it ended.
TEST(RunHidden, TheWaitServesMessagesSentFromOtherThreads) {
  TempDir dir;
  const std::string record = dir.file("record.txt");
  SetEnvironmentVariableA("TORVA_FORMAT_STUB_LOG", record.c_str());
  SetEnvironmentVariableA("TORVA_FORMAT_STUB_LABEL", "");
  SetEnvironmentVariableA("TORVA_FORMAT_STUB_HANG", "1");
  HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  std::atomic<bool> run_ended{false}, answered_during_run{false};
  std::thread worker([&] {
    // The stand-in says so in its record once it runs and hangs.
    test_wait::WaitFor([&] { return ReadFile(record).find("end=hanging") != std::string::npos; });
    SendMessageW(window, WM_NULL, 0, 0);
    answered_during_run = !run_ended.load();
  });
  const ProcessOutcome outcome = os_run_hidden("format.com Q: /Y", "\r\n", 10000);
  run_ended = true;
  worker.join();
  DestroyWindow(window);
  for (const char* name : {"TORVA_FORMAT_STUB_LOG", "TORVA_FORMAT_STUB_LABEL", "TORVA_FORMAT_STUB_HANG"})
    SetEnvironmentVariableA(name, nullptr);
  EXPECT_EQ(outcome.end, ProcessEnd::kTimedOut);
  EXPECT_TRUE(answered_during_run.load());
}

}  // namespace
