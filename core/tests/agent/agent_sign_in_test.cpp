// Agent sign-in against a real ssh-agent and a real sshd on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "agent_test_peers.hpp"
#include "ssh/agent/agent_sign_in.hpp"
#include "support/temp_dir.hpp"

// libssh 0.10 drops the previous identity list's buffer each time it asks
// an agent for its keys (one small block per key offered after the first).
// The leaking function is internal to libssh, so the suppression names its
// public caller; libssh has no frame pointers, so only the slow unwinder
// sees that caller.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:ssh_userauth_agent\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace zevrol {
namespace {

namespace fs = std::filesystem;
using test::AgentProcess;
using test::fingerprint_of;
using test::make_key;
using test::ScopedEnv;
using test::SshdProcess;
using test::TempDir;
using test::TestSession;

// The RSA-hash choice of the sign-in context: records what it was asked.
struct HashProbe {
  std::vector<std::string> asked;
  std::optional<CoreError> fail_rsa;

  auto function() {
    return [this](std::string_view algorithm) -> Result<std::optional<std::string>> {
      asked.emplace_back(algorithm);
      if (algorithm != "ssh-rsa") return std::optional<std::string>();
      if (fail_rsa) return *fail_rsa;
      return std::optional<std::string>("rsa-sha2-512");
    };
  }
};

AgentSignInContext context_for(const TestSession& session, HashProbe& probe) {
  AgentSignInContext ctx;
  ctx.session = session.get();
  ctx.label = "test-host";
  ctx.username = test::agent_test_user();
  ctx.rsa_hash = probe.function();
  return ctx;
}

// Where `needle` first appears in the sshd log, or npos.
std::size_t logged_at(const SshdProcess& sshd, const std::string& needle) {
  return sshd.log().find(needle);
}

TEST(AgentSignIn, TriesTheKeysInOrderAndStopsAtTheAcceptedOne) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  AgentProcess agent(dir.path());
  auto unknown = make_key(dir / "unknown", "ed25519", "unknown");
  auto right = make_key(dir / "right", "ed25519", "right");
  auto spare = make_key(dir / "spare", "ed25519", "spare");
  sshd.authorize(dir / "right.pub");
  sshd.authorize(dir / "spare.pub");
  ASSERT_TRUE(agent.add(unknown) && agent.add(right) && agent.add(spare));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());

  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  HashProbe probe;
  auto result = agent_sign_in(context_for(session, probe));
  ASSERT_TRUE(result.ok()) << debug_string(result.error());
  EXPECT_TRUE(result->accepted);
  // Two identities were offered, the third never was.
  EXPECT_EQ(probe.asked, (std::vector<std::string>{"ssh-ed25519", "ssh-ed25519"}));
  auto refused_at = logged_at(sshd, fingerprint_of(dir / "unknown.pub"));
  auto accepted_at = logged_at(sshd, "Accepted publickey for " + test::agent_test_user());
  ASSERT_NE(refused_at, std::string::npos) << sshd.log();
  ASSERT_NE(accepted_at, std::string::npos) << sshd.log();
  EXPECT_LT(refused_at, accepted_at);
  EXPECT_NE(sshd.log().find(fingerprint_of(dir / "right.pub"), accepted_at), std::string::npos);
  EXPECT_EQ(logged_at(sshd, fingerprint_of(dir / "spare.pub")), std::string::npos);
}

TEST(AgentSignIn, NoAgentOrAnEmptyOneFailsBeforeTheServerIsAsked) {
  TempDir dir;
  AgentProcess empty(dir.path());
  struct Case {
    const char* sock;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "SSH agent: none is running. Start ssh-agent and add your key with ssh-add."},
      {"/nonexistent/agent.sock",
       "SSH agent: none is running. Start ssh-agent and add your key with ssh-add."},
      {empty.socket().c_str(), "SSH agent: it holds no keys. Add one with ssh-add, then try again."},
  };
  for (const auto& c : cases) {
    ScopedEnv env("SSH_AUTH_SOCK", c.sock);
    AgentSignInContext ctx;  // no session: nothing may reach one
    ctx.label = "test-host";
    ctx.username = "someone";
    auto result = agent_sign_in(ctx);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is<errors::Agent>());
    EXPECT_EQ(error_message(result.error()), c.message);
  }
}

