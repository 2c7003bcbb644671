// Password sign-in against a real sshd on 127.0.0.1 and a real database.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <poll.h>

#include <sstream>
#include <thread>

#include "sign_in_rig.hpp"

namespace zevrol {
namespace {

using test::message_of;
using test::prompter;
using test::ScriptedPrompter;
using test::SshdProcess;
using test::TempDir;
using test::TestSession;

using PasswordSignIn = test::SignInRig;

// These tests run password_sign_in against a real sshd started for each test and check it from
// several sides: the result, the questions the scripted prompter received, the password cache, the
// saved column and the sshd log. The order is the same throughout: sshd first, then a TestSession,
// whose refused "none" request supplies the method list, then a hop and a prompter, joined by
// context(). Cache, store and cancel state belong to the fixture, so within one test they carry
// over from one sign-in to the next.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string refusal_message(const std::string& host, const std::string& user,
                            std::string_view hint) {
  // The hint is a string_view and is made a string first so that + can join it.
  return host + " refused the sign-in for \"" + user + "\". " + std::string(hint);
}

TEST_F(PasswordSignIn, AStoredPasswordSignsInWithoutAQuestionAndIsNotCached) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());
  // An empty script: this sign-in must get by without a reply, and the request list below proves
  // that none was wanted.
  auto asker = prompter();

  auto result = password_sign_in(session.methods(), SecretString(right()),
                                 context(session, hop, asker));
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_TRUE(is_accepted(*result));
  EXPECT_TRUE(asker->requests().empty());
  EXPECT_FALSE(cached(hop));  // only typed passwords are kept
}

TEST_F(PasswordSignIn, ATypedPasswordIsCachedAndTheNextSignInAsksNothing) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  // The same address in another case shares the cache entry.
  Hop first = quick_hop(sshd.port(), "LocalHost");
  Hop again = quick_hop(sshd.port(), "localhost");
  {
    TestSession session(sshd.port());
    ASSERT_TRUE(session.ok());
    // Saving is asked for although a quick target cannot save, so can_save below must come from
    // the hop and not from the answer.
    auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
    auto result = password_sign_in(session.methods(), std::nullopt, context(session, first, asker));
    ASSERT_TRUE(result.ok()) << message_of(result);
    EXPECT_TRUE(is_accepted(*result));
    auto requests = asker->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "LocalHost");
    EXPECT_EQ(requests[0].username, user());
    EXPECT_EQ(requests[0].instructions, "");
    ASSERT_EQ(requests[0].fields.size(), 1u);
    EXPECT_EQ(requests[0].fields[0].label, "");
    EXPECT_FALSE(requests[0].fields[0].echo);
    EXPECT_FALSE(requests[0].can_save);  // a quick target has no host to save it with
    EXPECT_FALSE(requests[0].retry);
    EXPECT_EQ(cached(first), right());
  }
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  // A new session with no stored password and no scripted reply leaves the cache as the one source
  // of a password.
  auto asker = prompter();
  auto result = password_sign_in(session.methods(), std::nullopt, context(session, again, asker));
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_TRUE(is_accepted(*result));
  EXPECT_TRUE(asker->requests().empty());
}

TEST_F(PasswordSignIn, RefusedPasswordsAreAskedAgainWithRetryUntilTheFourthRefusal) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  Hop hop = stored_hop(sshd.port());
  struct Case {
    std::optional<std::string> stored;
    std::vector<bool> retry_flags;  // of the questions, in order
  };
  // Four refusals end both cases. With a stored password that is one stored and three typed, and
  // even the first question is a retry. Without one all four are typed, and only the first
  // question is not a retry.
  const Case cases[] = {
      {"wrong stored", {true, true, true}},
      {std::nullopt, {false, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? "with a stored password" : "without one");
    TestSession session(sshd.port());
    ASSERT_TRUE(session.ok());
    // Both cases get the same four replies; the one with a stored password leaves "wrong 4"
    // unused.
    auto asker = prompter({ScriptedPrompter::answer({"wrong 1"}), ScriptedPrompter::answer({"wrong 2"}),
                           ScriptedPrompter::answer({"wrong 3"}), ScriptedPrompter::answer({"wrong 4"})});
    std::optional<SecretString> stored;
    if (c.stored) stored.emplace(*c.stored);
    auto result = password_sign_in(session.methods(), std::move(stored), context(session, hop, asker));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_message(result.error()), refusal_message("box", user(), kPasswordNotAcceptedHint));
    EXPECT_EQ(error_code(result.error()), "auth_failed");
    auto requests = asker->requests();
    // The sizes must match before the loop uses one index for both lists.
    ASSERT_EQ(requests.size(), c.retry_flags.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].retry, c.retry_flags[i]) << i;
      EXPECT_TRUE(requests[i].can_save) << i;
    }
    // Typed passwords are cached only when they prove right, so four wrong ones leave nothing
    // behind.
    EXPECT_FALSE(cached(hop));
  }
  // Both cases share this sshd and its log: 2 cases with 4 refused passwords each make 8.
  EXPECT_EQ(occurrences(sshd.log(), "Failed password for " + user()), 8u);
}

