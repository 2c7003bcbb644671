// The keychain layer against the real Secret Service (gnome-keyring) in each
// state the step script sets up, and its thread and wording rules.

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "keychain/secret_service/secret_entry.hpp"
#include "keychain/secret_service/secret_service_keychain.hpp"
#include "keychain_scenario.hpp"
#include "silent_secret_service.hpp"
#include "support/process.hpp"

namespace zevrol::app {
namespace {

using namespace std::chrono_literals;
using test::run_process;

const std::string kKeyA = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=";
const std::string kKeyB = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Collapses a reply to one string, so a failed comparison prints the keychain's own wording. It
// ignores the text field: a read that finds no entry also gives "(success)", so tests check the
// text separately.
std::string words(const KeychainReply& reply) { return reply.failure.value_or("(success)"); }

// Feeds hand-made errors from five GLib and libsecret domains through keychain_error_text. No
// keychain runs, so this test needs no scenario and does not skip.
TEST(KeychainWords, ServiceAndBusErrorsMapToTheirKind) {
  struct Case {
    GQuark domain;
    int code;
    const char* message;
    std::string expected;
  };
  // Wordings with parentheses carry the error's message along, the others drop it. The code
  // decides within a domain: G_IO_ERROR_TIMED_OUT gives "did not answer", while G_IO_ERROR_FAILED
  // with its message gives "locked or can't be reached". The file error stands for a domain with
  // no wording of its own and falls through to "the keychain failed (odd)".
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_FAILED, "Cannot autolaunch D-Bus without X11 $DISPLAY",
       "the keychain is locked or can't be reached (Cannot autolaunch D-Bus without X11 $DISPLAY)"},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Could not connect: No such file or directory",
       "the keychain is locked or can't be reached (Could not connect: No such file or directory)"},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached", "the keychain did not answer"},
      {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Cannot store in a locked collection",
       "the keychain is locked or can't be reached (Cannot store in a locked collection)"},
      {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, "No such item", "nothing is stored"},
      {SECRET_ERROR, SECRET_ERROR_PROTOCOL, "bad reply", "the keychain failed (bad reply)"},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "The name is not activatable", "this computer has no keychain"},
      {G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, "exited with status 1", "this computer has no keychain"},
      {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, "no reply", "the keychain did not answer"},
      {G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED, "gone", "the keychain is locked or can't be reached (gone)"},
      {G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "bad attribute", "the keychain refused the entry"},
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "Object does not exist at path",
       "the keychain failed (Object does not exist at path)"},
      {G_FILE_ERROR, G_FILE_ERROR_NOENT, "odd", "the keychain failed (odd)"},
  };
  for (const Case& c : cases) {
    // The test owns this error and frees it after the call, so keychain_error_text must only read
    // it.
    GError* error = g_error_new_literal(c.domain, c.code, c.message);
    EXPECT_EQ(keychain_error_text(error), c.expected) << c.message;
    g_error_free(error);
  }
  // A null error is allowed input and still has to yield a full sentence.
  EXPECT_EQ(keychain_error_text(nullptr), "the keychain failed (it gave no reason)");
}

// Both keys are 44 characters ending in one "=". The refused texts each break a single point: 43
// characters after the cut, 45 with a second "=" added, then three of the right length with "=="
// at the end, a "-" inside, or a space where the "=" belongs.
TEST(KeychainWords, OnlyAnExportedDataKeyIsAcceptedAsStoredText) {
  EXPECT_TRUE(looks_like_data_key(kKeyA));
  EXPECT_TRUE(looks_like_data_key(kKeyB));
  for (const std::string& bad : std::vector<std::string>{
           "", "not a key", kKeyA.substr(0, 43), kKeyA + "=", "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJ==",
           "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWe-A=", "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA "}) {
    EXPECT_FALSE(looks_like_data_key(bad)) << bad;
  }
}

TEST(KeychainThread, JobsRunOnAThreadNamedKeychain) {
  // The job runs on a thread of its own, so it hands the name back inside the reply and the checks
  // stay on the test's thread. The limit of 60 seconds is there only to end a hang; a slow start
  // must not fail the test.
  KeychainReply reply = run_keychain_job(
      [] {
        // Linux thread names take at most 16 bytes with the terminating zero, so 32 is ample.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return KeychainReply{std::nullopt, SecretString(std::string_view(name))};
      },
      60s);
  ASSERT_FALSE(reply.failure);
  EXPECT_EQ(reply.text->view(), "keychain");
}

