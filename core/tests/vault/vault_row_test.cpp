// The vault row and the master password, against real SQLite files.

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "store/statement.hpp"
#include "store/transaction.hpp"
#include "support/local_data.hpp"
#include "support/messages.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

using test::message_of;

// Small enough that a derivation takes well under a millisecond.
constexpr KdfParams kFastKdf{64, 1, 1};

const std::string kPassword = "correct horse battery";
const std::string kNewPassword = "staple grape lantern";

class VaultDb : public ::testing::Test {
 protected:
  explicit VaultDb(KdfParams params = kFastKdf) : local_(false, params) {}

  Vault& vault() { return local_.vault(); }
  StoreGuard lock_store() { return local_.lock_store(); }

  void run_sql(const std::string& sql) {
    auto guard = lock_store();
    ASSERT_TRUE(exec(guard, sql).ok()) << sql;
  }

  std::int64_t integer(const std::string& sql) {
    auto guard = lock_store();
    auto stmt = Statement::prepare(guard, sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(*stmt->step());
    return *stmt->integer(0);
  }

  std::optional<std::vector<std::uint8_t>> blob(const std::string& sql, std::string_view id) {
    auto guard = lock_store();
    auto stmt = Statement::prepare(guard, sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind(1, id).ok());
    EXPECT_TRUE(*stmt->step());
    return *stmt->optional_blob(0);
  }

  void insert_host(std::string_view id, const std::optional<std::vector<std::uint8_t>>& password,
                   const std::optional<std::vector<std::uint8_t>>& env) {
    auto guard = lock_store();
    auto stmt =
        Statement::prepare(guard,
                           "INSERT INTO hosts (id, label, address, username, password_enc, env_enc, created_at, "
                           "updated_at) VALUES (?1, ?1, 'example.test', 'root', ?2, ?3, 0, 0)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(id, password, env).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  void insert_key(std::string_view id, const std::vector<std::uint8_t>& private_key) {
    auto guard = lock_store();
    auto stmt = Statement::prepare(guard,
                                   "INSERT INTO ssh_keys (id, name, algorithm, bits, public_key, fingerprint, "
                                   "private_key_enc, created_at, updated_at) VALUES (?1, ?1, 'ssh-ed25519', 256, "
                                   "'ssh-ed25519 AAAA', ?1, ?2, 0, 0)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(id, private_key).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  std::vector<std::uint8_t> seal(SecretColumn column, std::string_view id, std::string_view plain) {
    auto sealed = vault().seal(column, id, bytes_of(plain));
    EXPECT_TRUE(sealed.ok()) << message_of(sealed);
    return sealed.ok() ? *sealed : std::vector<std::uint8_t>{};
  }

  void set_up(const std::string& password = kPassword) {
    auto guard = lock_store();
    auto done = set_up_vault(vault(), guard, password);
    ASSERT_TRUE(done.ok()) << message_of(done);
  }

  Status unlock(std::string_view password) {
    auto guard = lock_store();
    return unlock_vault(vault(), guard, password);
  }

  Status unlock_kept(std::string_view text) {
    auto guard = lock_store();
    return unlock_with_data_key(vault(), guard, text);
  }

  Status change(std::string_view current, std::string_view next) {
    auto guard = lock_store();
    return change_master_password(vault(), guard, current, next);
  }

  std::string exported() {
    auto text = export_data_key(vault());
    EXPECT_TRUE(text.ok());
    return text.ok() ? std::string(text->view()) : std::string();
  }

  test::TestCore local_;
  const std::filesystem::path& dir_ = local_.dir();
};

class DefaultKdfVault : public VaultDb {
 protected:
  DefaultKdfVault() : VaultDb(kDefaultKdfParams) {}
};

TEST_F(DefaultKdfVault, RowHoldsTheDocumentedSizesAndOpensWithTheLibrariesDirectly) {
  set_up();
  EXPECT_TRUE(vault().is_unlocked());
  EXPECT_TRUE(vault().unlocked_flag().value());

  VaultRow row;
  {
    auto guard = lock_store();
    auto read = read_vault_row(guard);
    ASSERT_TRUE(read.ok()) << message_of(read);
    row = std::move(*read);
  }
  EXPECT_EQ(row.kdf_salt.size(), 16u);
  EXPECT_EQ(row.kdf, (KdfParams{65536, 3, 1}));
  EXPECT_EQ(row.wrapped_key.size(), 73u);
  EXPECT_EQ(row.check_enc.size(), 53u);
  EXPECT_EQ(integer("SELECT created_at = updated_at FROM vault"), 1);

  // The password key, made by libargon2 itself from the password and the stored salt.
  std::array<std::uint8_t, 32> password_key{};
  ASSERT_EQ(argon2id_hash_raw(3, 65536, 1, kPassword.data(), kPassword.size(), row.kdf_salt.data(), row.kdf_salt.size(),
                              password_key.data(), password_key.size()),
            ARGON2_OK);
  ASSERT_GE(sodium_init(), 0);
  const std::string_view ad = "vault.data_key";
  std::array<std::uint8_t, 32> data_key{};
  unsigned long long n = 0;
  ASSERT_EQ(row.wrapped_key[0], 1);
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(data_key.data(), &n, nullptr, row.wrapped_key.data() + 25,
                                                       row.wrapped_key.size() - 25, bytes_of(ad).data(), ad.size(),
                                                       row.wrapped_key.data() + 1, password_key.data()),
            0);
  ASSERT_EQ(n, 32u);

  // It is the key the vault holds, and it opens the check record.
  auto held = base64_decode_secret(exported());
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(std::equal(data_key.begin(), data_key.end(), held->begin(), held->end()));
  std::array<std::uint8_t, 12> check{};
  const std::string_view check_ad = "vault.check";
  EXPECT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(check.data(), &n, nullptr, row.check_enc.data() + 25,
                                                       row.check_enc.size() - 25, bytes_of(check_ad).data(),
                                                       check_ad.size(), row.check_enc.data() + 1, data_key.data()),
            0);

  lock_vault(vault());
  EXPECT_TRUE(unlock(kPassword).ok());
  EXPECT_EQ(std::string(exported()), std::string(base64_encode_secret(data_key).view()));
}

TEST_F(VaultDb, PasswordLengthCountsCharactersNotBytes) {
  const std::string seven_wide = "😀😀😀😀😀😀😀";  // 28 bytes
  const std::string cyrillic = "абвгдежз";   // 8 letters, 16 bytes
  ASSERT_EQ(cyrillic.size(), 16u);
  ASSERT_EQ(seven_wide.size(), 28u);
  {
    auto guard = lock_store();
    auto refused = set_up_vault(vault(), guard, seven_wide);
    EXPECT_EQ(message_of(refused), "Use at least 8 characters for the master password. A few random words work well.");
    EXPECT_FALSE(*vault_is_set_up(guard));
  }
  EXPECT_FALSE(vault().is_unlocked());
  set_up(cyrillic);
  EXPECT_TRUE(vault().is_unlocked());
  auto short_change = change(cyrillic, seven_wide);
  EXPECT_TRUE(short_change.error().is<errors::Invalid>()) << message_of(short_change);
  lock_vault(vault());
  EXPECT_TRUE(unlock(cyrillic).ok());
}

TEST_F(VaultDb, SetUpTwiceKeepsTheFirstPassword) {
  set_up(kPassword);
  {
    auto guard = lock_store();
    auto again = set_up_vault(vault(), guard, kNewPassword);
    EXPECT_EQ(message_of(again), "A master password is already set. Unlock Zevrol and change it in Settings.");
  }
  lock_vault(vault());
  EXPECT_TRUE(unlock(kNewPassword).error().is<errors::WrongPassword>());
  EXPECT_TRUE(unlock(kPassword).ok());
}

// Two processes on one file, both past the first "already set?" check while
// their derivations run: only one row may be written, or the other's
// secrets would be sealed under a key nobody can unlock.
TEST_F(VaultDb, ConcurrentSetUpsOnOneFileLeaveExactlyOneMasterPassword) {
  constexpr KdfParams kSlowKdf{16 * 1024, 2, 1};  // long enough for both to pass the first check
  const std::vector<std::string> passwords = {"first process pw", "second process pw"};
  std::vector<std::optional<Status>> results(passwords.size());
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (std::size_t i = 0; i < passwords.size(); ++i) {
    threads.emplace_back([&, i] {
      auto store = open_store(dir_ / "zevrol.db");
      ASSERT_TRUE(store.ok());
      GuardedStore own_store(std::move(store).value());
      auto guard = own_store.lock();
      Vault own(kSlowKdf);
      ready.fetch_add(1);
      while (ready.load() < static_cast<int>(passwords.size())) std::this_thread::yield();
      results[i] = set_up_vault(own, guard, passwords[i]);
    });
  }
  for (auto& t : threads) t.join();

  std::vector<std::size_t> winners;
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].has_value());
    if (results[i]->ok()) {
      winners.push_back(i);
    } else {
      EXPECT_EQ(message_of(*results[i]), "A master password is already set. Unlock Zevrol and change it in Settings.");
    }
  }
  ASSERT_EQ(winners.size(), 1u);
  EXPECT_TRUE(unlock(passwords[winners[0]]).ok());
  EXPECT_TRUE(unlock(passwords[1 - winners[0]]).error().is<errors::WrongPassword>());
}

