#pragma once
// The readers of the records the host and key commands take: HostInput (with
// its EnvVar list and AuthMethod) and KeySource.

#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "call/json_value.hpp"
#include "store/host_input.hpp"

namespace zevrol::app {

// An object of the 16 members, or an array of their values in declaration
// order (a missing tail takes the defaults). No member is required.
Parsed<HostInput> read_host_input(const Json& value);
// null: keep the stored variables; an array of {"name","value"} objects or
// [name, value] pairs.
Parsed<std::optional<std::vector<EnvVar>>> read_env_vars(const Json& value);
// "password", "key" or "agent", exactly.
Parsed<AuthMethod> read_auth_method(const Json& value);

// Where a private key comes from: a file path, or the key text itself.
struct KeySource {
  enum class Kind { Path, Text };
  Kind kind = Kind::Text;
  std::string path;   // Kind::Path
  SecretString text;  // Kind::Text
};
// {"path": text} or {"text": text}.
Parsed<KeySource> read_key_source(const Json& value);

}  // namespace zevrol::app
