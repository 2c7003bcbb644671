#pragma once
// Standard base64 (RFC 4648, the "+/" alphabet): the one encoder and the one
// strict decoder of the program. The decoder accepts the 64 characters, "="
// padding at the end and, when asked, characters to pass over (the line
// breaks of a key file); any other byte, a NUL or one of 0x80..0xFF among
// them, wrong padding and stray bits in the last character refuse the text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"

namespace zevrol {

enum class Base64Padding {
  Required,  // the text is a whole number of 4-character groups
  Optional,  // padded, or unpadded with the "=" left off
};

struct Base64Rules {
  Base64Padding padding = Base64Padding::Required;
  // Passed over anywhere in the text (for example " \t\r\n").
  std::string_view skip = {};
};

std::string base64_encode(std::span<const std::uint8_t> data);
// Without the "=" padding (fingerprints).
std::string base64_encode_unpadded(std::span<const std::uint8_t> data);
SecretString base64_encode_secret(std::span<const std::uint8_t> data);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Rules rules = {});
std::optional<SecretBytes> base64_decode_secret(std::string_view text, Base64Rules rules = {});

}  // namespace zevrol
