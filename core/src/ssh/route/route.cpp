/*
 * Turns a target into the list of hops to connect through, in connection order, each with its
 * credentials ready. A typed address becomes a single hop without touching the store. A stored
 * host is followed from jump host to jump host, then the chain is walked backwards to load
 * secrets, and the host's environment comes last. The first failure ends the work and is returned.
 */
#include "ssh/route/route.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/core.hpp"
#include "keys/key.hpp"
#include "store/host_input.hpp"
#include "store/ssh_keys.hpp"

namespace zevrol {

// Nothing is stored for such a target, so it tries the agent and then a password, with fixed
// keep-alive settings.
Route quick_route(const QuickTarget& target) {
  Route route;
  Hop hop;
  hop.label = target.address;
  hop.address = target.address;
  hop.username = target.username;
  hop.credentials = credentials::AgentThenPassword{};
  hop.keepalive_secs = 30;
  hop.port = target.port;
  route.hops.push_back(std::move(hop));
  return route;
}

Result<HopCredentials> load_hop_credentials(const StoreGuard& guard, const Vault& vault, const Host& host) {
  switch (host.auth_method) {
    case AuthMethod::Password: {
      credentials::Password password;
      // Without a saved password, stored is left as it is and the method is still Password.
      if (host.has_password) {
        ZV_TRY_ASSIGN(password.stored, load_host_password(guard, vault, host.id));
      }
      return HopCredentials{std::move(password)};
    }
    case AuthMethod::Key: {
      if (!host.key_id) {
        return invalid(
            fmt::format("\"{}\" signs in with a key, but none is chosen. Edit the host and pick one.", host.label));
      }
      ZV_TRY_ASSIGN(SshKey stored, get_ssh_key(guard, *host.key_id));
      ZV_TRY_ASSIGN(PrivateKey key, load_private_key(guard, vault, *host.key_id));
      // The key is written out as OpenSSH text because SignInKey::from_text reads that form; of
      // the stored record only the name is kept.
      ZV_TRY_ASSIGN(SecretString text, encode_openssh_private_key(key));
      ZV_TRY_ASSIGN(auto signing, SignInKey::from_text(text));
      return HopCredentials{credentials::Key{std::move(stored.name), std::move(signing)}};
    }
    case AuthMethod::Agent: return HopCredentials{credentials::Agent{}};
  }
  return HopCredentials{credentials::Agent{}};
}

Result<Route> resolve_route(Core& core, const Target& target) {
  if (const auto* quick = std::get_if<QuickTarget>(&target)) return quick_route(*quick);
  const auto& stored = std::get<StoredTarget>(target);

  // Held until the return, so the chain, the secrets and the environment are read under one lock.
  StoreGuard guard = core.lock_store();
  ZV_TRY_ASSIGN(Host host, get_host(guard, stored.host_id));
  std::vector<Host> chain{host};
  while (chain.back().jump_host_id) {
    const std::string jump_id = *chain.back().jump_host_id;
    // Catches a host that names itself as well as longer rings: with A over B over A, the chain
    // holds A and B when A comes up again.
    const bool loops = std::any_of(chain.begin(), chain.end(), [&](const Host& h) { return h.id == jump_id; });
    // The chain includes the target, so a size above the limit means all allowed jump hosts are in
    // use and one more is wanted.
    if (chain.size() > static_cast<std::size_t>(kMaxJumpHosts) || loops) {
      return invalid(fmt::format("The jump hosts of \"{}\" form a loop or a chain longer than {}. Change one of them.",
                                 host.label, kMaxJumpHosts));
    }
    ZV_TRY_ASSIGN(Host jump, get_host(guard, jump_id));
    chain.push_back(std::move(jump));
  }

  Route route;
  // The far end of the chain first: that is the connection order, and its
  // errors are the ones reported.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ZV_TRY_ASSIGN(HopCredentials credentials, load_hop_credentials(guard, core.vault(), *it));
    Hop hop;
    hop.label = it->label;
    hop.address = it->address;
    hop.username = it->username;
    hop.host_id = it->id;
    hop.credentials = std::move(credentials);
    hop.keepalive_secs = it->keepalive_secs;
    hop.port = it->port;
    route.hops.push_back(std::move(hop));
  }
  if (host.has_env) {
    ZV_TRY_ASSIGN(route.env, load_host_env(guard, core.vault(), host.id));
  }
  // Moved last, because the lines above still read host.
  route.host = std::move(host);
  return route;
}

}  // namespace zevrol
