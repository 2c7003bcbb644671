// Texts a server sends for the user to read (keyboard-interactive names,
// instructions and prompts, disconnect messages): after cleaning, valid
// UTF-8 with no control character but the line feed and no bidirectional
// formatting character, and cleaning again changes nothing.

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/server_text.hpp"

using namespace zevrol;

namespace {

bool is_forbidden(UChar32 c) {
  if (c == '\n') return false;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = clean_server_text(text);
  const auto len = static_cast<int32_t>(cleaned.size());
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(cleaned.data(), i, len, c);
    if (c < 0 || is_forbidden(c)) std::abort();
  }
  if (clean_server_text(cleaned) != cleaned) std::abort();
  return 0;
}
