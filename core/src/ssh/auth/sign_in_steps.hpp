#pragma once
// The sign-in steps that `sign_in` calls besides the stored key. Password and
// keyboard-interactive sign-in with the password cache rules live in
// password_sign_in.cpp and keyboard_interactive.cpp.

#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"

namespace zevrol {

// Password sign-in for a "password" host, or for a quick target after the
// agent: `stored` is the host's password, if any; `methods` those of the
// latest refusal.
Result<SignInResult> password_sign_in(SignInContext& context, std::optional<SecretString> stored,
                                      const std::vector<std::string>& methods);

struct KeyboardInteractiveResult {
  SignInResult result;
  std::optional<SecretString> typed;  // a password typed in the exchange
  bool save = false;
};
Result<KeyboardInteractiveResult> keyboard_interactive(SignInContext& context,
                                                       std::optional<SecretString> at_hand,
                                                       bool retry);

// Sign-in with the keys of the SSH agent (agent_step.cpp, over ssh/agent).
Result<SignInResult> agent_sign_in(SignInContext& context);

// One "password" request.
Result<SignInResult> try_password(SignInContext& context, const SecretString& password);
// The user's answer, or Cancelled when they cancelled or the attempt was.
Result<SecretAnswer> prompt_or_cancel(SignInContext& context, SecretsRequest request);

}  // namespace zevrol
