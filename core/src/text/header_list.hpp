#pragma once
// Request headers as received (name, value), in order. HTTP header names
// are compared without regard to ASCII case.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ascii.hpp"

namespace zevrol {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name.
inline std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (ascii_equal_ignoring_case(n, name)) return v;
  }
  return std::nullopt;
}

}  // namespace zevrol
