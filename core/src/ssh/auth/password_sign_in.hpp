#pragma once
// Signing in to one hop with a password: the one at hand (typed earlier for
// this hop, else stored with the host) or one the user types. It goes over
// the "password" method when the server offers it, else over the
// keyboard-interactive exchange. At most four attempts; a typed password that
// the server accepts is cached (and saved sealed with the host when the user
// asks), a refused one is forgotten.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"

namespace zevrol {

inline constexpr std::string_view kNoPasswordMethodHint =
    "It does not take passwords, only: {}. Choose a key as the sign-in method.";
inline constexpr std::string_view kPasswordNotAcceptedHint =
    "The password was not accepted. Check the user name and the password.";

// For a "password" host, or for a quick target after the agent: `stored` is
// the host's password, if any; `methods` those of the latest refusal.
Result<SignInResult> password_sign_in(SignInContext& context, std::optional<SecretString> stored,
                                      const std::vector<std::string>& methods);

// Accepted, or accepted with another proof still wanted.
bool counts_as_accepted(const SignInResult& result);

// Caches an accepted typed password under the hop's key, first saving it
// sealed with the host when `save` is set and the hop is a stored host. A
// failed save is logged and otherwise ignored.
void remember_password(const SignInContext& context, SecretString password, bool save);

}  // namespace zevrol
