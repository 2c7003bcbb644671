#pragma once
// Offering one agent identity to an SSH server through libssh.
//
// libssh (0.12 too) cannot take a signature from outside, but it talks to an agent
// over a socket that the caller may hand it. We hand it one end of a socket
// pair; a short-lived thread on the other end answers its identity request
// with exactly the identity being offered and forwards its sign request to
// the real agent. So we choose the order of the keys, see each answer of the
// server, and tell an agent that refused to sign from a server that refused
// the key. The thread only ever touches the socket pair and the agent
// connection, never the libssh session.

#include <libssh/libssh.h>

#include <functional>
#include <string>
#include <vector>

#include "ssh/agent/agent_client.hpp"

namespace zevrol {

struct AgentAttempt {
  enum class Outcome {
    Accepted,     // signed in
    Refused,      // the server's refusal: `methods`, `partial_success`
    SignRefused,  // the agent did not sign (or signed with another kind of signature); the session is up
    Failed,       // libssh failed (`error_text`), or the session ended (`session_ended`)
  };
  Outcome outcome = Outcome::Failed;
  std::vector<std::string> methods;
  bool partial_success = false;
  bool session_ended = false;
  std::string error_text;
};

// Called whenever a non-blocking session answers "again"; returns once the
// session may make progress. Empty: wait up to 100 ms for its socket.
using SessionWaiter = std::function<void()>;

// The names of the sign-in methods in libssh's mask, in OpenSSH's order.
std::vector<std::string> auth_method_names(int mask);

// Whether the session's connection is gone.
bool session_has_ended(ssh_session session);

// One "publickey" sign-in for `username` with `identity`, signed by `agent`.
// The session must be connected, its host key checked, and used by no other
// thread meanwhile.
AgentAttempt offer_agent_identity(ssh_session session, const std::string& username, const AgentIdentity& identity,
                                  AgentConnection& agent, const SessionWaiter& wait_for_session = {});

}  // namespace zevrol
