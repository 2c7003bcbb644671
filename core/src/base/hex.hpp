#pragma once
// Hexadecimal text (PuTTY key files carry their salt and MAC in it).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zevrol {

// Upper or lower case, an even number of digits and nothing else.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace zevrol
