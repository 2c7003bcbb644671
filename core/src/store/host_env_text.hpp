#pragma once
// The text form of a host's environment variables, as it is sealed in
// hosts.env_enc: a compact JSON array of {"name","value"} objects.

#include <optional>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "store/host_input.hpp"

namespace zevrol {

// No white space anywhere; "name" then "value" in every object, list order.
SecretString host_env_text(const std::vector<EnvVar>& vars);

// Also accepts white space between tokens, extra keys (ignored) and an entry
// written as the two-element array [name, value]. Nothing for any other text.
// Every decoded value lives only in zeroing buffers.
std::optional<std::vector<EnvVar>> parse_host_env_text(std::string_view text);

}  // namespace zevrol
