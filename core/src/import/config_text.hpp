#pragma once
// Character-level helpers shared by the configuration reader's files.

#include <string>
#include <string_view>

namespace zevrol::config_text {

inline constexpr char32_t kInvalidChar = 0xFFFD;

// Decodes the code point at `pos` and moves past it; a malformed byte
// counts as one character of its own.
char32_t next_char(std::string_view text, std::size_t& pos);

bool is_white_space(char32_t c);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace zevrol::config_text
