/*
 * Gets valid UTF-8 out of doubtful bytes in two ways: valid_utf8_prefix cuts at the first
 * ill-formed sequence, while lossy_text reads to the end and replaces what is ill-formed.
 */
#include "text/utf8.hpp"

#include <unicode/utf8.h>

namespace zevrol {

namespace {
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }
}  // namespace

std::string_view valid_utf8_prefix(std::string_view text) {
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    // A copy is advanced so that i stays at the end of the last whole character when decoding
    // fails.
    int32_t next = i;
    UChar32 c;
    U8_NEXT(text.data(), next, len, c);
    if (c < 0) break;
    i = next;
  }
  return text.substr(0, static_cast<std::size_t>(i));
}

std::string lossy_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Some lead bytes narrow the second byte: E0 and F0 to shut out overlong forms, ED surrogates,
    // F4 anything above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
      length = 2;
    else if (b == 0xE0)
      length = 3, low = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC)
      length = 3;
    else if (b == 0xED)
      length = 3, high = 0x9F;
    else if (b >= 0xEE && b <= 0xEF)
      length = 3;
    else if (b == 0xF0)
      length = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3)
      length = 4;
    else if (b == 0xF4)
      length = 4, high = 0x8F;
    // Stray continuation bytes, C0, C1 and F5 to FF start no sequence.
    if (length == 0) {
      append_replacement(out);
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a sequence cut short becomes one U+FFFD.
    std::size_t j = i + 1;
    for (; j < i + length && j < n; ++j) {
      const std::uint8_t lo = j == i + 1 ? low : 0x80;
      const std::uint8_t hi = j == i + 1 ? high : 0xBF;
      if (bytes[j] < lo || bytes[j] > hi) break;
    }
    if (j == i + length) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
    } else {
      append_replacement(out);
    }
    // The byte that broke a sequence is read again as a lead: E2 82 41 gives U+FFFD, then "A".
    i = j;
  }
  return out;
}

}  // namespace zevrol
