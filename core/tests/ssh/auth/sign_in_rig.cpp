/*
 * Builds what a password sign-in needs: hosts written to a real store, routes to them or to quick
 * targets, and connections that share the fixture's cache and cancel token. A test takes a route,
 * connects with a scripted prompter, then reads the cache and the store to see what the sign-in
 * left behind. DirectSession goes around the routes and lets a test drive libssh itself.
 */
#include "sign_in_rig.hpp"

#include <poll.h>
#include <stdlib.h>

#include <stdexcept>

#include "ssh/agent/agent_proxy.hpp"
#include "store/hosts.hpp"
#include "store/transaction.hpp"
#include "vault/vault.hpp"

namespace zevrol::test {

namespace {

void wait_for_socket(ssh_session session) {
  // Waits at most 100 ms, so a step is tried again even when no data comes. A session without a
  // socket has a negative descriptor and is not waited for.
  pollfd p{ssh_get_fd(session), POLLIN, 0};
  if (p.fd >= 0) ::poll(&p, 1, 100);
}

}  // namespace

std::shared_ptr<ScriptedPrompter> prompter(std::vector<ScriptedPrompter::Reply> script) {
  return std::make_shared<ScriptedPrompter>(std::move(script));
}

DirectSession::DirectSession(std::uint16_t port) : raw_(port) {
  if (raw_.ok()) methods_ = auth_method_names(ssh_userauth_list(raw_.get(), nullptr));
}

// Has no time limit: the step itself must return true on failure as well as on success.
Status DirectSession::drive(const std::function<bool()>& step) {
  while (!step()) wait_for_socket(raw_.get());
  return {};
}

void DirectSession::wait_once() { wait_for_socket(raw_.get()); }

Result<bool> DirectSession::ask_host_key(HostKeyQuestion, const CancelToken&) { return false; }

Result<std::optional<SecretAnswer>> DirectSession::ask_secrets(SecretsRequest, const CancelToken&) {
  // An error and not an empty answer, so an unexpected question fails the sign-in.
  return errors::Invalid{"this test asks no questions"};
}

SignInRig::SignInRig() {
  // No SSH agent: a quick target goes straight on to the password.
  unsetenv("SSH_AUTH_SOCK");
}

Route SignInRig::stored_route(std::uint16_t port, std::optional<std::string> password) {
  HostInput input;
  input.label = "box";
  input.address = "127.0.0.1";
  input.port = port;
  input.username = user();
  if (password) input.password.emplace(*password);
  std::string id;
  {
    // The lock ends with this block, before resolve_route is given the core.
    StoreGuard guard = core_->lock_store();
    auto host = create_host(guard, core_->vault(), std::move(input));
    // Throws because ASSERT macros cannot be used in a function that returns a value.
    if (!host.ok()) throw std::runtime_error(error_message(host.error()));
    id = host->id;
  }
  auto route = resolve_route(*core_, StoredTarget{id});
  if (!route.ok()) throw std::runtime_error(error_message(route.error()));
  return std::move(route).value();
}

Route SignInRig::quick(std::uint16_t port, const std::string& address) {
  return quick_route(QuickTarget{address, port, user()});
}

Result<std::shared_ptr<Connection>> SignInRig::connect(const Route& route, std::shared_ptr<Prompter> asker) {
  return connect_route(core_, route, std::move(asker), cache_, cancel_);
}

std::optional<std::string> SignInRig::cached(const Hop& hop) const {
  auto password = remembered_password(*cache_, hop);
  if (!password) return std::nullopt;
  return std::string(password->view());
}

std::optional<std::string> SignInRig::saved(const std::string& host_id) {
  StoreGuard guard = core_->lock_store();
  auto password = load_host_password(guard, core_->vault(), host_id);
  EXPECT_TRUE(password.ok());
  if (!password.ok() || !*password) return std::nullopt;
  return std::string((*password)->view());
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string refusal_message(const std::string& host, const std::string& user, std::string_view hint) {
  return host + " refused the sign-in for \"" + user + "\". " + std::string(hint);
}

}  // namespace zevrol::test
