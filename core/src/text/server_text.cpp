#include "text/server_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace zevrol {

namespace {

bool is_hidden_control(UChar32 c) {
  if (c == 0x0A) return false;  // line feeds separate the instruction's lines
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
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
    if (c < 0) {
      append_utf8(out, 0xFFFD);
      continue;
    }
    if (!is_hidden_control(c)) append_utf8(out, c);
  }
  return out;
}

}  // namespace zevrol