TEST_F(VaultDb, BeforeSetUpEveryOperationAsksForAMasterPassword) {
  auto guard = lock_store();
  EXPECT_FALSE(*vault_is_set_up(guard));
  const std::string first = "Set a master password first.";
  EXPECT_EQ(message_of(unlock_vault(vault(), guard, kPassword)), first);
  EXPECT_EQ(message_of(verify_master_password(guard, kPassword)), first);
  EXPECT_EQ(message_of(change_master_password(vault(), guard, kPassword, kNewPassword)), first);
  EXPECT_EQ(message_of(read_vault_row(guard)), first);
  // The kept key: a valid 32-byte text reaches the row lookup; anything else is refused first.
  const std::string valid = std::string(base64_encode_secret(std::array<std::uint8_t, 32>{}).view());
  EXPECT_EQ(message_of(unlock_with_data_key(vault(), guard, valid)), first);
  EXPECT_TRUE(unlock_with_data_key(vault(), guard, "not a key").error().is<errors::WrongPassword>());
  EXPECT_FALSE(vault().is_unlocked());
}

TEST_F(VaultDb, WrongPasswordLeavesTheVaultLocked) {
  set_up();
  const auto sealed = seal(SecretColumn::HostPassword, "h1", "secret");
  lock_vault(vault());
  const auto version = vault().unlocked_flag().current().version;
  auto wrong = unlock("correct horse batterY");
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.error().is<errors::WrongPassword>());
  EXPECT_FALSE(vault().is_unlocked());
  EXPECT_EQ(vault().unlocked_flag().current().version, version);  // nothing published
  {
    auto guard = lock_store();
    EXPECT_TRUE(verify_master_password(guard, "nope nope nope").error().is<errors::WrongPassword>());
    EXPECT_TRUE(verify_master_password(guard, kPassword).ok());
  }
  EXPECT_FALSE(vault().is_unlocked());
  ASSERT_TRUE(unlock(kPassword).ok());
  auto opened = open_secret_text(vault(), SecretColumn::HostPassword, "h1", sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->view(), "secret");
}

