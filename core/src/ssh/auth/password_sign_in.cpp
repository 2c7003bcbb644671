#include "ssh/auth/password_sign_in.hpp"

#include <poll.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "ssh/auth/keyboard_interactive.hpp"
#include "store/hosts.hpp"
#include "vault/core.hpp"

namespace zevrol {

namespace {

bool offers(const std::vector<std::string>& methods, std::string_view name) {
  return std::find(methods.begin(), methods.end(), name) != methods.end();
}

void wait_for_socket(ssh_session session) {
  pollfd p{ssh_get_fd(session), POLLIN, 0};
  if (p.fd < 0) return;
  ::poll(&p, 1, 100);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// libssh's words for a connection that is gone.
bool means_connection_gone(const SshLibraryError& error) {
  return starts_with(error.text, "Socket error: disconnected") ||
         starts_with(error.text, "Received SSH_MSG_DISCONNECT") ||
         starts_with(error.text, "Socket error: Connection reset") ||
         starts_with(error.text, "Connection closed");
}

SshLibraryError session_error(ssh_session session) {
  const char* text = ssh_get_error(session);
  return SshLibraryError{ssh_get_error_code(session), text ? text : "", 0};
}

// The reply to one question, wherever it comes from, and the cancellation.
struct ReplyBox {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<std::optional<SecretAnswer>>> reply;
  bool cancelled = false;
};

}  // namespace

bool counts_as_accepted(const SignInOutcome& outcome) {
  if (is_accepted(outcome)) return true;
  const auto* refused = refusal(outcome);
  return refused && refused->partial_success;
}

CoreError map_auth_error(const PasswordSignInContext& context, const SshLibraryError& error) {
  if (context.map_auth_error) return context.map_auth_error(error);
  if (means_connection_gone(error) || (context.session && session_has_ended(context.session))) {
    return auth_failed_error(context, std::string(kConnectionClosedHint));
  }
  return errors::Ssh{fmt::format("{}: {}", context.hop.label, error.text)};
}

CoreError auth_failed_error(const PasswordSignInContext& context, std::string hint) {
  if (context.auth_failed_error) return context.auth_failed_error(std::move(hint));
  return errors::AuthFailed{context.hop.label, context.hop.username, std::move(hint)};
}

int drive_sign_in_request(const PasswordSignInContext& context,
                          const std::function<int()>& request) {
  for (;;) {
    int rc = request();
    if (rc != SSH_AUTH_AGAIN) return rc;
    // A session whose server hung up keeps answering "again".
    if (session_has_ended(context.session)) return SSH_AUTH_ERROR;
    if (context.wait_for_session) {
      context.wait_for_session();
    } else {
      wait_for_socket(context.session);
    }
  }
}

Result<SignInOutcome> sign_in_outcome(const PasswordSignInContext& context, int code) {
  switch (code) {
    case SSH_AUTH_SUCCESS:
      return SignInOutcome(sign_in_result::Accepted{});
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
      return SignInOutcome(sign_in_result::Refused{
          auth_method_names(ssh_userauth_list(context.session, nullptr)), code == SSH_AUTH_PARTIAL});
    default:
      return map_auth_error(context, session_error(context.session));
  }
}

Result<SignInOutcome> try_password(const PasswordSignInContext& context,
                                   std::string_view password) {
  // libssh copies the password into the request; our copy is wiped here.
  SecretString copy(password);
  int rc = drive_sign_in_request(context, [&] {
    return ssh_userauth_password(context.session, context.hop.username.c_str(), copy.c_str());
  });
  return sign_in_outcome(context, rc);
}

Result<SecretAnswer> prompt_or_cancel(SecretsRequest request,
                                      const PasswordSignInContext& context) {
  // An attempt that is already over asks nobody.
  if (context.cancel.cancelled()) return errors::Cancelled{};
  auto box = std::make_shared<ReplyBox>();
  auto wake = context.cancel.on_cancel([box] {
    std::lock_guard lock(box->mutex);
    box->cancelled = true;
    box->changed.notify_all();
  });
  // The reply may come after we stopped waiting: the box outlives us then,
  // and its answer is wiped with it.
  auto ticket = context.prompter->ask_secrets(
      std::move(request), [box](Result<std::optional<SecretAnswer>> reply) {
        std::lock_guard lock(box->mutex);
        if (!box->reply) box->reply.emplace(std::move(reply));
        box->changed.notify_all();
      });

  std::optional<Result<std::optional<SecretAnswer>>> reply;
  {
    std::unique_lock lock(box->mutex);
    box->changed.wait(lock, [&] { return box->reply.has_value() || box->cancelled; });
    if (box->reply) reply.emplace(std::move(*box->reply));
  }
  wake.reset();
  // Releasing an open question withdraws it from the user.
  ticket.reset();
  if (!reply) return errors::Cancelled{};
  if (!reply->ok()) return std::move(*reply).error();
  auto& answer = reply->value();
  if (!answer) return errors::Cancelled{};
  return std::move(*answer);
}

SecretsRequest password_request(const PasswordSignInContext& context, bool retry) {
  SecretsRequest request;
  request.host = context.hop.label;
  request.username = context.hop.username;
  request.fields.push_back(SecretField{"", false});
  request.can_save = context.hop.host_id.has_value();
  request.retry = retry;
  return request;
}

void remember_password(const PasswordSignInContext& context, SecretString password, bool save) {
  if (save && context.hop.host_id) {
    Status saved;
    {
      auto store = context.core.lock_store();
      saved = save_host_password(*store, context.core.vault(), *context.hop.host_id, password);
    }
    if (!saved.ok()) {
      spdlog::warn("the password could not be saved: {}", error_message(saved.error()));
    }
  }
  // The store's lock is released before the cache's is taken.
  context.passwords.put(hop_password_key(context.hop), std::move(password));
}

Result<SignInOutcome> password_sign_in(const std::vector<std::string>& methods,
                                       std::optional<SecretString> stored,
                                       const PasswordSignInContext& context) {
  if (!offers(methods, "password") && !offers(methods, "keyboard-interactive")) {
    std::string names;
    for (const auto& name : methods) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    return auth_failed_error(context, fmt::format(fmt::runtime(kNoPasswordMethodHint), names));
  }
  // Decided once: later refusals may list other methods.
  const bool use_password_method = offers(methods, "password");

  // A password typed earlier for this hop goes before the stored one.
  std::optional<SecretString> at_hand = remembered_password(context.passwords, context.hop);
  if (!at_hand) at_hand = std::move(stored);
  stored.reset();

  bool retry = false;
  for (int attempt = 0; attempt <= 3; ++attempt) {
    std::optional<TypedPassword> typed;
    std::optional<SignInOutcome> outcome;
    if (use_password_method) {
      std::optional<SecretString> password = std::move(at_hand);
      at_hand.reset();
      if (password) {
        ZV_TRY_ASSIGN(outcome, try_password(context, password->view()));
      } else {
        ZV_TRY_ASSIGN(SecretAnswer answer, prompt_or_cancel(password_request(context, retry), context));
        typed.emplace();
        if (!answer.answers.empty()) typed->password = std::move(answer.answers.front());
        typed->save = answer.save;
        ZV_TRY_ASSIGN(outcome, try_password(context, typed->password.view()));
      }
    } else {
      std::optional<SecretString> password = std::move(at_hand);
      at_hand.reset();
      ZV_TRY_ASSIGN(KbdintResult exchange,
                    keyboard_interactive(std::move(password), context, retry));
      typed = std::move(exchange.typed);
      outcome = std::move(exchange.outcome);
    }

    if (counts_as_accepted(*outcome)) {
      if (typed) remember_password(context, std::move(typed->password), typed->save);
      return std::move(*outcome);
    }
    // A cached password that was just refused leaves the cache.
    forget_password(context.passwords, context.hop);
    retry = true;
  }
  return auth_failed_error(context, std::string(kPasswordNotAcceptedHint));
}

}  // namespace zevrol
