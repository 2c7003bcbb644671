/*
 * Makes a uniquely named directory under the system's temporary path and removes it with its
 * contents on destruction, ignoring errors from the removal.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace zevrol::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zevrol-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zevrol::test
