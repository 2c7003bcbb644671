// Connecting routes to real sshd instances: directly, through jump hosts,
// and the host-key questions on the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/libssh/log_route.hpp"
#include "support/libssh_server.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

// Proves the connection can run a command on the target, as a shell would.
void expect_echo(const std::shared_ptr<Connection>& connection, const std::string& word) {
  auto output = run_remote_command(connection, "echo " + word);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(output.ok()) << message_of(output.error());
  EXPECT_EQ(output->out, word + "\n");
  EXPECT_EQ(output->exit_status, 0);
}

// Throws where a test body would use ASSERT, which can't return from a function with a result.
// GoogleTest reports the exception as a failure of the test.
Route resolved(SshLab& lab, const std::string& host_id) {
  auto route = resolve_route(*lab.core, StoredTarget{host_id});
  if (!route.ok()) throw std::runtime_error(message_of(route.error()));
  return std::move(route).value();
}

// The prompter's list of questions grows through the whole test, so its size is the running total:
// 1 after the direct connection, 2 after one jump host, 9 after eight, and still 9 at the end.
TEST(Connect, StoredHostsDirectlyAndThroughOneAndEightJumpHostsAskEachHostKeyOnce) {
  SshLab lab;
  std::vector<std::unique_ptr<SshdServer>> servers;  // [0] the target, [1..8] jump hosts
  for (int i = 0; i < 9; ++i) servers.push_back(std::make_unique<SshdServer>(lab.server_options()));
  const std::string key_id = lab.store_key(lab.user_key, "laptop key");
  const std::string direct_id = lab.store_host(lab.key_host_input("target", servers[0]->port(), key_id));
  const std::string jump1 = lab.store_host(lab.key_host_input("jump1", servers[1]->port(), key_id));
  const std::string via_one = lab.store_host(lab.key_host_input("target via 1", servers[0]->port(), key_id, jump1));
  // c8 is reached over TCP, then c7 ... c1, then the target.
  std::optional<std::string> next;
  // Each host is stored with the one before it as its jump host: c8 with none, c7 behind c8, and
  // so on to c1 behind c2. The order matters because a host needs the id of its jump host.
  for (int i = 8; i >= 1; --i) {
    next = lab.store_host(lab.key_host_input("c" + std::to_string(i), servers[i]->port(), key_id, next));
  }
  // next now holds c1, the last jump host before the target.
  const std::string via_eight = lab.store_host(lab.key_host_input("target via 8", servers[0]->port(), key_id, next));

  // Directly: the first contact asks, with nothing known.
  {
    Route route = resolved(lab, direct_id);
    ASSERT_EQ(route.hops.size(), 1u);
    EXPECT_EQ(route.host->id, direct_id);
    auto connection = lab.connect(std::move(route));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    // The target itself is not counted: one hop means no jump hosts, nine hops mean eight.
    EXPECT_EQ((*connection)->jump_count(), 0u);
    EXPECT_EQ((*connection)->label(), "target");
    EXPECT_EQ((*connection)->host_id(), direct_id);
    expect_echo(*connection, "direct");
    auto questions = lab.prompter->host_key_questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].address, "127.0.0.1");
    EXPECT_EQ(questions[0].port, servers[0]->port());
    EXPECT_EQ(questions[0].key_type, "ssh-ed25519");
    EXPECT_EQ(questions[0].fingerprint, servers[0]->host_key_fingerprint());
    // Nothing was confirmed for this address yet, so the question has no earlier key to show.
    EXPECT_TRUE(questions[0].known.empty());
  }

  // Through one jump host: only the jump host is new.
  {
    // The target is a different stored host here but has the same address and port as before, so
    // its confirmed key is found and no question is asked for it.
    auto connection = lab.connect(resolved(lab, via_one));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    EXPECT_EQ((*connection)->jump_count(), 1u);
    EXPECT_EQ((*connection)->label(), "target via 1");
    expect_echo(*connection, "one-jump");
    auto questions = lab.prompter->host_key_questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].port, servers[1]->port());
  }

  // Through eight: the seven others are asked, in connection order.
  {
    Route route = resolved(lab, via_eight);
    ASSERT_EQ(route.hops.size(), 9u);
    EXPECT_EQ(route.hops.front().label, "c8");
    auto connection = lab.connect(std::move(route));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    EXPECT_EQ((*connection)->jump_count(), 8u);
    expect_echo(*connection, "eight-jumps");
    auto questions = lab.prompter->host_key_questions();
    // Two from before plus seven for c8 to c2. c1 runs on servers[1], whose key was confirmed as
    // jump1, and the target was confirmed first of all.
    ASSERT_EQ(questions.size(), 9u);
    // Questions 0 and 1 are the earlier ones, so questions[2] belongs to c8 on servers[8] and
    // questions[8] to c2 on servers[2].
    for (int i = 8, q = 2; i >= 2; --i, ++q) {
      EXPECT_EQ(questions[q].port, servers[i]->port());
      EXPECT_EQ(questions[q].fingerprint, servers[i]->host_key_fingerprint());
    }
  }

  // Every key is confirmed now: no more questions.
  auto again = lab.connect(resolved(lab, via_eight));
  ASSERT_TRUE(again.ok()) << message_of(again.error());
  expect_echo(*again, "trusted");
  EXPECT_EQ(lab.prompter->host_key_questions().size(), 9u);
  // One key for each of the nine servers, although the target and servers[1] are each stored under
  // more than one host.
  EXPECT_EQ(lab.known().size(), 9u);
}

