#pragma once
// Signing in to one hop with the keys that the SSH agent holds: the agent
// lists its keys, each is offered in turn, and the agent makes every
// signature; no private key enters the program.

#include <libssh/libssh.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/agent/agent_proxy.hpp"

namespace zevrol {

inline constexpr std::string_view kAgentTooManyKeysHint =
    "It closed the connection after too many keys from the SSH agent. Remove the ones you don't "
    "need, or choose the right key for this host.";

// What the agent sign-in reads of a hop.
struct AgentSignInContext {
  ssh_session session = nullptr;  // connected, host key checked
  std::string label;              // the host of every error
  std::string username;           // the user of every sign-in request
  // The signature hash for a key of the given algorithm ("rsa-sha2-512",
  // "rsa-sha2-256" or "ssh-rsa"; none for a key that is not RSA). Empty:
  // no choice is made here.
  std::function<Result<std::optional<std::string>>(std::string_view key_algorithm)> rsa_hash;
  SessionWaiter wait_for_session;
  // The agent may wait for its user as long as the attempt runs.
  AgentWait agent_wait;
};

// The server's answer: accepted, or refused with the methods it lists (in
// its order) and its partial-success flag.
struct AgentSignInResult {
  bool accepted = false;
  std::vector<std::string> methods;
  bool partial_success = false;
};

// Lists the agent's keys and offers them one by one in the agent's order.
// Gives `Accepted` at once, a partial success at once, or else the last
// refusal (empty when no attempt got an answer). Fails with `Agent` when
// there is no agent, it does not list its keys or holds none; with the
// error of `rsa_hash`; or with `AuthFailed` and the too-many-keys hint
// when the server has closed the connection.
Result<AgentSignInResult> agent_sign_in(const AgentSignInContext& context);

}  // namespace zevrol