// The job blocks until the test lets go, which makes the 50 ms limit certain to pass first. Only
// after the timeout reply has been checked is the job released, so its reply is late by
// construction.
TEST(KeychainThread, AJobPastItsLimitIsAbandonedAndItsLateReplyDropped) {
  // Set when the abandoned thread drops the job, after its late reply: the
  // test must not end (and free what the job reads) while that thread runs.
  struct SignalWhenDropped {
    std::promise<void> dropped;
    // Runs when the last owner of the witness goes away, which is when the job itself is
    // destroyed.
    ~SignalWhenDropped() { dropped.set_value(); }
  };
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // Moved into the job below, so the test keeps no reference. If it kept one, the destructor could
  // not run before the end of the test and the wait on `done` would hang.
  auto witness = std::make_shared<SignalWhenDropped>();
  // Taken before the witness is moved away, since afterwards the test can't reach the promise.
  std::future<void> done = witness->dropped.get_future();
  KeychainReply reply = run_keychain_job(
      [released, witness = std::move(witness)] {
        released.wait();
        return KeychainReply{std::nullopt, SecretString(std::string_view(kKeyA))};
      },
      50ms);
  EXPECT_EQ(words(reply), "the keychain did not answer");
  // A timed-out reply carries no text, even though the job goes on to produce some.
  EXPECT_FALSE(reply.text);
  release->set_value();  // the abandoned thread finishes on its own
  done.wait();
}

