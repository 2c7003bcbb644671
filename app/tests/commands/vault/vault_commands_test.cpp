// The vault commands through dispatch_command, with a keychain of the test's
// own (the real one needs a Secret Service; this one records and can fail).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/command_rig.hpp"

namespace zevrol::app::test {
namespace {

// Drives the vault commands by name with JSON arguments and checks the replies, the events sent
// and how often the keychain was asked. The fixture builds a fake keychain, gives it to the rig
// and keeps a pointer to it, so a test can plant a key, start or end a failure and count calls
// between commands. Tests outside the fixture build their own rigs: one with no keychain, some
// whose database can't be opened, and pairs sharing one database file. Within a test the calls
// build on each other, since a reply depends on whether earlier ones set up, locked or re-keyed
// the vault.
const Json kFresh = Json::parse(R"({"setUp":false,"unlocked":false,"unlockWithKeychain":false,"minPasswordChars":8})");
constexpr const char* kPassword = "correct horse battery";

class FakeKeychain final : public Keychain {
 public:
  std::optional<std::string> stored;
  std::optional<std::string> fail_with;  // the words every operation fails with
  // Counts reads, stores and removals, failed ones too, because each adds one before looking at
  // fail_with. probe() leaves it alone, so asking whether a keychain is available does not disturb
  // a count.
  int calls = 0;

  ReadOutcome read() override {
    ++calls;
    if (fail_with) return keychain_unusable(*fail_with);
    // An empty optional is a successful read that found nothing. It has to stay apart from a
    // failure: the command answers it with "no longer holds Zevrol's key" instead of "can't be
    // used".
    if (!stored) return std::optional<SecretString>();
    return std::optional<SecretString>(SecretString(*stored));
  }
  std::optional<CommandError> store(SecretString text) override {
    ++calls;
    // Failing before the assignment leaves an earlier key in place, as a failed removal does too.
    if (fail_with) return keychain_unusable(*fail_with);
    stored = std::string(text.view());
    return std::nullopt;
  }
  std::optional<CommandError> remove() override {
    ++calls;
    if (fail_with) return keychain_unusable(*fail_with);
    stored.reset();
    return std::nullopt;
  }
  bool probe() override { return !fail_with; }
};

class VaultCommands : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so keychain must stay above rig: otherwise
  // options() would copy a pointer that does not exist yet.
  VaultCommands() : keychain(std::make_shared<FakeKeychain>()), rig(options(keychain)) {}
  // Static because it runs while the fixture is still being built. The pointer comes in by value,
  // so moving it into the options leaves the fixture its own share.
  static RigOptions options(std::shared_ptr<Keychain> keychain) {
    RigOptions o;
    o.keychain = std::move(keychain);
    return o;
  }
  Json status() { return rig.call("vault_status").value; }

