// Password sign-in over real routes to a real sshd on 127.0.0.1, with a real
// database behind the saved passwords.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "sign_in_rig.hpp"
#include "ssh/agent/agent_proxy.hpp"
#include "ssh/auth/sign_in.hpp"
#include "ssh/connection/core_access.hpp"
#include "store/hosts.hpp"
#include "support/process.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

using test::DirectSession;
using test::message_of;
using test::occurrences;
using test::prompter;
using test::refusal_message;
using test::ScriptedPrompter;
using test::SshdOptions;
using test::SshdServer;

using PasswordSignIn = test::SignInRig;

// Each line goes into the server's configuration as it stands, next to the defaults of
// SshdOptions.
SshdOptions with_lines(std::vector<std::string> lines) {
  SshdOptions options;
  options.extra_lines = std::move(lines);
  return options;
}

// The prompter has an empty script, so the stored password has to be enough by itself.
TEST_F(PasswordSignIn, AStoredPasswordSignsInWithoutAQuestionAndIsNotCached) {
  SshdServer sshd;
  Route route = stored_route(sshd.port(), right());
  auto asker = prompter();
  auto connection = connect(route, asker);
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  EXPECT_TRUE(asker->secrets_requests().empty());
  EXPECT_FALSE(cached(route.hops[0]));  // only typed passwords are kept
}

TEST_F(PasswordSignIn, ATypedPasswordIsCachedAndTheNextConnectionAsksNothing) {
  SshdServer sshd;
  {
    // Asks to save although a quick target cannot; the request below must still say can_save is
    // false.
    auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
    auto connection = connect(quick(sshd.port(), "LocalHost"), asker);
    ASSERT_TRUE(connection.ok()) << message_of(connection);
    auto requests = asker->secrets_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "LocalHost");
    EXPECT_EQ(requests[0].username, user());
    // The plain password method brings no text from the server, so instructions and label are both
    // empty, unlike the keyboard-interactive question, which is labelled by the server's prompt.
    EXPECT_EQ(requests[0].instructions, "");
    ASSERT_EQ(requests[0].fields.size(), 1u);
    EXPECT_EQ(requests[0].fields[0].label, "");
    EXPECT_FALSE(requests[0].fields[0].echo);
    EXPECT_FALSE(requests[0].can_save);  // a quick target has no host to save it with
    EXPECT_FALSE(requests[0].retry);
  }
  // The same address in another case shares the cache entry.
  Route again = quick(sshd.port(), "localhost");
  EXPECT_EQ(cached(again.hops[0]), right());
  auto asker = prompter();
  auto connection = connect(again, asker);
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  EXPECT_TRUE(asker->secrets_requests().empty());
}

// Four refusals end the sign-in, whoever supplied the passwords. With a wrong stored password that
// is one silent try and three questions, all marked retry; without one it is four questions, and
// only the first is not a retry.
TEST_F(PasswordSignIn, RefusedPasswordsAreAskedAgainWithRetryUntilTheFourthRefusal) {
  SshdServer sshd;
  struct Case {
    std::optional<std::string> stored;
    std::vector<bool> retry_flags;  // of the questions, in order
  };
  const Case cases[] = {
      {"wrong stored", {true, true, true}},
      {std::nullopt, {false, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? "with a stored password" : "without one");
    Route route = stored_route(sshd.port(), c.stored);
    // Four answers serve both cases. With a stored password the last one must stay unused, which
    // the count of requests below shows.
    auto asker = prompter({ScriptedPrompter::answer({"wrong 1"}), ScriptedPrompter::answer({"wrong 2"}),
                           ScriptedPrompter::answer({"wrong 3"}), ScriptedPrompter::answer({"wrong 4"})});
    auto connection = connect(route, asker);
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(error_message(connection.error()), refusal_message("box", user(), kPasswordNotAcceptedHint));
    EXPECT_EQ(error_code(connection.error()), "auth_failed");
    auto requests = asker->secrets_requests();
    ASSERT_EQ(requests.size(), c.retry_flags.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].retry, c.retry_flags[i]) << i;
      EXPECT_TRUE(requests[i].can_save) << i;
    }
    // A typed password that was refused must not stay behind, or the next connection would send it
    // again.
    EXPECT_FALSE(cached(route.hops[0]));
  }
}

