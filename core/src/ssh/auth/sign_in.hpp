#pragma once
// Signing in to one hop whose handshake has just succeeded: the "none"
// request, then the hop's own credentials, then the further proofs a server
// may ask for after a partial success.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "ssh/auth/sign_in_context.hpp"
#include "ssh/libssh/sign_in_key.hpp"

namespace zevrol {

struct Hop;

Status sign_in(SignInContext& context);

// One "publickey" request signed with the key. libssh chooses the signature
// hash of an RSA key from the server's "server-sig-algs" itself.
Result<SignInResult> key_sign_in(SignInContext& context, std::string_view key_name, const SignInKey& key);

// Sends one sign-in request (a libssh userauth call, repeated until it
// answers) and gives the server's answer.
Result<SignInResult> send_auth_request(SignInContext& context, const std::function<int()>& request);
// The same request's libssh code (SSH_AUTH_SUCCESS, _DENIED, _PARTIAL,
// _INFO); a server that went away, or an error, is the error.
Result<int> await_auth_reply(SignInContext& context, const std::function<int()>& request);

// An error met while a sign-in request was sent or its answer awaited.
CoreError map_auth_error(const SignInContext& context, const SshLibraryError& error);
CoreError auth_failed_error(const SignInContext& context, std::string hint);
// One "password" request.
Result<SignInResult> try_password(SignInContext& context, const SecretString& password);
// The user's answer, or Cancelled when they cancelled or the attempt was.
Result<SecretAnswer> prompt_or_cancel(SignInContext& context, SecretsRequest request);
// The question for one password.
SecretsRequest password_request(const SignInContext& context, bool retry);

inline constexpr std::string_view kClosedDuringSignInHint =
    "It closed the connection: too many failed attempts, or this user may not sign in over SSH.";
inline constexpr std::string_view kFurtherProofHint = "It wants a further proof of who you are that was not accepted.";

}  // namespace zevrol
