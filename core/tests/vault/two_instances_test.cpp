// Two instances on one database file (a second session sharing the file):
// one changes the master password while the other is still unlocked.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "keys/codec.hpp"
#include "store/hosts.hpp"
#include "store/ssh_keys.hpp"
#include "store/statement.hpp"
#include "store/transaction.hpp"
#include "support/local_data.hpp"
#include "support/messages.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

using test::message_of;

constexpr KdfParams kFastKdf{64, 1, 1};
const std::string kOld = "correct horse battery";
const std::string kNew = "staple grape lantern";

std::shared_ptr<Core> open_core(const std::filesystem::path& path) {
  auto store = open_store(path);
  EXPECT_TRUE(store.ok()) << message_of(store);
  return std::make_shared<Core>(std::move(store).value(), kFastKdf);
}

// Gives the sealed bytes as stored, or none when the column is NULL. It needs no key, so two
// results can be compared to see whether the row was written.
std::optional<std::vector<std::uint8_t>> password_column(Core& core, const std::string& id) {
  auto guard = core.lock_store();
  auto stmt = Statement::prepare(guard, "SELECT password_enc FROM hosts WHERE id = ?1");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind(1, id).ok());
  EXPECT_TRUE(*stmt->step());
  return *stmt->optional_blob(0);
}

// Instance A set up the vault and B unlocked it with the same password; both
// see the hosts "h1" (with a password) and "h2".
struct Pair {
  // The guard ends before B opens the same file. Both instances then hold the same data key in
  // memory, and B's copy goes stale when A changes the password.
  Pair() : a_(false, kFastKdf) {
    {
      auto guard = a_.lock_store();
      EXPECT_TRUE(set_up_vault(a(), guard, kOld).ok());
      test::insert_host_row(guard, "h1");
      test::insert_host_row(guard, "h2");
      EXPECT_TRUE(save_host_password(guard, a(), "h1", SecretString("first")).ok());
    }
    b_ = open_core(a_.dir() / "zevrol.db");
    auto guard = b_->lock_store();
    EXPECT_TRUE(unlock_vault(b(), guard, kOld).ok());
  }

  Vault& a() { return a_.vault(); }
  Vault& b() { return b_->vault(); }

  // Goes through A alone: the stored secrets are sealed again under a new data key, while B keeps
  // the old key and still counts as unlocked.
  void a_changes_password() {
    auto guard = a_.lock_store();
    auto changed = change_master_password(a(), guard, kOld, kNew);
    ASSERT_TRUE(changed.ok()) << message_of(changed);
  }

  test::TestCore a_;
  std::shared_ptr<Core> b_;
};

// Pair is a plain struct and not the fixture itself, so that the table test below can make a fresh
// one for each case.
class TwoInstances : public ::testing::Test, protected Pair {};

TEST_F(TwoInstances, StaleKeyNeverSealsAndLocksTheVault) {
  a_changes_password();
  // Read after A's change, which seals h1 again; the comparison below is then about B's write
  // alone.
  const auto before = password_column(a_.core(), "h1");
  std::vector<bool> flags;
  // Subscribed after the setup, so the list holds only what the refused write publishes: a single
  // false.
  auto seen = b().subscribe([&](bool unlocked) { flags.push_back(unlocked); });

  {
    auto guard = b_->lock_store();
    auto saved = save_host_password(guard, b(), "h1", SecretString("from b"));
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().is<errors::Locked>()) << message_of(saved);
  }
  EXPECT_FALSE(b().is_unlocked());
  EXPECT_EQ(flags, std::vector<bool>{false});
  EXPECT_EQ(password_column(a_.core(), "h1"), before);

  // Unlocked again with the new password, B seals what A can open.
  {
    auto guard = b_->lock_store();
    // Unlocking goes by the vault row in the shared file, so the old password fails even in the
    // instance that used it before.
    EXPECT_TRUE(unlock_vault(b(), guard, kOld).error().is<errors::WrongPassword>());
    ASSERT_TRUE(unlock_vault(b(), guard, kNew).ok());
    ASSERT_TRUE(save_host_password(guard, b(), "h2", SecretString("from b")).ok());
  }
  auto guard = a_.lock_store();
  auto opened = load_host_password(guard, a(), "h2");
  ASSERT_TRUE(opened.ok()) << message_of(opened);
  EXPECT_EQ((*opened)->view(), "from b");
}

