/*
 * Decodes server text one code point at a time into a filtered copy: an ill-formed sequence
 * becomes U+FFFD, a hidden control adds nothing, and other characters are encoded again as they
 * were.
 */
#include "text/server_text.hpp"

#include "text/unicode.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace zevrol {

namespace {

bool is_hidden_control(UChar32 c) {
  if (c == 0x0A) return false;  // line feeds separate the instruction's lines
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string clean_server_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT has already moved i past the ill-formed bytes, so the loop can go on.
    if (c < 0) {
      append_utf8(out, U'\uFFFD');
      continue;
    }
    if (!is_hidden_control(c)) append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace zevrol
