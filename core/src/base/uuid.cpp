/*
 * Fills 16 bytes at random, overwrites the fixed bits and prints 36 characters. Version 7 also
 * puts the time in the first six bytes, so its texts sort by millisecond, and in random order
 * within one.
 */
#include "base/uuid.hpp"

#include <array>

#include "base/clock.hpp"
#include "base/random.hpp"

namespace zevrol {

namespace {

std::string format_uuid(const std::array<std::uint8_t, 16>& b) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace

Result<std::string> uuid_v7_at(std::int64_t unix_millis) {
  std::array<std::uint8_t, 16> b{};
  ZV_TRY(fill_random(b));
  auto ms = static_cast<std::uint64_t>(unix_millis < 0 ? 0 : unix_millis);
  // The shifts run from 40 down to 0, highest byte first: 0x0123456789AB is stored as 01 23 45 67
  // 89 AB.
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  // The high half becomes the version and the low half stays random: 0xAB turns into 0x7B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x70);
  // The top two bits become 10, the variant: 0xFF turns into 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return format_uuid(b);
}

Result<std::string> new_uuid_v7() { return uuid_v7_at(now_millis()); }

Result<std::string> new_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  ZV_TRY(fill_random(b));
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return format_uuid(b);
}

}  // namespace zevrol