// A refused write must leave nothing behind, so each case brings a query that counts what a
// success would add. save_host_password writes to h2, which has no password yet; with h1 the count
// would stay the same even if the write got through.
TEST(TwoInstancesWrites, EveryWriteThatSealsRefusesTheStaleKey) {
  struct Case {
    const char* name;
    std::function<Status(StoreGuard&, Vault&)> write;
    const char* count_sql;
  };
  const std::vector<Case> cases = {
      {"save_host_password", [](StoreGuard& g, Vault& v) { return save_host_password(g, v, "h2", SecretString("x")); },
       "SELECT count(*) FROM hosts WHERE password_enc IS NOT NULL"},
      {"create_host",
       [](StoreGuard& g, Vault& v) -> Status {
         HostInput input;
         input.label = "new";
         input.address = "example.test";
         input.username = "root";
         input.password = SecretString("x");
         auto made = create_host(g, v, std::move(input));
         if (!made.ok()) return std::move(made).error();
         return {};
       },
       "SELECT count(*) FROM hosts"},
      {"add_ssh_key",
       [](StoreGuard& g, Vault& v) -> Status {
         auto key = generate_key_pair(KeyKind::Ed25519, "made by b");
         if (!key.ok()) return std::move(key).error();
         auto added = add_ssh_key(g, v, "b", std::move(key).value());
         if (!added.ok()) return std::move(added).error();
         return {};
       },
       "SELECT count(*) FROM ssh_keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused write locks B, so each case needs a new pair with B unlocked and its key out of
    // date.
    Pair pair;
    pair.a_changes_password();
    auto guard = pair.b_->lock_store();
    const std::int64_t rows_before = test::query_integer(guard, c.count_sql);
    auto written = c.write(guard, pair.b());
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().is<errors::Locked>()) << message_of(written);
    EXPECT_FALSE(pair.b().is_unlocked());
    EXPECT_EQ(test::query_integer(guard, c.count_sql), rows_before);
  }
}

// To B, a value sealed under A's new key looks like a damaged one: it does not open. The load must
// tell the two apart and report Locked, as the message for Corrupt asks the user to enter the
// secret again, which would replace a good value.
TEST_F(TwoInstances, StaleKeyMeetingANewValueLocksInsteadOfCorrupt) {
  a_changes_password();
  {
    auto guard = a_.lock_store();
    ASSERT_TRUE(save_host_password(guard, a(), "h2", SecretString("new")).ok());
  }
  auto guard = b_->lock_store();
  auto opened = load_host_password(guard, b(), "h2");
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().is<errors::Locked>()) << message_of(opened);
  EXPECT_FALSE(b().is_unlocked());
}

TEST_F(TwoInstances, ChangeGoesThroughAValueNoKeyOpensAndLeavesItAsItIs) {
  // A value sealed by a key no instance holds any more (the loss this guards
  // against, made directly): the change finishes every other row.
  auto foreign = random_data_key();
  ASSERT_TRUE(foreign.ok());
  const std::string ad = secret_column_associated_data(SecretColumn::HostPassword, "h2");
  // Sealed for the right column and row, so the foreign key is the one reason that it does not
  // open.
  auto bad = seal_bytes(foreign->bytes(), ad, bytes_of("lost"));
  ASSERT_TRUE(bad.ok());
  {
    auto guard = a_.lock_store();
    auto stmt = Statement::prepare(guard, "UPDATE hosts SET password_enc = ?2 WHERE id = ?1");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(std::string("h2"), *bad).ok());
    ASSERT_TRUE(stmt->run().ok());
  }
  a_changes_password();
  EXPECT_EQ(password_column(a_.core(), "h2"), *bad);
  {
    auto guard = a_.lock_store();
    auto first = load_host_password(guard, a(), "h1");
    ASSERT_TRUE(first.ok()) << message_of(first);
    EXPECT_EQ((*first)->view(), "first");
    // Locking drops the key in memory, so the unlocks below test the row that the change stored.
    lock_vault(a());
    EXPECT_TRUE(unlock_vault(a(), guard, kOld).error().is<errors::WrongPassword>());
    EXPECT_TRUE(unlock_vault(a(), guard, kNew).ok());
  }
  // And the next change is not stopped by it either.
  auto guard = a_.lock_store();
  auto again = change_master_password(a(), guard, kNew, kOld);
  EXPECT_TRUE(again.ok()) << message_of(again);
}

TEST_F(TwoInstances, ChangesAtOnceInBothWriteOnlyTheFirstAndLockTheOther) {
  // B has read the row and opened its key when A's change commits; B's
  // reseal, which comes after, would find no value its old key opens.
  VaultRow seen;
  std::optional<DataKey> old_key;
  {
    auto guard = b_->lock_store();
    auto row = read_vault_row(guard);
    ASSERT_TRUE(row.ok());
    seen = *row;
    auto key = open_data_key(seen, kOld);
    ASSERT_TRUE(key.ok());
    old_key.emplace(std::move(key).value());
  }
  a_changes_password();
  auto next_key = random_data_key();
  ASSERT_TRUE(next_key.ok());
  auto next_row = new_vault_row(*next_key, "third password here", kFastKdf);
  ASSERT_TRUE(next_row.ok());
  {
    auto guard = b_->lock_store();
    // The reseal gets the row B read, which A has since replaced, and must refuse: writing B's row
    // would leave the secrets sealed under A's key with no password that opens it.
    auto resealed = reseal_all_secrets(guard, seen, *old_key, *next_key, *next_row);
    ASSERT_FALSE(resealed.ok());
    EXPECT_TRUE(resealed.error().is<errors::Locked>()) << message_of(resealed);
  }
  // A's change stands whole: its password opens the vault and the secrets.
  auto guard = a_.lock_store();
  lock_vault(a());
  ASSERT_TRUE(unlock_vault(a(), guard, kNew).ok());
  auto first = load_host_password(guard, a(), "h1");
  ASSERT_TRUE(first.ok()) << message_of(first);
  EXPECT_EQ((*first)->view(), "first");
}

}  // namespace
}  // namespace zevrol