TEST_F(PasswordSignIn, ACachedPasswordGoesFirstAndLeavesTheCacheWhenRefused) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());
  // Stored under the key made from this hop, as a password typed in an earlier sign-in would be.
  cache_.put(hop_password_key(hop), SecretString("stale"));
  auto asker = prompter({ScriptedPrompter::answer({right()})});

  // The stored password is right, yet the cached one goes first and the
  // stored one is not sent at all.
  auto result = password_sign_in(session.methods(), SecretString(right()),
                                 context(session, hop, asker));
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_TRUE(is_accepted(*result));
  auto requests = asker->requests();
  // Had the stored password been sent, it would have signed in with no question; one question
  // shows that it was passed over.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].retry);
  // The typed password has taken the place of the stale one.
  EXPECT_EQ(cached(hop), right());
  EXPECT_EQ(occurrences(sshd.log(), "Failed password for " + user()), 1u);
  EXPECT_EQ(saved(*hop.host_id), std::nullopt);  // not asked to save
}

TEST_F(PasswordSignIn, AServerWithoutPasswordMethodsIsRefusedWithoutAQuestion) {
  TempDir dir;
  // With publickey as the only accepted route, sshd names no password method when it refuses
  // "none"; the check of methods() below confirms it before the cases rely on it.
  SshdProcess sshd(dir.path(), {"AuthenticationMethods publickey"});
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  ASSERT_EQ(session.methods(), std::vector<std::string>{"publickey"});
  Hop hop = stored_hop(sshd.port());
  struct Case {
    std::vector<std::string> methods;
    std::string listed;
  };
  // The second list is made up, to show that the message takes its names from the caller's list
  // and joins several with a comma and a blank.
  const Case cases[] = {
      {session.methods(), "publickey"},
      {{"publickey", "hostbased"}, "publickey, hostbased"},
  };
  for (const auto& c : cases) {
    // A right answer stands ready, so a question asked by mistake would be recorded instead of
    // failing for want of a reply.
    auto asker = prompter({ScriptedPrompter::answer({right()})});
    auto result = password_sign_in(c.methods, SecretString(right()), context(session, hop, asker));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_message(result.error()),
              refusal_message("box", user(),
                              "It does not take passwords, only: " + c.listed +
                                  ". Choose a key as the sign-in method."));
    EXPECT_TRUE(asker->requests().empty());
  }
  EXPECT_EQ(occurrences(sshd.log(), "Failed password"), 0u);
}

TEST_F(PasswordSignIn, TheSaveChoiceSealsThePasswordOnlyForAStoredHostThatAsked) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  Hop hop = stored_hop(sshd.port());
  Hop quick = quick_hop(sshd.port());
  // With equal labels, only the missing stored host can explain why this hop may not save.
  quick.label = "box";  // the same host, reached as a quick target

  struct Case {
    const char* what;
    const Hop* hop;
    bool save;
    bool can_save;
    bool saved;
  };
  // The saving case has to be last: the cases share one stored host, and a password saved earlier
  // would still be there when the others expect none.
  const Case cases[] = {
      {"quick target asking to save", &quick, true, false, false},
      {"stored host not asking", &hop, false, true, false},
      {"stored host asking", &hop, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A password cached by an earlier case could otherwise sign in without the question this case
    // counts.
    forget_password(cache_, *c.hop);
    TestSession session(sshd.port());
    ASSERT_TRUE(session.ok());
    auto asker = prompter({ScriptedPrompter::answer({right()}, c.save)});
    auto result = password_sign_in(session.methods(), std::nullopt, context(session, *c.hop, asker));
    ASSERT_TRUE(result.ok()) << message_of(result);
    ASSERT_EQ(asker->requests().size(), 1u);
    EXPECT_EQ(asker->requests()[0].can_save, c.can_save);
    EXPECT_EQ(cached(*c.hop), right());
    // The stored host's column is read even for the quick target, so a save that landed on the
    // host of the same name would show.
    EXPECT_EQ(saved(*hop.host_id), c.saved ? std::optional<std::string>(right()) : std::nullopt);
  }

  // Sealed: the column does not hold the password's bytes.
  auto guard = core_->lock_store();
  auto column = read_host_column(*guard, HostSealedColumn::Password, *hop.host_id);
  // Both the read and the value must be there before the double dereference. The last case saved a
  // password, so an empty column here is a failure.
  ASSERT_TRUE(column.ok() && *column);
  std::string raw((*column)->begin(), (*column)->end());
  EXPECT_EQ(raw.find(right()), std::string::npos);
}

