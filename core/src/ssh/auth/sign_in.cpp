/*
 * Drives the sign-in of one hop from the first request to the last proof. sign_in sends "none",
 * then takes the branch for the hop's credentials, and each branch leaves its answer in `current`;
 * a loop then works off partial successes. Requests made here go through send_auth_request, which
 * turns the libssh code from await_auth_reply into Accepted or Refused. A refusal is thus an
 * ordinary value that the caller decides on, while a lost connection, a cancellation or a library
 * error ends the sign-in as an error.
 */
#include "ssh/auth/sign_in.hpp"

#include <libssh/libssh.h>

#include <algorithm>

#include <fmt/format.h>

#include "ssh/agent/agent_proxy.hpp"
#include "ssh/auth/agent_step.hpp"
#include "ssh/auth/keyboard_interactive.hpp"
#include "ssh/auth/password_sign_in.hpp"
#include "ssh/libssh/ssh_errors.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

namespace {

// Upper bound on the proofs asked for after the hop's own credentials, so a server that keeps
// answering with partial success cannot hold the sign-in for ever.
constexpr int kFurtherRounds = 4;

bool offers(const sign_in_result::Refused& refused, std::string_view method) {
  return std::find(refused.methods.begin(), refused.methods.end(), method) != refused.methods.end();
}

// Partial success counts here: when an agent key was taken as the first proof, a quick target must
// go on to the further proofs and not start over with a password.
bool accepted_or_partial(const SignInResult& result) {
  const auto* refused = refusal(result);
  return refused == nullptr || refused->partial_success;
}

// One further proof after a partial success.
Result<SignInResult> further_proof(SignInContext& context, const sign_in_result::Refused& refused) {
  // Order matters when the server offers both methods: keyboard-interactive wins, and "password"
  // is used only without it.
  if (offers(refused, "keyboard-interactive")) {
    // A password typed here is used once and wiped.
    ZV_TRY_ASSIGN(KeyboardInteractiveResult exchange, keyboard_interactive(context, std::nullopt, false));
    return std::move(exchange.result);
  }
  if (offers(refused, "password")) {
    ZV_TRY_ASSIGN(SecretAnswer answer, prompt_or_cancel(context, password_request(context, false)));
    SecretString password;
    // With no answer in the list the password stays empty and is still sent, so the server
    // decides.
    if (!answer.answers.empty()) password = std::move(answer.answers.front());
    answer.answers.clear();
    Result<SignInResult> result = try_password(context, password);
    password.wipe();
    return result;
  }
  return auth_failed_error(context, std::string(kFurtherProofHint));
}

}  // namespace

CoreError auth_failed_error(const SignInContext& context, std::string hint) {
  return errors::AuthFailed{context.hop.label, context.hop.username, std::move(hint)};
}

// A connection that closes during sign-in is reported as a failed sign-in with a hint about the
// likely causes; the other kinds keep the general mapping.
CoreError map_auth_error(const SignInContext& context, const SshLibraryError& error) {
  switch (classify_ssh_error(error).kind) {
    case SshErrorKind::Closed:
    case SshErrorKind::ServerDisconnect: return auth_failed_error(context, std::string(kClosedDuringSignInHint));
    default: return map_ssh_error(context.hop.label, error);
  }
}

SecretsRequest password_request(const SignInContext& context, bool retry) {
  SecretsRequest request;
  request.host = context.hop.label;
  request.username = context.hop.username;
  request.fields.push_back(SecretField{"", false});
  request.can_save = context.hop.host_id.has_value();
  request.retry = retry;
  return request;
}

// Hands the request to the session's drive, which repeats it until it gives something other than
// SSH_AUTH_AGAIN or the session has ended. The code is kept in `rc` outside the lambda because
// drive itself reports only whether the wait succeeded. Callers get neither SSH_AUTH_AGAIN nor
// SSH_AUTH_ERROR as a value.
Result<int> await_auth_reply(SignInContext& context, const std::function<int()>& request) {
  ssh_session session = context.session.session();
  int rc = SSH_AUTH_AGAIN;
  bool gone = false;
  ZV_TRY(context.session.drive([&] {
    rc = request();
    if (rc != SSH_AUTH_AGAIN) return true;
    // After the server has gone, libssh answers "again" for ever.
    gone = session_has_ended(session);
    return gone;
  }));
  // A server that hangs up instead of answering (too many attempts) is a
  // refusal to libssh; it is the end of the sign-in here.
  if (rc == SSH_AUTH_DENIED && session_has_ended(session)) gone = true;
  if (gone || rc == SSH_AUTH_ERROR) {
    SshLibraryError error = ssh_session_error(session);
    // A session can end without libssh leaving a text; SessionGone then stands in, so that the
    // mapping still has an error to classify.
    if (error.text.empty()) error = ssh_failure(SshFailure::SessionGone);
    return map_auth_error(context, error);
  }
  return rc;
}