TEST(Connect, StoredRsaAndEcdsaKeysSignInAndHostKeyTypesAreNamed) {
  SshLab lab;
  const KeyPairFiles rsa = make_key_pair(lab.dir, "rsa-user", "rsa");
  const KeyPairFiles ecdsa = make_key_pair(lab.dir, "ecdsa-user", "ecdsa");
  SshdOptions rsa_host = lab.server_options();
  // Replaces the lab's list, so each server accepts only the key made for it and a sign-in proves
  // that this type of key was used.
  rsa_host.authorized_keys = {rsa.public_line};
  rsa_host.host_key_type = "rsa";
  SshdOptions ecdsa_host = lab.server_options();
  ecdsa_host.authorized_keys = {ecdsa.public_line};
  ecdsa_host.host_key_type = "ecdsa";
  SshdServer rsa_server(rsa_host);
  SshdServer ecdsa_server(ecdsa_host);

  const std::string rsa_id =
      lab.store_host(lab.key_host_input("rsa", rsa_server.port(), lab.store_key(rsa, "rsa key")));
  const std::string ecdsa_id =
      lab.store_host(lab.key_host_input("ecdsa", ecdsa_server.port(), lab.store_key(ecdsa, "ecdsa key")));
  // The RSA host goes first, which fixes the order of the questions checked below.
  for (const auto& id : {rsa_id, ecdsa_id}) {
    auto connection = lab.connect(resolved(lab, id));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    expect_echo(*connection, "signed");
  }
  auto questions = lab.prompter->host_key_questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].key_type, "ssh-rsa");
  EXPECT_EQ(questions[0].fingerprint, rsa_server.host_key_fingerprint());
  EXPECT_EQ(questions[1].key_type, "ecdsa-sha2-nistp256");
  EXPECT_EQ(questions[1].fingerprint, ecdsa_server.host_key_fingerprint());
}

// libssh keeps its log callback per thread: a route named once reaches the
// connection's own thread.
std::mutex g_log_mutex;
// Guarded by g_log_mutex, since messages can come from several threads. A thread appears once for
// each message it logs.
std::vector<std::thread::id> g_log_threads;

// Has the signature libssh expects of a log callback; only the calling thread matters here, so the
// arguments are ignored.
void record_libssh_message(int, const char*, const char*, void*) {
  std::lock_guard lock(g_log_mutex);
  g_log_threads.push_back(std::this_thread::get_id());
}

TEST(Connect, LibsshMessagesOfTheConnectionThreadTakeTheProgramsRoute) {
  SshLab lab;
  SshdServer server(lab.server_options());
  const std::string id =
      lab.store_host(lab.key_host_input("logged", server.port(), lab.store_key(lab.user_key, "key")));
  // Set before connecting, so that the route is in place when the connection's thread starts.
  set_libssh_log_route(record_libssh_message, SSH_LOG_DEBUG);
  {
    // The inner block releases the connection before the route is taken away.
    auto connection = lab.connect(resolved(lab, id));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
  }
  set_libssh_log_route(nullptr, SSH_LOG_NOLOG);
  std::lock_guard lock(g_log_mutex);
  // One message from another thread is enough; messages logged on the test's own thread don't
  // count.
  EXPECT_TRUE(std::any_of(g_log_threads.begin(), g_log_threads.end(),
                          [](std::thread::id id) { return id != std::this_thread::get_id(); }));
}

// The first key exchange of the list where the server has it (OpenSSH 9.9
// and later; here libssh's own server), and Debian 12's sshd, which lacks
// it, still on curve25519-sha256.
TEST(Connect, TheKeyExchangeIsPostQuantumWhereTheServerOffersItElseCurve25519) {
  SshLab lab;
  {
    LibsshServer only_mlkem("mlkem768x25519-sha256");
    auto connection = lab.connect(route_of({key_hop("quantum", only_mlkem.port(), lab.user_key)}));
    ASSERT_TRUE(connection.ok()) << message_of(connection.error());
    // The server was given only this algorithm, so connecting already needs the client to offer
    // it. The list also shows that exactly one exchange was agreed.
    EXPECT_EQ(only_mlkem.agreed(), std::vector<std::string>{"mlkem768x25519-sha256"});
  }
  // sshd writes the agreed algorithm to its log only at debug level, and the check below reads it
  // there.
  SshdServer sshd(lab.server_options({"LogLevel DEBUG1"}));
  auto connection = lab.connect(route_of({key_hop("debian", sshd.port(), lab.user_key)}));
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());
  EXPECT_NE(sshd.log().find("kex: algorithm: curve25519-sha256 "), std::string::npos) << sshd.log();
}