TEST_F(PasswordSignIn, AFailedSaveIsLoggedAndTheSignInStaysAccepted) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());
  // A locked vault cannot seal the password, so the save fails while the sign-in itself goes on.
  lock_vault(core_->vault());

  std::ostringstream log;
  // The default logger is shared by the whole process, so it is kept here to be put back.
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // Level and message only; a time stamp would make the exact comparison below impossible.
  capture->set_pattern("%l %v");
  spdlog::set_default_logger(capture);
  auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
  auto result = password_sign_in(session.methods(), std::nullopt, context(session, hop, asker));
  // Put back before the first ASSERT, which leaves the test on failure and would keep a logger
  // writing to the destroyed stream.
  spdlog::set_default_logger(previous);

  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_TRUE(is_accepted(*result));
  EXPECT_EQ(log.str(),
            "warning the password could not be saved: Zevrol is locked. Unlock it with your master "
            "password first.\n");
  EXPECT_EQ(log.str().find(right()), std::string::npos);
  // The failed save does not stop the typed password from being cached.
  EXPECT_EQ(cached(hop), right());
}

TEST_F(PasswordSignIn, ADismissedOrCancelledQuestionGivesCancelledAndCachesNothing) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  Hop hop = stored_hop(sshd.port());
  {
    SCOPED_TRACE("dismissed by the user");
    TestSession session(sshd.port());
    ASSERT_TRUE(session.ok());
    auto asker = prompter({ScriptedPrompter::dismiss()});
    auto result = password_sign_in(session.methods(), std::nullopt, context(session, hop, asker));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_message(result.error()), "Cancelled.");
    EXPECT_EQ(asker->requests().size(), 1u);
    EXPECT_FALSE(cached(hop));
  }
  {
    // This part comes second because cancel_ stays cancelled, and the dismissed question above
    // needs a live attempt.
    SCOPED_TRACE("the attempt is cancelled while the question is open");
    TestSession session(sshd.port());
    ASSERT_TRUE(session.ok());
    // The question is never answered, so only the cancel can end the wait.
    auto asker = prompter({ScriptedPrompter::hold()});
    std::thread canceller;
    // on_hold runs on the asking thread once the question is open, so the cancel cannot come too
    // early, and the extra thread lets it arrive from outside the sign-in.
    asker->on_hold = [&] { canceller = std::thread([&] { cancel_.cancel(); }); };
    // The wrong stored password is refused first, which leads to the question that is held.
    auto result = password_sign_in(session.methods(), SecretString("wrong"),
                                   context(session, hop, asker));
    // The thread uses the fixture and a local variable by reference, so it must end before this
    // block does.
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<errors::Cancelled>());
    EXPECT_EQ(asker->withdrawn(), 1);
    EXPECT_FALSE(cached(hop));
    // An answer that comes after the question was withdrawn goes nowhere.
    SecretAnswer late;
    late.answers.emplace_back(right());
    // The reply runs after password_sign_in has returned, so whatever it touches must outlive that
    // call. The right password is used because a wrongly accepted late answer would then show up
    // in the cache.
    asker->held_reply(std::optional<SecretAnswer>(std::move(late)));
    EXPECT_FALSE(cached(hop));

    // Once cancelled, nothing more is asked.
    auto second = prompter({ScriptedPrompter::answer({right()})});
    // Calls the asking step directly, without a server exchange before it; the ready answer must
    // stay unused.
    auto again = prompt_or_cancel(password_request(context(session, hop, second), false),
                                  context(session, hop, second));
    EXPECT_TRUE(!again.ok() && again.error().is<errors::Cancelled>());
    EXPECT_TRUE(second->requests().empty());
  }
}

TEST_F(PasswordSignIn, APrompterErrorComesBackUnchanged) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());
  // An error of the prompter itself, unlike a dismissed question, is not turned into "Cancelled.".
  auto asker = prompter({ScriptedPrompter::fail()});
  auto result = password_sign_in(session.methods(), std::nullopt, context(session, hop, asker));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(error_message(result.error()), "the prompt broke");
}