TEST(AgentSignIn, AKeyTheAgentWillNotSignWithIsSkipped) {
  TempDir dir;
  // The agent asks its user to confirm each use of a key added with -c;
  // this "user" always says no.
  fs::path askpass = dir / "askpass";
  std::ofstream(askpass) << "#!/bin/sh\nexit 1\n";
  ::chmod(askpass.c_str(), 0755);
  SshdProcess sshd(dir.path());
  AgentProcess agent(dir.path(), {"SSH_ASKPASS=" + askpass.string(), "SSH_ASKPASS_REQUIRE=force",
                                  "DISPLAY=:0"});
  auto guarded = make_key(dir / "guarded", "ed25519", "guarded");
  auto plain = make_key(dir / "plain", "ed25519", "plain");
  sshd.authorize(dir / "guarded.pub");
  sshd.authorize(dir / "plain.pub");
  ASSERT_TRUE(agent.add(guarded, /*confirm=*/true));
  ASSERT_TRUE(agent.add(plain));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());

  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  {
    // One offer on its own: told apart from a refusal, and the session stays up.
    auto conn = connect_agent();
    ASSERT_TRUE(conn.ok());
    auto ids = conn->request_identities();
    ASSERT_TRUE(ids.ok());
    auto attempt = offer_agent_identity(session.get(), test::agent_test_user(), ids->at(0), *conn);
    EXPECT_EQ(attempt.outcome, AgentAttempt::Outcome::SignRefused) << attempt.error_text;
    EXPECT_FALSE(attempt.session_ended);
  }
  HashProbe probe;
  auto result = agent_sign_in(context_for(session, probe));
  ASSERT_TRUE(result.ok()) << debug_string(result.error());
  EXPECT_TRUE(result->accepted);
  EXPECT_EQ(probe.asked.size(), 2u);
  // The server took the guarded key and waited for its signature, which never came.
  auto guarded_at = logged_at(sshd, "Accepted key ED25519 " + fingerprint_of(dir / "guarded.pub"));
  ASSERT_NE(guarded_at, std::string::npos) << sshd.log();
  EXPECT_NE(sshd.log().find("Postponed publickey", guarded_at), std::string::npos);
  auto accepted_at = logged_at(sshd, "Accepted publickey");
  ASSERT_NE(accepted_at, std::string::npos) << sshd.log();
  EXPECT_NE(sshd.log().find(fingerprint_of(dir / "plain.pub"), accepted_at), std::string::npos);
}

TEST(AgentSignIn, AServerThatHangsUpAfterTooManyKeys) {
  // MaxAuthTries 2: the first refusal is answered, the second is a hang-up.
  struct Case {
    int unknown_keys;
    bool fails;
  };
  const Case cases[] = {{3, true}, {2, false}};
  for (const auto& c : cases) {
    TempDir dir;
    SshdProcess sshd(dir.path(), {"MaxAuthTries 2"});
    AgentProcess agent(dir.path());
    for (int i = 0; i < c.unknown_keys; ++i) {
      ASSERT_TRUE(agent.add(make_key(dir / ("k" + std::to_string(i)), "ed25519", "k")));
    }
    ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());
    TestSession session(sshd.port());
    ASSERT_TRUE(session.ok());
    HashProbe probe;
    auto result = agent_sign_in(context_for(session, probe));
    if (c.fails) {
      // Keys were left when the server hung up.
      ASSERT_FALSE(result.ok());
      EXPECT_TRUE(result.error().is<errors::AuthFailed>());
      EXPECT_EQ(error_message(result.error()),
                "test-host refused the sign-in for \"" + test::agent_test_user() +
                    "\". It closed the connection after too many keys from the SSH agent. Remove "
                    "the ones you don't need, or choose the right key for this host.");
    } else {
      // The hang-up answered the last key: a refusal without methods.
      ASSERT_TRUE(result.ok()) << debug_string(result.error());
      EXPECT_FALSE(result->accepted);
      EXPECT_TRUE(result->methods.empty());
      EXPECT_FALSE(result->partial_success);
    }
  }
}

