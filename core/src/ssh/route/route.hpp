#pragma once
// The resolved plan of one connection: the hosts it passes through, jump
// hosts first and the target last, each with the sign-in material it needs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "ssh/libssh/sign_in_key.hpp"
#include "store/hosts.hpp"

namespace zevrol {

class Core;
class Vault;

namespace credentials {
// The host's stored password, opened; none when it stores no password.
struct Password {
  std::optional<SecretString> stored;
};
// A stored key: its name (for messages) and the opened private key, shared
// so that the sign-in hands it on without copying it.
struct Key {
  std::string name;
  std::shared_ptr<const SignInKey> key;
};
// The SSH agent signs.
struct Agent {};
// A quick-connect target: the agent first, then a typed password.
struct AgentThenPassword {};
}  // namespace credentials

using HopCredentials =
    std::variant<credentials::Password, credentials::Key, credentials::Agent, credentials::AgentThenPassword>;

struct Hop {
  std::string label;    // the stored host's label, or the address of a quick target
  std::string address;  // as stored or typed
  std::string username;
  std::optional<std::string> host_id;  // absent for a quick target
  HopCredentials credentials;
  std::uint32_t keepalive_secs = 30;  // 0: no keep-alives
  std::uint16_t port = 22;
};

struct Route {
  // The target's stored record as read when the route was resolved; absent
  // for a quick target.
  std::optional<Host> host;
  // Jump hosts first (the one reached over TCP first), the target last.
  std::vector<Hop> hops;
  // The target's environment variables; empty unless it stores some.
  std::vector<EnvVar> env;
};

// What a terminal or the key installer connects to.
struct QuickTarget {
  std::string address;
  std::uint16_t port = 22;
  std::string username;
};
struct StoredTarget {
  std::string host_id;
};
using Target = std::variant<StoredTarget, QuickTarget>;

// A quick target's route: one hop, the agent and then a typed password,
// keep-alive every 30 seconds. Reads nothing.
Route quick_route(const QuickTarget& target);

// The route of a target: a stored host's jump-host chain (at most eight,
// without loops) and itself, each with its credentials opened, and its
// environment variables. The store's lock is held for the whole resolution;
// nothing touches the network.
Result<Route> resolve_route(Core& core, const Target& target);

// A stored host's sign-in material, by its sign-in method.
Result<HopCredentials> load_hop_credentials(const StoreGuard& guard, const Vault& vault, const Host& host);

}  // namespace zevrol
