#pragma once
// The agent sign-in of a hop, over the SSH agent client of ssh/agent.

#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"

namespace zevrol {

// Signs in with the keys of the SSH agent, one offered at a time.
Result<SignInResult> agent_sign_in(SignInContext& context);

}  // namespace zevrol
