#pragma once
// A terminal's size in character cells: one value from the page's argument
// to the pseudo-terminal request and every window change after it.

#include <cstdint>

namespace zevrol {

struct TerminalSize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  bool operator==(const TerminalSize&) const = default;
};

}  // namespace zevrol
