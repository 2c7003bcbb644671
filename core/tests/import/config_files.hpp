#pragma once
// Configuration files written at test time, read into a tree, and what
// OpenSSH's own client resolves for them (ssh -G).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "import/ssh_config.hpp"
#include "support/process.hpp"

namespace zevrol::test {

inline void write_config(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct ReadTree {
  Status status;
  ConfigTree tree;
};

inline ReadTree read_config_tree(const std::filesystem::path& path,
                                 std::optional<std::filesystem::path> home = std::nullopt) {
  ConfigTree tree;
  tree.home = std::move(home);
  auto status = read_config_file(tree, path, 0);
  return {std::move(status), std::move(tree)};
}

// ssh -G's answer, first value of each keyword; empty when ssh refuses the file.
inline std::map<std::string, std::string> openssh_resolved(const std::filesystem::path& config,
                                                           const std::string& alias) {
  auto run = run_process({"ssh", "-G", "-F", config.string(), alias});
  std::map<std::string, std::string> options;
  if (run.exit_code != 0) return options;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    options.try_emplace(line.substr(0, space), line.substr(space + 1));
  }
  return options;
}

}  // namespace zevrol::test
