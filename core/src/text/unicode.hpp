#pragma once
// Unicode text helpers over UTF-8 (ICU): full case mappings and the
// White_Space property.

#include <cstddef>
#include <string>
#include <string_view>

namespace zevrol {

// The first character replaced by its full upper-case mapping ("ß..." gives "SS...").
std::string upper_case_first(std::string_view text);
// Full Unicode lower-case mapping of the whole text (root locale).
std::string lower_case(std::string_view text);
// Leading and trailing White_Space characters removed.
std::string_view trim_white_space(std::string_view text);
// Whether the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);
// Number of code points of valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

}  // namespace zevrol
