// Stored keys in a real database file, sealed by a real vault.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "keys/codec.hpp"
#include "store/ssh_keys.hpp"
#include "store/statement.hpp"
#include "store/transaction.hpp"
#include "support/local_data.hpp"
#include "support/messages.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

using test::message_of;

using test::TempDir;

class StoredKeys : public test::StoreTest {
 public:
  static PrivateKey new_key(std::string comment = "") {
    auto key = generate_key_pair(KeyKind::Ed25519, "");
    EXPECT_TRUE(key.ok());
    key->set_comment(std::move(comment));
    return *key;
  }

  void add_host(const std::string& id, const std::string& label, const std::string& key_id, const std::string& method) {
    auto stmt = Statement::prepare(guard(),
                                   "INSERT INTO hosts (id, label, address, username, auth_method, key_id, "
                                   "created_at, updated_at) VALUES (?1, ?2, 'h.example', 'u', ?3, ?4, 1, 1)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(id, label, method, key_id).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  std::int64_t count(const char* sql) {
    auto stmt = Statement::prepare(guard(), sql);
    EXPECT_TRUE(stmt.ok());
    auto has = stmt->step();
    EXPECT_TRUE(has.ok() && *has);
    return *stmt->integer(0);
  }

  std::vector<std::uint8_t> sealed_of(const std::string& id) {
    auto stmt = Statement::prepare(guard(), "SELECT private_key_enc FROM ssh_keys WHERE id = ?1");
    EXPECT_TRUE(stmt.ok() && stmt->bind(1, id).ok());
    auto has = stmt->step();
    EXPECT_TRUE(has.ok() && *has);
    return *stmt->blob(0);
  }

  void set_sealed(const std::string& id, const std::vector<std::uint8_t>& sealed) {
    auto stmt = Statement::prepare(guard(), "UPDATE ssh_keys SET private_key_enc = ?2 WHERE id = ?1");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(id, sealed).ok());
    ASSERT_TRUE(stmt->run().ok());
  }
};

TEST_F(StoredKeys, AddSealsTheKeyAndLoadGivesItBack) {
  const PrivateKey key = new_key("  work laptop \t");
  auto stored = add_ssh_key(guard(), vault(), "   ", key);
  ASSERT_TRUE(stored.ok()) << message_of(stored);
  EXPECT_EQ(stored->name, "work laptop");
  EXPECT_EQ(stored->algorithm, "ssh-ed25519");
  EXPECT_EQ(stored->bits, 256u);
  EXPECT_EQ(stored->fingerprint, key_fingerprint(key.public_key()));
  EXPECT_EQ(stored->public_key, public_key_line(key.public_key()));  // comment unchanged
  EXPECT_TRUE(stored->used_by.empty());
  EXPECT_GT(stored->created_at, 1700000000000);
  EXPECT_EQ(stored->id.size(), 36u);
  EXPECT_EQ(stored->id[14], '7');  // UUID version 7
  EXPECT_EQ(count("SELECT COUNT(*) FROM ssh_keys WHERE created_at = updated_at"), 1);

  // Sealed: no trace of the text in the column, and it opens only for its row.
  const auto sealed = sealed_of(stored->id);
  const std::string raw(sealed.begin(), sealed.end());
  EXPECT_EQ(raw.find("OPENSSH"), std::string::npos);
  auto text = open_secret_text(vault(), SecretColumn::SshPrivateKey, stored->id, sealed);
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text->view().starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  EXPECT_EQ(text->view().find('\r'), std::string_view::npos);

  auto loaded = load_private_key(guard(), vault(), stored->id);
  ASSERT_TRUE(loaded.ok()) << message_of(loaded);
  EXPECT_EQ(loaded->public_blob(), key.public_blob());
  EXPECT_EQ(loaded->private_fields().as_text(), key.private_fields().as_text());
  EXPECT_EQ(loaded->comment(), "  work laptop \t");
}

TEST_F(StoredKeys, NameFallsBackOnCommentThenUnnamedAndFillsAnEmptyComment) {
  auto unnamed = add_ssh_key(guard(), vault(), "", new_key(""));
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed->name, "Unnamed key");
  EXPECT_THAT(unnamed->public_key, ::testing::EndsWith(" Unnamed key"));
  EXPECT_EQ(load_private_key(guard(), vault(), unnamed->id)->comment(), "Unnamed key");

  auto named = add_ssh_key(guard(), vault(), "  Mine ", new_key(""));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->name, "Mine");
  EXPECT_THAT(named->public_key, ::testing::EndsWith(" Mine"));

  // Only the part of the comment that is valid UTF-8 names the key.
  auto odd = add_ssh_key(guard(), vault(), "", new_key("caf\xC3\xA9\xFF rest"));
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->name, "caf\xC3\xA9");
  EXPECT_EQ(load_private_key(guard(), vault(), odd->id)->comment(), "caf\xC3\xA9\xFF rest");
}

