#pragma once
// ASCII-only case helpers for protocol words (schemes, header names, log
// levels, SQLite answers, OpenSSH keywords). They never consult the C locale:
// GTK sets it from the environment, and std::tolower under a Turkish locale
// maps 'I' to a byte that is not 'i'. Text shown to people uses unicode.hpp.

#include <algorithm>
#include <string>
#include <string_view>

namespace zevrol {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr bool ascii_starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace zevrol
