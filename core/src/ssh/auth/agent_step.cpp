// Run on the connection's thread: while it waits for the server, the other
// hops of the route go on being served.

#include "ssh/auth/agent_step.hpp"

#include "ssh/agent/agent_sign_in.hpp"
#include "ssh/auth/sign_in.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

Result<SignInResult> agent_sign_in(SignInContext& context) {
  AgentSignInContext agent;
  agent.session = context.session.session();
  agent.label = context.hop.label;
  agent.username = context.hop.username;
  // libssh picks the RSA signature hash from the server's list itself.
  agent.wait_for_session = [&context] { context.session.wait_once(); };
  agent.agent_wait.cancel = &context.cancel;
  Result<AgentSignInResult> result = agent_sign_in(agent);
  if (context.cancel.cancelled()) return CoreError(errors::Cancelled{});
  if (!result.ok()) return std::move(result).error();
  if (result->accepted) return SignInResult{sign_in_result::Accepted{}};
  return SignInResult{sign_in_result::Refused{std::move(result->methods), result->partial_success}};
}

}  // namespace zevrol