TEST_F(PasswordSignIn, AServerThatHangsUpAfterTooManyFailuresEndsTheSignIn) {
  TempDir dir;
  // sshd answers the first refusal and hangs up at the second: "wrong 1" is the stored password
  // and "wrong 2" the typed one, so the right answer behind them is never asked for.
  SshdProcess sshd(dir.path(), {"MaxAuthTries 2"});
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());
  auto asker = prompter({ScriptedPrompter::answer({"wrong 2"}), ScriptedPrompter::answer({right()})});
  auto result = password_sign_in(session.methods(), SecretString("wrong 1"),
                                 context(session, hop, asker));
  ASSERT_FALSE(result.ok());
  // The hint names the closed connection, not the unaccepted password, since the server ended the
  // attempts before the usual fourth refusal.
  EXPECT_EQ(error_message(result.error()), refusal_message("box", user(), kConnectionClosedHint));
  EXPECT_EQ(asker->requests().size(), 1u);  // not the third attempt
}

// Signs in with a key file, the way a key host does, up to the server's answer.
int key_sign_in(const TestSession& session, const std::filesystem::path& key_file,
                const std::string& user) {
  ssh_key key = nullptr;
  // No passphrase and no callback are given, so this opens only unencrypted keys such as those
  // from make_key. On failure no key was made and there is nothing to free.
  if (ssh_pki_import_privkey_file(key_file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    return SSH_AUTH_ERROR;
  }
  int rc = ssh_userauth_publickey(session.get(), user.c_str(), key);
  // The session is non-blocking, so SSH_AUTH_AGAIN means the exchange is unfinished and the same
  // call must be repeated. The second condition ends the loop when the server has hung up.
  while (rc == SSH_AUTH_AGAIN && !session_has_ended(session.get())) {
    // Waits for data from the server instead of spinning, at most 100 ms a round, so the end of
    // the session is checked again even when nothing arrives.
    pollfd p{ssh_get_fd(session.get()), POLLIN, 0};
    ::poll(&p, 1, 100);
    rc = ssh_userauth_publickey(session.get(), user.c_str(), key);
  }
  // Freed only after the loop, because each repeated call still uses the key.
  ssh_key_free(key);
  return rc;
}

TEST_F(PasswordSignIn, APasswordAfterAKeyCompletesAPartialSuccess) {
  TempDir dir;
  // The comma asks for both methods in this order, so the key alone gives a partial success.
  SshdProcess sshd(dir.path(), {"AuthenticationMethods publickey,password"});
  auto key = test::make_key(dir / "user_key");
  sshd.authorize(dir / "user_key.pub");
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());

  ASSERT_EQ(key_sign_in(session, key, user()), SSH_AUTH_PARTIAL);
  // The list in session.methods() dates from the "none" refusal. After the key the server names
  // what is still missing, and that newer list is the one to pass on.
  auto methods = auth_method_names(ssh_userauth_list(session.get(), nullptr));
  ASSERT_EQ(methods, std::vector<std::string>{"password"});
  auto asker = prompter();
  auto result = password_sign_in(methods, SecretString(right()), context(session, hop, asker));
  ASSERT_TRUE(result.ok()) << message_of(result);
  EXPECT_TRUE(is_accepted(*result));
  EXPECT_TRUE(asker->requests().empty());
}

TEST_F(PasswordSignIn, APasswordAcceptedInPartIsHandedBackAndCached) {
  TempDir dir;
  // The reverse order: here the password is the first step and a key must follow.
  SshdProcess sshd(dir.path(), {"AuthenticationMethods password,publickey"});
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  Hop hop = stored_hop(sshd.port());
  auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
  auto result = password_sign_in(session.methods(), std::nullopt, context(session, hop, asker));
  ASSERT_TRUE(result.ok()) << message_of(result);
  // The call succeeds although the sign-in is not complete; the refusal inside the result tells
  // the caller what to do next. It is null when the server accepted fully, hence the ASSERT before
  // it is used.
  const auto* refused = refusal(*result);
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->partial_success);
  EXPECT_EQ(refused->methods, std::vector<std::string>{"publickey"});
  // A partial success proves the password right, so it is cached and saved just as after a full
  // sign-in.
  EXPECT_EQ(cached(hop), right());
  EXPECT_EQ(saved(*hop.host_id), right());
}

}  // namespace
}  // namespace zevrol
