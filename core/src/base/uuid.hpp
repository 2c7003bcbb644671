#pragma once
// UUIDs in the lowercase hyphenated 36-character form.

#include <cstdint>
#include <string>

#include "error/result.hpp"

namespace zevrol {

// Version 7 (time-ordered) for stored rows.
Result<std::string> new_uuid_v7();
Result<std::string> uuid_v7_at(std::int64_t unix_millis);
// Version 4 (random) for prompt ids.
Result<std::string> new_uuid_v4();

}  // namespace zevrol
