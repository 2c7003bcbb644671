// The vault's keychain commands through dispatch_command, with the desktop
// program's own keychain against the real Secret Service in each bus state.

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <future>

#include "keychain/system_keychain.hpp"
#include "keychain_scenario.hpp"
#include "silent_secret_service.hpp"
#include "store/settings.hpp"
#include "support/command_rig.hpp"
#include "support/process.hpp"

namespace zevrol::app::test {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kNewPassword = "a new and longer password";

// The data-key entry as another Secret Service client sees it.
std::optional<std::string> kept_entry() {
  auto found =
      zevrol::test::run_process({"secret-tool", "lookup", "service", "org.zevrol.Zevrol", "account", "vault-data-key"});
  // A missing entry makes secret-tool exit with an error, so it becomes no value and can't be
  // mistaken for an entry with empty text.
  if (!found.ok()) return std::nullopt;
  return found.out;
}

// Each rig gets its own SystemKeychain, while the entry itself lives in the Secret Service and
// outlasts the rig. Without an argument the keychain's default limits hold; the silent test passes
// short ones.
RigOptions with_keychain(KeychainLimits limits = {}) {
  RigOptions options;
  options.keychain = std::make_shared<SystemKeychain>(limits);
  return options;
}

// Switches unlocking with the keychain on in the settings alone, as an
// earlier run that stored a copy would have left it.
void mark_keychain_on(CommandRig& rig) {
  Core& core = *rig.state().services()->core;
  // The setting is written under the store's lock, since the rig's command layer uses the same
  // core.
  StoreGuard guard = core.lock_store();
  // In a helper a failed ASSERT returns from the helper only; the calling test is marked as failed
  // but runs on.
  ASSERT_TRUE(set_setting(guard, "unlockWithKeychain", "true").ok());
}

// Asks through vault_status rather than the store, so it checks what a caller of the commands is
// told.
bool keychain_setting(CommandRig& rig) { return rig.call("vault_status").value["unlockWithKeychain"]; }

// The full round: refused with a wrong password, switched on, locked, unlocked from the kept key,
// switched off. The entry is checked from outside after each change, because the setting and the
// entry must agree.
TEST(VaultKeychain, OnLockUnlockFromTheKeychainThenOff) {
  REQUIRE_KEYCHAIN_SCENARIO("unlocked");
  CommandRig rig(with_keychain());
  rig.set_up_vault(kPassword);
  EXPECT_EQ(rig.call("vault_keychain_available").text, "true");

  const Reply wrong = rig.call("vault_set_keychain", {{"enabled", true}, {"password", "not it"}});
  EXPECT_EQ(wrong.value["code"], "wrong_password");
  // The password has to be checked before anything is written to the keychain; neither the entry
  // nor the setting may change on a refusal.
  EXPECT_FALSE(kept_entry()) << "nothing stored for a wrong password";
  EXPECT_FALSE(keychain_setting(rig));

  const Reply on = rig.call("vault_set_keychain", {{"enabled", true}, {"password", kPassword}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.value["unlockWithKeychain"], true);
  ASSERT_TRUE(kept_entry());
  // The same length as the data keys that looks_like_data_key accepts: 44 characters.
  EXPECT_EQ(kept_entry()->size(), 44u);

  ASSERT_TRUE(rig.call("vault_lock").ok);
  // One lock gives exactly one vault event.
  ASSERT_EQ(rig.events().named("zevrol://vault").size(), 1u);
  // No password is passed: the key has to come out of the keychain entry.
  const Reply unlocked = rig.call("vault_unlock_with_keychain");
  ASSERT_TRUE(unlocked.ok) << unlocked.text;
  EXPECT_EQ(unlocked.value["unlocked"], true);

  // Switching off takes a null password, unlike switching on, which needs the right one.
  const Reply off = rig.call("vault_set_keychain", {{"enabled", false}, {"password", nullptr}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.value["unlockWithKeychain"], false);
  EXPECT_FALSE(kept_entry()) << "switching off deletes the entry";
}

// A password change also makes a new data key, so the copy in the keychain would no longer open
// the vault. The change has to store the new key over the old one.
TEST(VaultKeychain, APasswordChangeReplacesTheKeptKey) {
  REQUIRE_KEYCHAIN_SCENARIO("unlocked");
  CommandRig rig(with_keychain());
  rig.set_up_vault(kPassword);
  ASSERT_TRUE(rig.call("vault_set_keychain", {{"enabled", true}, {"password", kPassword}}).ok);
  // Kept for comparison: the entry exists before and after, and only its content tells whether it
  // was replaced.
  const std::optional<std::string> before = kept_entry();

  const Reply changed = rig.call("vault_change_password", {{"current", kPassword}, {"new", kNewPassword}});
  ASSERT_TRUE(changed.ok) << changed.text;
  ASSERT_TRUE(kept_entry());
  EXPECT_NE(kept_entry(), before) << "the copy of the old data key is replaced";

  ASSERT_TRUE(rig.call("vault_lock").ok);
  // A differing entry is not enough; unlocking with it proves that it is the key the vault uses
  // now.
  const Reply unlocked = rig.call("vault_unlock_with_keychain");
  ASSERT_TRUE(unlocked.ok) << unlocked.text;
  EXPECT_EQ(unlocked.value["unlocked"], true);
  // Deletes the entry, so the next test in the unlocked state starts without one.
  ASSERT_TRUE(rig.call("vault_set_keychain", {{"enabled", false}, {"password", nullptr}}).ok);
}

// A copy of an old data key left in the always-present session collection,
// where a store into the (missing) default collection can't replace it.
void plant_old_copy() {
  // With SECRET_SCHEMA_DONT_MATCH_NAME items are matched by their attributes and not by the
  // schema's name. The attribute list ends at the entry with the null name.
  static const SecretSchema schema = {"org.zevrol.Zevrol",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  GError* error = nullptr;
  // The attributes follow as name and value pairs, and the final nullptr ends them. They equal
  // those kept_entry looks up, so the planted copy is found as if the program had stored it.
  const gboolean stored = secret_password_store_sync(
      &schema, SECRET_COLLECTION_SESSION, "old copy", "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=", nullptr, &error,
      "service", "org.zevrol.Zevrol", "account", "vault-data-key", nullptr);
  ASSERT_TRUE(stored) << (error != nullptr ? error->message : "");
}

// The password change succeeds but the new key can't be stored. The command must then report an
// error, switch the setting off and delete the old copy, while the new password stays in force.
TEST(VaultKeychain, APasswordChangeWhoseKeyCantBeKeptSwitchesTheKeychainOff) {
  REQUIRE_KEYCHAIN_SCENARIO("no-collection");
  CommandRig rig(with_keychain());
  rig.set_up_vault(kPassword);
  // Set directly, because vault_set_keychain would have to store a key first and there is no
  // collection to take it.
  mark_keychain_on(rig);
  plant_old_copy();
  // Proves that the planted copy can be seen, so that its absence further down means it was
  // deleted.
  ASSERT_TRUE(kept_entry());

  const Reply changed = rig.call("vault_change_password", {{"current", kPassword}, {"new", kNewPassword}});
  ASSERT_FALSE(changed.ok);
  EXPECT_EQ(changed.value["code"], "keychain");
  const std::string message = changed.value["message"];
  // Compared up to the parenthesis only, as the rest is the service's own message.
  EXPECT_TRUE(
      message.starts_with("The master password was changed, but unlocking with the system keychain was "
                          "switched off: The system keychain can't be used: the keychain failed ("))
      << message;
  EXPECT_FALSE(keychain_setting(rig));
  EXPECT_FALSE(kept_entry()) << "the stale copy is dropped";

  ASSERT_TRUE(rig.call("vault_lock").ok);
  // The old password is refused and the new one accepted: the error reply above did not undo the
  // change.
  EXPECT_EQ(rig.call("vault_unlock", {{"password", kPassword}}).value["code"], "wrong_password");
  EXPECT_TRUE(rig.call("vault_unlock", {{"password", kNewPassword}}).ok);
}

// While one command waits for the keychain, others must still be answered, so the wait may not
// hold a lock that vault_status needs.
TEST(VaultKeychain, AKeychainThatNeverAnswersHoldsOneCommandOnly) {
  REQUIRE_KEYCHAIN_SCENARIO("silent");
  zevrol::test::keep_secret_service_silent();
  // Three seconds leave time for the status call during the wait; the probe's 300 ms keep the last
  // check short.
  CommandRig rig(with_keychain({.call = 3s, .probe = 300ms}));
  rig.set_up_vault(kPassword);
  mark_keychain_on(rig);
  ASSERT_TRUE(rig.call("vault_lock").ok);

  // The explicit launch policy starts the call at once on another thread. A deferred call would
  // not begin until get(), and nothing would be waiting in the meantime.
  auto unlocking = std::async(std::launch::async, [&] { return rig.call("vault_unlock_with_keychain"); });
  const Reply status = rig.call("vault_status");  // answered while the unlock waits
  EXPECT_TRUE(status.ok);
  // Waiting for zero seconds only polls. A timeout here means that the status reply came before
  // the unlock's limit ran out.
  EXPECT_EQ(unlocking.wait_for(0s), std::future_status::timeout) << "the unlock was still waiting";

  const Reply unlocked = unlocking.get();
  // Compares the whole reply text, so the order of the members and the advice to use the master
  // password are fixed too.
  EXPECT_EQ(unlocked.text,
            R"({"code":"keychain","message":"The system keychain can't be used: the keychain did not answer. )"
            R"(Unlock Zevrol with your master password."})");
  EXPECT_EQ(rig.call("vault_keychain_available").text, "false");
}

TEST(VaultKeychain, WithoutASessionBusTheProbeSaysNoAndLogsWhy) {
  REQUIRE_KEYCHAIN_SCENARIO("no-bus");
  auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  // A logger copies the list of sinks when it is made, so one created earlier would not write to
  // this buffer.
  spdlog::default_logger()->sinks().push_back(lines);  // before the keychain's logger is made
  CommandRig rig(with_keychain());
  EXPECT_EQ(rig.call("vault_keychain_available").text, "false");
  const std::vector<std::string> logged = lines->last_formatted();
  // Both parts must stand in the same line: the target's name and the reason the probe gave.
  const bool found = std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find("zevrol_app_lib::keychain") != std::string::npos &&
           line.find("no usable keychain (the keychain is locked or can't be reached (") != std::string::npos;
  });
  EXPECT_TRUE(found) << (logged.empty() ? "nothing logged" : logged.back());
}

}  // namespace
}  // namespace zevrol::app::test