  std::shared_ptr<FakeKeychain> keychain;
  CommandRig rig;
};

TEST_F(VaultCommands, SetUpUnlockAndLock) {
  EXPECT_EQ(status(), kFresh);
  EXPECT_EQ(rig.call("vault_unlock", {{"password", kPassword}}).text,
            R"({"code":"invalid","message":"Set a master password first."})");
  // "seven77" has 7 characters, one below the minimum of 8. The refusal must leave the vault
  // unset, or the proper set-up that follows would be turned away.
  const Reply short_one = rig.call("vault_set_up", {{"password", "seven77"}});
  EXPECT_EQ(short_one.value["code"], "invalid");
  EXPECT_EQ(short_one.value["message"],
            "Use at least 8 characters for the master password. A few random words work well.");

  const Reply set_up = rig.call("vault_set_up", {{"password", kPassword}});
  ASSERT_TRUE(set_up.ok) << set_up.text;
  // Compares the raw text, which pins the order of the members as well. Setting up leaves the
  // vault unlocked, with no separate unlock.
  EXPECT_EQ(set_up.text, R"({"setUp":true,"unlocked":true,"unlockWithKeychain":false,"minPasswordChars":8})");
  EXPECT_EQ(rig.call("vault_set_up", {{"password", kPassword}}).value["message"],
            "A master password is already set. Unlock Zevrol and change it in Settings.");

  // Unlocking sends no event; locking a held key sends exactly one.
  EXPECT_TRUE(rig.events().named(kVaultEvent).empty());
  EXPECT_EQ(rig.call("vault_lock").text, "null");
  EXPECT_EQ(rig.call("vault_lock").text, "null");
  EXPECT_EQ(rig.events().named(kVaultEvent).size(), 1u);
  EXPECT_FALSE(status()["unlocked"].get<bool>());

  // Differs from the real password in the case of its last letter only.
  EXPECT_EQ(rig.call("vault_unlock", {{"password", "correct horse batterY"}}).value["code"], "wrong_password");
  const Reply unlocked = rig.call("vault_unlock", {{"password", kPassword}});
  EXPECT_EQ(unlocked.value,
            Json::parse(R"({"setUp":true,"unlocked":true,"unlockWithKeychain":false,"minPasswordChars":8})"));
  EXPECT_EQ(rig.call("vault_touch").text, "null");
}

TEST_F(VaultCommands, ChangePasswordKeepsSecretsAndTheOldPasswordStopsWorking) {
  rig.set_up_vault(kPassword);
  // Gives the vault something to protect before the password changes; the env value is read back
  // at the end.
  const Reply host = rig.call("hosts_create", {{"input",
                                                {{"address", "h.example"},
                                                 {"username", "u"},
                                                 {"password", "host secret"},
                                                 {"env", {{{"name", "A"}, {"value", "1"}}}}}}});
  ASSERT_TRUE(host.ok) << host.text;
  // "another password" is long enough, so the wrong current password is the one reason left to
  // refuse.
  EXPECT_EQ(rig.call("vault_change_password", {{"current", "wrong one!"}, {"new", "another password"}}).value["code"],
            "wrong_password");
  EXPECT_EQ(rig.call("vault_change_password", {{"current", kPassword}, {"new", "short"}}).value["code"], "invalid");
  // Accepting kPassword as the current password also shows that the two refused attempts changed
  // nothing.
  EXPECT_EQ(rig.call("vault_change_password", {{"current", kPassword}, {"new", "another password"}}).text, "null");
  ASSERT_TRUE(rig.call("vault_lock").ok);
  EXPECT_EQ(rig.call("vault_unlock", {{"password", kPassword}}).value["code"], "wrong_password");
  ASSERT_TRUE(rig.call("vault_unlock", {{"password", "another password"}}).ok);
  EXPECT_EQ(rig.call("hosts_env", {{"id", host.value["id"]}}).value, Json::parse(R"([{"name":"A","value":"1"}])"));
  EXPECT_EQ(keychain->calls, 0);  // the keychain is off: never asked
}

TEST_F(VaultCommands, KeychainUnlockRoundTrip) {
  rig.set_up_vault(kPassword);
  // Off, or already unlocked: the status as it is, the keychain untouched.
  EXPECT_EQ(rig.call("vault_unlock_with_keychain").value["unlocked"], true);
  EXPECT_EQ(keychain->calls, 0);

  EXPECT_EQ(rig.call("vault_set_keychain", {{"enabled", true}, {"password", "nope nope"}}).value["code"],
            "wrong_password");
  // A missing password counts as a wrong one: the reply is an error object with a code, not the
  // plain string of an argument error.
  EXPECT_EQ(rig.call("vault_set_keychain", {{"enabled", true}}).value["code"], "wrong_password");
  EXPECT_FALSE(keychain->stored);
  const Reply on = rig.call("vault_set_keychain", {{"enabled", true}, {"password", kPassword}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_TRUE(on.value["unlockWithKeychain"].get<bool>());
  ASSERT_TRUE(keychain->stored);
  EXPECT_EQ(keychain->stored->size(), 44u);

  ASSERT_TRUE(rig.call("vault_lock").ok);
  const Reply unlocked = rig.call("vault_unlock_with_keychain");
  ASSERT_TRUE(unlocked.ok) << unlocked.text;
  EXPECT_TRUE(unlocked.value["unlocked"].get<bool>());

  // A key that does not open the vault, and an empty keychain.
  ASSERT_TRUE(rig.call("vault_lock").ok);
  // 43 letters and one "=" make 44 characters, the length of the key stored above, so this one is
  // wrong in content, not in size.
  keychain->stored = std::string(43, 'A') + "=";
  EXPECT_EQ(rig.call("vault_unlock_with_keychain").value["code"], "wrong_password");
  // Empties the fake directly, as if the key had been deleted outside the app; the setting knows
  // nothing of it and stays on.
  keychain->stored.reset();
  EXPECT_EQ(
      rig.call("vault_unlock_with_keychain").text,
      R"({"code":"keychain","message":"The system keychain no longer holds Zevrol's key. Unlock with your master password."})");
  EXPECT_TRUE(status()["unlockWithKeychain"].get<bool>());

  // Off: needs no password, but the vault unlocked.
  EXPECT_EQ(rig.call("vault_set_keychain", {{"enabled", false}}).value["code"], "locked");
  ASSERT_TRUE(rig.call("vault_unlock", {{"password", kPassword}}).ok);
  EXPECT_FALSE(rig.call("vault_set_keychain", {{"enabled", false}}).value["unlockWithKeychain"].get<bool>());
}

TEST_F(VaultCommands, PasswordChangeWithAFailingKeychainSwitchesItOff) {
  rig.set_up_vault(kPassword);
  ASSERT_TRUE(rig.call("vault_set_keychain", {{"enabled", true}, {"password", kPassword}}).ok);
  // Set only after the keychain was switched on, since storing the key then had to succeed.
  keychain->fail_with = "the keychain did not answer";
  // The reply is an error although the password did change. A caller must not take this error to
  // mean that nothing happened: the new password is the one that unlocks below.
  const Reply changed = rig.call("vault_change_password", {{"current", kPassword}, {"new", "another password"}});
  EXPECT_EQ(
      changed.text,
      R"({"code":"keychain","message":"The master password was changed, but unlocking with the system keychain was switched off: )"
      R"(The system keychain can't be used: the keychain did not answer. Unlock Zevrol with your master password."})");
  EXPECT_FALSE(status()["unlockWithKeychain"].get<bool>());
  ASSERT_TRUE(rig.call("vault_lock").ok);
  EXPECT_TRUE(rig.call("vault_unlock", {{"password", "another password"}}).ok);
  EXPECT_EQ(rig.call("vault_keychain_available").text, "false");
  keychain->fail_with.reset();
  EXPECT_EQ(rig.call("vault_keychain_available").text, "true");
}

TEST_F(VaultCommands, SwitchingOffWithAFailingKeychainStillSwitchesOff) {
  rig.set_up_vault(kPassword);
  ASSERT_TRUE(rig.call("vault_set_keychain", {{"enabled", true}, {"password", kPassword}}).ok);
  keychain->fail_with = "the keychain did not answer";
  const Reply off = rig.call("vault_set_keychain", {{"enabled", false}});
  EXPECT_EQ(off.text,
            R"({"code":"keychain","message":"Unlocking with the system keychain was switched off, but Zevrol's key )"
            R"(could not be removed from the system keychain: The system keychain can't be used: the keychain did )"
            R"(not answer. Unlock Zevrol with your master password."})");
  EXPECT_FALSE(status()["unlockWithKeychain"].get<bool>());
  // The next start asks for the password without trying the keychain.
  ASSERT_TRUE(rig.call("vault_lock").ok);
  // The failed removal has already been counted, so the check compares with this number and not
  // with zero.
  const int calls = keychain->calls;
  // With the setting off this answers the plain status, still locked, and no error.
  EXPECT_FALSE(rig.call("vault_unlock_with_keychain").value["unlocked"].get<bool>());
  EXPECT_EQ(keychain->calls, calls);
  EXPECT_TRUE(rig.call("vault_unlock", {{"password", kPassword}}).ok);
}

TEST(VaultWithoutKeychain, TheStandInAnswersSoundly) {
  CommandRig rig;
  rig.set_up_vault(kPassword);
  EXPECT_EQ(rig.call("vault_keychain_available").text, "false");
  // The password is right, so the refusal can only be about the keychain.
  EXPECT_EQ(
      rig.call("vault_set_keychain", {{"enabled", true}, {"password", kPassword}}).text,
      R"({"code":"keychain","message":"The system keychain can't be used: this computer has no keychain. Unlock Zevrol with your master password."})");
  EXPECT_FALSE(rig.call("vault_status").value["unlockWithKeychain"].get<bool>());
}

TEST(VaultWithoutStore, LockTouchAndProbeStillAnswer) {
  RigOptions options;
  // The options carry an error in place of a path, so there is no database to open.
  options.database_path =
      Result<std::filesystem::path>(errors::Io{std::make_error_code(std::errc::io_error), "no disk"});
  CommandRig rig(std::move(options));
  EXPECT_EQ(rig.call("vault_lock").text, "null");
  EXPECT_EQ(rig.call("vault_touch").text, "null");
  EXPECT_EQ(rig.call("vault_keychain_available").text, "false");
  // The status needs the store and reports its failure, unlike the three calls before it.
  EXPECT_EQ(rig.call("vault_status").value["code"], "storage");
  EXPECT_TRUE(rig.events().events().empty());
}

TEST(VaultTwoInstances, AStaleKeyLocksAndAnnouncesInsteadOfSealing) {
  CommandRig a;
  a.set_up_vault(kPassword);
  RigOptions options;
  options.database_path = Result<std::filesystem::path>(a.db_file());
  CommandRig b(std::move(options));
  // B has to unlock before A changes the password; that is how it comes to hold the old key.
  ASSERT_TRUE(b.call("vault_unlock", {{"password", kPassword}}).ok);
  ASSERT_EQ(a.call("vault_change_password", {{"current", kPassword}, {"new", "another password"}}).text, "null");

  const Json input = {{"address", "h.example"},
                      {"username", "u"},
                      {"password", "typed in b"},
                      {"env", {{{"name", "A"}, {"value", "from b"}}}}};
  // B still believes it is unlocked. Had it saved the host under its old key, the new password
  // could not have opened those secrets.
  const Reply refused = b.call("hosts_create", {{"input", input}});
  EXPECT_EQ(refused.value["code"], "locked") << refused.text;
  EXPECT_EQ(b.events().named(kVaultEvent).size(), 1u);
  EXPECT_FALSE(b.call("vault_status").value["unlocked"].get<bool>());
  // Asked through A, which shares the file: the refused create left no row behind.
  EXPECT_EQ(a.call("hosts_list").value["hosts"].size(), 0u);

  ASSERT_TRUE(b.call("vault_unlock", {{"password", "another password"}}).ok);
  const Reply made = b.call("hosts_create", {{"input", input}});
  ASSERT_TRUE(made.ok) << made.text;
  // A reads what B wrote, so both now work with the same key.
  EXPECT_EQ(a.call("hosts_env", {{"id", made.value["id"]}}).value, Json::parse(R"([{"name":"A","value":"from b"}])"));
}

TEST(VaultTwoInstances, AStaleKeyIsNeverKeptInTheKeychain) {
  CommandRig a;
  a.set_up_vault(kPassword);
  auto keychain = std::make_shared<FakeKeychain>();
  RigOptions options;
  options.database_path = Result<std::filesystem::path>(a.db_file());
  options.keychain = keychain;
  CommandRig b(std::move(options));
  ASSERT_TRUE(b.call("vault_unlock", {{"password", kPassword}}).ok);
  ASSERT_EQ(a.call("vault_change_password", {{"current", kPassword}, {"new", "another password"}}).text, "null");

  // The new password checks out against the row, but B's key is the old one.
  const Reply refused = b.call("vault_set_keychain", {{"enabled", true}, {"password", "another password"}});
  EXPECT_EQ(refused.value["code"], "locked") << refused.text;
  // A stale key stored here would fail at the next keychain unlock.
  EXPECT_FALSE(keychain->stored.has_value());
  EXPECT_EQ(b.events().named(kVaultEvent).size(), 1u);
}

TEST(VaultWithoutStore, ALaterCommandOpensTheStoreOnceItCanBeOpened) {
  zevrol::test::TempDir dir;
  const auto blocker = dir / "org.zevrol.Zevrol";
  // The temporary stream closes at the end of the statement, so the file is on disk before the rig
  // tries the path.
  std::ofstream(blocker).put('x');  // a file where the folder should be
  RigOptions options;
  options.database_path = Result<std::filesystem::path>(blocker / "zevrol.db");
  CommandRig rig(std::move(options));
  EXPECT_EQ(rig.call("vault_status").value["code"], "storage");
  // Asked twice to show that a failed opening is tried again with the same answer, not remembered
  // as something else.
  EXPECT_EQ(rig.call("vault_status").value["code"], "storage");

  std::filesystem::remove(blocker);
  EXPECT_EQ(rig.call("vault_status").value, kFresh);
  ASSERT_TRUE(rig.call("vault_set_up", {{"password", kPassword}}).ok);
  // Removing the blocker left no folder at all, so opening the store also had to create it.
  EXPECT_TRUE(std::filesystem::exists(blocker / "zevrol.db"));
}

}  // namespace
}  // namespace zevrol::app::test
