/*
 * Copies the stream's whole buffer into a string, in binary mode so that no byte is translated.
 */
#include "support/files.hpp"

#include <fstream>
#include <sstream>

namespace zevrol::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zevrol::test