TEST_F(VaultDb, KeptKeyIsTrimmedButMustBeCanonicalAndOpenTheCheck) {
  set_up();
  const std::string kept = exported();
  ASSERT_EQ(kept.size(), 44u);
  std::array<std::uint8_t, 32> other{};
  other[0] = 1;
  const std::string stray_bits = kept.substr(0, 42) + (kept[42] == 'A' ? 'B' : 'A') + "=";
  const std::string thirty_one =
      std::string(base64_encode_secret(std::span<const std::uint8_t>(other).first(31)).view());

  struct Case {
    const char* name;
    std::string text;
    bool unlocks;
  };
  const Case cases[] = {
      {"trailing line break", kept + "\n", true},
      {"surrounding spaces", "  " + kept + "\t ", true},
      {"padding missing", kept.substr(0, 43), false},
      {"stray bits", stray_bits, false},
      {"31 bytes", thirty_one, false},
      {"another key", std::string(base64_encode_secret(other).view()), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lock_vault(vault());
    auto r = unlock_kept(c.text);
    EXPECT_EQ(r.ok(), c.unlocks) << message_of(r);
    if (!r.ok()) {
      EXPECT_TRUE(r.error().is<errors::WrongPassword>());
    }
    EXPECT_EQ(vault().is_unlocked(), c.unlocks);
    if (c.unlocks) {
      EXPECT_EQ(exported(), kept);
    }
  }
}

TEST_F(VaultDb, StoredParametersAreCappedBeforeAnyDerivation) {
  set_up();
  lock_vault(vault());
  // A 4-byte salt makes every attempted derivation fail at once, so the two
  // answers tell a refused row from one the derivation was tried on.
  run_sql("UPDATE vault SET kdf_salt = x'01020304'");
  struct Case {
    const char* name;
    const char* update;
    const char* message;
  };
  const std::string unreasonable = "This file asks for an unreasonable amount of memory to open.";
  const std::string settings =
      "A stored secret can't be decrypted (the vault's settings). Enter it again to replace it.";
  const Case cases[] = {
      {"1 GiB + 1 KiB", "kdf_m_kib = 1048577, kdf_t = 1, kdf_p = 1", unreasonable.c_str()},
      {"1 GiB", "kdf_m_kib = 1048576, kdf_t = 1, kdf_p = 1", settings.c_str()},
      {"21 passes", "kdf_m_kib = 64, kdf_t = 21, kdf_p = 1", unreasonable.c_str()},
      {"20 passes", "kdf_m_kib = 64, kdf_t = 20, kdf_p = 1", settings.c_str()},
      {"17 lanes", "kdf_m_kib = 256, kdf_t = 1, kdf_p = 17", unreasonable.c_str()},
      {"16 lanes", "kdf_m_kib = 256, kdf_t = 1, kdf_p = 16", settings.c_str()},
      {"no passes", "kdf_m_kib = 64, kdf_t = 0, kdf_p = 1", settings.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_sql(std::string("UPDATE vault SET ") + c.update);
    EXPECT_EQ(message_of(unlock(kPassword)), c.message);
    EXPECT_FALSE(vault().is_unlocked());
  }
  // Values outside 0 to 4,294,967,295 are a storage error.
  for (const char* update : {"kdf_m_kib = -1", "kdf_t = 4294967296", "kdf_p = 'one'"}) {
    SCOPED_TRACE(update);
    run_sql(std::string("UPDATE vault SET kdf_m_kib = 64, kdf_t = 1, kdf_p = 1, ") + update);
    auto r = unlock(kPassword);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<errors::Sqlite>()) << message_of(r);
  }
}

TEST_F(VaultDb, WrappedKeyOfAnotherLengthIsACorruptVaultKey) {
  set_up();
  VaultRow row;
  {
    auto guard = lock_store();
    row = *read_vault_row(guard);
  }
  auto password_key = derive_password_key(kPassword, row.kdf_salt, row.kdf);
  ASSERT_TRUE(password_key.ok());
  const std::array<std::uint8_t, 31> short_key{};
  auto wrapped = seal_bytes(password_key->bytes(), "vault.data_key", short_key);
  ASSERT_TRUE(wrapped.ok());
  row.wrapped_key = *wrapped;
  {
    auto guard = lock_store();
    ASSERT_TRUE(save_vault_row(guard, row).ok());
  }
  lock_vault(vault());
  EXPECT_EQ(message_of(unlock(kPassword)),
            "A stored secret can't be decrypted (the vault key). Enter it again to replace it.");
  EXPECT_FALSE(vault().is_unlocked());
}

class SeededVault : public VaultDb {
 protected:
  void SetUp() override {
    set_up(kPassword);
    insert_host("h1", seal(SecretColumn::HostPassword, "h1", "pw-one"),
                seal(SecretColumn::HostEnv, "h1", R"([{"name":"A","value":"1"}])"));
    insert_host("h2", seal(SecretColumn::HostPassword, "h2", "pw-two"), std::nullopt);
    insert_host("h3", std::nullopt, seal(SecretColumn::HostEnv, "h3", "[]"));
    insert_key("k1", seal(SecretColumn::SshPrivateKey, "k1", "-----BEGIN OPENSSH PRIVATE KEY-----"));
    run_sql("UPDATE vault SET created_at = 1000, updated_at = 1000");
  }

  struct Sealed {
    SecretColumn column;
    std::string id;
    std::string plain;
    std::string sql;
  };
  const std::vector<Sealed> sealed_values = {
      {SecretColumn::HostPassword, "h1", "pw-one", "SELECT password_enc FROM hosts WHERE id = ?1"},
      {SecretColumn::HostEnv, "h1", R"([{"name":"A","value":"1"}])", "SELECT env_enc FROM hosts WHERE id = ?1"},
      {SecretColumn::HostPassword, "h2", "pw-two", "SELECT password_enc FROM hosts WHERE id = ?1"},
      {SecretColumn::HostEnv, "h3", "[]", "SELECT env_enc FROM hosts WHERE id = ?1"},
      {SecretColumn::SshPrivateKey, "k1", "-----BEGIN OPENSSH PRIVATE KEY-----",
       "SELECT private_key_enc FROM ssh_keys WHERE id = ?1"},
  };

  // Every sealed column and the vault row, as stored.
  std::vector<std::vector<std::uint8_t>> snapshot() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& s : sealed_values) out.push_back(*blob(s.sql, s.id));
    for (const char* column : {"kdf_salt", "wrapped_key", "check_enc"}) {
      out.push_back(*blob(std::string("SELECT ") + column + " FROM vault WHERE id = ?1", "1"));
    }
    out.push_back({static_cast<std::uint8_t>(integer("SELECT updated_at = 1000 FROM vault"))});
    return out;
  }
};

