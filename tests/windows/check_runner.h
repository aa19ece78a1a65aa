// A tiny table-driven check runner for the Windows test hosts that run under Wine.
//
// A host lists its cases as a table of {name, function} rows; each function receives a
// Check through which it reports failures (Expect / Fail, printf-style). Cases run in table
// order and may build on what earlier cases set up (a board, a loaded library), so a case
// whose prerequisite failed reports that instead of crashing. The runner prints one line per
// case and closes with "N passed, N failed"; its result is the process exit code.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace wintest {

class Check {
 public:
  // Records a failure when `ok` is false; returns `ok` so a case can stop early.
  bool Expect(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (ok) return true;
    va_list args;
    va_start(args, format);
    Record(format, args);
    va_end(args);
    return false;
  }

  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Record(format, args);
    va_end(args);
  }

  bool Failed() const { return failures_ != 0; }

 private:
  void Record(const char* format, va_list args) {
    ++failures_;
    std::printf("      ");
    std::vprintf(format, args);
    std::printf("\n");
  }

  int failures_ = 0;
};

struct Case {
  const char* name;
  void (*run)(Check&);
};

template <size_t N>
int RunCases(const Case (&cases)[N]) {
  int passed = 0;
  int failed = 0;
  for (const Case& c : cases) {
    std::printf("case  %s\n", c.name);
    std::fflush(stdout);
    Check check;
    c.run(check);
    std::printf("%s  %s\n", check.Failed() ? "FAIL" : "ok  ", c.name);
    std::fflush(stdout);
    (check.Failed() ? failed : passed) += 1;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace wintest
