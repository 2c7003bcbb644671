#pragma once

#include <cstdint>

namespace zevrol {

// Milliseconds since the Unix epoch from the precise wall clock; 0 before 1970.
std::int64_t now_millis();

}  // namespace zevrol
