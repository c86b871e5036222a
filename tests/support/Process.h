#pragma once
#include <string>
#include <vector>

namespace quaverly::test {

struct ProcessResult {
  int exitCode = -1;  // -1 when it could not run or died from a signal
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs a program from an argument vector (no shell), standard input empty.
// argv[0] is looked up on PATH unless it holds a "/".
ProcessResult RunProgram(const std::vector<std::string>& argv);

// True when `name` is an executable on PATH.
bool HaveProgram(const std::string& name);

}  // namespace quaverly::test
