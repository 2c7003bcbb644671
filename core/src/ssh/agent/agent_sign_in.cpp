#include "ssh/agent/agent_sign_in.hpp"

namespace zevrol {

namespace {

CoreError too_many_keys(const AgentSignInContext& context) {
  return errors::AuthFailed{context.label, context.username, std::string(kAgentTooManyKeysHint)};
}

}  // namespace

Result<AgentSignInResult> agent_sign_in(const AgentSignInContext& context) {
  ZV_TRY_ASSIGN(auto agent, connect_agent(context.agent_wait));
  // Binding the agent to the session needs the session identifier, which
  // libssh 0.12 does not hand out: the session never holds binding data,
  // so no binding request is sent.
  ZV_TRY_ASSIGN(auto identities, agent.request_identities());

  AgentSignInResult last_refusal;
  for (const auto& identity : identities) {
    if (context.rsa_hash) {
      // libssh itself picks the hash that it asks of the agent, by the same
      // preference, from the server's list; the choice here only has to
      // succeed.
      ZV_TRY(context.rsa_hash(identity.key_algorithm()));
    }
    if (session_has_ended(context.session)) return too_many_keys(context);
    // A key type libssh cannot read would be "refused" without any request.
    if (ssh_key_type_from_name(identity.key_type.c_str()) == SSH_KEYTYPE_UNKNOWN) continue;

    AgentAttempt attempt =
        offer_agent_identity(context.session, context.username, identity, agent, context.wait_for_session);
    switch (attempt.outcome) {
      case AgentAttempt::Outcome::Accepted: return AgentSignInResult{true, {}, false};
      case AgentAttempt::Outcome::Refused:
        last_refusal = AgentSignInResult{false, std::move(attempt.methods), attempt.partial_success};
        if (last_refusal.partial_success) return last_refusal;
        break;
      case AgentAttempt::Outcome::SignRefused: break;  // e.g. a hardware key that is not plugged in: try the next one
      case AgentAttempt::Outcome::Failed:
        // The session was up when the attempt began: its answer never came.
        if (attempt.session_ended) last_refusal = AgentSignInResult{};
        break;
    }
  }
  return last_refusal;
}

}  // namespace zevrol
