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
// Unicode normal form C of valid UTF-8 text; other text comes back as it is.
std::string nfc(std::string_view text);
// Leading and trailing White_Space characters removed.
std::string_view trim_white_space(std::string_view text);
// Whether the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);
// Number of code points of valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF) to any text
// buffer with push_back (std::string, SecretString).
template <class Sink>
void append_utf8(Sink& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace zevrol
