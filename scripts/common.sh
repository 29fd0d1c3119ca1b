# Shared by the scripts: where we are, and whether this machine can run
# 32-bit Windows programs under Wine (it needs a kernel that runs 32-bit
# Linux programs, which some virtual machines do not).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

wine32_works() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

# The preset whose Windows tests this machine can run.
windows_test_preset() {
  if wine32_works; then echo win32; else echo win64; fi
}

# After a failed test run, the lines that say which test failed and why, so
# that a run whose log is gone (a CI machine's) still tells what broke.
print_failures() {
  local log=$1
  grep -E -A6 "(: Failure|^\[  FAILED  \]|Expected|Which is|hang guard)" "$log" | head -120 || true
}

# Runs the tests of a built preset with CTest, all the machine's cores at a
# time: the whole log goes to build/<preset>/ctest.log, the terminal shows
# only the totals and the tests that did not pass, and a failed run is
# followed by the failing tests' own lines. CTest's status.
run_ctest() {
  local preset=$1
  local log="build/$preset/ctest.log"
  mkdir -p "build/$preset"
  ctest --preset "$preset" -j "$JOBS" --output-on-failure 2>&1 | tee "$log" | { grep -E "tests passed|tests failed|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run" || true; }
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || print_failures "$log"
  return "$rc"
}
