// Stand-ins for the password and keyboard-interactive sign-in, which are
// built separately; their real definitions replace this file.

#include "ssh/auth/sign_in.hpp"
#include "ssh/auth/sign_in_steps.hpp"

namespace zevrol {

Result<SignInResult> password_sign_in(SignInContext& context, std::optional<SecretString>,
                                      const std::vector<std::string>&) {
  return auth_failed_error(context, "Signing in with a password is not available yet.");
}

Result<KeyboardInteractiveResult> keyboard_interactive(SignInContext& context,
                                                       std::optional<SecretString>, bool) {
  return auth_failed_error(context, "Keyboard-interactive sign-in is not available yet.");
}

}  // namespace zevrol