Result<SignInResult> send_auth_request(SignInContext& context, const std::function<int()>& request) {
  ZV_TRY_ASSIGN(const int rc, await_auth_reply(context, request));
  if (rc == SSH_AUTH_SUCCESS) return SignInResult{sign_in_result::Accepted{}};
  sign_in_result::Refused refused;
  // libssh takes this list from the server's latest failure reply, so it is read straight after
  // the request and before another one can replace it.
  refused.methods = auth_method_names(ssh_userauth_list(context.session.session(), nullptr));
  // Example: a server that wants a key and then a password answers the key with SSH_AUTH_PARTIAL,
  // which gives a Refused with partial_success set and "password" among its methods.
  refused.partial_success = rc == SSH_AUTH_PARTIAL;
  return SignInResult{std::move(refused)};
}

Result<SignInResult> key_sign_in(SignInContext& context, std::string_view, const SignInKey& key) {
  const std::string& user = context.hop.username;
  // The lambda borrows the user name and the key. Both outlive the call, which returns only when
  // no further repeat will come.
  return send_auth_request(context,
                           [&] { return ssh_userauth_publickey(context.session.session(), user.c_str(), key.get()); });
}

Result<SignInResult> try_password(SignInContext& context, const SecretString& password) {
  const std::string& user = context.hop.username;
  return send_auth_request(
      context, [&] { return ssh_userauth_password(context.session.session(), user.c_str(), password.c_str()); });
}

Result<SecretAnswer> prompt_or_cancel(SignInContext& context, SecretsRequest request) {
  ZV_TRY_ASSIGN(std::optional<SecretAnswer> answer, context.session.ask_secrets(std::move(request), context.cancel));
  // An empty optional is the user's own cancel; it becomes the same Cancelled error as a cancelled
  // attempt, so callers have one case to handle.
  if (!answer) return CoreError(errors::Cancelled{});
  return std::move(*answer);
}

Status sign_in(SignInContext& context) {
  const std::string& user = context.hop.username;
  // "none" comes first for two reasons: a server may let the user in without any proof, and its
  // refusal is what makes the list of usable methods available.
  ZV_TRY_ASSIGN(SignInResult none,
                send_auth_request(context, [&] { return ssh_userauth_none(context.session.session(), user.c_str()); }));
  if (is_accepted(none)) return {};

  SignInResult current = none;
  // Not accepted leaves only Refused in the variant, so the pointer is not null here. The list is
  // copied because `current` is overwritten later while the password branches still need these
  // methods.
  const std::vector<std::string> none_methods = refusal(none)->methods;
  if (auto* password = std::get_if<credentials::Password>(&context.hop.credentials)) {
    // The hop is const, so its password is copied, and password_sign_in may wipe its own copy
    // freely.
    std::optional<SecretString> stored = password->stored;
    ZV_TRY_ASSIGN(current, password_sign_in(context, std::move(stored), none_methods));
  } else if (auto* key = std::get_if<credentials::Key>(&context.hop.credentials)) {
    ZV_TRY_ASSIGN(current, key_sign_in(context, key->name, *key->key));
    // Only a full refusal ends here. With partial success the key was accepted, and the loop below
    // asks for the next proof.
    if (const auto* refused = refusal(current); refused && !refused->partial_success) {
      return auth_failed_error(
          context, fmt::format("It does not accept the key \"{}\". Add its public key to this user's "
                               "~/.ssh/authorized_keys (Keychain \u2192 Copy to host), or choose another key.",
                               key->name));
    }
  } else if (std::holds_alternative<credentials::Agent>(context.hop.credentials)) {
    ZV_TRY_ASSIGN(current, agent_sign_in(context));
    if (const auto* refused = refusal(current); refused && !refused->partial_success) {
      return auth_failed_error(context,
                               "None of the keys in the SSH agent is accepted. Add the right key "
                               "with ssh-add, or choose another sign-in method.");
    }
  } else {
    // A quick target: the agent first; its failure is not shown.
    if (Result<SignInResult> agent = agent_sign_in(context); agent.ok()) {
      // When the agent step fails, `current` still holds the refusal of "none", and the password
      // step below starts from that.
      current = std::move(agent).value();
    }
    if (!accepted_or_partial(current)) {
      std::vector<std::string> methods = refusal(current)->methods;
      // An agent whose keys got no answer at all lists nothing: go on from
      // the "none" refusal.
      if (methods.empty()) methods = none_methods;
      ZV_TRY_ASSIGN(current, password_sign_in(context, std::nullopt, methods));
    }
  }

  // Each round first judges the answer of the round before. The answer to the fourth proof
  // therefore has no round left to judge it, which is why the acceptance check is repeated after
  // the loop.
  for (int round = 0; round < kFurtherRounds; ++round) {
    if (is_accepted(current)) return {};
    const auto* refused = refusal(current);
    // A refused further proof is not asked for again; only partial success leads to another round.
    if (!refused->partial_success) return auth_failed_error(context, std::string(kFurtherProofHint));
    // `refused` points into `current`, which the next statement assigns to; the copy does not
    // depend on it.
    const sign_in_result::Refused wanted = *refused;
    ZV_TRY_ASSIGN(current, further_proof(context, wanted));
  }
  if (is_accepted(current)) return {};
  return auth_failed_error(context, std::string(kFurtherProofHint));
}

}  // namespace zevrol
