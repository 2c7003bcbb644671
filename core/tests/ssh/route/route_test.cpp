// Resolving a target into its route from a real store: jump chains, their
// limits, and the credentials of each hop.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ssh/route/route.hpp"
#include "store/hosts.hpp"
#include "store/transaction.hpp"
#include "support/ssh_lab.hpp"
#include "vault/vault.hpp"

namespace zevrol::test {
namespace {

// Resolves targets against a real store and checks the resulting hops, with their order,
// credentials and environment, or the error that stops them. The fixture creates hosts through the
// normal store call and uses raw SQL for states that call refuses, such as loops. Each resolve()
// reflects the rows as they are at that moment, so tests alter a chain between calls and compare.
// The helpers take the store lock themselves and release it on return, so a test does not hold it
// around them.
class Routes : public ::testing::Test {
 protected:
  // Declared before core, so it is destroyed after the fixture's own pointer to the shared core.
  TestCore local;
  std::shared_ptr<Core> core = local.shared();

  // Port 2200 and a keep-alive of 15 differ from the quick target's 2022 and 30, so a hop filled
  // from the wrong source is noticed.
  std::string host(const std::string& label, AuthMethod method = AuthMethod::Agent,
                   std::optional<std::string> jump = std::nullopt) {
    HostInput input;
    input.label = label;
    input.address = label + ".example";
    input.port = 2200;
    input.username = "ann";
    input.auth_method = method;
    input.jump_host_id = std::move(jump);
    input.keepalive_secs = 15;
    StoreGuard guard = core->lock_store();
    auto created = create_host(guard, core->vault(), std::move(input));
    EXPECT_TRUE(created.ok()) << message_of(created.error());
    return created->id;
  }
  // For states the host checks refuse to write.
  void sql(const std::string& text) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    StoreGuard guard = core->lock_store();
    auto done = exec(guard, text);
    ASSERT_TRUE(done.ok()) << text << ": " << message_of(done.error());
  }
  Result<Route> resolve(const std::string& id) { return resolve_route(*core, StoredTarget{id}); }
};

TEST_F(Routes, AQuickTargetIsOneHopWithAgentThenPassword) {
  auto route = resolve_route(*core, QuickTarget{"Box.example", 2022, "root"});
  ASSERT_TRUE(route.ok());
  ASSERT_EQ(route->hops.size(), 1u);
  const Hop& hop = route->hops[0];
  // A quick target has no label, so its address serves as both, with the capitals kept.
  EXPECT_EQ(hop.label, "Box.example");
  EXPECT_EQ(hop.address, "Box.example");
  EXPECT_EQ(hop.port, 2022);
  EXPECT_EQ(hop.username, "root");
  EXPECT_FALSE(hop.host_id);
  // The target names no interval, so this is the default.
  EXPECT_EQ(hop.keepalive_secs, 30u);
  EXPECT_TRUE(std::holds_alternative<credentials::AgentThenPassword>(hop.credentials));
  EXPECT_FALSE(route->host);
  EXPECT_TRUE(route->env.empty());
}

TEST_F(Routes, EightJumpHostsResolveFarthestFirstAndANinthOrALoopIsRefused) {
  std::optional<std::string> next;
  std::vector<std::string> jumps;
  // Built from the far end, because each host needs the id of the jump host it goes through: j8
  // has none, j7 names j8, and so on to j1. Afterwards jumps[0] is j8, jumps[7] is j1 and next
  // holds j1.
  for (int i = 8; i >= 1; --i) {
    next = host("j" + std::to_string(i), AuthMethod::Agent, next);
    jumps.push_back(*next);
  }
  const std::string target = host("target", AuthMethod::Agent, next);
  auto route = resolve(target);
  ASSERT_TRUE(route.ok()) << message_of(route.error());
  // Eight jump hosts and the target itself; the limit of 8 does not count the target.
  ASSERT_EQ(route->hops.size(), 9u);
  EXPECT_EQ(route->hops[0].label, "j8");
  EXPECT_EQ(route->hops[7].label, "j1");
  EXPECT_EQ(route->hops[8].label, "target");
  EXPECT_EQ(route->hops[8].host_id, target);
  EXPECT_EQ(route->hops[8].address, "target.example");
  EXPECT_EQ(route->hops[8].port, 2200);
  EXPECT_EQ(route->hops[8].keepalive_secs, 15u);
  EXPECT_EQ(route->host->label, "target");

  const std::string refused = "The jump hosts of \"target\" form a loop or a chain longer than 8. Change one of them.";
  const std::string ninth = host("j9");
  // Giving j8 a jump host of its own makes nine, one past the limit.
  sql(fmt::format("UPDATE hosts SET jump_host_id = '{}' WHERE id = '{}'", ninth, jumps.front()));
  ASSERT_FALSE(resolve(target).ok());
  EXPECT_EQ(message_of(resolve(target).error()), refused);

  // The farthest jump host names the target again.
  sql(fmt::format("UPDATE hosts SET jump_host_id = '{}' WHERE id = '{}'", target, jumps[6]));
  // jumps[6] is j2, so the chain now runs target, j1, j2 and back to target, without reaching j8
  // or j9.
  EXPECT_EQ(message_of(resolve(target).error()), refused);
}

TEST_F(Routes, FailuresOfTheChainAndOfItsHosts) {
  const std::string jump = host("jump");
  const std::string target = host("target", AuthMethod::Agent, jump);

  // Both misconfigured: the farther one is loaded first and reported.
  sql("UPDATE hosts SET auth_method = 'key', key_id = NULL");
  EXPECT_EQ(message_of(resolve(target).error()),
            "\"jump\" signs in with a key, but none is chosen. Edit the host and pick one.");

  // A jump host that is gone.
  sql("PRAGMA foreign_keys = OFF");
  // SQLite does not recheck existing rows when enforcement is switched back on, so the dangling id
  // stays for resolve to meet.
  sql(fmt::format("UPDATE hosts SET jump_host_id = 'gone' WHERE id = '{}'", target));
  sql("PRAGMA foreign_keys = ON");
  // The target still lacks its key from the update above, yet the missing jump host is what gets
  // reported: the chain is followed before the target's credentials are judged.
  auto missing = resolve(target);
  ASSERT_FALSE(missing.ok());
  ASSERT_TRUE(missing.error().is<errors::NotFound>());
  EXPECT_EQ(missing.error().get_if<errors::NotFound>()->query, "gone");
  EXPECT_TRUE(resolve("nobody").error().is<errors::NotFound>());
}

TEST_F(Routes, CredentialsAndEnvironmentAreOpenedOnlyWhereNeeded) {
  const std::string plain = host("plain", AuthMethod::Password);
  HostInput with_secrets;
  with_secrets.label = "secret";
  with_secrets.address = "secret.example";
  with_secrets.username = "ann";
  with_secrets.auth_method = AuthMethod::Password;
  with_secrets.password = SecretString("hunter2");
  with_secrets.env = std::vector<EnvVar>{{"LANG", SecretString("C.UTF-8")}};
  std::string secret;
  {
    StoreGuard guard = core->lock_store();
    auto created = create_host(guard, core->vault(), std::move(with_secrets));
    ASSERT_TRUE(created.ok()) << message_of(created.error());
    secret = created->id;
  }

  auto route = resolve(plain);
  ASSERT_TRUE(route.ok());
  auto* password = std::get_if<credentials::Password>(&route->hops[0].credentials);
  ASSERT_NE(password, nullptr);
  // A password host with nothing saved still resolves; the empty field shows that no password is
  // stored.
  EXPECT_FALSE(password->stored);

  route = resolve(secret);
  ASSERT_TRUE(route.ok()) << message_of(route.error());
  // Assigning the new route replaced the hops the old pointer led into, so it has to be fetched
  // again.
  password = std::get_if<credentials::Password>(&route->hops[0].credentials);
  ASSERT_NE(password, nullptr);
  ASSERT_TRUE(password->stored);
  EXPECT_EQ(password->stored->view(), "hunter2");
  ASSERT_EQ(route->env.size(), 1u);
  EXPECT_EQ(route->env[0].name, "LANG");

  // Locked: only what needs the vault fails.
  lock_vault(core->vault());
  EXPECT_TRUE(resolve(plain).ok());
  // An agent host has no secret to seal or open, so it can be both created and resolved while the
  // vault is locked.
  EXPECT_TRUE(resolve(host("agent")).ok());
  EXPECT_TRUE(resolve(secret).error().is<errors::Locked>());
}

}  // namespace
}  // namespace zevrol::test