TEST_F(StoredKeys, DuplicateIsNamedEvenWhileLockedAndNothingIsWrittenWhenLocked) {
  const PrivateKey key = new_key("first");
  ASSERT_TRUE(add_ssh_key(guard(), vault(), "Laptop", key).ok());
  const std::string duplicate = "This key is already in the keychain, as \"Laptop\".";
  EXPECT_EQ(message_of(add_ssh_key(guard(), vault(), "again", key)), duplicate);

  lock_vault(vault());
  EXPECT_EQ(message_of(add_ssh_key(guard(), vault(), "again", key)), duplicate);
  auto locked = add_ssh_key(guard(), vault(), "new", new_key());
  ASSERT_FALSE(locked.ok());
  EXPECT_TRUE(locked.error().is<errors::Locked>());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ssh_keys"), 1);
}

TEST_F(StoredKeys, UsedByListsKeyHostsAndBlocksDelete) {
  auto key = add_ssh_key(guard(), vault(), "Deploy", new_key());
  ASSERT_TRUE(key.ok());
  add_host("h1", "beta", key->id, "key");
  add_host("h2", "Alpha", key->id, "key");
  add_host("h3", "gamma", key->id, "password");

  auto got = get_ssh_key(guard(), key->id);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->used_by, (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(list_ssh_keys(guard())->at(0).used_by, got->used_by);

  EXPECT_EQ(message_of(delete_ssh_key(guard(), key->id)),
            "\"Deploy\" is used by Alpha, beta. Give those hosts another sign-in method first.");
  ASSERT_TRUE(exec(guard(), "UPDATE hosts SET auth_method = 'agent' WHERE id IN ('h1', 'h2')").ok());
  ASSERT_TRUE(delete_ssh_key(guard(), key->id).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ssh_keys"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hosts WHERE key_id IS NULL"), 3);
  EXPECT_EQ(message_of(delete_ssh_key(guard(), key->id)),
            "Key \"" + key->id + "\" not found. It may have been deleted; reload the list.");
}

TEST_F(StoredKeys, RenameTrimsAndRefusesBlankOrUnknown) {
  auto key = add_ssh_key(guard(), vault(), "old", new_key());
  ASSERT_TRUE(key.ok());
  auto renamed = rename_ssh_key(guard(), key->id, "  New name ");
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed->name, "New name");
  EXPECT_EQ(renamed->created_at, key->created_at);
  EXPECT_EQ(message_of(rename_ssh_key(guard(), key->id, " \t ")), "Enter a name for the key.");
  auto unknown = rename_ssh_key(guard(), "nope", "x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(error_message(unknown.error()), "Key \"nope\" not found. It may have been deleted; reload the list.");
  EXPECT_EQ(get_ssh_key(guard(), key->id)->name, "New name");
}

TEST_F(StoredKeys, ListIsOrderedByNameIgnoringCaseThenId) {
  std::vector<std::string> ids;
  for (const char* name : {"b", "A", "a", "C"}) {
    auto key = add_ssh_key(guard(), vault(), name, new_key());
    ASSERT_TRUE(key.ok());
    ids.push_back(key->id);
  }
  auto all = list_ssh_keys(guard());
  ASSERT_TRUE(all.ok());
  std::vector<std::string> names;
  for (const auto& k : *all) names.push_back(k.name);
  // "A" and "a" are equal names: the smaller id first.
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 2), ::testing::UnorderedElementsAre("A", "a"));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()), (std::vector<std::string>{"b", "C"}));
  EXPECT_LT((*all)[0].id, (*all)[1].id);
}

TEST_F(StoredKeys, LoadFailuresNameWhatWentWrong) {
  auto first = add_ssh_key(guard(), vault(), "one", new_key());
  auto second = add_ssh_key(guard(), vault(), "two", new_key());
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string corrupt = "A stored secret can't be decrypted (the private key). Enter it again to replace it.";

  EXPECT_EQ(message_of(load_private_key(guard(), vault(), "missing")),
            "Key \"missing\" not found. It may have been deleted; reload the list.");

  // A value sealed for another row does not open here.
  set_sealed(second->id, sealed_of(first->id));
  EXPECT_EQ(message_of(load_private_key(guard(), vault(), second->id)), corrupt);

  // A value that opens but is not OpenSSH private text.
  auto garbage = vault().seal(SecretColumn::SshPrivateKey, second->id, bytes_of("not a key"));
  ASSERT_TRUE(garbage.ok());
  set_sealed(second->id, *garbage);
  auto loaded = load_private_key(guard(), vault(), second->id);
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(loaded.error().is<errors::Corrupt>());
  EXPECT_EQ(error_message(loaded.error()), corrupt);

  lock_vault(vault());
  auto locked = load_private_key(guard(), vault(), first->id);
  ASSERT_FALSE(locked.ok());
  EXPECT_TRUE(locked.error().is<errors::Locked>());
}

TEST(SerializeSshKey, WritesTheKeysInOrder) {
  SshKey key{"k-1", "My \"key\"", "ssh-ed25519", 256, "ssh-ed25519 AAAA c", "SHA256:abc", {"web", "db"}, 42};
  EXPECT_EQ(serialize_ssh_key(key),
            "{\"id\":\"k-1\",\"name\":\"My \\\"key\\\"\",\"algorithm\":\"ssh-ed25519\",\"bits\":256,"
            "\"publicKey\":\"ssh-ed25519 AAAA c\",\"fingerprint\":\"SHA256:abc\",\"usedBy\":[\"web\",\"db\"],"
            "\"createdAt\":42}");
}

}  // namespace
}  // namespace zevrol
