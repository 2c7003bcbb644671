#pragma once
// Runs an external program to completion and collects its standard output.

#include <string>
#include <vector>

namespace zevrol::test {

struct ProcessOutput {
  int exit_code = -1;  // -1 when it could not be started or did not exit normally
  std::string out;
};

// argv[0] is looked up on PATH; stdin is /dev/null, stderr is discarded.
ProcessOutput run_process(const std::vector<std::string>& argv);

}  // namespace zevrol::test
