// The hidden start of another program with its answers on its standard
// input, on POSIX systems: a small shell script stands for the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/process.h"
#include "tests/support/temp_dir.h"

namespace {

// A script that records its arguments and the lines it reads into record,
// then sleeps (when asked) and exits with the code it was given.
std::string WriteProgram(const TempDir& dir) {
  const std::string path = dir.file("answering_program");
  std::ofstream(path) << "#!/bin/sh\n"
                         "record=\"$1\"; code=\"$2\"; nap=\"$3\"\n"
                         "echo \"args=$*\" > \"$record\"\n"
                         "while read -r line; do echo \"line=$line\" >> \"$record\"; done\n"
                         "[ \"$nap\" = 0 ] || sleep \"$nap\"\n"
                         "echo end >> \"$record\"\n"
                         "exit \"$code\"\n";
  chmod(path.c_str(), 0755);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunHidden, EndsOfAProgramAndTheAnswersItRead) {
  TempDir dir;
  const std::string program = WriteProgram(dir);
  const std::string record = dir.file("record.txt");
  struct Case {
    const char* name;
    std::string command;
    std::string input;
    uint32_t timeout_ms;
    ProcessEnd end;
    uint32_t code;
    std::string recorded;  // empty: nothing recorded
  } cases[] = {
      {"exit 0 with two answers", program + " " + record + " 0 0", "LABEL\r\nsecond\n", 30000, ProcessEnd::kExited, 0,
       "args=" + record + " 0 0\nline=LABEL\r\nline=second\nend\n"},
      {"exit 4, no input", program + " " + record + " 4 0", "", 30000, ProcessEnd::kExited, 4,
       "args=" + record + " 4 0\nend\n"},
      {"runs too long", program + " " + record + " 0 30", "x\n", 300, ProcessEnd::kTimedOut, 0,
       "args=" + record + " 0 30\nline=x\n"},
      {"no such program", dir.file("no_such_program") + " a b", "", 30000, ProcessEnd::kCannotStart, 0, ""},
      {"empty command", "   ", "", 30000, ProcessEnd::kCannotStart, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(record.c_str());
    const ProcessOutcome outcome = os_run_hidden(c.command, c.input, c.timeout_ms);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.exit_code, c.code);
    EXPECT_EQ(ReadFile(record), c.recorded);
  }
}

}  // namespace
