#pragma once
// Signing in to one hop with a password: the one at hand (typed earlier for
// this hop, else stored with the host) or one the user types. It goes over
// the "password" method when the server offers it, else over the
// keyboard-interactive exchange. At most four attempts; a typed password that
// the server accepts is cached (and saved sealed with the host when the user
// asks), a refused one is forgotten.

#include <libssh/libssh.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "ssh/agent/agent_proxy.hpp"
#include "ssh/auth/password_cache.hpp"
#include "ssh/auth/sign_in_stand_in.hpp"

namespace zevrol {

class Core;

inline constexpr std::string_view kNoPasswordMethodHint =
    "It does not take passwords, only: {}. Choose a key as the sign-in method.";
inline constexpr std::string_view kPasswordNotAcceptedHint =
    "The password was not accepted. Check the user name and the password.";
inline constexpr std::string_view kConnectionClosedHint =
    "It closed the connection: too many failed attempts, or this user may not sign in over SSH.";

// What the password sign-in reads of a hop, lent for the length of its sign-in.
struct PasswordSignInContext {
  ssh_session session = nullptr;  // connected, host key checked, non-blocking
  const Hop& hop;
  std::shared_ptr<Prompter> prompter;
  PasswordCache& passwords;
  Core& core;  // only for saving a typed password
  CancelToken cancel;
  SessionWaiter wait_for_session;
  // The error of a sign-in request that failed in libssh. Empty: the
  // connection having gone away gives `AuthFailed` with the closed hint,
  // anything else `Ssh` "{label}: {libssh's text}".
  std::function<CoreError(const SshLibraryError&)> map_auth_error;
  // `AuthFailed` for the hop with the given hint. Empty: built here.
  std::function<CoreError(std::string hint)> auth_failed_error;
};

// A password the user typed, with the save choice of the answer that carried it.
struct TypedPassword {
  SecretString password;
  bool save = false;
};

// Accepted, or accepted with another proof still wanted.
bool counts_as_accepted(const SignInOutcome& outcome);

CoreError map_auth_error(const PasswordSignInContext& context, const SshLibraryError& error);
CoreError auth_failed_error(const PasswordSignInContext& context, std::string hint);

// `methods`: the server's list from the refusal the sign-in continues from.
// `stored`: the host's stored password, taken over.
Result<SignInOutcome> password_sign_in(const std::vector<std::string>& methods,
                                       std::optional<SecretString> stored,
                                       const PasswordSignInContext& context);

// One "password" request for the hop's user name.
Result<SignInOutcome> try_password(const PasswordSignInContext& context, std::string_view password);

// Asks the user and waits for the answer or the attempt's cancellation,
// whichever comes first. A dismissed question and a cancelled attempt give
// `Cancelled` (the question is then withdrawn); the prompter's own error is
// given unchanged.
Result<SecretAnswer> prompt_or_cancel(SecretsRequest request, const PasswordSignInContext& context);

// The question for one password: one hidden field without a label; the
// password may be saved only for a stored host.
SecretsRequest password_request(const PasswordSignInContext& context, bool retry);

// Caches an accepted typed password under the hop's key, first saving it
// sealed with the host when `save` is set and the hop is a stored host. A
// failed save is logged and otherwise ignored.
void remember_password(const PasswordSignInContext& context, SecretString password, bool save);

// Calls `request` (one non-blocking libssh sign-in call) until it stops
// answering "again", waiting on the session in between. Gives its last
// code, or SSH_AUTH_ERROR when the connection went away meanwhile.
int drive_sign_in_request(const PasswordSignInContext& context, const std::function<int()>& request);

// The outcome of a finished sign-in request (SSH_AUTH_SUCCESS, _DENIED or
// _PARTIAL); any other code gives the request's error.
Result<SignInOutcome> sign_in_outcome(const PasswordSignInContext& context, int code);

}  // namespace zevrol