TEST(Connect, ChangedHostKeyIsAskedWithTheStoredKeysAndDecliningOrAcceptingIsKept) {
  SshLab lab;
  SshdServer server(lab.server_options());
  const Hop target = key_hop("web", server.port(), lab.user_key);
  // Accepts and stores the first key, which the later questions are compared with.
  ASSERT_TRUE(lab.connect(route_of({target})).ok());
  const auto first_known = lab.known();
  ASSERT_EQ(first_known.size(), 1u);

  // The same hop is used again afterwards, so the new key meets the stored one under the same
  // address and port.
  server.restart_with_new_host_key();

  // Declined: the question lists the key confirmed before; nothing changes.
  lab.prompter->set_host_key_answer(ScriptedPrompter::Answer::Decline);
  auto declined = lab.connect(route_of({target}));
  ASSERT_FALSE(declined.ok());
  EXPECT_TRUE(declined.error().is<errors::HostKeyRejected>());
  EXPECT_EQ(message_of(declined.error()), "The host key of 127.0.0.1 was not accepted, so the connection was closed.");
  auto questions = lab.prompter->host_key_questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1].fingerprint, server.host_key_fingerprint());
  EXPECT_EQ(questions[1].known, first_known);
  // Declining neither removes the old key nor saves the new one.
  EXPECT_EQ(lab.known(), first_known);

  // Accepted: the new key is the only confirmed one, and is trusted next time.
  lab.prompter->set_host_key_answer(ScriptedPrompter::Answer::Accept);
  auto accepted = lab.connect(route_of({target}));
  ASSERT_TRUE(accepted.ok()) << message_of(accepted.error());
  auto known = lab.known();
  // Still one entry: the accepted key replaces the old one instead of joining it.
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].fingerprint, server.host_key_fingerprint());
  EXPECT_NE(known[0].fingerprint, first_known[0].fingerprint);
  ASSERT_TRUE(lab.connect(route_of({target})).ok());
  // The first contact, the declined one and the accepted one asked; the last connection did not.
  EXPECT_EQ(lab.prompter->host_key_questions().size(), 3u);
}

TEST(Connect, AUserWhoAnswersAfterTheStepLimitIsNotCutOff) {
  SshLab lab;
  SshdServer server(lab.server_options());
  // The answer takes 2.5 seconds against a step limit of 1 second, so the attempt succeeds only if
  // the time spent on the question is not counted.
  lab.prompter->set_host_key_answer(ScriptedPrompter::Answer::Accept, std::chrono::milliseconds(2500));
  auto connection =
      lab.connect(route_of({key_hop("slow", server.port(), lab.user_key)}), {}, ConnectLimits{std::chrono::seconds(1)});
  ASSERT_TRUE(connection.ok()) << message_of(connection.error());
  expect_echo(*connection, "patient");
}

TEST(Connect, CancellingWhileTheQuestionIsOpenWithdrawsItAndEndsWithCancelled) {
  SshLab lab;
  SshdServer server(lab.server_options());
  lab.prompter->set_host_key_answer(ScriptedPrompter::Answer::Hold);
  CancelToken cancel;
  // connect blocks this thread, so the cancel must come from another one. It waits for the
  // question first, or the attempt could be cancelled before there was anything to withdraw.
  std::thread canceller([&] {
    lab.prompter->wait_for_questions(1);
    cancel.cancel();
  });
  auto result = lab.connect(route_of({key_hop("held", server.port(), lab.user_key)}), cancel);
  // Joined before the first ASSERT: a return with the thread still joinable would end the whole
  // program.
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is<errors::Cancelled>());
  EXPECT_EQ(lab.prompter->withdrawn(), 1);
  EXPECT_TRUE(lab.known().empty());

  // Releasing an attempt with an open question withdraws it too; `done` never runs.
  std::atomic<bool> done_called{false};
  // The attempt runs on while this thread goes ahead, and the returned handle keeps it alive. done
  // may run on another thread, hence the atomic flag.
  auto attempt = start_connect_route(lab.core, route_of({key_hop("held", server.port(), lab.user_key)}), lab.prompter,
                                     lab.passwords, CancelToken(),
                                     [&](Result<std::shared_ptr<Connection>>) { done_called = true; });
  // Two, because the count includes the question of the cancelled attempt above.
  lab.prompter->wait_for_questions(2);
  attempt.reset();
  // Checked without waiting, so the withdrawal must be finished when reset() returns.
  EXPECT_EQ(lab.prompter->withdrawn(), 2);
  EXPECT_FALSE(done_called.load());
}

}  // namespace
}  // namespace zevrol::test
