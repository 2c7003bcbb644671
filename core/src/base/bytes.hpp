#pragma once
// Byte views and the big-endian integers of network formats.

#include <cstdint>
#include <span>
#include <string_view>

namespace zevrol {

using Bytes = std::span<const std::uint8_t>;

// The bytes of a text, without a copy.
inline Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view text_of(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The first four bytes as a big-endian unsigned integer.
inline std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

inline void write_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Equal length and contents, compared in constant time.
bool bytes_equal(Bytes a, Bytes b);

}  // namespace zevrol