TEST_F(SeededVault, ChangeReSealsEverySecretUnderANewKey) {
  const std::string old_kept = exported();
  auto old_key = base64_decode_secret(old_kept);
  ASSERT_TRUE(old_key.has_value());

  auto changed = change(kPassword, kNewPassword);
  ASSERT_TRUE(changed.ok()) << message_of(changed);
  EXPECT_TRUE(vault().is_unlocked());
  EXPECT_NE(exported(), old_kept);
  EXPECT_TRUE(vault().unlocked_flag().value());

  const std::span<const std::uint8_t, 32> old_bytes(old_key->data(), 32);
  for (const auto& s : sealed_values) {
    SCOPED_TRACE(s.id + " " + std::string(secret_column_label(s.column)));
    const auto stored = blob(s.sql, s.id);
    ASSERT_TRUE(stored.has_value());
    auto opened = open_secret_text(vault(), s.column, s.id, *stored);
    ASSERT_TRUE(opened.ok()) << message_of(opened);
    EXPECT_EQ(opened->view(), s.plain);
    EXPECT_FALSE(open_bytes(old_bytes, secret_column_associated_data(s.column, s.id), *stored).has_value());
  }
  EXPECT_FALSE(blob("SELECT env_enc FROM hosts WHERE id = ?1", "h2").has_value());

  EXPECT_EQ(integer("SELECT created_at FROM vault"), 1000);
  EXPECT_GT(integer("SELECT updated_at FROM vault"), 1000);

  lock_vault(vault());
  EXPECT_TRUE(unlock(kPassword).error().is<errors::WrongPassword>());
  EXPECT_TRUE(unlock_kept(old_kept).error().is<errors::WrongPassword>());
  EXPECT_TRUE(unlock(kNewPassword).ok());
}

