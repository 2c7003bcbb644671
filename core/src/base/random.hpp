#pragma once
// The system random source (getrandom).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "error/result.hpp"

namespace zevrol {

// Fills the buffer from the system random source. On failure the buffer is
// zeroed and the error is Invalid "This computer gave no random numbers ({}).".
Status fill_random(std::span<std::uint8_t> out);

}  // namespace zevrol
