// A stand-in for the system's formatter, format.com, for the format page's
// tests: the test build puts it beside app_tests.exe, where the program's
// process start looks first, so no test ever formats a volume.
//
// It behaves as the real one does towards its caller: it takes the drive
// letter and options on its command line, asks for the volume's current
// label when the volume has one (and gives up when the answer is wrong),
// asks for the new label when it is done, and reads its answers from its
// standard input, waiting for them as long as they do not come. What it was
// given goes into a log file; its exit code is the test's choice.
//
// The test sets, in its own environment (which the program hands on):
//   TORVA_FORMAT_STUB_LOG    file the stub appends its record to
//   TORVA_FORMAT_STUB_LABEL  the volume's current label (empty: none)
//   TORVA_FORMAT_STUB_EXIT   the exit code (decimal, default 0)
//   TORVA_FORMAT_STUB_HANG   "1": it never finishes on its own
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

FILE* g_log = nullptr;

void Log(const char* key, const std::string& value) {
  if (!g_log) return;
  fprintf(g_log, "%s=%s\n", key, value.c_str());
  fflush(g_log);
}

void Say(const char* text) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &put, nullptr);
}

// One answer line without its line end; false at the end of the input.
// Like the real formatter it waits until a line comes.
bool ReadAnswer(std::string* line) {
  line->clear();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr) || got == 0) return !line->empty();
    if (c == '\n') return true;
    if (c != '\r') line->push_back(c);
  }
}

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string log_path = Env("TORVA_FORMAT_STUB_LOG");
  if (!log_path.empty()) g_log = fopen(log_path.c_str(), "ab");
  Log("pid", std::to_string(GetCurrentProcessId()));
  Log("command", GetCommandLineA());
  const char drive = argc > 1 ? argv[1][0] : '?';

  const std::string current = Env("TORVA_FORMAT_STUB_LABEL");
  std::string answer;
  if (!current.empty()) {
    char prompt[64];
    snprintf(prompt, sizeof prompt, "Enter current volume label for drive %c: ", drive);
    Say(prompt);
    const bool got = ReadAnswer(&answer);
    Log("current", got ? answer : "<none>");
    if (!got || _stricmp(answer.c_str(), current.c_str()) != 0) {
      Say("An incorrect volume label was entered for this drive.\r\n");
      Log("end", "wrong label");
      return 1;
    }
  }
  if (Env("TORVA_FORMAT_STUB_HANG") == "1") {
    Log("end", "hanging");
    Sleep(10 * 60 * 1000);  // a formatter that never ends: the caller's time limit ends it
  }
  Say("Quick Formatting...\r\nFormat complete.\r\n");
  Say("Volume label (11 characters, ENTER for none)? ");
  const bool got = ReadAnswer(&answer);
  Log("new", got ? answer : "<none>");
  const int code = atoi(Env("TORVA_FORMAT_STUB_EXIT").c_str());
  Log("end", std::to_string(code));
  return code;
}
