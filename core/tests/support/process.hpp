#pragma once
// Runs an external program for a test and collects what it printed and how
// it ended.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zevrol::test {

struct ProcessOptions {
  std::string input;                                     // written to standard input, then closed
  std::vector<std::pair<std::string, std::string>> env;  // set or replaced for the child
  std::filesystem::path cwd;                             // empty: the current folder
};

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  bool ok() const { return exit_code == 0; }
};

// argv[0] is looked up in PATH. A program that can't be started gives exit code 127.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// `sh -c script`.
ProcessResult run_shell(const std::string& script, const ProcessOptions& options = {});

// Starts a program that keeps running (an agent, a server) with `options.env`
// and `options.cwd`; its standard input and output are /dev/null, its
// standard error is the test's. Gives its pid, or -1 when it could not start.
pid_t start_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// Whether a started program has not ended yet.
bool still_running(pid_t pid);
// SIGTERM, then waits until it has ended.
void stop_process(pid_t pid);

}  // namespace zevrol::test
