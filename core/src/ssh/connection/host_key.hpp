#pragma once
// The server's host key: its name, its fingerprint, and how it compares with
// the keys confirmed for the hop's address and port.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "ssh/connection/known_hosts_access.hpp"

struct ssh_key_struct;

namespace zevrol {

// The key type name, wire encoding and fingerprint of a key the server
// presented; RSA host keys are always "ssh-rsa".
Result<PresentedHostKey> presented_host_key(ssh_key_struct* key);

namespace known_host_lookup {
struct Match {};
struct Unknown {};
struct Changed {
  std::vector<KnownHost> known;  // in the store's order
};
}  // namespace known_host_lookup
using KnownHostLookup = std::variant<known_host_lookup::Match, known_host_lookup::Unknown, known_host_lookup::Changed>;

// Compares fingerprints only (not key types) with the rows of the address (in
// its known-host form) and port. Writes nothing.
Result<KnownHostLookup> lookup_known_host(KnownHostsAccess& known_hosts, std::string_view address, std::uint16_t port,
                                          const PresentedHostKey& key);

}  // namespace zevrol