TEST(AgentSignIn, APartialSuccessReturnsAtOnceWithTheFurtherMethods) {
  TempDir dir;
  SshdProcess sshd(dir.path(), {"AuthenticationMethods publickey,password", "PasswordAuthentication yes"});
  AgentProcess agent(dir.path());
  auto first = make_key(dir / "first", "ed25519", "first");
  auto second = make_key(dir / "second", "ed25519", "second");
  sshd.authorize(dir / "first.pub");
  sshd.authorize(dir / "second.pub");
  ASSERT_TRUE(agent.add(first) && agent.add(second));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());

  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  HashProbe probe;
  auto result = agent_sign_in(context_for(session, probe));
  ASSERT_TRUE(result.ok()) << debug_string(result.error());
  EXPECT_FALSE(result->accepted);
  EXPECT_TRUE(result->partial_success);
  EXPECT_EQ(result->methods, std::vector<std::string>{"password"});
  EXPECT_EQ(probe.asked.size(), 1u);
  EXPECT_EQ(logged_at(sshd, fingerprint_of(dir / "second.pub")), std::string::npos);
}

TEST(AgentSignIn, RsaKeysAskForTheHashAndItsErrorEndsTheSignIn) {
  TempDir dir;
  SshdProcess sshd(dir.path());
  AgentProcess agent(dir.path());
  auto rsa = make_key(dir / "rsa", "rsa", "rsa");
  sshd.authorize(dir / "rsa.pub");
  ASSERT_TRUE(agent.add(rsa));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());
  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());

  HashProbe failing;
  failing.fail_rsa = errors::Ssh{"test-host: no answer"};
  auto failed = agent_sign_in(context_for(session, failing));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(debug_string(failed.error()), "Ssh(\"test-host: no answer\")");
  EXPECT_EQ(logged_at(sshd, "publickey"), std::string::npos);  // nothing was offered

  // OpenSSH takes no SHA-1 signature, so this sign-in proves a SHA-2 flag reached the agent.
  HashProbe probe;
  auto result = agent_sign_in(context_for(session, probe));
  ASSERT_TRUE(result.ok()) << debug_string(result.error());
  EXPECT_TRUE(result->accepted);
  EXPECT_EQ(probe.asked, std::vector<std::string>{"ssh-rsa"});
  EXPECT_NE(logged_at(sshd, "Accepted publickey"), std::string::npos) << sshd.log();
}

TEST(AgentSignIn, CertificatesAreOfferedInTheirPlace) {
  TempDir dir;
  auto ca = make_key(dir / "ca", "ed25519", "ca");
  SshdProcess sshd(dir.path(), {"TrustedUserCAKeys " + (dir / "ca.pub").string()});
  AgentProcess agent(dir.path());
  auto user_key = make_key(dir / "user", "ed25519", "user");
  ASSERT_EQ(test::run_program({"/usr/bin/ssh-keygen", "-q", "-s", ca.string(), "-I", "id", "-n",
                               test::agent_test_user(), (dir / "user.pub").string()}),
            0);
  // The plain key is not authorized; its certificate, listed after it, is.
  ASSERT_TRUE(agent.add(user_key));
  ScopedEnv env("SSH_AUTH_SOCK", agent.socket().c_str());

  TestSession session(sshd.port());
  ASSERT_TRUE(session.ok());
  HashProbe probe;
  auto result = agent_sign_in(context_for(session, probe));
  ASSERT_TRUE(result.ok()) << debug_string(result.error());
  EXPECT_TRUE(result->accepted);
  EXPECT_EQ(probe.asked, (std::vector<std::string>{"ssh-ed25519", "ssh-ed25519"}));
  EXPECT_NE(logged_at(sshd, "Accepted publickey"), std::string::npos) << sshd.log();
  EXPECT_NE(logged_at(sshd, "ED25519-CERT"), std::string::npos) << sshd.log();
}

}  // namespace
}  // namespace zevrol
