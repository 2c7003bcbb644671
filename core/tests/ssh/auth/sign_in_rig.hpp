#pragma once
// What the password sign-in tests share: a real database with an unlocked
// vault, the cache, a prompter that answers from a script, and connections
// over real routes to a real sshd.

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel_token.hpp"
#include "ssh/auth/password_cache.hpp"
#include "ssh/auth/password_sign_in.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/prompter.hpp"
#include "ssh/route/route.hpp"
#include "support/local_data.hpp"
#include "support/messages.hpp"
#include "support/raw_session.hpp"
#include "support/scripted_prompter.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {

// Accepts every host key; secrets questions take the script's replies in order.
std::shared_ptr<ScriptedPrompter> prompter(std::vector<ScriptedPrompter::Reply> script = {});

// A libssh session of our own to the sshd, handshake done (host key not
// checked: test only) and the "none" request refused, for the tests that
// must sign in part of the way themselves. It serves as its own driver.
class DirectSession final : public SessionDriver {
 public:
  explicit DirectSession(std::uint16_t port);

  bool ok() const { return raw_.ok(); }
  const std::vector<std::string>& methods() const { return methods_; }

  ssh_session_struct* session() override { return raw_.get(); }
  Status drive(const std::function<bool()>& step) override;
  void wait_once() override;
  Result<bool> ask_host_key(HostKeyQuestion, const CancelToken&) override;
  Result<std::optional<SecretAnswer>> ask_secrets(SecretsRequest, const CancelToken&) override;

 private:
  RawSession raw_;
  std::vector<std::string> methods_;
};

class SignInRig : public ::testing::Test {
 protected:
  SignInRig();

  const std::string& user() const { return test_user().name; }
  const std::string& right() const { return test_user().password; }

  // A host stored in the database, labelled "box", with its stored
  // password (if any), and its route as a terminal resolves it.
  Route stored_route(std::uint16_t port, std::optional<std::string> password = std::nullopt);
  // A quick target: the agent (there is none here), then a typed password.
  Route quick(std::uint16_t port, const std::string& address = "127.0.0.1");

  Result<std::shared_ptr<Connection>> connect(const Route& route, std::shared_ptr<Prompter> asker);

  std::optional<std::string> cached(const Hop& hop) const;
  // The host's stored password, opened.
  std::optional<std::string> saved(const std::string& host_id);

  TestCore local_;
  std::shared_ptr<Core> core_ = local_.shared();
  std::shared_ptr<PasswordCache> cache_ = std::make_shared<PasswordCache>();
  CancelToken cancel_;
};

std::size_t occurrences(const std::string& text, const std::string& needle);

// "{host} refused the sign-in for \"{user}\". {hint}"
std::string refusal_message(const std::string& host, const std::string& user, std::string_view hint);

}  // namespace zevrol::test