// The entry as another Secret Service client sees it.
test::ProcessResult secret_tool(const std::vector<std::string>& args, const std::string& input = {}) {
  // The arguments go to the program as a list, with no shell between, so labels and attributes
  // need no quoting.
  std::vector<std::string> argv{"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  test::ProcessOptions options;
  // "secret-tool store" reads the secret from standard input; the other subcommands used here
  // ignore it.
  options.input = input;
  return run_process(argv, options);
}

// Walks one entry through its whole life and checks it from both sides: through the keychain class
// and through secret-tool. Each step builds on the one before, so the stores and removals are
// asserted and stop the test when they fail.
TEST(RealKeychain, StoreReadReplaceAndDeleteTheDataKey) {
  REQUIRE_KEYCHAIN_SCENARIO("unlocked");
  SecretServiceKeychain keychain;
  EXPECT_EQ(words(keychain.probe()), "(success)");
  // Besides checking the reply, this clears an entry left by an earlier run, which the empty read
  // below relies on.
  EXPECT_EQ(words(keychain.remove()), "(success)") << "no entry counts as deleted";
  KeychainReply empty = keychain.read();
  EXPECT_FALSE(empty.failure);
  EXPECT_FALSE(empty.text) << "no entry reads as nothing, not as an error";

  ASSERT_EQ(words(keychain.store(SecretString(std::string_view(kKeyA)))), "(success)");
  KeychainReply first = keychain.read();
  ASSERT_TRUE(first.text);
  EXPECT_EQ(first.text->view(), kKeyA);
  // In the default collection under the application's attributes.
  auto seen = secret_tool({"lookup", "service", "org.zevrol.Zevrol", "account", "vault-data-key"});
  // Exact equality also shows that the key is stored as plain text with nothing added, so other
  // clients read the same 44 characters.
  EXPECT_EQ(seen.out, kKeyA);

  ASSERT_EQ(words(keychain.store(SecretString(std::string_view(kKeyB)))), "(success)");
  EXPECT_EQ(keychain.read().text->view(), kKeyB) << "a second store replaces the entry";
  // With --all the search lists every match instead of stopping at the first, so a duplicate entry
  // could show.
  auto items = secret_tool({"search", "--all", "service", "org.zevrol.Zevrol", "account", "vault-data-key"});
  EXPECT_EQ(items.err.find("secret = ", items.err.find("secret = ") + 1), std::string::npos) << "one entry, not two:\n"
                                                                                             << items.out << items.err;

  ASSERT_EQ(words(keychain.remove()), "(success)");
  EXPECT_FALSE(keychain.read().text);
  // A lookup that matches nothing exits with an error status, which ok() reports as false.
  EXPECT_FALSE(secret_tool({"lookup", "service", "org.zevrol.Zevrol", "account", "vault-data-key"}).ok());
}

// The entry is planted from outside because the text is not one that store is meant to be given.
// Reading must refuse it with a failure, not report it as missing.
TEST(RealKeychain, AnEntryThatHoldsNoDataKeyCantBeRead) {
  REQUIRE_KEYCHAIN_SCENARIO("unlocked");
  ASSERT_TRUE(secret_tool({"store", "--label=planted", "service", "org.zevrol.Zevrol", "account", "vault-data-key"},
                          "not a data key")
                  .ok());
  SecretServiceKeychain keychain;
  KeychainReply reply = keychain.read();
  EXPECT_EQ(words(reply), "the stored key can't be read");
  EXPECT_FALSE(reply.text);
  // Removal does not depend on the content, and it leaves the collection empty for the next test.
  EXPECT_EQ(words(keychain.remove()), "(success)");
}

TEST(RealKeychain, TheProbeNeverWritesItsAccount) {
  REQUIRE_KEYCHAIN_SCENARIO("unlocked");
  EXPECT_EQ(words(SecretServiceKeychain().probe()), "(success)");
  // Looks under the probe's own account once the probe has returned; nothing may be there.
  EXPECT_FALSE(secret_tool({"lookup", "service", "org.zevrol.Zevrol", "account", "zevrol-keychain-probe"}).ok());
}

// Reading looks up an entry, and a service without collections can truthfully answer "none". So a
// successful read does not prove that a key could be kept, and the probe has to find that out
// separately.
TEST(NoCollection, TheProbeSaysNoWhereAReadAloneWouldSayYes) {
  REQUIRE_KEYCHAIN_SCENARIO("no-collection");
  SecretServiceKeychain keychain;
  KeychainReply read = keychain.read();
  EXPECT_FALSE(read.failure) << *read.failure;  // the service answers ...
  EXPECT_EQ(words(keychain.probe()), "this computer has no keychain");
  KeychainReply stored = keychain.store(SecretString(std::string_view(kKeyA)));  // ... but keeps nothing
  ASSERT_TRUE(stored.failure);
  // Only the start is compared, because the part in parentheses is the service's own message.
  EXPECT_TRUE(stored.failure->starts_with("the keychain failed (")) << *stored.failure;
}

TEST(SilentKeychain, EveryCallGivesUpAtItsLimit) {
  REQUIRE_KEYCHAIN_SCENARIO("silent");
  // Must come before the first keychain call, so that the calls reach the silent owner of the
  // name.
  test::keep_secret_service_silent();
  // Three calls of 300 ms and a probe of 200 ms add up to about 1.1 seconds, which leaves the
  // 20-second bound below plenty of room on a slow machine.
  SecretServiceKeychain keychain({.call = 300ms, .probe = 200ms});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(words(keychain.read()), "the keychain did not answer");
  EXPECT_EQ(words(keychain.store(SecretString(std::string_view(kKeyA)))), "the keychain did not answer");
  EXPECT_EQ(words(keychain.remove()), "the keychain did not answer");
  EXPECT_EQ(words(keychain.probe()), "the keychain did not answer");
  // Well inside D-Bus's own 25-second call limit: the answer is ours.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(NoBus, EveryCallSaysTheKeychainCantBeReached) {
  REQUIRE_KEYCHAIN_SCENARIO("no-bus");
  SecretServiceKeychain keychain;
  // The list is built before the loop starts, so all four calls have run, in this order, by the
  // time the first reply is checked.
  for (const KeychainReply& reply :
       {keychain.probe(), keychain.read(), keychain.remove(), keychain.store(SecretString(std::string_view(kKeyA)))}) {
    ASSERT_TRUE(reply.failure);
    EXPECT_TRUE(reply.failure->starts_with("the keychain is locked or can't be reached (")) << *reply.failure;
  }
}

}  // namespace
}  // namespace zevrol::app