TEST_F(PasswordSignIn, ACachedPasswordGoesFirstAndLeavesTheCacheWhenRefused) {
  SshdServer sshd;
  // The stored password is right, yet the cached one goes first and the
  // stored one is not sent at all.
  Route route = stored_route(sshd.port(), right());
  cache_->put(hop_password_key(route.hops[0]), SecretString("stale"));
  auto asker = prompter({ScriptedPrompter::answer({right()})});
  auto connection = connect(route, asker);
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  auto requests = asker->secrets_requests();
  // One question shows that the sign-in did not fall back to the stored password after the
  // refusal: that one is right and would have signed in with no question at all.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].retry);
  EXPECT_EQ(cached(route.hops[0]), right());
  // sshd logs an attempt once it has answered it: this one was followed by another.
  EXPECT_EQ(occurrences(sshd.log(), "Failed password for " + user()), 1u);
}

TEST_F(PasswordSignIn, AServerWithoutPasswordMethodsIsRefusedWithoutAQuestion) {
  SshdServer sshd(with_lines({"AuthenticationMethods publickey"}));
  Route route = stored_route(sshd.port(), right());
  auto asker = prompter({ScriptedPrompter::answer({right()})});
  auto connection = connect(route, asker);
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(error_message(connection.error()),
            refusal_message("box", user(),
                            "It does not take passwords, only: publickey. Choose a key as the "
                            "sign-in method."));
  EXPECT_TRUE(asker->secrets_requests().empty());

  // Several methods are listed in the server's terms, joined by commas.
  DirectSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  CoreHostPasswords saver(*core_);
  // Calls the sign-in directly with a made-up list of methods, so the wording for several methods
  // can be tested without a server that offers them. The session is the driver, and the saver
  // gives access to the host's stored password.
  SignInContext context{session, &saver, route.hops[0], asker, *cache_, cancel_};
  auto result = password_sign_in(context, SecretString(right()), {"publickey", "hostbased"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(error_message(result.error()),
            refusal_message("box", user(),
                            "It does not take passwords, only: publickey, hostbased. Choose a key "
                            "as the sign-in method."));
  // Covers both halves of the test: the refusal comes from the list of methods, before any
  // password is sent.
  EXPECT_EQ(occurrences(sshd.log(), "Failed password"), 0u);
}

TEST_F(PasswordSignIn, TheSaveChoiceSealsThePasswordOnlyForAStoredHostThatAsked) {
  SshdServer sshd;
  Route stored = stored_route(sshd.port());
  const std::string id = *stored.hops[0].host_id;
  struct Case {
    const char* what;
    Route route;
    bool save;
    bool can_save;
    bool saved;
  };
  // The order matters. The last two cases use the same host, so the one that must leave nothing
  // saved has to run before the one that saves.
  const Case cases[] = {
      {"quick target asking to save", quick(sshd.port()), true, false, false},
      {"stored host not asking", stored, false, true, false},
      {"stored host asking", stored, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The quick target and the stored host have the same user, address and port, hence the same
    // cache key. Without this the password typed in one case would sign in the next one, and no
    // question would be asked.
    forget_password(*cache_, c.route.hops[0]);
    auto asker = prompter({ScriptedPrompter::answer({right()}, c.save)});
    auto connection = connect(c.route, asker);
    ASSERT_TRUE(connection.ok()) << message_of(connection);
    ASSERT_EQ(asker->secrets_requests().size(), 1u);
    EXPECT_EQ(asker->secrets_requests()[0].can_save, c.can_save);
    EXPECT_EQ(cached(c.route.hops[0]), right());
    EXPECT_EQ(saved(id), c.saved ? std::optional<std::string>(right()) : std::nullopt);
  }

  // Sealed: the column does not hold the password's bytes.
  StoreGuard guard = core_->lock_store();
  auto column = read_host_column(guard, HostSealedColumn::Password, id);
  ASSERT_TRUE(column.ok() && *column);
  std::string raw((*column)->begin(), (*column)->end());
  // Looks for the password as a run of bytes anywhere in the column, so it would also be found
  // inside a longer value.
  EXPECT_EQ(raw.find(right()), std::string::npos);
}

TEST_F(PasswordSignIn, AFailedSaveIsLoggedAndTheSignInStaysAccepted) {
  SshdServer sshd;
  Route route = stored_route(sshd.port());
  // Locked only after stored_route, which hands the vault to create_host. From here on sealing a
  // password fails.
  lock_vault(core_->vault());

  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  capture->set_pattern("%l %v");
  // Keeps lines below warning out of the stream, as the text is compared as a whole further down.
  capture->set_level(spdlog::level::warn);
  spdlog::set_default_logger(capture);
  auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
  auto connection = connect(route, asker);
  // The old logger comes back before the first check that can leave the test, so the default
  // logger never outlives the stream it writes to.
  spdlog::set_default_logger(previous);

  ASSERT_TRUE(connection.ok()) << message_of(connection);
  EXPECT_EQ(log.str(),
            "warning the password could not be saved: Zevrol is locked. Unlock it with your master "
            "password first.\n");
  EXPECT_EQ(cached(route.hops[0]), right());
}

TEST_F(PasswordSignIn, ADismissedOrCancelledQuestionGivesCancelledAndCachesNothing) {
  SshdServer sshd;
  // The wrong stored password is refused first, so each block below reaches exactly one question.
  Route route = stored_route(sshd.port(), "wrong");
  const Hop& hop = route.hops[0];
  {
    SCOPED_TRACE("dismissed by the user");
    auto asker = prompter({ScriptedPrompter::dismiss()});
    auto connection = connect(route, asker);
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(error_message(connection.error()), "Cancelled.");
    EXPECT_EQ(asker->secrets_requests().size(), 1u);
    EXPECT_FALSE(cached(hop));
  }
  {
    SCOPED_TRACE("the attempt is cancelled while the question is open");
    auto asker = prompter({ScriptedPrompter::hold()});
    std::thread canceller;
    // The connect call below blocks this thread while the question is open, so the cancel has to
    // come from another one. It starts from on_hold, which makes sure the question is open by
    // then.
    asker->on_hold = [&] { canceller = std::thread([this] { cancel_.cancel(); }); };
    auto connection = connect(route, asker);
    // If the question was never held, no thread was started, and joining an empty std::thread
    // would throw.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(connection.ok());
    // This block has to come last: cancel_ is the one token of the fixture, and nothing here
    // resets it.
    EXPECT_TRUE(connection.error().is<errors::Cancelled>()) << message_of(connection);
    EXPECT_EQ(asker->secrets_requests().size(), 1u);
    EXPECT_EQ(asker->withdrawn(), 1);
    // An answer that comes after the question was withdrawn goes nowhere.
    SecretAnswer late;
    // The right password, so a reply that was still listened to could sign in and fill the cache.
    late.answers.emplace_back(right());
    asker->held_reply(std::optional<SecretAnswer>(std::move(late)));
    EXPECT_FALSE(cached(hop));
  }
}

TEST_F(PasswordSignIn, APrompterErrorComesBackUnchanged) {
  SshdServer sshd;
  auto asker = prompter({ScriptedPrompter::fail()});
  auto connection = connect(stored_route(sshd.port()), asker);
  ASSERT_FALSE(connection.ok());
  // The prompter's own error is expected word for word, without the "refused the sign-in" text
  // around it.
  EXPECT_EQ(error_message(connection.error()), "the prompt broke");
}

TEST_F(PasswordSignIn, AServerThatHangsUpAfterTooManyFailuresEndsTheSignIn) {
  // The stored "wrong 1" is the first failure and the typed "wrong 2" the second, at which sshd
  // closes the connection. The right password in the script is never asked for.
  SshdServer sshd(with_lines({"MaxAuthTries 2"}));
  auto asker = prompter({ScriptedPrompter::answer({"wrong 2"}), ScriptedPrompter::answer({right()})});
  auto connection = connect(stored_route(sshd.port(), "wrong 1"), asker);
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(error_message(connection.error()), refusal_message("box", user(), kClosedDuringSignInHint));
  EXPECT_EQ(asker->secrets_requests().size(), 1u);  // not the third attempt
}

// The server wants the key first and the password second. The test does the key half itself
// through libssh, then hands the half-signed-in session to password_sign_in.
TEST_F(PasswordSignIn, APasswordAfterAKeyCompletesAPartialSuccess) {
  test::TempDir keys;
  auto key = test::make_key_pair(keys.path(), "user-key");
  SshdOptions options = with_lines({"AuthenticationMethods publickey,password"});
  options.authorized_keys = {key.public_line};
  SshdServer sshd(options);
  Route route = stored_route(sshd.port(), right());
  DirectSession session(sshd.port());
  ASSERT_TRUE(session.ok());

  ssh_key private_key = nullptr;
  ASSERT_EQ(ssh_pki_import_privkey_file(key.private_path.c_str(), nullptr, nullptr, nullptr, &private_key), SSH_OK);
  int rc = SSH_AUTH_AGAIN;
  // On a session that does not block, libssh returns SSH_AUTH_AGAIN until the server has answered,
  // and the same call must then be repeated. The step stores each result in rc, so the last one
  // can be checked after the drive.
  ASSERT_TRUE(session
                  .drive([&] {
                    rc = ssh_userauth_publickey(session.session(), user().c_str(), private_key);
                    return rc != SSH_AUTH_AGAIN;
                  })
                  .ok());
  // Freed before rc is checked, so a failed check there does not leak the key.
  ssh_key_free(private_key);
  ASSERT_EQ(rc, SSH_AUTH_PARTIAL);
  // After a partial success the server lists only what is still needed, so publickey must be gone
  // from the list.
  auto methods = auth_method_names(ssh_userauth_list(session.session(), nullptr));
  ASSERT_EQ(methods, std::vector<std::string>{"password"});

  auto asker = prompter();
  CoreHostPasswords saver(*core_);
  SignInContext context{session, &saver, route.hops[0], asker, *cache_, cancel_};
  auto result = password_sign_in(context, SecretString(right()), methods);
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_TRUE(is_accepted(*result));
  EXPECT_TRUE(asker->secrets_requests().empty());
}

// The reverse order: the password is accepted but is not enough. It was proved right all the same,
// so it must be cached and saved even though the connection fails.
TEST_F(PasswordSignIn, ATypedPasswordAcceptedInPartIsKeptBeforeTheFurtherProof) {
  SshdServer sshd(with_lines({"AuthenticationMethods password,publickey"}));
  Route route = stored_route(sshd.port());
  auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
  auto connection = connect(route, asker);
  // The server then wants a key, which a password host does not have.
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(error_message(connection.error()), refusal_message("box", user(), kFurtherProofHint));
  EXPECT_EQ(cached(route.hops[0]), right());
  EXPECT_EQ(saved(*route.hops[0].host_id), right());
}

TEST_F(PasswordSignIn, AQuickTargetWhoseAgentGotNoAnswerGoesOnToThePassword) {
  test::TempDir dir;
  // The agent asks its user to confirm each use of a key added with -c;
  // this "user" always says no, so no key is ever offered to the server.
  const auto askpass = dir / "askpass";
  // The stream is a temporary and closes at the end of this statement, so the script is complete
  // before anything runs it.
  std::ofstream(askpass) << "#!/bin/sh\nexit 1\n";
  ::chmod(askpass.c_str(), 0755);
  const std::string socket = (dir / "agent.sock").string();
  test::ProcessOptions options;
  // These go to the agent and not to ssh-add, because it is the agent that runs askpass when a key
  // is used. The "force" value makes it use askpass without looking for a terminal.
  options.env = {{"SSH_ASKPASS", askpass.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}};
  auto started = test::run_process({"ssh-agent", "-s", "-a", socket}, options);
  ASSERT_TRUE(started.ok()) << started.err;
  const auto pid_at = started.out.find("SSH_AGENT_PID=");
  ASSERT_NE(pid_at, std::string::npos);
  // The agent puts itself in the background, so its pid is known only from the shell commands it
  // prints. The 14 skips "SSH_AGENT_PID=", and stoi stops at the semicolon: "SSH_AGENT_PID=4242;"
  // gives 4242.
  const pid_t agent_pid = std::stoi(started.out.substr(pid_at + 14));
  // Stops the agent on every way out, failed checks included. It is declared after dir and so
  // destroyed first, which ends the agent before its folder goes.
  struct StopAgent {
    pid_t pid;
    ~StopAgent() { ::kill(pid, SIGTERM); }
  } stop_agent{agent_pid};
  auto key = test::make_key_pair(dir.path(), "guarded");
  test::ProcessOptions add_options;
  add_options.env = {{"SSH_AUTH_SOCK", socket}};
  ASSERT_TRUE(test::run_process({"ssh-add", "-q", "-c", key.private_path.string()}, add_options).ok());
  // Undoes the unsetenv of the fixture's constructor, and must come before the connection that
  // looks for an agent.
  setenv("SSH_AUTH_SOCK", socket.c_str(), 1);

  SshdOptions server;
  // The server would accept this key, so the single question at the end shows that the agent never
  // signed with it.
  server.authorized_keys = {key.public_line};
  SshdServer sshd(server);
  auto asker = prompter({ScriptedPrompter::answer({right()})});
  auto connection = connect(quick(sshd.port()), asker);
  // Removed before the next check can leave the test, so the socket's name does not linger in the
  // environment of the process.
  unsetenv("SSH_AUTH_SOCK");
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  EXPECT_EQ(asker->secrets_requests().size(), 1u);
}

}  // namespace
}  // namespace zevrol
