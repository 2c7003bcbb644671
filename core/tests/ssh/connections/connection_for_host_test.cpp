// The live connection of a stored host for a one-off job: reused while one
// is alive, else made once per host and recorded weakly.

#include <gtest/gtest.h>

#include "ssh/connections/connection_for_host.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "store/hosts.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

// Runs connection_for_host against a real sshd and tells a reused connection from a new one by its
// traces: accepted keys in the server's log, host-key questions, and the last-connected time in
// the store. HostLab joins the lab, the server, one stored host and a registry, and its get() asks
// for that host's connection. Every test builds its own HostLab, so it starts with an empty
// registry.
std::size_t sign_ins(const SshdServer& server) {
  const std::string log = server.log();
  std::size_t count = 0;
  for (std::size_t at = log.find("Accepted publickey"); at != std::string::npos;
       at = log.find("Accepted publickey", at + 1))
    ++count;
  return count;
}

// The result of get_host is used unchecked, so the id must name a stored host. An empty value
// means no connect has been noted yet.
std::optional<std::int64_t> last_connected(SshLab& lab, const std::string& host_id) {
  const StoreGuard guard = lab.core->lock_store();
  return get_host(guard, host_id)->last_connected_at;
}

struct HostLab {
  // Members are initialised in this order, and it matters: the server takes its options from the
  // lab, and the stored host needs the server's port.
  SshLab lab;
  SshdServer server{lab.server_options()};
  std::string host_id = lab.store_host(lab.key_host_input("target", server.port(), lab.store_key(lab.user_key, "k")));
  ConnectionRegistry registry;

  Result<std::shared_ptr<Connection>> get() {
    return connection_for_host(lab.core, registry, host_id, lab.prompter, CancelToken());
  }
};

TEST(ConnectionForHost, ATerminalsLiveConnectionIsReusedWithoutSigningInAgain) {
  HostLab h;
  // A terminal connects on its own and records its connection.
  auto route = resolve_route(*h.lab.core, StoredTarget{h.host_id});
  ASSERT_TRUE(route.ok());
  auto terminal = h.lab.connect(std::move(route).value());
  ASSERT_TRUE(terminal.ok()) << message_of(terminal.error());
  h.registry.register_connection(*terminal);
  // Counted after the terminal has connected, so its own host-key question does not pass for one
  // asked by the reuse.
  const std::size_t questions = h.lab.prompter->host_key_questions().size();
  ASSERT_EQ(sign_ins(h.server), 1u);

  auto reused = h.get();
  ASSERT_TRUE(reused.ok()) << message_of(reused.error());
  EXPECT_EQ(reused->get(), terminal->get());
  EXPECT_EQ(sign_ins(h.server), 1u);
  EXPECT_EQ(h.lab.prompter->host_key_questions().size(), questions) << "no prompt";
  EXPECT_FALSE(last_connected(h.lab, h.host_id)) << "the reuse leaves the last-connected time";
}

TEST(ConnectionForHost, ANewConnectionIsSharedWhileHeldAndClosesWithItsLastHolder) {
  HostLab h;
  auto first = h.get();
  ASSERT_TRUE(first.ok()) << message_of(first.error());
  EXPECT_TRUE(last_connected(h.lab, h.host_id));
  auto second = h.get();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(sign_ins(h.server), 1u);

  std::weak_ptr<Connection> made = *first;
  // Assigning an error drops the shared pointer held by each result. Both have to go, as either
  // one would keep the connection alive.
  first = errors::Invalid{"released"};
  second = errors::Invalid{"released"};
  EXPECT_TRUE(made.expired()) << "the registry holds it only weakly";
  EXPECT_FALSE(h.registry.connection_slot(h.host_id)->live_connection());
  auto third = h.get();
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(sign_ins(h.server), 2u);
}

TEST(ConnectionForHost, AnUnknownHostIsNotFound) {
  HostLab h;
  auto none = connection_for_host(h.lab.core, h.registry, "0190b5a0-0000-7000-8000-000000000000", h.lab.prompter,
                                  CancelToken());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(error_code(none.error()), "not_found");
}

}  // namespace
}  // namespace zevrol::test
