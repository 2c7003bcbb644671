#pragma once
// Reading a whole file in a test: its bytes as they are, empty when it
// cannot be opened (the assertion that follows says what was expected).

#include <filesystem>
#include <string>

namespace zevrol::test {

std::string read_file(const std::filesystem::path& path);

}  // namespace zevrol::test
