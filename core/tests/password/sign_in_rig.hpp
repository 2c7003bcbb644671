/*
 * Builds one fixture per test: the constructor opens a database in a temporary folder and sets up
 * its vault. A test makes a hop with quick_hop() or stored_hop(), joins it with a TestSession and
 * a prompter through context(), and runs the sign-in. Afterwards cached() shows the password
 * remembered in cache_, and saved() the one stored for a host id. The methods that touch the store
 * take its lock themselves.
 */
#pragma once
// What every password sign-in test needs: a real database with an unlocked
// vault, a cache, and the sign-in context for a session and a hop.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "password_test_peers.hpp"
#include "ssh/auth/password_sign_in.hpp"
#include "store/hosts.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "vault/core.hpp"
#include "vault/vault.hpp"

namespace zevrol::test {

class SignInRig : public ::testing::Test {
 protected:
  SignInRig() {
    auto store = open_store(dir_ / "zevrol.db");
    // Throws because googletest's fatal assertions cannot be used in a constructor.
    if (!store.ok()) throw std::runtime_error(error_message(store.error()));
    core_ = std::make_unique<Core>(std::move(store).value(), KdfParams{1024, 1, 1});
    auto guard = core_->lock_store();
    auto done = set_up_vault(core_->vault(), *guard, "master password of the tests");
    if (!done.ok()) throw std::runtime_error(error_message(done.error()));
  }

  const std::string& user() const { return password_test_user().name; }
  const std::string& right() const { return password_test_user().password; }

  // A quick target: no host id.
  Hop quick_hop(std::uint16_t port, std::string address = "127.0.0.1") const {
    // The address doubles as the label, and with no id there is no database entry behind the hop.
    return Hop{address, address, user(), std::nullopt, port};
  }
  // A host stored in the database, labelled "box".
  Hop stored_hop(std::uint16_t port) {
    HostInput input;
    input.label = "box";
    input.address = "127.0.0.1";
    input.port = port;
    input.username = user();
    auto guard = core_->lock_store();
    auto host = create_host(*guard, core_->vault(), std::move(input));
    if (!host.ok()) throw std::runtime_error(error_message(host.error()));
    return Hop{"box", "127.0.0.1", user(), host->id, port};
  }

  PasswordSignInContext context(const TestSession& session, const Hop& hop,
                                std::shared_ptr<Prompter> prompter) {
    // The context carries the session's raw handle, so the TestSession must stay alive while the
    // context is in use.
    return PasswordSignInContext{.session = session.get(),
                                 .hop = hop,
                                 .prompter = std::move(prompter),
                                 .passwords = cache_,
                                 .core = *core_,
                                 .cancel = cancel_,
                                 .wait_for_session = {},
                                 .map_auth_error = {},
                                 .auth_failed_error = {}};
  }

  std::optional<std::string> cached(const Hop& hop) const {
    auto password = remembered_password(cache_, hop);
    if (!password) return std::nullopt;
    return std::string(password->view());
  }

  // The host's stored password, opened.
  std::optional<std::string> saved(const std::string& host_id) {
    auto guard = core_->lock_store();
    auto password = load_host_password(*guard, core_->vault(), host_id);
    EXPECT_TRUE(password.ok());
    // Nothing stored and a failed load both give no value; the EXPECT above marks the failure.
    if (!password.ok() || !*password) return std::nullopt;
    return std::string((*password)->view());
  }

  // Declared before core_, so it is destroyed after it: the open database lies in this folder.
  TempDir dir_;
  std::unique_ptr<Core> core_;
  PasswordCache cache_;
  CancelToken cancel_;
};

// With no script, every question is dismissed.
inline std::shared_ptr<ScriptedPrompter> prompter(std::vector<ScriptedPrompter::Reply> script = {}) {
  return std::make_shared<ScriptedPrompter>(std::move(script));
}

// The user's sentence of a failed result, or "ok".
template <class R>
std::string message_of(const R& result) {
  return result.ok() ? std::string("ok") : error_message(result.error());
}

}  // namespace zevrol::test
