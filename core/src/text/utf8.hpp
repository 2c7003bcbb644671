#pragma once
// Bytes that should be UTF-8 (paths, key comments, a tool's output) made
// safe to show or store as text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zevrol {

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_text(std::span<const std::uint8_t> bytes);
inline std::string lossy_text(std::string_view bytes) {
  return lossy_text(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The longest prefix of the text that is valid UTF-8.
std::string_view valid_utf8_prefix(std::string_view text);

}  // namespace zevrol
