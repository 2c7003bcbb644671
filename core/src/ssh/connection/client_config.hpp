#pragma once
// The SSH client settings of one hop.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

struct ssh_session_struct;

namespace zevrol {

class Core;
class KnownHostsAccess;
struct Hop;

// What a hop's session is set up with. libssh 0.12 has no setting for the
// identification or the group-exchange sizes (README, "What Zevrol does not
// do"), so they are not here; its channels open with the 2 MiB window and
// 32 KiB packets wanted, fixed in it.
struct ClientConfig {
  std::uint64_t rekey_bytes = 1073741824;  // written and read
  std::uint32_t rekey_secs = 3600;
  std::optional<std::uint32_t> keepalive_secs;  // none: no keep-alives
  std::uint32_t keepalive_max = 3;              // unanswered before the session is given up
  std::vector<std::string> kex;
  std::vector<std::string> host_keys;
  std::vector<std::string> ciphers;
  std::vector<std::string> macs;
  std::vector<std::string> compression;
};

// The default host-key order.
const std::vector<std::string>& default_host_key_algorithms();
// The default order with the algorithms of the confirmed key types first.
std::vector<std::string> host_key_order(const std::vector<std::string>& confirmed_types);

// Fails only with the store's error when the confirmed key types can't be read.
Result<ClientConfig> build_client_config(KnownHostsAccess& known_hosts, const Hop& hop);
Result<ClientConfig> build_client_config(Core& core, const Hop& hop);

// Hands the settings that libssh can take to a new session, together with the
// settings every session gets (no ~/.ssh/config, no known-hosts files).
Status apply_client_config(ssh_session_struct* session, const ClientConfig& config);

}  // namespace zevrol