TEST_F(SeededVault, FailedChangeLeavesDatabaseAndKeyAsTheyWere) {
  // The last column's update is refused by the database.
  run_sql(
      "CREATE TRIGGER refuse_key_update BEFORE UPDATE ON ssh_keys "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  const auto before = snapshot();
  const std::string kept = exported();

  auto changed = change(kPassword, kNewPassword);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(message_of(changed), "Database error: refused by the test");
  EXPECT_EQ(snapshot(), before);  // the passwords re-sealed first were rolled back too
  EXPECT_EQ(exported(), kept);

  auto wrong = change("not the password", kNewPassword);
  EXPECT_TRUE(wrong.error().is<errors::WrongPassword>());
  EXPECT_EQ(snapshot(), before);

  lock_vault(vault());
  EXPECT_TRUE(unlock(kNewPassword).error().is<errors::WrongPassword>());
  EXPECT_TRUE(unlock(kPassword).ok());
  EXPECT_EQ(exported(), kept);
}

TEST_F(VaultDb, CoreSharesOneStoreBetweenThreads) {
  set_up();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string id = "h" + std::to_string(t) + "-" + std::to_string(i);
        auto sealed = seal(SecretColumn::HostPassword, id, id);
        insert_host(id, sealed, std::nullopt);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(integer("SELECT count(*) FROM hosts"), 80);
}

}  // namespace
}  // namespace zevrol
