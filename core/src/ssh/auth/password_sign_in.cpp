#include "ssh/auth/password_sign_in.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "base/log_target.hpp"
#include "ssh/auth/host_password_saver.hpp"
#include "ssh/auth/keyboard_interactive.hpp"
#include "ssh/auth/password_cache.hpp"
#include "ssh/auth/sign_in.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

namespace {

bool offers(const std::vector<std::string>& methods, std::string_view name) {
  return std::find(methods.begin(), methods.end(), name) != methods.end();
}

}  // namespace

bool counts_as_accepted(const SignInResult& result) {
  const auto* refused = refusal(result);
  return refused == nullptr || refused->partial_success;
}

void remember_password(const SignInContext& context, SecretString password, bool save) {
  // Without a store (an attempt over known hosts alone) there is nowhere to save it.
  if (save && context.hop.host_id && context.saved_passwords) {
    Status saved = context.saved_passwords->save_host_password(*context.hop.host_id, password);
    if (!saved.ok()) {
      core_log(CoreLog::Auth)->warn("the password could not be saved: {}", error_message(saved.error()));
    }
  }
  // The store's lock is released before the cache's is taken.
  context.passwords.put(hop_password_key(context.hop), std::move(password));
}

Result<SignInResult> password_sign_in(SignInContext& context, std::optional<SecretString> stored,
                                      const std::vector<std::string>& methods) {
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

  // A password typed earlier for this hop goes before the stored one, which
  // is then wiped unsent.
  std::optional<SecretString> at_hand = remembered_password(context.passwords, context.hop);
  if (!at_hand) at_hand = std::move(stored);
  stored.reset();

  bool retry = false;
  for (int attempt = 0; attempt <= 3; ++attempt) {
    // What the user typed in this attempt, with the save choice; wiped on
    // every way out but acceptance.
    std::optional<SecretString> typed;
    bool save = false;
    std::optional<SignInResult> result;
    std::optional<SecretString> password = std::move(at_hand);
    at_hand.reset();
    if (use_password_method) {
      if (password) {
        ZV_TRY_ASSIGN(result, try_password(context, *password));
      } else {
        ZV_TRY_ASSIGN(SecretAnswer answer, prompt_or_cancel(context, password_request(context, retry)));
        typed.emplace();
        if (!answer.answers.empty()) *typed = std::move(answer.answers.front());
        save = answer.save;
        // The request carries a copy, wiped once it is answered.
        const SecretString sent(typed->view());
        ZV_TRY_ASSIGN(result, try_password(context, sent));
      }
    } else {
      ZV_TRY_ASSIGN(KeyboardInteractiveResult exchange, keyboard_interactive(context, std::move(password), retry));
      typed = std::move(exchange.typed);
      save = exchange.save;
      result = std::move(exchange.result);
    }

    if (counts_as_accepted(*result)) {
      if (typed) remember_password(context, std::move(*typed), save);
      return std::move(*result);
    }
    // A cached password that was just refused leaves the cache.
    forget_password(context.passwords, context.hop);
    retry = true;
  }
  return auth_failed_error(context, std::string(kPasswordNotAcceptedHint));
}

}  // namespace zevrol
